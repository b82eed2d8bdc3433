// What a storage backend implements. The Win32-named calls of storage.h
// dispatch here: opening, deleting and the drive queries go to the active
// provider; every I/O call goes to the object behind its handle.
//
// This header uses the platform's types but none of its constants, so the
// Win32 backend can include it beside <windows.h>.
#pragma once

#include <string>

#include "platform/win32_types.h"

namespace brellow {

struct KernelObject {
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject() = default;
    // Threads, events and mutexes answer waits; files do not.
    virtual bool Waitable() const { return false; }
    // WAIT_OBJECT_0 (0) when signalled, WAIT_TIMEOUT (258) otherwise.
    virtual DWORD Wait(DWORD /*milliseconds*/) { return 0xFFFFFFFFu; }
};

// An open file, disk or volume. Each call returns false and sets the calling
// thread's last error on failure.
class FileObject : public KernelObject {
public:
    virtual bool Read(void* buffer, DWORD length, DWORD* done) = 0;
    virtual bool Write(const void* buffer, DWORD length, DWORD* done) = 0;
    // method: 0 from the beginning, 1 from the current position, 2 from the end.
    virtual bool Seek(LONGLONG distance, DWORD method, LONGLONG* position) = 0;
    virtual bool Flush() = 0;
    virtual bool SetEnd() = 0;
    virtual bool Size(ULONGLONG* size) = 0;
    virtual bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) = 0;
};

// How a physical drive and one of its volumes are known outside their Win32
// names, for the command line's list; empty where nothing is known.
struct DriveNames {
    std::string device;      // "/dev/sdb", a virtual card's file, "\\.\PhysicalDrive1"
    std::string mountPoint;  // where the letter's volume is mounted
    std::string model;
    // A name that stays with the drive while others come and go, which a
    // script can give back later: a /dev/disk/by-id link, the disk's serial
    // number, a virtual card's file.
    std::string id;
    std::string serial;      // the medium's or the reader's serial number
};

// What a path names, learned without opening it.
enum class PathKind {
    Missing,
    File,       // a regular file
    Directory,
    Other,      // a device, a pipe, a socket, or a name the system keeps for a device
};

class StorageProvider {
public:
    virtual ~StorageProvider() = default;
    // nullptr (with the last error set) when the path cannot be opened.
    virtual FileObject* Open(const char* path, DWORD access, DWORD share, DWORD disposition,
                             DWORD attributes) = 0;
    virtual bool Delete(const char* path) = 0;
    virtual DWORD LogicalDrives() = 0;
    virtual DWORD DriveType(const char* root) = 0;
    virtual bool FreeSpace(const char* root, ULONGLONG* availableToCaller, ULONGLONG* total,
                           ULONGLONG* free) = 0;
    // Characters copied without the terminator; the size needed when the
    // buffer is too small; 0 on failure.
    virtual DWORD CurrentDirectory(DWORD size, char* buffer) = 0;
    virtual bool IsRoot(const char* path) = 0;
    virtual bool Version(OSVERSIONINFOA* info) = 0;
    // Whether a file or folder exists at the path, and a file's length.
    virtual bool Find(const char* path, ULONGLONG* length) = 0;
    // The drive letter of the volume that holds a directory, as the drive
    // list excludes it. By default the directory's first character, as
    // Windows writes "C:\\work".
    virtual char DriveOfDirectory(const char* directory);
    // Physical drive `disk` and the volume of `letter` (127: none) as the
    // user knows them. By default the Win32 names themselves.
    virtual DriveNames NamesOfDrive(unsigned disk, char letter);
    // Whether the system's own name of a drive is its device (Linux's
    // "/dev/sdb") rather than its Win32 name and letter, so that messages
    // name drives as the user knows them. By default it is not.
    virtual bool NamesDrivesByDevice();
    // The system's own name of the volume of a drive letter ("/dev/sdb1", a
    // virtual card's file) where it names drives by device; else empty.
    virtual std::string VolumeDeviceName(char letter);
    // What a device path stands for, the same for every path of one card
    // ("\\.\PhysicalDrive1" and "/dev/sdb" alike), so two runs on one card
    // can tell they meet. By default the path itself.
    virtual std::string DeviceIdentity(const char* path);
    virtual PathKind KindOfPath(const char* path) = 0;
    // Whether this process can open the machine's drives for reading and
    // writing (root, or a member of the group that owns them). By default it
    // can.
    virtual bool CanReachDrives();
    // Whether a disk opened for reading only can be locked (Linux claims the
    // device by a read-only open of its own). By default it cannot: Windows
    // is not documented to lock a volume through such a handle.
    virtual bool LocksReadOnlyHandles();
    // Renames a finished file over `to`, replacing what is there, and makes
    // the rename itself last before it answers.
    virtual bool ReplaceWith(const char* from, const char* to) = 0;
    // The file's identity on its volume, the same for every name and link
    // that reaches it; empty when there is no such file.
    virtual std::string FileIdentity(const char* path) = 0;
    // The file a write to `path` reaches: links followed to their final
    // target, whose folder is named without links; a final name that does not
    // exist yet stays as it is. Empty when that is no place for a file of the
    // user's (a device tree the system keeps). By default the path itself.
    virtual std::string WriteTarget(const char* path);
    // Whether the system takes a path this long as a whole (Windows: 259
    // UTF-16 units; Linux: PATH_MAX bytes with the terminator).
    virtual bool PathFitsSystem(const char* path) = 0;
};

// The operating system's own provider, chosen by the build's source list.
StorageProvider& NativeStorage();

// Replaces the active provider; nullptr returns to the native one.
void UseStorage(StorageProvider* provider);
StorageProvider& ActiveStorage();

// The calling thread's last error, as the platform calls leave it.
void SetLastError(DWORD error);
DWORD GetLastError();

}  // namespace brellow
