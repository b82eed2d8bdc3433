/*
 * Builds a disk image file, attaches it to a loop device and can put an ext2 file system on it, so
 * tests can work against a real block device. The constructor goes from file to partition table to
 * losetup to partition node and stops at the first failure, leaving the reason in error_.
 * MountFileSystem comes after a successful attach, since it formats the node that volumeName
 * gives. The destructor undoes the steps in reverse, using device_ to tell whether there is a loop
 * device to detach.
 */
#include "loop_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/linux/system_disks.h"

namespace brellow::testing {
namespace {

// Lowest byte first, whatever the host's byte order: 2048 (0x800) is stored as 00 08 00 00.
void PutLittleEndian(unsigned char* at, unsigned value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// One Linux partition from 1 MiB to the end of the disk.
bool WritePartitionTable(const std::string& path) {
    std::array<unsigned char, 512> sector{};
    unsigned char* entry = sector.data() + 446;
    entry[4] = 0x83;
    // Both fields count 512-byte sectors: the start is 1 MiB / 512 = 2048 and the length is 63 MiB
    // / 512 = 129024.
    PutLittleEndian(entry + 8, LoopDisk::kPartitionStart / 512);
    PutLittleEndian(entry + 12, (LoopDisk::kSize - LoopDisk::kPartitionStart) / 512);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    // Opening with in as well as out keeps the existing contents, so the file stays at the full
    // size truncate gave it; out alone would cut it to nothing.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.write(reinterpret_cast<const char*>(sector.data()), sector.size());
    return static_cast<bool>(file);
}

// devtmpfs adds partition nodes shortly after the kernel scans the table.
bool WaitForNode(const std::string& path) {
    // 500 tries 10 ms apart give the node about five seconds to appear.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[256];
    while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr) result.output += chunk;
    // A command ended by a signal has no exit code and is reported as -1, the same status as when
    // popen fails.
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string LoopUnavailableReason() {
    if (geteuid() != 0) return "loop device tests need root";
    if (RunCommand("command -v losetup").status != 0) return "losetup is not installed";
    return "";
}

LoopDisk::LoopDisk(const std::string& directory, bool partitioned)
    : partitioned_(partitioned),
      backing_(directory + "/disk.img"),
      mountPoint_(directory + "/mnt") {
    { std::ofstream create(backing_); }
    // Extending the empty file with truncate allocates no data blocks, and it must come before the
    // table is written into the first sector.
    if (truncate(backing_.c_str(), kSize) != 0 || (partitioned && !WritePartitionTable(backing_))) {
        error_ = "cannot create " + backing_;
        return;
    }
    CommandResult attach =
        RunCommand(std::string("losetup --find --show ") + (partitioned ? "--partscan " : "") + backing_);
    // The output also carries stderr, so the prefix is checked as well as the status. On failure
    // device_ stays empty, which keeps the destructor from detaching anything.
    if (attach.status != 0 || attach.output.rfind("/dev/loop", 0) != 0) {
        error_ = "losetup failed: " + attach.output;
        return;
    }
    device_ = attach.output.substr(0, attach.output.find('\n'));
    if (!partitioned) return;
    // The kernel has scanned the table by the time losetup returns.
    partitionsRead_ = access(("/sys/block/" + name() + "/" + volumeName()).c_str(), F_OK) == 0 ||
                      AddPartitionUnread();
    if (partitionsRead_ && !WaitForNode("/dev/" + volumeName())) error_ = "no partition node appeared";
}

// The partition the table describes, added through BLKPG.
bool LoopDisk::AddPartitionUnread() {
    // In sectors: 131072 for the disk less 2048 before the partition leaves 129024, the same
    // length as in the table.
    const long long start = kPartitionStart / 512;
    const long long length = kSize / 512 - start;
    return RunCommand("addpart " + device_ + " 1 " + std::to_string(start) + " " +
                      std::to_string(length))
               .status == 0;
}

int LoopDisk::DriveNumber() const {
    // The drive number is the position in this list, so it holds only while the list of drives
    // stays the same.
    std::vector<native::DiskInfo> drives = native::ReadPhysicalDrives();
    for (std::size_t i = 0; i < drives.size(); ++i) {
        if (drives[i].name == name()) return static_cast<int>(i);
    }
    return -1;
}

LoopDisk::~LoopDisk() {
    // Unmounting comes before the detach because a mounted file system keeps the loop device in
    // use. MNT_DETACH takes the mount out of the tree even when something still has it open.
    umount2(mountPoint_.c_str(), MNT_DETACH);  // fails harmlessly when not mounted
    if (!device_.empty()) RunCommand("losetup -d " + device_);
}

std::string LoopDisk::volumeName() const { return partitioned_ ? name() + "p1" : name(); }

std::string LoopDisk::MountFileSystem() {
    const std::string volume = "/dev/" + volumeName();
    CommandResult format = RunCommand("mkfs.ext2 -q -F " + volume);
    if (format.status != 0) return "mkfs.ext2 failed (package e2fsprogs): " + format.output;
    // The result is not checked: an existing directory will do, and without one the mount below
    // fails and reports it.
    mkdir(mountPoint_.c_str(), 0755);
    if (mount(volume.c_str(), mountPoint_.c_str(), "ext2", 0, nullptr) != 0) {
        return "mount failed: " + std::string(std::strerror(errno));
    }
    return "";
}

}  // namespace brellow::testing
