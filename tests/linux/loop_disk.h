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
    // False when the kernel found no partition on a partitioned disk: it was
    // built without MBR partition support.
    bool partitionsRead() const { return partitionsRead_; }
    const std::string& device() const { return device_; }      // "/dev/loopN"
    std::string name() const { return device_.substr(5); }      // "loopN"
    std::string volumeName() const;                               // "loopN" or "loopNp1"
    const std::string& backingFile() const { return backing_; }
    const std::string& mountPoint() const { return mountPoint_; }

    // mkfs.ext2 on the volume and mount it; empty on success.
    std::string MountFileSystem();

private:
    bool partitioned_;
    std::string backing_;
    std::string mountPoint_;
    std::string device_;
    std::string error_;
    bool partitionsRead_ = false;
};

}  // namespace brellow::testing
