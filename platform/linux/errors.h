// errno values as the Win32 error codes the system's code tests for.
#pragma once

#include "platform/win32_names.h"

namespace brellow::native {

// Not among the shared names because nothing outside this backend tests for it.
inline constexpr DWORD kErrorNotEnoughMemory = 8;

DWORD Win32Error(int error);

// Sets the last error and returns false, for one-line failure exits.
bool Fail(DWORD win32Error);
bool FailErrno(int error);

}  // namespace brellow::native
