// Real kernel objects behind our handles. Each one owns its real handle and
// closes it when CloseHandle destroys the object.
#include <windows.h>
#include <mmsystem.h>

#include <memory>
#include <string>

#include "platform/win32/native_sync.h"
#include "platform/win32/wide_text.h"

namespace brellow::win32 {
namespace {

void CopyRealError() { brellow::SetLastError(static_cast<DWORD>(::GetLastError())); }

// An object's name as the W functions take it: nullptr for an unnamed one,
// false for a name that is not UTF-8.
bool ObjectName(const char* name, std::wstring* wide, const wchar_t** pointer) {
    *pointer = nullptr;
    if (name == nullptr) return true;
    if (!ToWide(name, wide)) {
        brellow::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    *pointer = wide->c_str();
    return true;
}

class NativeWaitable : public KernelObject {
public:
    explicit NativeWaitable(::HANDLE handle) : handle_(handle) {}
    ~NativeWaitable() override { ::CloseHandle(handle_); }

    bool Waitable() const override { return true; }

    DWORD Wait(DWORD milliseconds) override {
        ::DWORD result = ::WaitForSingleObject(handle_, milliseconds);
        // An abandoned mutex is still ours now; callers only know "signalled".
        if (result == WAIT_ABANDONED) return WAIT_OBJECT_0;
        if (result == WAIT_FAILED) CopyRealError();
        return static_cast<DWORD>(result);
    }

protected:
    ::HANDLE handle_;
};

class NativeThread final : public NativeWaitable {
public:
    using NativeWaitable::NativeWaitable;
};

class NativeEvent final : public NativeWaitable {
public:
    using NativeWaitable::NativeWaitable;

    bool SetState(bool signalled) {
        bool ok = (signalled ? ::SetEvent(handle_) : ::ResetEvent(handle_)) != 0;
        if (!ok) CopyRealError();
        return ok;
    }
};

class NativeMutex final : public NativeWaitable {
public:
    using NativeWaitable::NativeWaitable;

    bool Release() {
        bool ok = ::ReleaseMutex(handle_) != 0;
        if (!ok) CopyRealError();
        return ok;
    }
};

// Our start routines use the default calling convention, not WINAPI, which
// differs on 32-bit Windows; the real thread starts here and calls it.
struct StartRequest {
    ThreadStart start;
    void* parameter;
};

::DWORD WINAPI Trampoline(void* raw) {
    std::unique_ptr<StartRequest> request(static_cast<StartRequest*>(raw));
    return request->start(request->parameter);
}

template <typename Object>
KernelObject* Wrap(::HANDLE handle) {
    if (handle == nullptr) {
        CopyRealError();
        return nullptr;
    }
    return new Object(handle);
}

}  // namespace

KernelObject* NewThread(ThreadStart start, void* parameter, DWORD* threadId) {
    auto request = std::make_unique<StartRequest>(StartRequest{start, parameter});
    ::DWORD id = 0;
    // Stack size 0: the executable's reserve applies to every thread.
    ::HANDLE handle = ::CreateThread(nullptr, 0, Trampoline, request.get(), 0, &id);
    if (handle != nullptr) request.release();  // the thread owns it now
    if (threadId != nullptr) *threadId = id;
    return Wrap<NativeThread>(handle);
}

KernelObject* NewEvent(bool manualReset, bool initialState, const char* name) {
    std::wstring wide;
    const wchar_t* wideName = nullptr;
    if (!ObjectName(name, &wide, &wideName)) return nullptr;
    ::HANDLE handle = ::CreateEventW(nullptr, manualReset, initialState, wideName);
    KernelObject* event = Wrap<NativeEvent>(handle);
    if (event != nullptr) CopyRealError();
    return event;
}

KernelObject* NewMutex(bool initialOwner, const char* name) {
    std::wstring wide;
    const wchar_t* wideName = nullptr;
    if (!ObjectName(name, &wide, &wideName)) return nullptr;
    ::HANDLE handle = ::CreateMutexW(nullptr, initialOwner, wideName);
    KernelObject* mutex = Wrap<NativeMutex>(handle);
    if (mutex != nullptr) CopyRealError();
    return mutex;
}

bool SetEventState(KernelObject* object, bool signalled) {
    auto* event = dynamic_cast<NativeEvent*>(object);
    if (event == nullptr) {
        brellow::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return event->SetState(signalled);
}

bool ReleaseOwnedMutex(KernelObject* object) {
    auto* mutex = dynamic_cast<NativeMutex*>(object);
    if (mutex == nullptr) {
        brellow::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return mutex->Release();
}

void SleepMilliseconds(DWORD milliseconds) { ::Sleep(milliseconds); }

DWORD MillisecondsNow() { return static_cast<DWORD>(::timeGetTime()); }

}  // namespace brellow::win32
