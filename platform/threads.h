// Threads, synchronisation and time under their Win32 names.
#pragma once

#include <cstddef>

#include "platform/storage_provider.h"
#include "platform/win32_names.h"

namespace brellow {

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// A thread of the default stack size, running at once.
HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD flags, DWORD* threadId);
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// A named mutex of the session; GetLastError() is ERROR_ALREADY_EXISTS when
// another process of the session holds one of the same name.
HANDLE CreateMutexA(void* security, BOOL initialOwner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

void Sleep(DWORD milliseconds);
// The 32-bit millisecond clock; it wraps after about 49.7 days.
DWORD timeGetTime();

// Where Sleep and timeGetTime take their time from. Tests install a manual
// clock so that long waits (lock and write retries) cost no real time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual void Sleep(DWORD milliseconds) = 0;
    virtual DWORD Now() = 0;
};
Clock& RealClock();
void UseClock(Clock* clock);  // nullptr: back to the real clock

}  // namespace brellow
