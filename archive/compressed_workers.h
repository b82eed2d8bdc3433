// The worker threads of a compressed image: the twins of the raw workers.
#pragma once

#include "platform/win32_types.h"

namespace brellow {

DWORD CompressedBackupThread(void* parameter);
DWORD CompressedRecoveryThread(void* parameter);

}  // namespace brellow
