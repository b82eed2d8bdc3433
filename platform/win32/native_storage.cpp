// The native storage provider on Windows: every call goes straight to the
// real API. Our constants and buffers have the real values and layouts
// (codes_check.cpp), so access modes, dispositions, control codes and
// structures pass through unchanged. Paths are UTF-8 on our side and go to
// the W functions as UTF-16, so a Japanese name works whatever the system's
// code page.
#include <windows.h>
#include <winioctl.h>
#include <shlwapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/drive_serial.h"
#include "platform/storage_provider.h"
#include "platform/win32/wide_text.h"

namespace brellow {
namespace {

// Copies the real error into ours; always false so callers can return it.
bool Fail() {
    brellow::SetLastError(static_cast<DWORD>(::GetLastError()));
    return false;
}

// A path for the W functions; false (ERROR_INVALID_NAME) when it is not UTF-8.
bool WidePath(const char* path, std::wstring* wide) {
    if (win32::ToWide(path, wide)) return true;
    brellow::SetLastError(ERROR_INVALID_NAME);
    return false;
}

// UTF-8 text into a buffer of `size` bytes with the A functions' contract:
// the bytes copied without the terminator, or the size needed, terminator
// included, when it does not fit (the buffer is then left alone).
DWORD CopyOut(const std::string& text, DWORD size, char* buffer) {
    DWORD length = static_cast<DWORD>(text.size());
    if (buffer == nullptr || size <= length) return length + 1;
    std::memcpy(buffer, text.c_str(), length + 1);
    return length;
}

// The service-pack text into a fixed field, cut before a character that
// would not fit whole.
template <std::size_t N>
void CopyCut(const std::string& text, char (&field)[N]) {
    std::size_t length = std::min(text.size(), N - 1);
    while (length > 0 && length < text.size() && (text[length] & 0xC0) == 0x80) --length;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), length);
}

// Whether a path names a disk or a volume ("\\.\PhysicalDrive1", "\\.\E:")
// rather than a file.
bool IsDevicePath(const char* path) { return std::strncmp(path, "\\\\.\\", 4) == 0; }

// Whether the path's last name is one the system keeps for a device in every
// folder ("NUL", "con.txt", "COM1"): opening it reaches the device, not a file.
bool NamesReservedDevice(const char* path) {
    std::string name(path);
    std::size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kPlain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* reserved : kPlain)
        if (name == reserved) return true;
    return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

// The disk's serial number as its driver gives it (IOCTL_STORAGE_QUERY_PROPERTY
// asks no access of the handle); empty where it gives none.
std::string SerialOfDisk(const std::string& path) {
    std::wstring wide;
    if (!win32::ToWide(path.c_str(), &wide)) return {};
    ::HANDLE disk = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (disk == INVALID_HANDLE_VALUE) return {};
    ::STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    unsigned char answer[1024] = {};
    ::DWORD count = 0;
    const bool answered = ::DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query,
                                            sizeof query, answer, sizeof answer, &count,
                                            nullptr) != 0;
    ::CloseHandle(disk);
    return answered ? SerialFromDeviceDescriptor(answer, count) : std::string();
}

class Win32File final : public FileObject {
public:
    Win32File(::HANDLE handle, bool device) : handle_(handle), device_(device) {}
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

    // Device requests go to disks and volumes only, as on the other
    // backends: a file system may answer some of them for a file's volume,
    // which would make a file look like the disk it lies on.
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        *returned = 0;
        if (!device_) {
            brellow::SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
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
    bool device_;
};

// A link's final path, links and junctions followed, where the system can
// tell it (Vista on; Windows 5.1 has no links to files). A path that is no
// link stays as the user wrote it, as on Linux; a name that does not exist
// yet is written as it is.
std::string FinalPathOf(const char* path) {
    using FinalPathName = ::DWORD(WINAPI*)(::HANDLE, ::LPWSTR, ::DWORD, ::DWORD);
    ::HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    auto finalPathName = reinterpret_cast<FinalPathName>(reinterpret_cast<void*>(
        kernel32 != nullptr ? ::GetProcAddress(kernel32, "GetFinalPathNameByHandleW") : nullptr));
    std::wstring wide;
    if (finalPathName == nullptr || !WidePath(path, &wide)) return path;
    const ::DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return path;
    ::HANDLE file = ::CreateFileW(wide.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring final(32768, L'\0');
    const ::DWORD length =
        finalPathName(file, &final[0], static_cast<::DWORD>(final.size()), 0 /* VOLUME_NAME_DOS */);
    ::CloseHandle(file);
    if (length == 0 || length >= final.size()) return path;
    final.resize(length);
    // "\\?\C:\..." and "\\?\UNC\server\..." in the forms the program writes.
    if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return win32::Narrow((L"\\" + final.substr(7)).c_str());
    if (final.compare(0, 4, L"\\\\?\\") == 0) return win32::Narrow(final.c_str() + 4);
    return win32::Narrow(final.c_str());
}

class Win32Storage final : public StorageProvider {
public:
    FileObject* Open(const char* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD attributes) override {
        std::wstring wide;
        if (!WidePath(path, &wide)) return nullptr;
        ::HANDLE handle =
            ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, attributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            Fail();
            return nullptr;
        }
        return new Win32File(handle, IsDevicePath(path));
    }

    bool Delete(const char* path) override {
        std::wstring wide;
        return WidePath(path, &wide) && (::DeleteFileW(wide.c_str()) != 0 || Fail());
    }

    DWORD LogicalDrives() override {
        ::DWORD mask = ::GetLogicalDrives();
        if (mask == 0) Fail();
        return mask;
    }

    DWORD DriveType(const char* root) override {
        std::wstring wide;
        return WidePath(root, &wide) ? ::GetDriveTypeW(wide.c_str()) : DRIVE_NO_ROOT_DIR;
    }

    bool FreeSpace(const char* root, ULONGLONG* availableToCaller, ULONGLONG* total,
                   ULONGLONG* free) override {
        // No root at all asks for the current directory's drive, as in Win32.
        std::wstring wide;
        if (root != nullptr && !WidePath(root, &wide)) return false;
        ::ULARGE_INTEGER available{}, all{}, unused{};
        if (::GetDiskFreeSpaceExW(root != nullptr ? wide.c_str() : nullptr, &available, &all,
                                  &unused) == 0)
            return Fail();
        *availableToCaller = available.QuadPart;
        *total = all.QuadPart;
        *free = unused.QuadPart;
        return true;
    }

    // The size is in bytes of UTF-8, as our callers count.
    DWORD CurrentDirectory(DWORD size, char* buffer) override {
        ::DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
        std::wstring wide(needed, L'\0');
        ::DWORD length = needed == 0 ? 0 : ::GetCurrentDirectoryW(needed, wide.data());
        if (length == 0 || length >= needed) {
            Fail();
            return 0;
        }
        return CopyOut(win32::Narrow(wide.c_str(), static_cast<int>(length)), size, buffer);
    }

    bool IsRoot(const char* path) override {
        std::wstring wide;
        return win32::ToWide(path, &wide) && ::PathIsRootW(wide.c_str()) != 0;
    }

    bool Version(OSVERSIONINFOA* info) override {
        ::OSVERSIONINFOW real{};
        real.dwOSVersionInfoSize = sizeof real;
        if (::GetVersionExW(&real) == 0) return Fail();
        info->dwMajorVersion = real.dwMajorVersion;
        info->dwMinorVersion = real.dwMinorVersion;
        info->dwBuildNumber = real.dwBuildNumber;
        info->dwPlatformId = real.dwPlatformId;
        CopyCut(win32::Narrow(real.szCSDVersion), info->szCSDVersion);
        return true;
    }

    // A disk's serial is the name that stays while drive numbers change.
    DriveNames NamesOfDrive(unsigned disk, char letter) override {
        DriveNames names = StorageProvider::NamesOfDrive(disk, letter);
        names.serial = SerialOfDisk(names.device);
        names.id = names.serial;
        return names;
    }

    PathKind KindOfPath(const char* path) override {
        // "\\?\C:\..." is a file's long form; any other "\\?\" name is a device's.
        bool longFilePath = std::strncmp(path, "\\\\?\\", 4) == 0 &&
                            std::isalpha(static_cast<unsigned char>(path[4])) && path[5] == ':';
        if (IsDevicePath(path) || (std::strncmp(path, "\\\\?\\", 4) == 0 && !longFilePath) ||
            NamesReservedDevice(path))
            return PathKind::Other;
        std::wstring wide;
        if (!WidePath(path, &wide)) return PathKind::Missing;
        ::DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
        if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::Other;
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::File;
    }

    bool ReplaceWith(const char* from, const char* to) override {
        std::wstring wideFrom, wideTo;
        if (!WidePath(from, &wideFrom) || !WidePath(to, &wideTo)) return false;
        return ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
               Fail();
    }

    // The volume's serial number and the file's index: one file, whatever
    // name or hard link reaches it.
    std::string FileIdentity(const char* path) override {
        std::wstring wide;
        if (!WidePath(path, &wide)) return std::string();
        ::HANDLE file = ::CreateFileW(wide.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return std::string();
        ::BY_HANDLE_FILE_INFORMATION info{};
        bool known = ::GetFileInformationByHandle(file, &info) != 0;
        ::CloseHandle(file);
        if (!known) return std::string();
        char text[48];
        std::snprintf(text, sizeof text, "file:%08lx:%08lx%08lx",
                      static_cast<unsigned long>(info.dwVolumeSerialNumber),
                      static_cast<unsigned long>(info.nFileIndexHigh),
                      static_cast<unsigned long>(info.nFileIndexLow));
        return text;
    }

    std::string WriteTarget(const char* path) override { return FinalPathOf(path); }

    bool PathFitsSystem(const char* path) override {
        std::wstring wide;
        return win32::ToWide(path, &wide) && wide.size() < MAX_PATH;
    }

    bool Find(const char* path, ULONGLONG* length) override {
        std::wstring wide;
        if (!WidePath(path, &wide)) return false;
        ::WIN32_FIND_DATAW found{};
        ::HANDLE search = ::FindFirstFileW(wide.c_str(), &found);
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
