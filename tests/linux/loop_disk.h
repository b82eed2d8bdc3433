// A real disk for tests: a sparse 64 MiB file attached to a loop device,
// optionally with one MBR partition, optionally with a mounted ext2 file
// system. Everything is undone in the destructor, whatever the test did.
#pragma once

#include <string>

namespace brellow::testing {

// The exit status and output of a shell command.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::string& command);

// Empty when the loop tests can run here, otherwise why not.
std::string LoopUnavailableReason();

class LoopDisk {
public:
    static constexpr long long kSize = 64ll << 20;
    static constexpr long long kPartitionStart = 1ll << 20;

    LoopDisk(const std::string& directory, bool partitioned);
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    // Empty when the device is attached; otherwise what went wrong.
    const std::string& error() const { return error_; }
    // Whether a partitioned disk has its partition. A kernel built without MBR
    // support reads no table; the partition is then added by hand (addpart),
    // and this is false only when that failed too.
    bool partitionsRead() const { return partitionsRead_; }
    const std::string& device() const { return device_; }      // "/dev/loopN"
    std::string name() const { return device_.substr(5); }      // "loopN"
    std::string volumeName() const;                               // "loopN" or "loopNp1"
    const std::string& backingFile() const { return backing_; }
    const std::string& mountPoint() const { return mountPoint_; }
    // Its number among the physical drives (\\.\PhysicalDriveN); -1 when it
    // is not one of them.
    int DriveNumber() const;

    // mkfs.ext2 on the volume and mount it; empty on success.
    std::string MountFileSystem();

private:
    bool AddPartitionUnread();

    bool partitioned_;
    std::string backing_;
    std::string mountPoint_;
    std::string device_;
    std::string error_;
    bool partitionsRead_ = false;
};

}  // namespace brellow::testing
