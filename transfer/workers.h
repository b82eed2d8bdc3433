// The worker threads of an operation. Each is started by its command with
// everything it reads already in place, reports only through the shared state
// and ends by itself with exit code 0.
#pragma once

#include "platform/win32_types.h"

namespace brellow {

DWORD RawBackupThread(void* parameter);
DWORD RawRecoveryThread(void* parameter);

// The one message a worker shows itself: its image file cannot be created or
// opened. The user interface installs how it is shown; the call returns when
// the user has closed it.
using WorkerMessageBox = void (*)(unsigned messageId);
void SetWorkerMessageBox(WorkerMessageBox show);
void ShowWorkerMessage(unsigned messageId);

}  // namespace brellow
