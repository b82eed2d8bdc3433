// Dispatch of the Win32-named storage calls: opens and drive queries go to the
// active provider, I/O goes to the object behind the handle.
#include "platform/storage.h"

#include <atomic>
#include <cstring>

namespace brellow {
namespace {

// Holds the pointer to the active provider, shared by all threads, and a separate last error for
// each thread. A call with a path or a drive asks ActiveStorage() for the provider at that moment;
// I/O on a handle goes through AsFile to the object that was opened, so a handle keeps its own
// object when UseStorage switches providers. The bool or pointer the provider interface gives back
// is turned into the Win32 form here. The reason for a failure has to be read on the same thread,
// before another call replaces it.
std::atomic<StorageProvider*> g_activeStorage{nullptr};
thread_local DWORD t_lastError = 0;

// Handles point to live kernel objects, so the two reserved values are turned away before
// dynamic_cast reads the object. The cast then refuses an object of another kind, such as an
// event, with the same error. The handle must not have been closed yet.
FileObject* AsFile(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* file = dynamic_cast<FileObject*>(handle);
    if (file == nullptr) SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

}  // namespace

void SetLastError(DWORD error) { t_lastError = error; }
DWORD GetLastError() { return t_lastError; }

// Stores the bare pointer and takes no ownership: the provider must outlive its use here, and the
// one it replaces is not deleted.
void UseStorage(StorageProvider* provider) { g_activeStorage.store(provider); }

StorageProvider& ActiveStorage() {
    StorageProvider* provider = g_activeStorage.load();
    return provider != nullptr ? *provider : NativeStorage();
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, void* /*security*/, DWORD disposition,
                   DWORD attributes, HANDLE /*templateFile*/) {
    if (path == nullptr || *path == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    FileObject* file = ActiveStorage().Open(path, access, share, disposition, attributes);
    // The provider has set the last error when it returns null, so just the failure value changes
    // form.
    return file != nullptr ? file : INVALID_HANDLE_VALUE;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD length, DWORD* done, void* /*overlapped*/) {
    // Cleared before the handle is checked, so a failed read reports 0 bytes. The local count
    // reaches the caller after success, and gives Read a valid pointer even when done is null.
    if (done != nullptr) *done = 0;
    FileObject* file = AsFile(handle);
    DWORD count = 0;
    if (file == nullptr || !file->Read(buffer, length, &count)) return FALSE;
    if (done != nullptr) *done = count;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD length, DWORD* done, void* /*overlapped*/) {
    if (done != nullptr) *done = 0;
    FileObject* file = AsFile(handle);
    DWORD count = 0;
    if (file == nullptr || !file->Write(buffer, length, &count)) return FALSE;
    if (done != nullptr) *done = count;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* position,
                      DWORD method) {
    FileObject* file = AsFile(handle);
    LONGLONG now = 0;
    if (file == nullptr || !file->Seek(distance.QuadPart, method, &now)) return FALSE;
    if (position != nullptr) position->QuadPart = now;
    return TRUE;
}

// The halves are joined as unsigned values so that the sign of the low half cannot spill into the
// high one: *high = 0 with distance = -1 moves by 4294967295, while a null high with distance = -1
// moves back by one byte.
DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* high, DWORD method) {
    // Without a high part the distance is a signed 32-bit value; with one, the
    // two halves form a signed 64-bit value.
    LONGLONG move = high != nullptr
                        ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*high)) << 32) |
                                                static_cast<DWORD>(distance))
                        : static_cast<LONGLONG>(distance);
    FileObject* file = AsFile(handle);
    LONGLONG now = 0;
    if (file == nullptr || !file->Seek(move, method, &now)) return INVALID_SET_FILE_POINTER;
    if (high != nullptr) *high = static_cast<LONG>(static_cast<ULONGLONG>(now) >> 32);
    // A valid position such as 4294967295 has the same low half as INVALID_SET_FILE_POINTER.
    // Clearing the error lets the caller tell that success from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(now);
}

BOOL FlushFileBuffers(HANDLE handle) {
    FileObject* file = AsFile(handle);
    return file != nullptr && file->Flush() ? TRUE : FALSE;
}

BOOL SetEndOfFile(HANDLE handle) {
    FileObject* file = AsFile(handle);
    return file != nullptr && file->SetEnd() ? TRUE : FALSE;
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
    FileObject* file = AsFile(handle);
    ULONGLONG bytes = 0;
    if (file == nullptr || !file->Size(&bytes)) return FALSE;
    if (size != nullptr) size->QuadPart = static_cast<LONGLONG>(bytes);
    return TRUE;
}

BOOL CloseHandle(HANDLE object) {
    if (object == nullptr || object == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The virtual destructor makes this work for threads, events and mutexes as well as files,
    // which is why AsFile is not used. The handle is dangling afterwards and must not be closed
    // again.
    delete object;
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
    return path != nullptr && ActiveStorage().Delete(path) ? TRUE : FALSE;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    constexpr DWORD kReplaceLasting = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    // ReplaceWith takes no flags and stands for both of them together, so a call with one missing
    // or another added is refused.
    if (from == nullptr || to == nullptr || flags != kReplaceLasting) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ActiveStorage().ReplaceWith(from, to) ? TRUE : FALSE;
}

BOOL DeviceIoControl(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, void* /*overlapped*/) {
    DWORD count = 0;
    FileObject* file = AsFile(handle);
    BOOL ok = file != nullptr && file->Control(code, in, inSize, out, outSize, &count) ? TRUE : FALSE;
    // Unlike ReadFile, the count is handed over on failure too; it is 0 when the handle is no
    // file.
    if (returned != nullptr) *returned = count;
    return ok;
}

DWORD GetLogicalDrives() { return ActiveStorage().LogicalDrives(); }

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    return ActiveStorage().CurrentDirectory(size, buffer);
}

DWORD GetDriveTypeA(LPCSTR root) {
    return root != nullptr ? ActiveStorage().DriveType(root) : DRIVE_NO_ROOT_DIR;
}

BOOL PathIsRootA(LPCSTR path) {
    return path != nullptr && ActiveStorage().IsRoot(path) ? TRUE : FALSE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR root, ULARGE_INTEGER* availableToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* free) {
    ULONGLONG available = 0, all = 0, unused = 0;
    // The figures are gathered in locals, so a failure leaves the caller's values untouched and
    // each output may be null.
    if (!ActiveStorage().FreeSpace(root, &available, &all, &unused)) return FALSE;
    if (availableToCaller != nullptr) availableToCaller->QuadPart = available;
    if (total != nullptr) total->QuadPart = all;
    if (free != nullptr) free->QuadPart = unused;
    return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    // The caller has to fill in the structure's size before the call.
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return ActiveStorage().Version(info) ? TRUE : FALSE;
}

// The letter's case is kept, and an empty directory gives the null character. The directory must
// not be null.
char StorageProvider::DriveOfDirectory(const char* directory) { return directory[0]; }

char GetDirectoryDrive(LPCSTR directory) { return ActiveStorage().DriveOfDirectory(directory); }

DriveNames StorageProvider::NamesOfDrive(unsigned disk, char letter) {
    DriveNames names;
    names.device = "\\\\.\\PhysicalDrive" + std::to_string(disk);
    // The letter 127 lies outside A to Z and leaves mountPoint empty, as a lowercase letter does.
    // Disk 1 with 'E' gives "\\.\PhysicalDrive1" and "E:\".
    if (letter >= 'A' && letter <= 'Z') names.mountPoint = std::string(1, letter) + ":\\";
    return names;
}

std::string StorageProvider::DeviceIdentity(const char* path) { return path; }

bool StorageProvider::CanReachDrives() { return true; }

bool StorageProvider::NamesDrivesByDevice() { return false; }

std::string StorageProvider::VolumeDeviceName(char) { return std::string(); }

bool StorageProvider::LocksReadOnlyHandles() { return false; }

std::string StorageProvider::WriteTarget(const char* path) { return path; }

std::string GetDriveDeviceName(unsigned disk) {
    // Fetched once, so both questions go to the same provider even if another thread switches it
    // in between.
    StorageProvider& storage = ActiveStorage();
    return storage.NamesDrivesByDevice() ? storage.NamesOfDrive(disk, 127).device : std::string();
}

std::string GetVolumeDeviceName(char letter) { return ActiveStorage().VolumeDeviceName(letter); }

DriveNames GetDriveNames(unsigned disk, char letter) {
    return ActiveStorage().NamesOfDrive(disk, letter);
}

std::string GetDeviceIdentity(LPCSTR path) {
    return path != nullptr ? ActiveStorage().DeviceIdentity(path) : std::string();
}

PathKind GetPathKind(LPCSTR path) {
    return path != nullptr ? ActiveStorage().KindOfPath(path) : PathKind::Missing;
}

std::string GetFileIdentity(LPCSTR path) {
    return path != nullptr ? ActiveStorage().FileIdentity(path) : std::string();
}

std::string GetWriteTarget(LPCSTR path) {
    return path != nullptr ? ActiveStorage().WriteTarget(path) : std::string();
}

bool PathFitsSystem(LPCSTR path) { return path != nullptr && ActiveStorage().PathFitsSystem(path); }

}  // namespace brellow
