// The Win32-named thread services of threads.h, over the real objects of
// native_sync.cpp. This file sees only our names, never <windows.h>.
#include "platform/threads.h"

#include "platform/win32/native_sync.h"

namespace brellow {
namespace {

bool IsObject(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

class Win32Clock final : public Clock {
public:
    void Sleep(DWORD milliseconds) override { win32::SleepMilliseconds(milliseconds); }
    DWORD Now() override { return win32::MillisecondsNow(); }
};

}  // namespace

// The stack size and flags are not passed on: every thread gets the
// executable's default stack and runs at once.
HANDLE CreateThread(void* /*security*/, std::size_t /*stackSize*/, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD /*flags*/, DWORD* threadId) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return win32::NewThread(start, parameter, threadId);
}

HANDLE CreateEventA(void* /*security*/, BOOL manualReset, BOOL initialState, LPCSTR name) {
    return win32::NewEvent(manualReset != FALSE, initialState != FALSE, name);
}

BOOL SetEvent(HANDLE event) {
    return IsObject(event) && win32::SetEventState(event, true) ? TRUE : FALSE;
}

BOOL ResetEvent(HANDLE event) {
    return IsObject(event) && win32::SetEventState(event, false) ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    if (!IsObject(object)) return WAIT_FAILED;
    if (!object->Waitable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}

HANDLE CreateMutexA(void* /*security*/, BOOL initialOwner, LPCSTR name) {
    return win32::NewMutex(initialOwner != FALSE, name);
}

BOOL ReleaseMutex(HANDLE mutex) {
    return IsObject(mutex) && win32::ReleaseOwnedMutex(mutex) ? TRUE : FALSE;
}

Clock& RealClock() {
    static Win32Clock clock;
    return clock;
}

}  // namespace brellow
