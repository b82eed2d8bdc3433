// How the machine's disks and mounted volumes appear under Win32 names:
// "\\.\PhysicalDriveN" is the N-th whole disk in a stable order, "\\.\X:" the
// mounted volume that drive letter X stands for. Everything here works on
// text and listings already read, so it is tested on captured samples; the
// reading itself lives in system_disks.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brellow::native {

struct PartitionInfo {
    std::string name;  // "sda1", "mmcblk0p2"
    std::string dev;   // "major:minor"
};

struct DiskInfo {
    std::string name;  // as under /sys/block: "sda", "loop3"
    std::string dev;   // "major:minor"
    bool removable = false;
    bool loop = false;
    bool attached = false;  // a loop device with a backing file
    std::vector<PartitionInfo> partitions;
};

// Natural order: digit runs compare by value, so sda2 < sda10.
bool NaturalLess(std::string_view a, std::string_view b);

// The whole disks that count as physical drives, in drive-number order:
// RAM disks, device-mapper, optical and floppy drives and detached loop
// devices are left out; removable disks (card readers) come first, loop
// devices after every other disk.
std::vector<DiskInfo> PhysicalDrives(std::vector<DiskInfo> all);

// A device that stands on others (device-mapper, software RAID): its device
// number and those of the devices under it, as /sys/block/X/slaves lists them.
struct StackedDevice {
    std::string dev;
    std::vector<std::string> slaves;
};
// The device at the bottom of a stack, through the first device under each
// level ("254:0" of an LVM volume on "8:3" gives "8:3"); dev itself when it
// stands on nothing.
std::string UnderlyingDevice(std::string dev, const std::vector<StackedDevice>& stacked);

// One line of /proc/self/mountinfo.
struct MountEntry {
    std::string dev;         // "major:minor" of the mounted file system
    std::string root;        // "/" unless this is a bind mount of a subtree
    std::string mountPoint;  // with the kernel's octal escapes decoded
    std::string fsType;
    std::string source;
};
std::vector<MountEntry> ParseMountinfo(std::string_view text);

// A drive letter and the block device behind it.
struct Volume {
    char letter = 0;
    std::size_t disk = 0;  // index into the drive list
    int partition = -1;    // index into that disk's partitions; -1: the whole disk
    std::string name;      // device name under /dev
    std::string dev;
};

// C is the block device holding "/", when it is one of the drives or stands
// on one (LVM, encryption, RAID: the device under it); the other mounted
// block devices take D onwards in drive order, a disk mounted whole before
// its partitions. Bind mounts add no letters; file systems without a listed
// block device (proc, tmpfs, network) get none.
std::vector<Volume> AssignLetters(const std::vector<MountEntry>& mounts,
                                  const std::vector<DiskInfo>& drives,
                                  const std::vector<StackedDevice>& stacked = {});

// The letter that stands for the drive holding a file system of device `dev`
// (through a stack as above): its own volume's letter, else the first letter
// of any volume on the same disk; nothing when the disk has no letter.
std::optional<char> DriveLetterOfDevice(const std::vector<Volume>& volumes,
                                        const std::vector<DiskInfo>& drives, const std::string& dev,
                                        const std::vector<StackedDevice>& stacked = {});

// Where a device number sits in the drive list.
struct DriveSlot {
    std::size_t disk = 0;
    int partition = -1;
};
std::optional<DriveSlot> FindDevice(const std::vector<DiskInfo>& drives, std::string_view dev);

// A device's number the way Windows gives it for a disk or volume handle:
// the drive number, and 0 for the whole disk or the partition's 1-based
// place on it. A device that stands on others (device-mapper, RAID) counts as
// the device under it; nothing when that is on none of the drives.
struct StorageNumber {
    std::size_t disk = 0;
    unsigned partition = 0;
};
std::optional<StorageNumber> StorageNumberOf(const std::vector<DiskInfo>& drives,
                                             const std::string& dev,
                                             const std::vector<StackedDevice>& stacked = {});

// One entry of /dev/disk/by-id: the link's name and the device name its
// target ends in ("usb-Generic_SD_0123-0:0" -> "sdb").
struct ByIdLink {
    std::string name;
    std::string target;
};
// The link a script should keep for the disk `diskName`: the bus-and-serial
// names people read (usb-, mmc-, ata-, nvme-) before the numeric ones (scsi-,
// wwn-, nvme-eui.), then the first by name; empty when the disk has none
// (loop devices, a system without udev). Links of partitions never count.
std::string PreferredByIdLink(const std::vector<ByIdLink>& links, const std::string& diskName);

// The Win32 device paths this backend understands.
struct DevicePath {
    enum class Kind { Plain, PhysicalDrive, VolumeLetter } kind = Kind::Plain;
    unsigned number = 0;  // PhysicalDrive
    char letter = 0;      // VolumeLetter, upper case
};
DevicePath ParseDevicePath(std::string_view path);

// "X:\" or "X:" (upper-cased letter); nothing for any other text.
std::optional<char> DriveRootLetter(std::string_view root);

}  // namespace brellow::native
