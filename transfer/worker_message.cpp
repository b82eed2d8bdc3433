/*
 * Ends workers and passes their message to an installed callback; the job's kind selects which
 * counter and thread slot are used.
 */
#include <atomic>

#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {
namespace {
std::atomic<WorkerMessageBox> g_workerMessageBox{nullptr};
}

std::atomic<ULONGLONG>& RemainingOf(JobKind kind) {
    return ReadsImage(kind) ? g_ullWriteRemaining : g_ullReadRemaining;
}

std::atomic<HANDLE>& WorkerThreadOf(JobKind kind) {
    return ReadsImage(kind) ? g_hRecoveryThread : g_hBackupThread;
}

DWORD EndWorker(Job& job, std::optional<FailureCause> failure) {
    if (failure) {
        job.failureCause.store(*failure);
        g_bFailed.store(1, std::memory_order_release);
    }
    // This release store publishes the failure flag, so it must stay after it. The thread slot is
    // cleared later still, so a reader seeing 0 may briefly find it set.
    RemainingOf(job.kind).store(0, std::memory_order_release);
    WorkerThreadOf(job.kind).store(nullptr);
    return 0;
}

void SetWorkerMessageBox(WorkerMessageBox show) { g_workerMessageBox.store(show); }

void ShowWorkerMessage(unsigned messageId) {
    if (WorkerMessageBox show = g_workerMessageBox.load()) show(messageId);
}

}  // namespace brellow
