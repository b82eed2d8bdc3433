// The native storage provider on Windows: every call goes straight to the
// real API. Our constants and buffers have the real values and layouts
// (codes_check.cpp), so access modes, dispositions, control codes and
// structures pass through unchanged.
#include <windows.h>
#include <winioctl.h>
#include <shlwapi.h>

#include "platform/storage_provider.h"

namespace brellow {
namespace {

// Copies the real error into ours; always false so callers can return it.
bool Fail() {
    brellow::SetLastError(static_cast<DWORD>(::GetLastError()));
    return false;
}

class Win32File final : public FileObject {
public:
    explicit Win32File(::HANDLE handle) : handle_(handle) {}
    ~Win32File() override { ::CloseHandle(handle_); }

    bool Read(void* buffer, DWORD length, DWORD* done) override {
        ::DWORD count = 0;
        bool ok = ::ReadFile(handle_, buffer, length, &count, nullptr) != 0;
        *done = count;
        return ok || Fail();
    }

    bool Write(const void* buffer, DWORD length, DWORD* done) override {
        ::DWORD count = 0;
        bool ok = ::WriteFile(handle_, buffer, length, &count, nullptr) != 0;
        *done = count;
        return ok || Fail();
    }

    bool Seek(LONGLONG distance, DWORD method, LONGLONG* position) override {
        ::LARGE_INTEGER move{}, now{};
        move.QuadPart = distance;
        if (::SetFilePointerEx(handle_, move, &now, method) == 0) return Fail();
        *position = now.QuadPart;
        return true;
    }

    bool Flush() override { return ::FlushFileBuffers(handle_) != 0 || Fail(); }

    bool SetEnd() override { return ::SetEndOfFile(handle_) != 0 || Fail(); }

    bool Size(ULONGLONG* size) override {
        ::LARGE_INTEGER bytes{};
        if (::GetFileSizeEx(handle_, &bytes) != 0) {
            *size = static_cast<ULONGLONG>(bytes.QuadPart);
            return true;
        }
        return DeviceLength(size);
    }

    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        ::DWORD count = 0;
        bool ok = ::DeviceIoControl(handle_, code, const_cast<void*>(in), inSize, out, outSize,
                                    &count, nullptr) != 0;
        *returned = count;
        return ok || Fail();
    }

private:
    // Disks and volumes have no file size; they report their length instead.
    bool DeviceLength(ULONGLONG* size) {
        ::GET_LENGTH_INFORMATION info{};
        ::DWORD count = 0;
        if (::DeviceIoControl(handle_, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &info, sizeof info,
                              &count, nullptr) == 0) {
            return Fail();
        }
        *size = static_cast<ULONGLONG>(info.Length.QuadPart);
        return true;
    }

    ::HANDLE handle_;
};

class Win32Storage final : public StorageProvider {
public:
    FileObject* Open(const char* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD attributes) override {
        ::HANDLE handle =
            ::CreateFileA(path, access, share, nullptr, disposition, attributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            Fail();
            return nullptr;
        }
        return new Win32File(handle);
    }

    bool Delete(const char* path) override { return ::DeleteFileA(path) != 0 || Fail(); }

    DWORD LogicalDrives() override {
        ::DWORD mask = ::GetLogicalDrives();
        if (mask == 0) Fail();
        return mask;
    }

    DWORD DriveType(const char* root) override { return ::GetDriveTypeA(root); }

    bool FreeSpace(const char* root, ULONGLONG* availableToCaller, ULONGLONG* total,
                   ULONGLONG* free) override {
        ::ULARGE_INTEGER available{}, all{}, unused{};
        if (::GetDiskFreeSpaceExA(root, &available, &all, &unused) == 0) return Fail();
        *availableToCaller = available.QuadPart;
        *total = all.QuadPart;
        *free = unused.QuadPart;
        return true;
    }

    DWORD CurrentDirectory(DWORD size, char* buffer) override {
        ::DWORD length = ::GetCurrentDirectoryA(size, buffer);
        if (length == 0) Fail();
        return length;
    }

    bool IsRoot(const char* path) override { return ::PathIsRootA(path) != 0; }

    bool Version(OSVERSIONINFOA* info) override {
        ::OSVERSIONINFOA real{};
        real.dwOSVersionInfoSize = sizeof real;
        if (::GetVersionExA(&real) == 0) return Fail();
        info->dwMajorVersion = real.dwMajorVersion;
        info->dwMinorVersion = real.dwMinorVersion;
        info->dwBuildNumber = real.dwBuildNumber;
        info->dwPlatformId = real.dwPlatformId;
        static_assert(sizeof info->szCSDVersion == sizeof real.szCSDVersion);
        ::CopyMemory(info->szCSDVersion, real.szCSDVersion, sizeof real.szCSDVersion);
        return true;
    }

    bool Find(const char* path, ULONGLONG* length) override {
        ::WIN32_FIND_DATAA found{};
        ::HANDLE search = ::FindFirstFileA(path, &found);
        if (search == INVALID_HANDLE_VALUE) return Fail();
        ::FindClose(search);
        *length = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        return true;
    }
};

}  // namespace

StorageProvider& NativeStorage() {
    static Win32Storage storage;
    return storage;
}

}  // namespace brellow
