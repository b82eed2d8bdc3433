// Which drive a device path is, and whether it holds the current directory,
// on real loop devices: a partition, a link and the drive's Win32 name all
// lead to the same drive number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "device/protected_disk.h"
#include "loop_disk.h"
#include "platform/storage.h"
#include "temp_dir.h"

namespace brellow {
namespace {

using testing::LoopDisk;

// The device-number answer for a path, or nothing when the request fails.
std::optional<STORAGE_DEVICE_NUMBER> AskNumber(const std::string& path) {
    HANDLE device = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return std::nullopt;
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                              sizeof number, &returned, nullptr);
    CloseHandle(device);
    if (!ok || returned != sizeof number) return std::nullopt;
    return number;
}

// Goes back to the directory it was made in, whatever the test did.
class WorkingDirectory {
public:
    WorkingDirectory() : saved_(std::filesystem::current_path()) {}
    ~WorkingDirectory() { Return(); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    bool MoveTo(const std::string& path) { return chdir(path.c_str()) == 0; }
    bool Return() { return chdir(saved_.c_str()) == 0; }

private:
    std::filesystem::path saved_;
};

class ProtectedLoopDisk : public ::testing::Test {
protected:
    void Attach(bool partitioned) {
        std::string reason = testing::LoopUnavailableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        disk_ = std::make_unique<LoopDisk>(dir_.path(), partitioned);
        ASSERT_EQ(disk_->error(), "");
        if (partitioned) {
            ASSERT_TRUE(disk_->partitionsRead()) << "no partition on " << disk_->device();
        }
        drive_ = disk_->DriveNumber();
        ASSERT_GE(drive_, 0) << disk_->name() << " is not among the physical drives";
    }

    std::string PhysicalDrive() const { return R"(\\.\PhysicalDrive)" + std::to_string(drive_); }

    testing::TempDir dir_;
    std::unique_ptr<LoopDisk> disk_;  // destroyed before dir_
    int drive_ = -1;
};

TEST_F(ProtectedLoopDisk, EveryNameOfTheDiskGivesItsDriveNumber) {
    Attach(true);
    if (IsSkipped()) return;
    const std::string partition = "/dev/" + disk_->volumeName();
    ASSERT_EQ(symlink(disk_->device().c_str(), (dir_ / "disk-link").c_str()), 0);
    ASSERT_EQ(symlink(partition.c_str(), (dir_ / "partition-link").c_str()), 0);
    struct Case {
        std::string path;
        DWORD partition;
    };
    const Case cases[] = {
        {PhysicalDrive(), 0},
        {disk_->device(), 0},
        {dir_ / "disk-link", 0},
        {partition, 1},
        {dir_ / "partition-link", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DiskNumberOfDevice(c.path.c_str()), drive_) << c.path;
        std::optional<STORAGE_DEVICE_NUMBER> number = AskNumber(c.path);
        ASSERT_TRUE(number) << c.path << ": " << GetLastError();
        EXPECT_EQ(number->DeviceType, FILE_DEVICE_DISK) << c.path;
        EXPECT_EQ(number->DeviceNumber, static_cast<DWORD>(drive_)) << c.path;
        EXPECT_EQ(number->PartitionNumber, c.partition) << c.path;
    }
}

TEST_F(ProtectedLoopDisk, PathsOfNoDriveHaveNoNumber) {
    Attach(false);
    if (IsSkipped()) return;
    // The drive's backing file is a file, not the drive.
    EXPECT_EQ(DiskNumberOfDevice(disk_->backingFile().c_str()), -1);
    EXPECT_EQ(DiskNumberOfDevice((dir_ / "missing").c_str()), -1);
    EXPECT_EQ(DiskNumberOfDevice(dir_.path().c_str()), -1);  // a directory
    EXPECT_EQ(DiskNumberOfDevice("/dev/null"), -1);          // a character device
}

class ProtectedWhileCurrent : public ProtectedLoopDisk,
                              public ::testing::WithParamInterface<bool> {};

// Mounted whole or as a partition: while the directory is on it, the disk is
// protected; once the directory is elsewhere, it is not.
TEST_P(ProtectedWhileCurrent, DiskOfTheCurrentDirectoryIsProtected) {
    Attach(GetParam());
    if (IsSkipped()) return;
    ASSERT_EQ(disk_->MountFileSystem(), "");
    EXPECT_FALSE(DiskHoldsExcludedVolume(drive_));
    {
        WorkingDirectory directory;
        ASSERT_TRUE(directory.MoveTo(disk_->mountPoint()));
        EXPECT_TRUE(DiskHoldsExcludedVolume(drive_));
        EXPECT_TRUE(DiskHoldsExcludedVolume(DiskNumberOfDevice(disk_->device().c_str())));
        ASSERT_TRUE(directory.Return());
    }
    EXPECT_FALSE(DiskHoldsExcludedVolume(drive_));
}

INSTANTIATE_TEST_SUITE_P(Mounts, ProtectedWhileCurrent, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "Partition" : "WholeDisk");
                         });

}  // namespace
}  // namespace brellow
