#include <atomic>

#include "transfer/workers.h"

namespace brellow {
namespace {
std::atomic<WorkerMessageBox> g_workerMessageBox{nullptr};
}

void SetWorkerMessageBox(WorkerMessageBox show) { g_workerMessageBox.store(show); }

void ShowWorkerMessage(unsigned messageId) {
    if (WorkerMessageBox show = g_workerMessageBox.load()) show(messageId);
}

}  // namespace brellow
