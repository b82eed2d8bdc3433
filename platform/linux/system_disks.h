// Reads the disk and mount listings of the running system for disk_layout.h.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/disk_layout.h"

namespace brellow::native {

// The drives and mounted volumes as they are now.
struct SystemView {
    std::vector<DiskInfo> drives;
    std::vector<MountEntry> mounts;
    std::vector<Volume> volumes;
    std::vector<StackedDevice> stacked;
};
SystemView ReadSystemView();

std::vector<DiskInfo> ReadPhysicalDrives();
std::vector<MountEntry> ReadMounts();
// The devices that stand on others, from /sys/block/*/slaves.
std::vector<StackedDevice> ReadStackedDevices();

const Volume* FindLetter(const SystemView& view, char letter);

// "major:minor", as /sys and mountinfo write device numbers.
std::string DeviceNumber(dev_t device);

// The links of a folder such as /dev/disk/by-id, each with the device name
// its target ends in; empty where the folder does not exist (no udev).
std::vector<ByIdLink> ReadByIdLinks(const std::string& folder);

// The disk's serial number: its own (SD and MMC cards, NVMe, virtio), the
// SCSI serial page, or else that of the USB device it sits on; empty when
// the system knows none.
std::string ReadDiskSerial(const std::string& name);

// The first line of a /sys attribute, without its line end.
std::optional<std::string> ReadAttribute(const std::string& path);

}  // namespace brellow::native
