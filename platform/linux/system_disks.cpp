// The thin layer over /sys/block and /proc/self/mountinfo.
#include "platform/linux/system_disks.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/drive_serial.h"

namespace brellow::native {
namespace {

// Turns what the kernel lists under /sys and /proc into the structures that disk_layout.h works
// on. A file that cannot be read becomes an empty value, a missing one or a default, and no error
// is reported to the caller. ReadSystemView gathers drives, mounts and stacked devices in turn and
// then derives the lettered volumes from all three. Nothing is kept between calls, and the parts
// of one view are read one after another, so a disk that comes or goes in between may show in one
// list and not in another.
const char kSysBlock[] = "/sys/block/";

// The names come in the order readdir gives them, so a caller that needs a fixed order sorts them
// itself. A folder that cannot be opened looks the same as an empty one.
std::vector<std::string> DirectoryNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    closedir(dir);
    return names;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<PartitionInfo> ReadPartitions(const std::string& diskDir) {
    std::vector<PartitionInfo> partitions;
    for (const std::string& name : DirectoryNames(diskDir)) {
        std::string dir = diskDir + "/" + name;
        // A disk's directory also holds folders such as queue and holders. Only a partition's
        // folder has a file named partition, which is what picks out sda1 under sda.
        if (!Exists(dir + "/partition")) continue;
        partitions.push_back(PartitionInfo{name, ReadAttribute(dir + "/dev").value_or("")});
    }
    return partitions;
}

DiskInfo ReadDisk(const std::string& name) {
    std::string dir = kSysBlock + name;
    DiskInfo disk;
    disk.name = name;
    disk.dev = ReadAttribute(dir + "/dev").value_or("");
    disk.removable = ReadAttribute(dir + "/removable").value_or("0") == "1";
    // Searching from position 0 tests only the start of the name, so loop0 matches.
    disk.loop = name.rfind("loop", 0) == 0;
    // The loop directory exists only while a backing file is attached.
    disk.attached = disk.loop && Exists(dir + "/loop/backing_file");
    disk.partitions = ReadPartitions(dir);
    return disk;
}

// A USB reader's serial, from the USB device the disk's SCSI device sits on.
std::string UsbSerialAbove(const std::string& deviceLink) {
    char resolved[PATH_MAX];
    if (realpath(deviceLink.c_str(), resolved) == nullptr) return {};
    std::string dir = resolved;
    // Climbs one directory at a time until a level has idVendor, which marks a USB device rather
    // than its interface or the SCSI levels below it. The climb ends at /sys/devices, so a disk on
    // no USB device gives an empty string.
    while (dir.size() > std::strlen("/sys/devices")) {
        // The nearest USB device decides even when it has no serial, because a hub or controller
        // further up would give the serial of something else.
        if (Exists(dir + "/idVendor")) return CleanSerial(ReadAttribute(dir + "/serial").value_or(""));
        dir = dir.substr(0, dir.find_last_of('/'));
    }
    return {};
}

}  // namespace

std::vector<ByIdLink> ReadByIdLinks(const std::string& folder) {
    std::vector<ByIdLink> links;
    for (const std::string& name : DirectoryNames(folder)) {
        char target[PATH_MAX];
        // readlink writes no terminating NUL, so the text below is built from the returned length.
        const ssize_t length = readlink((folder + "/" + name).c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        const std::string text(target, static_cast<std::size_t>(length));
        // A target of ../../sda gives sda. Without a slash, npos + 1 wraps to 0 and the whole
        // target is kept.
        links.push_back(ByIdLink{name, text.substr(text.find_last_of('/') + 1)});
    }
    return links;
}

std::string ReadDiskSerial(const std::string& name) {
    const std::string device = kSysBlock + name + "/device";
    std::string serial = CleanSerial(ReadAttribute(device + "/serial").value_or(""));
    if (!serial.empty()) return serial;
    // The page is binary, so it is read whole; ReadAttribute would stop at the first newline byte.
    std::ifstream in(device + "/vpd_pg80", std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    serial = SerialFromVpdPage(reinterpret_cast<const unsigned char*>(page.data()), page.size());
    return serial.empty() ? UsbSerialAbove(device) : serial;
}

std::optional<std::string> ReadAttribute(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // An empty file gives nullopt too, while a file with just a line end gives an empty string.
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

std::string DeviceNumber(dev_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::vector<DiskInfo> ReadPhysicalDrives() {
    std::vector<DiskInfo> all;
    for (const std::string& name : DirectoryNames(kSysBlock)) all.push_back(ReadDisk(name));
    return PhysicalDrives(std::move(all));
}

std::vector<MountEntry> ReadMounts() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return ParseMountinfo(text.str());
}

std::vector<StackedDevice> ReadStackedDevices() {
    std::vector<StackedDevice> stacked;
    for (const std::string& name : DirectoryNames(kSysBlock)) {
        StackedDevice device{ReadAttribute(kSysBlock + name + "/dev").value_or(""), {}};
        std::vector<std::string> slaves = DirectoryNames(kSysBlock + name + "/slaves");
        std::sort(slaves.begin(), slaves.end(), NaturalLess);
        for (const std::string& slave : slaves) {
            // A slave may be a partition such as sda2, which has an entry in /sys/class/block but
            // none directly under /sys/block.
            std::optional<std::string> dev = ReadAttribute("/sys/class/block/" + slave + "/dev");
            if (dev) device.slaves.push_back(*dev);
        }
        if (!device.dev.empty() && !device.slaves.empty()) stacked.push_back(std::move(device));
    }
    return stacked;
}

SystemView ReadSystemView() {
    SystemView view;
    view.drives = ReadPhysicalDrives();
    view.mounts = ReadMounts();
    view.stacked = ReadStackedDevices();
    view.volumes = AssignLetters(view.mounts, view.drives, view.stacked);
    return view;
}

// The pointer leads into view.volumes, so it is good only while the view lives and that vector is
// unchanged.
const Volume* FindLetter(const SystemView& view, char letter) {
    for (const Volume& volume : view.volumes) {
        if (volume.letter == letter) return &volume;
    }
    return nullptr;
}

}  // namespace brellow::native
