// The real threads, events, mutexes and clock, under names that collide with
// nothing in <windows.h>. threads.cpp sees our Win32 names and calls these;
// native_sync.cpp sees the real headers and implements them. Keeping the two
// apart is what lets both compile: the Win32 names are macros in <windows.h>.
#pragma once

#include "platform/storage_provider.h"

namespace brellow::win32 {

using ThreadStart = DWORD (*)(void* parameter);

// Each returns nullptr with our last error set when the real call fails.
KernelObject* NewThread(ThreadStart start, void* parameter, DWORD* threadId);
// After a successful create the last error is the real one, so a caller sees
// ERROR_ALREADY_EXISTS when the name was taken.
KernelObject* NewEvent(bool manualReset, bool initialState, const char* name);
KernelObject* NewMutex(bool initialOwner, const char* name);

// false with ERROR_INVALID_HANDLE when the object is of another kind.
bool SetEventState(KernelObject* object, bool signalled);
bool ReleaseOwnedMutex(KernelObject* object);

void SleepMilliseconds(DWORD milliseconds);
DWORD MillisecondsNow();

}  // namespace brellow::win32
