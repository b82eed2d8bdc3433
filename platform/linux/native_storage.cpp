// The Linux storage provider: Win32 device paths name disks and volumes
// (see disk_layout.h), every other path is a file path used as is.
//
// Sharing: a regular file opened with share mode 0 takes an advisory
// flock(LOCK_EX), any other share mode flock(LOCK_SH); a conflicting open of
// ours fails with ERROR_SHARING_VIOLATION. Programs that do not flock are not
// kept out, and the read/write detail of a share mode is not modelled.
// Disks and volumes are opened shared; FSCTL_LOCK_VOLUME claims them.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/linux/errors.h"
#include "platform/linux/linux_file.h"
#include "platform/linux/system_disks.h"
#include "platform/win32_names.h"

namespace brellow::native {
namespace {

int AccessFlags(DWORD access) {
    const bool read = (access & GENERIC_READ) != 0, write = (access & GENERIC_WRITE) != 0;
    if (read && write) return O_RDWR;
    return write ? O_WRONLY : O_RDONLY;
}

// Windows tells a missing file from a missing folder.
DWORD MissingPathError(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    if (!parent.empty() && !std::filesystem::is_directory(parent, ignored)) {
        return ERROR_PATH_NOT_FOUND;
    }
    return ERROR_FILE_NOT_FOUND;
}

FileObject* FailWith(DWORD error) {
    Fail(error);
    return nullptr;
}

FileObject* FailOpen(const std::string& path, int error) {
    return FailWith(error == ENOENT ? MissingPathError(path) : Win32Error(error));
}

// O_DIRECT: writes go to the card, not the page cache, and a read-back
// reads the card. What the card itself caches is emptied by a flush, which
// the recovery makes before it writes the head and before it reports success;
// O_DSYNC would flush after every chunk, which a card that caches (and a
// loop device) pays for every 16 MiB. A driver without direct I/O gets every
// write synced (LinuxFile).
FileObject* OpenBlockDevice(const std::string& path, DWORD access, FileKind kind) {
    const int flags = AccessFlags(access) | O_CLOEXEC;
    bool direct = true;
    int fd = open(path.c_str(), flags | O_DIRECT);
    if (fd < 0 && errno == EINVAL) {  // a driver without direct I/O
        direct = false;
        fd = open(path.c_str(), flags);
    }
    if (fd < 0) return FailOpen(path, errno);
    int sectorSize = 512;
    if (ioctl(fd, BLKSSZGET, &sectorSize) != 0 || sectorSize <= 0) sectorSize = 512;
    SetLastError(ERROR_SUCCESS);
    return new LinuxFile(fd, kind, path, direct, static_cast<unsigned>(sectorSize));
}

// Opens without truncating, so a file held exclusively elsewhere is never
// emptied before the sharing check.
int OpenForDisposition(const std::string& path, int flags, DWORD disposition, bool* existed) {
    *existed = true;
    if (disposition == CREATE_NEW) {
        *existed = false;
        return open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    }
    if (disposition != CREATE_ALWAYS) return open(path.c_str(), flags);
    int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) {
        *existed = false;
        return fd;
    }
    return open(path.c_str(), flags | O_CREAT, 0666);
}

// A file opened without buffering reads what its medium holds: with O_DIRECT
// (the kernel writes a cached dirty range back before it reads around it),
// or, on a file system without it, by writing back and dropping the range
// before each read.
FileObject* OpenRegular(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                        DWORD attributes) {
    bool existed = false;
    const int flags = AccessFlags(access) | O_CLOEXEC;
    const bool uncached = (attributes & FILE_FLAG_NO_BUFFERING) != 0;
    bool direct = uncached;
    int fd = OpenForDisposition(path, flags | (direct ? O_DIRECT : 0), disposition, &existed);
    if (fd < 0 && direct && errno == EINVAL) {
        direct = false;
        fd = OpenForDisposition(path, flags, disposition, &existed);
    }
    if (fd < 0) return FailOpen(path, errno);
    struct stat info {};
    DWORD error = ERROR_SUCCESS;
    if (fstat(fd, &info) != 0) {
        error = Win32Error(errno);
    } else if (S_ISDIR(info.st_mode)) {
        error = ERROR_ACCESS_DENIED;
    } else if (S_ISREG(info.st_mode) && flock(fd, (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32Error(errno);
    } else if (disposition == CREATE_ALWAYS && existed && S_ISREG(info.st_mode) &&
               ftruncate(fd, 0) != 0) {
        error = Win32Error(errno);
    }
    if (error != ERROR_SUCCESS) {
        close(fd);
        return FailWith(error);
    }
    // Like Windows: an overwritten file is reported through the last error.
    SetLastError(disposition == CREATE_ALWAYS && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return new LinuxFile(fd, FileKind::Regular, path, direct, direct ? kDirectBlock : 1, uncached);
}

FileObject* OpenDrive(unsigned number, DWORD access) {
    std::vector<DiskInfo> drives = ReadPhysicalDrives();
    if (number >= drives.size()) return FailWith(ERROR_FILE_NOT_FOUND);
    return OpenBlockDevice("/dev/" + drives[number].name, access, FileKind::Disk);
}

FileObject* OpenVolume(char letter, DWORD access) {
    SystemView view = ReadSystemView();
    const Volume* volume = FindLetter(view, letter);
    if (volume == nullptr) return FailWith(ERROR_FILE_NOT_FOUND);
    return OpenBlockDevice("/dev/" + volume->name, access, FileKind::Volume);
}

// A device node named directly ("/dev/sdb1") behaves as its drive or volume.
FileObject* OpenPlain(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                      DWORD attributes) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) {
        return OpenRegular(path, access, share, disposition, attributes);
    }
    std::optional<DriveSlot> slot = FindDevice(ReadPhysicalDrives(), DeviceNumber(info.st_rdev));
    const bool partition = slot && slot->partition >= 0;
    return OpenBlockDevice(path, access, partition ? FileKind::Volume : FileKind::Disk);
}

// The directory a drive root stands for: "X:\" is where that volume is mounted.
std::optional<std::string> FreeSpacePath(const char* root) {
    if (root == nullptr) return std::string(".");
    std::optional<char> letter = DriveRootLetter(root);
    if (!letter) return std::string(root);
    SystemView view = ReadSystemView();
    const Volume* volume = FindLetter(view, *letter);
    if (volume == nullptr) return std::nullopt;
    for (const MountEntry& entry : view.mounts) {
        if (entry.dev == volume->dev && entry.root == "/") return entry.mountPoint;
    }
    return std::nullopt;
}

// udev's names of the disks by bus and serial, which stay while other disks
// come and go.
constexpr char kByIdFolder[] = "/dev/disk/by-id";

// "Vendor Model" from /sys, its padding trimmed; empty for loop devices and
// drivers that name nothing.
std::string ModelOf(const std::string& name) {
    auto trimmed = [](std::string text) {
        const auto first = text.find_first_not_of(' ');
        if (first == std::string::npos) return std::string();
        return text.substr(first, text.find_last_not_of(' ') - first + 1);
    };
    const std::string dir = "/sys/block/" + name + "/device/";
    std::string vendor = trimmed(ReadAttribute(dir + "vendor").value_or(""));
    std::string model = trimmed(ReadAttribute(dir + "model").value_or(""));
    if (model.empty()) model = trimmed(ReadAttribute(dir + "name").value_or(""));  // SD cards
    if (vendor.empty() || model.rfind(vendor, 0) == 0) return model;
    return model.empty() ? vendor : vendor + " " + model;
}

// The trees of device nodes and kernel views: a file made there is no image,
// and a name there ("/dev/stdout") stands for something else.
bool InSystemTree(const std::string& path) {
    for (const char* tree : {"/dev", "/proc", "/sys"}) {
        const std::size_t length = std::strlen(tree);
        if (path.compare(0, length, tree) == 0 && (path.size() == length || path[length] == '/'))
            return true;
    }
    return false;
}

// Each link is followed, a dangling one too (a rename would replace the link
// itself); a path that is no link stays as the user wrote it.
std::string FollowedWriteTarget(const char* path) {
    namespace fs = std::filesystem;
    fs::path current = path;
    bool followed = false;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        std::error_code error;
        const fs::path target = fs::read_symlink(current, error);
        if (error) return std::string();
        current = target.is_absolute() ? target : current.parent_path() / target;
        followed = true;
    }
    struct stat last {};
    if (lstat(current.c_str(), &last) == 0 && S_ISLNK(last.st_mode)) return std::string();  // a loop
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(fs::absolute(current).parent_path(), error);
    if (error) return std::string();
    const std::string whole = (folder / current.filename()).string();
    if (InSystemTree(whole)) return std::string();
    return followed ? whole : std::string(path);
}

class LinuxStorage final : public StorageProvider {
public:
    FileObject* Open(const char* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD attributes) override {
        if (disposition != CREATE_ALWAYS && disposition != OPEN_EXISTING &&
            disposition != CREATE_NEW) {
            return FailWith(ERROR_INVALID_PARAMETER);
        }
        DevicePath device = ParseDevicePath(path);
        // A new file is never a drive; O_EXCL refuses any name that exists.
        if (disposition == CREATE_NEW) {
            FileObject* created = device.kind == DevicePath::Kind::Plain
                                      ? OpenRegular(path, access, share, disposition, attributes)
                                      : FailWith(ERROR_FILE_EXISTS);
            if (created == nullptr && GetLastError() == ERROR_ALREADY_EXISTS)
                SetLastError(ERROR_FILE_EXISTS);
            return created;
        }
        switch (device.kind) {
            case DevicePath::Kind::PhysicalDrive: return OpenDrive(device.number, access);
            case DevicePath::Kind::VolumeLetter: return OpenVolume(device.letter, access);
            case DevicePath::Kind::Plain: break;
        }
        return OpenPlain(path, access, share, disposition, attributes);
    }

    bool Delete(const char* path) override {
        if (unlink(path) == 0) return true;
        return Fail(errno == ENOENT ? MissingPathError(path) : Win32Error(errno));
    }

    DWORD LogicalDrives() override {
        DWORD mask = 0;
        for (const Volume& volume : ReadSystemView().volumes) mask |= 1u << (volume.letter - 'A');
        return mask;
    }

    DWORD DriveType(const char* root) override {
        if (std::strcmp(root, "/") == 0) return DRIVE_FIXED;
        std::optional<char> letter = DriveRootLetter(root);
        if (!letter) return DRIVE_NO_ROOT_DIR;
        SystemView view = ReadSystemView();
        const Volume* volume = FindLetter(view, *letter);
        if (volume == nullptr) return DRIVE_NO_ROOT_DIR;
        return view.drives[volume->disk].removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
    }

    bool FreeSpace(const char* root, ULONGLONG* availableToCaller, ULONGLONG* total,
                   ULONGLONG* free) override {
        std::optional<std::string> path = FreeSpacePath(root);
        if (!path) return Fail(ERROR_PATH_NOT_FOUND);
        struct statvfs info {};
        if (statvfs(path->c_str(), &info) != 0) {
            return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32Error(errno));
        }
        *availableToCaller = static_cast<ULONGLONG>(info.f_bavail) * info.f_frsize;
        *total = static_cast<ULONGLONG>(info.f_blocks) * info.f_frsize;
        *free = static_cast<ULONGLONG>(info.f_bfree) * info.f_frsize;
        return true;
    }

    DWORD CurrentDirectory(DWORD size, char* buffer) override {
        char* cwd = getcwd(nullptr, 0);
        if (cwd == nullptr) {
            FailErrno(errno);
            return 0;
        }
        const std::size_t length = std::strlen(cwd);
        DWORD result = static_cast<DWORD>(length + 1);  // too small: the size needed
        if (buffer != nullptr && size > length) {
            std::memcpy(buffer, cwd, length + 1);
            result = static_cast<DWORD>(length);
        }
        std::free(cwd);
        return result;
    }

    // "/" and a Windows-style drive root "X:\"; a bare "X:" is a drive-relative path.
    bool IsRoot(const char* path) override {
        if (std::strcmp(path, "/") == 0) return true;
        return std::strlen(path) == 3 && DriveRootLetter(path).has_value();
    }

    // Linux reports itself as the newest Windows family, so probes gated on
    // a version take the paths they take on current Windows.
    bool Version(OSVERSIONINFOA* info) override {
        const DWORD size = info->dwOSVersionInfoSize;
        std::memset(info, 0, sizeof(*info));
        info->dwOSVersionInfoSize = size;
        info->dwMajorVersion = 10;
        info->dwMinorVersion = 0;
        info->dwPlatformId = 2;  // the NT family
        return true;
    }

    // Judged by what the process may open, not by who it is, so a member of
    // the group that owns the disks (disk, on Debian) is not sent to root.
    // With no drive at all there is nothing to be refused.
    bool CanReachDrives() override {
        std::vector<DiskInfo> drives = ReadPhysicalDrives();
        for (const DiskInfo& drive : drives) {
            const std::string path = "/dev/" + drive.name;
            if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return true;
        }
        return drives.empty();
    }

    bool NamesDrivesByDevice() override { return true; }

    std::string VolumeDeviceName(char letter) override {
        SystemView view = ReadSystemView();
        const Volume* volume = FindLetter(view, letter);
        return volume != nullptr ? "/dev/" + volume->name : std::string();
    }

    bool LocksReadOnlyHandles() override { return true; }

    DriveNames NamesOfDrive(unsigned disk, char letter) override {
        SystemView view = ReadSystemView();
        // A number this system has no disk for has no name here: the Win32
        // one would name a device that does not exist.
        if (disk >= view.drives.size()) return DriveNames{};
        DriveNames names;
        names.device = "/dev/" + view.drives[disk].name;
        names.model = ModelOf(view.drives[disk].name);
        names.serial = ReadDiskSerial(view.drives[disk].name);
        const std::string link = PreferredByIdLink(ReadByIdLinks(kByIdFolder), view.drives[disk].name);
        if (!link.empty()) names.id = std::string(kByIdFolder) + "/" + link;
        if (const Volume* volume = FindLetter(view, letter)) {
            for (const MountEntry& entry : view.mounts) {
                if (entry.dev == volume->dev && entry.root == "/") {
                    names.mountPoint = entry.mountPoint;
                    break;
                }
            }
        }
        return names;
    }

    // A block device is its device number, however it is named.
    std::string DeviceIdentity(const char* path) override {
        DevicePath device = ParseDevicePath(path);
        if (device.kind == DevicePath::Kind::PhysicalDrive) {
            std::vector<DiskInfo> drives = ReadPhysicalDrives();
            if (device.number < drives.size()) return "block:" + drives[device.number].dev;
        } else if (device.kind == DevicePath::Kind::VolumeLetter) {
            SystemView view = ReadSystemView();
            if (const Volume* volume = FindLetter(view, device.letter)) return "block:" + volume->dev;
        }
        struct stat info {};
        if (stat(path, &info) == 0 && S_ISBLK(info.st_mode)) {
            return "block:" + DeviceNumber(info.st_rdev);
        }
        std::error_code ignored;
        std::filesystem::path whole = std::filesystem::weakly_canonical(path, ignored);
        return whole.empty() ? std::string(path) : whole.string();
    }

    // The letter of the volume the directory's file system is on, or of
    // another volume of the same disk; the first character when none has one.
    char DriveOfDirectory(const char* directory) override {
        struct stat info {};
        if (stat(directory, &info) != 0) return directory[0];
        SystemView view = ReadSystemView();
        std::optional<char> letter =
            DriveLetterOfDevice(view.volumes, view.drives, DeviceNumber(info.st_dev), view.stacked);
        return letter.value_or(directory[0]);
    }

    PathKind KindOfPath(const char* path) override {
        struct stat info {};
        if (stat(path, &info) != 0) return PathKind::Missing;
        if (S_ISREG(info.st_mode)) return PathKind::File;
        return S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::Other;
    }

    // The rename is made to last by flushing the folder that holds it, so a
    // power cut leaves the old file or the new one under the name.
    bool ReplaceWith(const char* from, const char* to) override {
        if (rename(from, to) != 0) return Fail(Win32Error(errno));
        std::string folder(to);
        std::size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Fail(Win32Error(errno));
        bool flushed = fsync(fd) == 0;
        int error = errno;
        close(fd);
        return flushed || Fail(Win32Error(error));
    }

    std::string FileIdentity(const char* path) override {
        struct stat info {};
        if (stat(path, &info) != 0) return std::string();
        return "file:" + std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
               std::to_string(static_cast<unsigned long long>(info.st_ino));
    }

    std::string WriteTarget(const char* path) override { return FollowedWriteTarget(path); }

    bool PathFitsSystem(const char* path) override { return std::strlen(path) < PATH_MAX; }

    bool Find(const char* path, ULONGLONG* length) override {
        struct stat info {};
        if (stat(path, &info) != 0) {
            Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32Error(errno));
            return false;
        }
        *length = S_ISREG(info.st_mode) ? static_cast<ULONGLONG>(info.st_size) : 0;
        return true;
    }
};

}  // namespace
}  // namespace brellow::native

namespace brellow {

StorageProvider& NativeStorage() {
    static native::LinuxStorage storage;
    return storage;
}

}  // namespace brellow
