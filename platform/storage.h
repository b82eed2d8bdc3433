// Storage services under their Win32 names and with their Win32 semantics:
// results are nonzero on success, opens give INVALID_HANDLE_VALUE on failure,
// and the reason is left in GetLastError().
#pragma once

#include "platform/storage_provider.h"
#include "platform/win32_names.h"

namespace brellow {

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD attributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD length, DWORD* done, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* done, void* overlapped);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method);
// The 32-bit form: the low part moves, *high (when given) holds the high part
// in and out; INVALID_SET_FILE_POINTER on failure.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method);
BOOL FlushFileBuffers(HANDLE file);
BOOL SetEndOfFile(HANDLE file);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL CloseHandle(HANDLE object);
BOOL DeleteFileA(LPCSTR path);
// With MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, the only flags the
// program uses: the finished file replaces `to`, and the rename has lasted
// when this returns.
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, void* overlapped);

DWORD GetLogicalDrives();
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
DWORD GetDriveTypeA(LPCSTR root);
BOOL PathIsRootA(LPCSTR path);
BOOL GetDiskFreeSpaceExA(LPCSTR root, ULARGE_INTEGER* availableToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* free);
BOOL GetVersionExA(OSVERSIONINFOA* info);

// The drive letter of the volume holding a directory (Windows: its first
// character; Linux: the letter of the mounted volume it is on).
char GetDirectoryDrive(LPCSTR directory);

// Our own queries beside the Win32 ones, answered by the active provider.
// The volume of a drive letter by the system's own name; empty where it has
// none but the letter (Windows).
std::string GetVolumeDeviceName(char letter);
DriveNames GetDriveNames(unsigned disk, char letter);
// Physical drive `disk` by the system's own name ("/dev/sdb", a virtual
// card's file), or empty where its Win32 name and letter are the user's.
std::string GetDriveDeviceName(unsigned disk);
std::string GetDeviceIdentity(LPCSTR path);
PathKind GetPathKind(LPCSTR path);
std::string GetFileIdentity(LPCSTR path);
std::string GetWriteTarget(LPCSTR path);
bool PathFitsSystem(LPCSTR path);

}  // namespace brellow
