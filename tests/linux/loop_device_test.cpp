// The provider on real disks: loop devices over sparse files. The backing
// file is the medium, so what it holds is what reached the device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "loop_disk.h"
#include "platform/linux/system_disks.h"
#include "platform/storage.h"
#include "temp_dir.h"

namespace brellow {
namespace {

using testing::LoopDisk;

// These tests run the provider against loop devices and judge it by the bytes in the backing file,
// the mount table and whether the device can still be claimed exclusively. Each test calls Attach,
// which builds the disk, looks up its physical drive number and opens a handle, and returns at
// once if that skipped. The helpers wrap the Win32 calls and look at the system's state afresh
// each time they are called. Transfers, geometry and refused requests come first; the last two
// tests mount a file system and follow the lock, dismount and unlock sequence on the disk and on
// its volume. TearDown closes the handle before the disk and its directory go away.
struct FreeDeleter {
    // Memory from aligned_alloc must be given back with free; the default deleter would use
    // delete.
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;

// 4096-aligned, like the system's transfer buffers.
Buffer Pattern(std::size_t size, unsigned seed) {
    // The size should be a multiple of the 4096 alignment; the callers here pass 8192 or 65536.
    Buffer buffer(static_cast<unsigned char*>(std::aligned_alloc(4096, size)));
    // Byte i is i * 7 + seed, cut to 8 bits, so patterns with different small seeds differ at
    // every position.
    for (std::size_t i = 0; i < size; ++i) buffer.get()[i] = static_cast<unsigned char>(i * 7 + seed);
    return buffer;
}

// The result has the requested size whatever happens; bytes that could not be read stay zero.
std::vector<unsigned char> FileBytes(const std::string& path, long long offset, std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
}

// The vector sets the length, so the buffer behind the pointer must hold at least that many bytes.
bool SameBytes(const unsigned char* a, const std::vector<unsigned char>& b) {
    return std::memcmp(a, b.data(), b.size()) == 0;
}

// Reads a new view of the system on each call, so it sees mounts made a moment ago. Zero means
// that no volume of this name was listed.
char LetterOf(const std::string& name) {
    native::SystemView view = native::ReadSystemView();
    for (const native::Volume& volume : view.volumes) {
        if (volume.name == name) return volume.letter;
    }
    return 0;
}

bool IsMountPoint(const std::string& path) {
    for (const native::MountEntry& entry : native::ReadMounts()) {
        if (entry.mountPoint == path) return true;
    }
    return false;
}

// Whether someone else could claim the device exclusively right now.
bool ExclusiveOpenPossible(const std::string& device) {
    // On a block device O_EXCL without O_CREAT fails while the device is mounted or claimed by
    // someone else. The descriptor is closed at once, so the probe does not hold the claim it
    // tested for.
    int fd = open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

HANDLE OpenDevice(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Sends a request that has no input data. The local counter takes the byte count when the caller
// does not want it, so the call always has somewhere to store it.
bool Control(HANDLE handle, DWORD code, void* out = nullptr, DWORD outSize = 0,
             DWORD* returned = nullptr) {
    DWORD ignored = 0;
    return DeviceIoControl(handle, code, nullptr, 0, out, outSize,
                           returned != nullptr ? returned : &ignored, nullptr) != FALSE;
}

bool Seek(HANDLE handle, LONGLONG to) {
    return SetFilePointerEx(handle, LARGE_INTEGER{to}, nullptr, FILE_BEGIN) != FALSE;
}

class LoopDeviceTest : public ::testing::Test {
protected:
    // GTEST_SKIP returns only from this function, not from the test that called it. That is why
    // each test checks IsSkipped() right after Attach.
    void Attach(bool partitioned) {
        std::string reason = testing::LoopUnavailableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        disk_ = std::make_unique<LoopDisk>(dir_.path(), partitioned);
        ASSERT_EQ(disk_->error(), "");
        drive_ = disk_->DriveNumber();
        ASSERT_GE(drive_, 0) << disk_->name() << " is not among the physical drives";
        handle_ = OpenDevice(R"(\\.\PhysicalDrive)" + std::to_string(drive_));
        ASSERT_NE(handle_, INVALID_HANDLE_VALUE) << GetLastError();
    }
    // Runs before the members are destroyed, so the disk is no longer open through this handle
    // when it is taken down. The check covers a skipped test and one that has closed the handle
    // itself.
    void TearDown() override {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }

    testing::TempDir dir_;
    std::unique_ptr<LoopDisk> disk_;  // destroyed before dir_
    int drive_ = -1;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

TEST_F(LoopDeviceTest, WritesReachTheMediumAndReadsComeFromIt) {
    Attach(false);
    if (IsSkipped()) return;
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(handle_, &size));
    // A disk handle answers the file-size call with the capacity of the device.
    EXPECT_EQ(size.QuadPart, LoopDisk::kSize);

    constexpr std::size_t kLength = 64 * 1024;
    constexpr LONGLONG kOffset = 1 << 20;
    Buffer written = Pattern(kLength, 1);
    DWORD done = 0;
    ASSERT_TRUE(Seek(handle_, kOffset));
    ASSERT_TRUE(WriteFile(handle_, written.get(), kLength, &done, nullptr)) << GetLastError();
    EXPECT_EQ(done, kLength);
    // The backing file is read with no flush in between, so the bytes must have reached the device
    // by the time WriteFile returned.
    EXPECT_TRUE(SameBytes(written.get(), FileBytes(disk_->backingFile(), kOffset, kLength)));

    // Fill the device's page cache with these bytes, then change the medium
    // behind it: a read that trusted the cache would return the old bytes.
    {
        std::vector<unsigned char> cached(kLength);
        int fd = open(disk_->device().c_str(), O_RDONLY | O_CLOEXEC);
        // A plain read without O_DIRECT goes through the page cache and leaves the first pattern
        // there.
        ASSERT_EQ(pread(fd, cached.data(), kLength, kOffset), static_cast<ssize_t>(kLength));
        close(fd);
        Buffer changed = Pattern(kLength, 2);
        int backing = open(disk_->backingFile().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(pwrite(backing, changed.get(), kLength, kOffset), static_cast<ssize_t>(kLength));
        fsync(backing);
        close(backing);
    }
    // Seed 0 matches neither the written bytes (1) nor the changed ones (2), so a buffer left
    // untouched cannot pass for a good read.
    Buffer read = Pattern(kLength, 0);
    ASSERT_TRUE(Seek(handle_, kOffset));
    ASSERT_TRUE(ReadFile(handle_, read.get(), kLength, &done, nullptr)) << GetLastError();
    EXPECT_EQ(done, kLength);
    // The backing file now holds the second pattern, which is what the read must return.
    EXPECT_TRUE(SameBytes(read.get(), FileBytes(disk_->backingFile(), kOffset, kLength)));
}

TEST_F(LoopDeviceTest, TransfersAreWholeSectorsAndStopAtTheEnd) {
    Attach(false);
    if (IsSkipped()) return;
    Buffer buffer = Pattern(8192, 3);
    DWORD done = 0;
    // Unaligned lengths and offsets are refused, as Windows refuses them on a disk.
    ASSERT_TRUE(Seek(handle_, 0));
    EXPECT_FALSE(ReadFile(handle_, buffer.get(), 100, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Moving to an unaligned position succeeds; the refusal comes with the transfer that starts
    // there, even though its length of 512 is a whole sector.
    ASSERT_TRUE(Seek(handle_, 100));
    EXPECT_FALSE(WriteFile(handle_, buffer.get(), 512, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // An unaligned buffer is fine as long as the transfer is whole sectors.
    ASSERT_TRUE(Seek(handle_, 4096));
    ASSERT_TRUE(WriteFile(handle_, buffer.get() + 1, 1024, &done, nullptr)) << GetLastError();
    // The expected bytes are copied out first, because the read below goes into the same buffer at
    // an overlapping place.
    std::vector<unsigned char> expected(buffer.get() + 1, buffer.get() + 1025);
    EXPECT_EQ(FileBytes(disk_->backingFile(), 4096, 1024), expected);
    ASSERT_TRUE(Seek(handle_, 4096));
    ASSERT_TRUE(ReadFile(handle_, buffer.get() + 3, 1024, &done, nullptr)) << GetLastError();
    EXPECT_TRUE(SameBytes(buffer.get() + 3, expected));

    // One sector is left from here, so the request for 4096 returns 512 and leaves the position at
    // the end of the disk.
    ASSERT_TRUE(Seek(handle_, LoopDisk::kSize - 512));
    ASSERT_TRUE(ReadFile(handle_, buffer.get(), 4096, &done, nullptr));
    EXPECT_EQ(done, 512u);  // the part before the end
    ASSERT_TRUE(ReadFile(handle_, buffer.get(), 4096, &done, nullptr));
    EXPECT_EQ(done, 0u);  // at the end: success, nothing read
    // Unlike a read, a write at the end is an error, because a disk cannot grow to take it.
    // SetEndOfFile fails as well, since the size is fixed.
    EXPECT_FALSE(WriteFile(handle_, buffer.get(), 512, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SECTOR_NOT_FOUND);
    EXPECT_FALSE(SetEndOfFile(handle_));
    EXPECT_TRUE(FlushFileBuffers(handle_));
}

TEST_F(LoopDeviceTest, GeometryDescribesTheDisk) {
    Attach(false);
    if (IsSkipped()) return;
    DISK_GEOMETRY_EX extended{};
    DWORD returned = 0;
    ASSERT_TRUE(Control(handle_, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, &extended, sizeof(extended),
                        &returned));
    EXPECT_EQ(returned, sizeof(DISK_GEOMETRY_EX));
    EXPECT_EQ(extended.DiskSize, LoopDisk::kSize);
    EXPECT_EQ(extended.Geometry.BytesPerSector, 512u);
    EXPECT_EQ(extended.Geometry.TracksPerCylinder, 255u);
    EXPECT_EQ(extended.Geometry.SectorsPerTrack, 63u);
    // A cylinder is 255 * 63 * 512 = 8225280 bytes and the division drops the remainder; a disk of
    // 64 MiB would count 8. The geometry can thus cover less than the disk, and the exact size is
    // in DiskSize.
    EXPECT_EQ(extended.Geometry.Cylinders, LoopDisk::kSize / (255 * 63 * 512));
    EXPECT_EQ(extended.Geometry.MediaType, FixedMedia);

    DISK_GEOMETRY basic{};
    ASSERT_TRUE(Control(handle_, IOCTL_DISK_GET_DRIVE_GEOMETRY, &basic, sizeof(basic), &returned));
    EXPECT_EQ(returned, sizeof(DISK_GEOMETRY));
    EXPECT_EQ(basic.BytesPerSector, 512u);

    returned = 9;
    // One byte too few is enough for a refusal, and the count is cleared from 9 to 0 and not left
    // as it was.
    EXPECT_FALSE(Control(handle_, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, &extended,
                         sizeof(extended) - 1, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(returned, 0u);
}

TEST_F(LoopDeviceTest, RequestsLinuxCannotServeFailHonestly) {
    Attach(false);
    if (IsSkipped()) return;
    struct Case {
        DWORD code;
        DWORD error;
    };
    // Two kinds of refusal are kept apart: ERROR_NOT_SUPPORTED for requests that are known but
    // cannot be carried out, and ERROR_INVALID_PARAMETER for those that do not apply to a whole
    // disk or have an unknown code.
    const Case cases[] = {
        {IOCTL_STORAGE_EJECT_MEDIA, ERROR_NOT_SUPPORTED},
        {IOCTL_DISK_DELETE_DRIVE_LAYOUT, ERROR_NOT_SUPPORTED},
        {IOCTL_DISK_GET_CACHE_INFORMATION, ERROR_NOT_SUPPORTED},
        {IOCTL_DISK_SET_CACHE_INFORMATION, ERROR_NOT_SUPPORTED},
        {IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, ERROR_INVALID_PARAMETER},  // a disk, not a volume
        {FSCTL_DISMOUNT_VOLUME, ERROR_INVALID_PARAMETER},
        {0x00221234, ERROR_INVALID_PARAMETER},
    };
    VOLUME_DISK_EXTENTS out{};
    for (const Case& c : cases) {
        EXPECT_FALSE(Control(handle_, c.code, &out, sizeof(out))) << std::hex << c.code;
        EXPECT_EQ(GetLastError(), c.error) << std::hex << c.code;
    }
    DWORD returned = 0;
    PREVENT_MEDIA_REMOVAL prevent{1};
    EXPECT_FALSE(DeviceIoControl(handle_, IOCTL_STORAGE_MEDIA_REMOVAL, &prevent, sizeof(prevent),
                                 nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // Without its input structure the same request is malformed, and that is reported ahead of the
    // missing support.
    EXPECT_FALSE(DeviceIoControl(handle_, IOCTL_STORAGE_MEDIA_REMOVAL, nullptr, 0, nullptr, 0,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(LoopDeviceTest, MountedDiskCannotBeLockedUntilItsVolumeIsDismounted) {
    Attach(false);
    if (IsSkipped()) return;
    ASSERT_EQ(disk_->MountFileSystem(), "");
    const char letter = LetterOf(disk_->volumeName());
    ASSERT_NE(letter, 0) << "the mounted loop device got no drive letter";
    const std::string root = std::string(1, letter) + ":\\";
    // Bit 0 of the mask is A, so the letter's distance from 'A' is its bit.
    EXPECT_NE(GetLogicalDrives() & (1u << (letter - 'A')), 0u);
    EXPECT_EQ(GetDriveTypeA(root.c_str()), DRIVE_FIXED);
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    // The file system's own structures take up part of the device, so its total must be below the
    // size of the disk.
    EXPECT_LT(total.QuadPart, static_cast<ULONGLONG>(LoopDisk::kSize));

    // The lock is tried on the whole-disk handle and fails because the file system on that disk is
    // mounted.
    EXPECT_FALSE(Control(handle_, FSCTL_LOCK_VOLUME));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE volume = OpenDevice(std::string(R"(\\.\)") + letter + ":");
    ASSERT_NE(volume, INVALID_HANDLE_VALUE) << GetLastError();

    VOLUME_DISK_EXTENTS extents{};
    DWORD returned = 0;
    ASSERT_TRUE(Control(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, &extents, sizeof(extents),
                        &returned));
    EXPECT_EQ(returned, sizeof(VOLUME_DISK_EXTENTS));
    EXPECT_EQ(extents.NumberOfDiskExtents, 1u);
    EXPECT_EQ(extents.Extents[0].DiskNumber, static_cast<DWORD>(drive_));
    // The file system lies directly on the device with no partition table, so the volume's one
    // extent starts at 0 and covers the whole disk.
    EXPECT_EQ(extents.Extents[0].StartingOffset, 0);
    EXPECT_EQ(extents.Extents[0].ExtentLength, LoopDisk::kSize);

    // A file open on the volume keeps it in use: neither lock nor dismount.
    int busy = open((disk_->mountPoint() + "/busy").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(busy, 0);
    EXPECT_FALSE(Control(volume, FSCTL_LOCK_VOLUME));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Control(volume, FSCTL_DISMOUNT_VOLUME));
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    close(busy);
    // Idle, the mounted volume locks; the dismount then takes it away and
    // claims it for this handle.
    ASSERT_TRUE(Control(volume, FSCTL_LOCK_VOLUME)) << GetLastError();
    // Locking alone leaves the file system mounted; only the dismount removes the mount point and,
    // with it, the drive letter.
    EXPECT_TRUE(IsMountPoint(disk_->mountPoint()));
    ASSERT_TRUE(Control(volume, FSCTL_DISMOUNT_VOLUME)) << GetLastError();
    EXPECT_FALSE(IsMountPoint(disk_->mountPoint()));
    EXPECT_EQ(GetDriveTypeA(root.c_str()), DRIVE_NO_ROOT_DIR);
    // After the dismount nothing is mounted, so it is the claim held by the volume handle that
    // makes the probe fail. Unlocking gives that claim up.
    EXPECT_FALSE(ExclusiveOpenPossible(disk_->device()));
    ASSERT_TRUE(Control(volume, FSCTL_UNLOCK_VOLUME));
    EXPECT_TRUE(ExclusiveOpenPossible(disk_->device()));
    CloseHandle(volume);

    // With the volume gone and its handle closed, the lock that failed on the disk handle earlier
    // now succeeds.
    ASSERT_TRUE(Control(handle_, FSCTL_LOCK_VOLUME)) << GetLastError();
    EXPECT_TRUE(Control(handle_, FSCTL_LOCK_VOLUME));  // again: still held
    EXPECT_FALSE(ExclusiveOpenPossible(disk_->device()));
    // Locks are not counted: one unlock frees the device after two lock requests.
    ASSERT_TRUE(Control(handle_, FSCTL_UNLOCK_VOLUME));
    EXPECT_TRUE(ExclusiveOpenPossible(disk_->device()));
    EXPECT_TRUE(Control(handle_, FSCTL_UNLOCK_VOLUME));  // not locked: harmless

    ASSERT_TRUE(Control(handle_, FSCTL_LOCK_VOLUME));
    CloseHandle(handle_);
    // Marks the handle as closed so that TearDown does not close it a second time.
    handle_ = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(ExclusiveOpenPossible(disk_->device()));  // closing released it
}

TEST_F(LoopDeviceTest, PartitionVolumeNamesItsDiskAndOffset) {
    Attach(true);
    if (IsSkipped()) return;
    // Without a device for the partition there is nothing to mount, so the test ends as skipped
    // and not as failed.
    if (!disk_->partitionsRead()) {
        GTEST_SKIP() << "this kernel reads no MBR partition table, and addpart failed";
    }
    ASSERT_EQ(disk_->MountFileSystem(), "");
    // A mounted partition keeps the whole disk from being claimed.
    EXPECT_FALSE(Control(handle_, FSCTL_LOCK_VOLUME));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    const char letter = LetterOf(disk_->volumeName());
    ASSERT_NE(letter, 0) << "the mounted partition got no drive letter";
    HANDLE volume = OpenDevice(std::string(R"(\\.\)") + letter + ":");
    ASSERT_NE(volume, INVALID_HANDLE_VALUE) << GetLastError();
    VOLUME_DISK_EXTENTS extents{};
    DWORD returned = 0;
    ASSERT_TRUE(Control(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, &extents, sizeof(extents),
                        &returned));
    // The extent names the number of the disk that holds the partition, the same one the fixture
    // opened, and not a number for the partition itself.
    EXPECT_EQ(extents.Extents[0].DiskNumber, static_cast<DWORD>(drive_));
    EXPECT_EQ(extents.Extents[0].StartingOffset, LoopDisk::kPartitionStart);
    // The partition runs from its start to the end of the disk.
    EXPECT_EQ(extents.Extents[0].ExtentLength, LoopDisk::kSize - LoopDisk::kPartitionStart);

    // No lock is taken first; an idle volume can be dismounted directly.
    ASSERT_TRUE(Control(volume, FSCTL_DISMOUNT_VOLUME)) << GetLastError();
    // The dismount leaves the partition claimed by this handle, so it is closed before the whole
    // disk is locked.
    CloseHandle(volume);
    EXPECT_TRUE(Control(handle_, FSCTL_LOCK_VOLUME)) << GetLastError();
}

}  // namespace
}  // namespace brellow
