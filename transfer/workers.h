// The worker threads of an operation. Each is started by its command with
// its job (a Job*) as the parameter and everything it reads already in place,
// reports through its job and the counters, and ends by itself with exit
// code 0.
#pragma once

#include <atomic>
#include <optional>

#include "platform/win32_types.h"
#include "transfer/job.h"

namespace brellow {

DWORD RawBackupThread(void* parameter);
DWORD RawRecoveryThread(void* parameter);

// The counter and the thread slot of a worker of this kind: a backup's
// reads, or the pass over the image that a recovery and a compare share.
std::atomic<ULONGLONG>& RemainingOf(JobKind kind);
std::atomic<HANDLE>& WorkerThreadOf(JobKind kind);

// The end of every worker: a failure's cause goes into the job and the
// failure flag is raised before the job's counter reads 0, because a face
// cleans up as soon as it sees 0; then the worker's thread is forgotten.
// Returns the thread's exit code.
DWORD EndWorker(Job& job, std::optional<FailureCause> failure);

// The one message a worker shows itself: its image file cannot be created or
// opened. The user interface installs how it is shown; the call returns when
// the user has closed it.
using WorkerMessageBox = void (*)(unsigned messageId);
void SetWorkerMessageBox(WorkerMessageBox show);
void ShowWorkerMessage(unsigned messageId);

}  // namespace brellow
