#include <atomic>

#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {
namespace {
std::atomic<WorkerMessageBox> g_workerMessageBox{nullptr};
}

DWORD EndWorker(Job& job, std::optional<FailureCause> failure) {
    if (failure) {
        job.failureCause.store(*failure);
        g_bFailed.store(1, std::memory_order_release);
    }
    // A compare counts and runs as the recovery pass it shares.
    const bool readsImage = ReadsImage(job.kind);
    (readsImage ? g_ullWriteRemaining : g_ullReadRemaining).store(0, std::memory_order_release);
    (readsImage ? g_hRecoveryThread : g_hBackupThread).store(nullptr);
    return 0;
}

void SetWorkerMessageBox(WorkerMessageBox show) { g_workerMessageBox.store(show); }

void ShowWorkerMessage(unsigned messageId) {
    if (WorkerMessageBox show = g_workerMessageBox.load()) show(messageId);
}

}  // namespace brellow
