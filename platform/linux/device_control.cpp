// Device control codes on disk and volume handles, mapped onto what Linux
// offers. Requests Linux has no general counterpart for fail with
// ERROR_NOT_SUPPORTED instead of pretending.
#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi_ioctl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/errors.h"
#include "platform/linux/linux_file.h"
#include "platform/linux/system_disks.h"
#include "platform/win32_names.h"

namespace brellow::native {
namespace {

constexpr DWORD kHeads = 255;
constexpr DWORD kSectorsPerTrack = 63;

template <typename T>
bool Reply(const T& value, void* out, DWORD outSize, DWORD* returned) {
    if (out == nullptr || outSize < sizeof(T)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, &value, sizeof(T));
    *returned = sizeof(T);
    return true;
}

// The errors a driver gives for a request it does not implement.
bool FailUnlessImplemented(int error) {
    if (error == ENOTTY || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    return FailErrno(error);
}

std::optional<std::string> DeviceOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
    return DeviceNumber(info.st_rdev);
}

// The disk under a disk, partition or stacked device, numbered as
// "\\.\PhysicalDriveN" numbers it.
bool DeviceNumberReply(int fd, void* out, DWORD outSize, DWORD* returned) {
    std::optional<std::string> dev = DeviceOf(fd);
    if (!dev) return Fail(ERROR_NOT_SUPPORTED);
    std::optional<StorageNumber> number =
        StorageNumberOf(ReadPhysicalDrives(), *dev, ReadStackedDevices());
    if (!number) return Fail(ERROR_NOT_SUPPORTED);  // on none of the numbered drives
    STORAGE_DEVICE_NUMBER answer{FILE_DEVICE_DISK, static_cast<DWORD>(number->disk),
                                 number->partition};
    return Reply(answer, out, outSize, returned);
}

}  // namespace

bool LinuxFile::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                        DWORD* returned) {
    *returned = 0;
    if (!IsDevice()) return Fail(ERROR_INVALID_PARAMETER);
    switch (code) {
        case FSCTL_LOCK_VOLUME: return Lock();
        case FSCTL_UNLOCK_VOLUME: return Unlock();
        case FSCTL_DISMOUNT_VOLUME: return Dismount();
        case IOCTL_DISK_GET_DRIVE_GEOMETRY: return Geometry(false, out, outSize, returned);
        case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX: return Geometry(true, out, outSize, returned);
        case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS: return Extents(out, outSize, returned);
        case IOCTL_STORAGE_GET_DEVICE_NUMBER: return DeviceNumberReply(fd_, out, outSize, returned);
        case IOCTL_STORAGE_EJECT_MEDIA: return Eject();
        case IOCTL_STORAGE_MEDIA_REMOVAL: return MediaRemoval(in, inSize);
        case IOCTL_DISK_DELETE_DRIVE_LAYOUT:
        case IOCTL_DISK_GET_CACHE_INFORMATION:
        case IOCTL_DISK_SET_CACHE_INFORMATION: return Fail(ERROR_NOT_SUPPORTED);
        default: return Fail(ERROR_INVALID_PARAMETER);
    }
}

// The kernel's exclusive claim: refused while the device, or a partition of
// the disk, is mounted or claimed by anyone else. A mounted volume cannot be
// claimed before it is dismounted, so its lock is the promise that nothing
// uses it: the kernel marks an idle mount as expired and refuses a busy one.
// The claim itself follows the dismount.
bool LinuxFile::Lock() {
    if (claimFd_ >= 0 || claimOnDismount_) return true;
    claimFd_ = open(path_.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (claimFd_ >= 0) return true;
    if (errno != EBUSY) return FailErrno(errno);
    if (kind_ == FileKind::Volume && MountsIdle()) {
        claimOnDismount_ = true;
        return true;
    }
    return Fail(ERROR_ACCESS_DENIED);
}

// True when the volume is mounted and none of its mounts is in use.
bool LinuxFile::MountsIdle() {
    std::optional<std::string> dev = DeviceOf(fd_);
    if (!dev) return false;
    bool mounted = false;
    for (const MountEntry& entry : ReadMounts()) {
        if (entry.dev != *dev) continue;
        mounted = true;
        if (umount2(entry.mountPoint.c_str(), MNT_EXPIRE) == 0) continue;  // expired before
        if (errno != EAGAIN) return false;  // busy, or not ours to unmount
    }
    return mounted;
}

bool LinuxFile::Unlock() {
    if (claimFd_ >= 0) close(claimFd_);
    claimFd_ = -1;
    claimOnDismount_ = false;
    return true;
}

bool LinuxFile::Dismount() {
    if (kind_ != FileKind::Volume) return Fail(ERROR_INVALID_PARAMETER);
    std::optional<std::string> dev = DeviceOf(fd_);
    if (!dev) return FailErrno(errno);
    std::vector<MountEntry> mounts = ReadMounts();
    // Newest first, so mounts stacked on this device's own mount points go first.
    for (auto entry = mounts.rbegin(); entry != mounts.rend(); ++entry) {
        if (entry->dev != *dev) continue;
        if (umount2(entry->mountPoint.c_str(), 0) == 0) continue;
        if (errno == EINVAL || errno == ENOENT) continue;  // gone meanwhile
        return FailErrno(errno);
    }
    if (claimOnDismount_) {
        claimOnDismount_ = false;
        claimFd_ = open(path_.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        if (claimFd_ < 0) return FailErrno(errno);
    }
    return true;
}

bool LinuxFile::Geometry(bool extended, void* out, DWORD outSize, DWORD* returned) {
    ULONGLONG size = 0;
    if (!Size(&size)) return false;
    std::optional<std::string> dev = DeviceOf(fd_);
    std::vector<DiskInfo> drives = ReadPhysicalDrives();
    std::optional<DriveSlot> slot = dev ? FindDevice(drives, *dev) : std::nullopt;
    const bool removable = slot && drives[slot->disk].removable;

    DISK_GEOMETRY_EX answer{};
    answer.Geometry.BytesPerSector = blockSize_;
    answer.Geometry.TracksPerCylinder = kHeads;
    answer.Geometry.SectorsPerTrack = kSectorsPerTrack;
    answer.Geometry.Cylinders =
        static_cast<LONGLONG>(size / (static_cast<ULONGLONG>(kHeads) * kSectorsPerTrack * blockSize_));
    answer.Geometry.MediaType = removable ? RemovableMedia : FixedMedia;
    answer.DiskSize = static_cast<LONGLONG>(size);
    return extended ? Reply(answer, out, outSize, returned)
                    : Reply(answer.Geometry, out, outSize, returned);
}

bool LinuxFile::Extents(void* out, DWORD outSize, DWORD* returned) {
    if (kind_ != FileKind::Volume) return Fail(ERROR_INVALID_PARAMETER);
    std::optional<std::string> dev = DeviceOf(fd_);
    std::vector<DiskInfo> drives = ReadPhysicalDrives();
    std::optional<DriveSlot> slot = dev ? FindDevice(drives, *dev) : std::nullopt;
    if (!slot) return Fail(ERROR_NOT_SUPPORTED);  // not on one of the numbered drives
    ULONGLONG length = 0;
    if (!Size(&length)) return false;
    LONGLONG startSector = 0;
    if (slot->partition >= 0) {
        std::string start = ReadAttribute("/sys/dev/block/" + *dev + "/start").value_or("");
        if (start.empty()) return Fail(ERROR_NOT_SUPPORTED);
        startSector = std::stoll(start);
    }
    VOLUME_DISK_EXTENTS answer{};
    answer.NumberOfDiskExtents = 1;
    answer.Extents[0].DiskNumber = static_cast<DWORD>(slot->disk);
    answer.Extents[0].StartingOffset = startSector * 512;  // /sys counts 512-byte units
    answer.Extents[0].ExtentLength = static_cast<LONGLONG>(length);
    return Reply(answer, out, outSize, returned);
}

// SCSI and optical drivers turn this into START STOP UNIT with the eject
// bit; drivers without a tray (SD slots, loop devices) refuse it.
bool LinuxFile::Eject() {
    if (ioctl(fd_, CDROMEJECT) == 0) return true;
    return FailUnlessImplemented(errno);
}

bool LinuxFile::MediaRemoval(const void* in, DWORD inSize) {
    if (in == nullptr || inSize < sizeof(PREVENT_MEDIA_REMOVAL)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const bool prevent = static_cast<const PREVENT_MEDIA_REMOVAL*>(in)->PreventMediaRemoval != 0;
    if (ioctl(fd_, prevent ? SCSI_IOCTL_DOORLOCK : SCSI_IOCTL_DOORUNLOCK, 0) == 0) return true;
    return FailUnlessImplemented(errno);
}

}  // namespace brellow::native
