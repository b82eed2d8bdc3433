// The native provider on regular files, and its drive and system queries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_name.h"
#include "platform/storage.h"
#include "temp_dir.h"

namespace brellow {
namespace {

// These tests drive the Win32-style calls (CreateFileA, ReadFile, SetFilePointerEx and their kin)
// on real files, then check the outcome by a second route such as a C++ stream, FIEMAP or getcwd.
// The fixture gives the file tests a temporary directory plus helpers that open handles and plant
// or fetch file contents. A typical test plants bytes, opens a handle, acts on it, reads
// GetLastError straight after the call it concerns, and closes the handle before looking at the
// file. The NativeQueries tests need no fixture and compare the drive, directory and version
// answers with each other or with the system. The last test changes HOME for the whole process and
// puts it back.
class NativeFileTest : public ::testing::Test {
protected:
    // A failed open comes back as INVALID_HANDLE_VALUE with the reason in GetLastError. The
    // fixture does not track handles, so the caller closes what it gets.
    HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
        return CreateFileA(path.c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // The defaults ask for an existing file and share nothing, so a second open of the same path
    // is refused until this handle is closed.
    HANDLE OpenRw(const std::string& path, DWORD share = 0, DWORD disposition = OPEN_EXISTING) {
        return Open(path, GENERIC_READ | GENERIC_WRITE, share, disposition);
    }
    // The temporary stream dies at the end of the statement, which flushes and closes the file
    // before the next provider call sees it.
    void Put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    // A file that cannot be opened also reads as an empty string, so an empty result alone does
    // not prove that the file exists.
    std::string Get(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testing::TempDir dir_;
};

TEST_F(NativeFileTest, CreateAlwaysCreatesOrEmptiesAndSaysWhich) {
    const std::string path = dir_ / "image.img";
    HANDLE file = OpenRw(path, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS succeeds in both cases and tells them apart only through the last error: zero
    // for a new file, ERROR_ALREADY_EXISTS for one it emptied. A successful open therefore has to
    // set the error too, not leave an old value behind.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "hello", 5, &done, nullptr));
    EXPECT_EQ(done, 5u);
    // The handle shares nothing, so it must be closed before the second CREATE_ALWAYS can succeed.
    CloseHandle(file);
    EXPECT_EQ(Get(path), "hello");

    file = OpenRw(path, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(file);
    EXPECT_EQ(Get(path), "");
}

TEST_F(NativeFileTest, OpenFailuresCarryWin32Reasons) {
    struct Case {
        std::string path;
        DWORD disposition;
        DWORD error;
    };
    Put(dir_ / "taken.img", "an earlier run's");
    // A missing last component gives ERROR_FILE_NOT_FOUND, while a missing folder on the way gives
    // ERROR_PATH_NOT_FOUND, whichever disposition was asked for. A directory cannot be opened as a
    // file. CREATE_NEW on a drive path is expected to report that it exists, and the test does not
    // first look whether the machine has that drive.
    const Case cases[] = {
        {dir_ / "missing.img", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {dir_ / "no-such-dir/missing.img", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {dir_ / "no-such-dir/new.img", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {dir_.path(), OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {dir_ / "x.img", 4 /* OPEN_ALWAYS: not offered */, ERROR_INVALID_PARAMETER},
        {dir_ / "taken.img", CREATE_NEW, ERROR_FILE_EXISTS},
        {dir_ / "no-such-dir/new.img", CREATE_NEW, ERROR_PATH_NOT_FOUND},
        {R"(\\.\PhysicalDrive0)", CREATE_NEW, ERROR_FILE_EXISTS},
        {R"(\\.\PhysicalDrive4000)", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Open(c.path, GENERIC_READ, FILE_SHARE_READ, c.disposition), INVALID_HANDLE_VALUE)
            << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

TEST_F(NativeFileTest, ShareModeZeroExcludesOtherOpens) {
    const std::string path = dir_ / "image.img";
    Put(path, "keep me");
    struct Case {
        DWORD first;
        DWORD second;
        bool secondOpens;
    };
    const DWORD both = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // A share mode of zero on either side is enough to refuse the pair: in the first row the
    // holder shares nothing, in the second the newcomer does. The last row opens although the
    // newcomer shares only reading while the first handle may write.
    const Case cases[] = {
        {0, FILE_SHARE_READ, false},
        {FILE_SHARE_READ, 0, false},
        {0, 0, false},
        {both, FILE_SHARE_READ, true},
    };
    for (const Case& c : cases) {
        HANDLE first = OpenRw(path, c.first);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(path, GENERIC_READ, c.second, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens) << c.first << "/" << c.second;
        if (second != INVALID_HANDLE_VALUE) {
            CloseHandle(second);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        // Closing the first handle in each round lets the next row start with nobody holding the
        // file.
        CloseHandle(first);
    }
    // Closing the exclusive handle lets others in again.
    HANDLE again = OpenRw(path, 0);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(NativeFileTest, CreateAlwaysOnAHeldFileLeavesItsBytesAlone) {
    const std::string path = dir_ / "image.img";
    Put(path, "keep me");
    HANDLE held = OpenRw(path, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The sharing check has to come before the file is emptied. Truncating as part of the open and
    // only then finding the conflict would return the right error but lose the holder's bytes.
    EXPECT_EQ(OpenRw(path, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(held);
    EXPECT_EQ(Get(path), "keep me");
}

TEST_F(NativeFileTest, ReadsStopAtEndOfFileWithSuccess) {
    const std::string path = dir_ / "image.img";
    Put(path, "0123456789");
    HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[64] = {};
    // Starting at a value no read here returns shows that the call itself stores the count.
    DWORD done = 99;
    LARGE_INTEGER position{};
    // From position 4 of 10 bytes a request for 64 yields the 6 that remain, and the call still
    // succeeds.
    ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{4}, &position, FILE_BEGIN));
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "456789");
    // The position is now at the end, which is reported as success with a count of zero and not as
    // an error.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(done, 0u);
    // Three back from the end of 10 bytes is position 7, so the next two bytes are "78".
    ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{-3}, &position, FILE_END));
    EXPECT_EQ(position.QuadPart, 7);
    ASSERT_TRUE(ReadFile(file, buffer, 2, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "78");
    CloseHandle(file);
}

// A backup's read-back handle: opened without buffering beside the writer,
// it reads what was just written (the kernel writes the range back first),
// into aligned and unaligned buffers alike, and a short read at the end.
TEST_F(NativeFileTest, HandleWithoutBufferingReadsBackWhatTheWriterWrote) {
    const std::string path = dir_ / "image.img";
    // Both sides must agree: the writer shares reading so that the reader may come in, and the
    // reader below shares writing because the writer already has that access.
    HANDLE writer = OpenRw(path, FILE_SHARE_READ, CREATE_ALWAYS);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // 10000 is two blocks of 4096 and a tail of 1808, so the file ends inside a block and inside a
    // 512-byte sector.
    std::string written(10000, '\0');
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<char>(i * 7 + 1);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(writer, written.data(), 10000, &done, nullptr));
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The extra byte lets the second round read the full 12288 bytes at buffer + 1, an address
    // that is deliberately not aligned.
    alignas(4096) static char buffer[3 * 4096 + 1];
    for (char* into : {buffer, buffer + 1}) {
        ASSERT_TRUE(SetFilePointerEx(reader, LARGE_INTEGER{0}, nullptr, FILE_BEGIN));
        // The request is a whole number of blocks and runs past the end of the file, so the count
        // must come back as 10000. The string comparison below checks that length along with the
        // bytes.
        ASSERT_TRUE(ReadFile(reader, into, 3 * 4096, &done, nullptr));
        EXPECT_EQ(std::string(into, done), written);
    }
    // A change in the middle is seen by the next read-back.
    ASSERT_TRUE(SetFilePointerEx(writer, LARGE_INTEGER{5000}, nullptr, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(writer, "changed", 7, &done, nullptr));
    // The reader starts at the block boundary 4096, so the change at 5000 shows up at 5000 - 4096
    // = 904 in the buffer.
    ASSERT_TRUE(SetFilePointerEx(reader, LARGE_INTEGER{4096}, nullptr, FILE_BEGIN));
    ASSERT_TRUE(ReadFile(reader, buffer, 4096, &done, nullptr));
    EXPECT_EQ(std::string(buffer + 904, 7), "changed");
    CloseHandle(reader);
    CloseHandle(writer);
    // A writer that shares nothing keeps the read-back handle out.
    writer = OpenRw(path, 0);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(writer);
}

// Buffered writes reach the kernel in pieces of 1 MiB: a write just under,
// at and just over a piece, and a whole chunk with a tail, each at an odd
// position, lands whole and moves the position by its length.
TEST_F(NativeFileTest, LongWritesLandWholeAtTheirPosition) {
    const std::string path = dir_ / "pieces.img";
    HANDLE file = OpenRw(path, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const DWORD MiB = 1024 * 1024;
    // Three placeholder bytes stand for the "abc" written first, so that the vector's size equals
    // the file position after each write. They stay zero, which is why the final comparison starts
    // at offset 3 and "abc" is checked separately.
    std::vector<char> expected(3);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "abc", 3, &done, nullptr));
    // Each write starts where the last one ended: at 3, then 1048578, 2097154 and 3145731. None of
    // these is a multiple of 1 MiB, so pieces and file offsets never line up.
    for (DWORD length : {MiB - 1, MiB, MiB + 1, 16 * MiB + 513}) {
        std::vector<char> data(length);
        // The pattern repeats after 251 bytes, which does not divide 1 MiB: the second piece
        // starts 1048576 % 251 = 149 steps into it, so a piece written twice or out of order would
        // show. Adding the length shifts the pattern from one write to the next.
        for (DWORD i = 0; i < length; ++i) data[i] = static_cast<char>((i * 7 + length) % 251);
        done = 0;
        ASSERT_TRUE(WriteFile(file, data.data(), length, &done, nullptr)) << length;
        EXPECT_EQ(done, length);
        expected.insert(expected.end(), data.begin(), data.end());
        LARGE_INTEGER position{};
        // Moving by zero from the current position reports the position without changing it.
        ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{0}, &position, FILE_CURRENT));
        EXPECT_EQ(position.QuadPart, static_cast<LONGLONG>(expected.size())) << length;
    }
    CloseHandle(file);
    const std::string written = Get(path);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin() + 3, expected.end(), written.begin() + 3));
    EXPECT_EQ(written.substr(0, 3), "abc");
}

// Bytes of `path` whose blocks the kernel has not allocated yet: pages that
// wait, dirty, for a later writeback (FIEMAP's delayed-allocation extents,
// read without the flag that would flush them first). -1 if FIEMAP fails.
long long DelayedBytes(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    constexpr unsigned kExtents = 256;
    // The ioctl takes one block of memory, the header followed directly by the array of extents.
    // The vector zeroes it, so the query starts at offset 0 with no flags set, and the missing
    // sync flag is what keeps the call from flushing the pages it is meant to count.
    std::vector<char> raw(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(raw.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    // This is the room offered to the kernel; it answers with the number it filled in
    // fm_mapped_extents, which bounds the loop below.
    map->fm_extent_count = kExtents;
    const int result = ioctl(fd, FS_IOC_FIEMAP, map);
    // Closing before the result is looked at releases the descriptor on both paths.
    close(fd);
    if (result != 0) return -1;
    long long delayed = 0;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_DELALLOC)
            delayed += static_cast<long long>(map->fm_extents[i].fe_length);
    return delayed;
}

// An image written through the cache goes to the disk as it is written, not
// all at its closing flush: after each write none of its blocks still waits
// for the kernel's writeback, where a plain write leaves them all waiting.
TEST_F(NativeFileTest, BufferedWritesStartTheirWriteBack) {
    const DWORD length = 4 * 1024 * 1024;
    const std::vector<char> data(length, 'w');
    // The yardstick: the same bytes written plainly, to see whether this
    // file system shows the blocks it has yet to allocate.
    const std::string plain = dir_ / "plain.img";
    {
        // The inner scope closes the stream, so all the bytes have been handed to the kernel
        // before the extents are queried.
        std::ofstream out(plain, std::ios::binary);
        out.write(data.data(), length);
    }
    const long long plainDelayed = DelayedBytes(plain);
    // Zero means the file system does not show waiting blocks, and -1 that the query failed. In
    // either case a zero for the provider's file would prove nothing, so the test is skipped.
    if (plainDelayed <= 0)
        GTEST_SKIP() << "this file system shows no delayed allocation in " << dir_.path();

    const std::string path = dir_ / "image.img";
    HANDLE file = OpenRw(path, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    for (int chunk = 0; chunk < 2; ++chunk) {
        ASSERT_TRUE(WriteFile(file, data.data(), length, &done, nullptr));
        // The query opens the path itself with a plain open, which the handle's share mode of zero
        // does not stop. A failed query gives -1 and so fails here too, instead of passing for
        // "nothing waiting".
        EXPECT_EQ(DelayedBytes(path), 0) << "after write " << chunk;
    }
    EXPECT_TRUE(FlushFileBuffers(file));
    CloseHandle(file);
    EXPECT_EQ(Get(path), std::string(2 * length, 'w'));
}

TEST_F(NativeFileTest, SeekBeforeStartFailsAndKeepsThePosition) {
    const std::string path = dir_ / "image.img";
    Put(path, "0123456789");
    HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER position{};
    ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{5}, &position, FILE_BEGIN));
    // 5 - 6 would be position -1.
    EXPECT_FALSE(SetFilePointerEx(file, LARGE_INTEGER{-6}, &position, FILE_CURRENT));
    // The size of 10 plus LLONG_MAX does not fit in a signed 64-bit value, so the sum must be
    // refused and not wrap round.
    EXPECT_FALSE(SetFilePointerEx(file, LARGE_INTEGER{LLONG_MAX}, &position, FILE_END));
    // 7 is none of FILE_BEGIN, FILE_CURRENT and FILE_END.
    EXPECT_FALSE(SetFilePointerEx(file, LARGE_INTEGER{0}, &position, 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    char c = 0;
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(file, &c, 1, &done, nullptr));
    // Reading '5' shows that the position is still 5 after all three refused moves.
    EXPECT_EQ(c, '5');
    CloseHandle(file);
}

TEST_F(NativeFileTest, SetEndCutsOrGrowsAtThePosition) {
    const std::string path = dir_ / "image.img";
    Put(path, "0123456789");
    HANDLE file = OpenRw(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    // The same call first cuts the 10 bytes to 4, then grows the file to 1 MiB. SetEndOfFile takes
    // no size of its own but uses the current position, so the seek must come first.
    for (LONGLONG end : {4LL, 1LL << 20}) {
        ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{end}, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file));
        ASSERT_TRUE(GetFileSizeEx(file, &size));
        EXPECT_EQ(size.QuadPart, end);
    }
    ASSERT_TRUE(FlushFileBuffers(file));
    CloseHandle(file);
    // The byte after "0123" must be zero: growing the file again must not bring back the '4' that
    // was cut off.
    EXPECT_EQ(Get(path).substr(0, 5), std::string("0123") + '\0');
}

TEST_F(NativeFileTest, WritesThroughAReadOnlyHandleAreDenied) {
    const std::string path = dir_ / "image.img";
    Put(path, "0123456789");
    HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A nonzero start shows that the failed write resets the count to 0.
    DWORD done = 7;
    EXPECT_FALSE(WriteFile(file, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    CloseHandle(file);
    EXPECT_EQ(Get(path), "0123456789");
}

TEST_F(NativeFileTest, DeviceControlsDoNotApplyToFiles) {
    const std::string path = dir_ / "image.img";
    Put(path, "x");
    HANDLE file = OpenRw(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 5;
    EXPECT_FALSE(DeviceIoControl(file, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                                 sizeof(geometry), &returned, nullptr));
    // A disk request on a regular file is an invalid parameter, and the byte count is cleared from
    // 5 to 0 even though the call fails.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(returned, 0u);
    EXPECT_FALSE(DeviceIoControl(file, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
    CloseHandle(file);
}

TEST_F(NativeFileTest, DeleteRemovesAndThenReportsMissing) {
    const std::string path = dir_ / "image.img";
    Put(path, "x");
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(NativeQueries, CurrentDirectoryFollowsTheWin32SizeConvention) {
    char expected[4096];
    ASSERT_NE(getcwd(expected, sizeof(expected)), nullptr);
    const DWORD length = static_cast<DWORD>(std::strlen(expected));
    // With too little room the result is the size needed including the terminating NUL; on success
    // it is the length without it. For "/tmp" a buffer of 0 or 4 bytes gives 5, and a large one
    // gives 4.
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), length + 1);
    std::string small(length, 'x');
    EXPECT_EQ(GetCurrentDirectoryA(length, small.data()), length + 1);  // no room for the NUL
    char buffer[4096];
    EXPECT_EQ(GetCurrentDirectoryA(sizeof(buffer), buffer), length);
    EXPECT_STREQ(buffer, expected);
}

TEST(NativeQueries, RootsAreSlashAndDriveRoots) {
    for (const char* root : {"/", "C:\\", "z:\\"}) EXPECT_TRUE(PathIsRootA(root)) << root;
    // A drive root is exactly a letter, a colon and a backslash, with the letter in either case.
    // "C:" lacks the backslash, and a doubled slash does not count as "/".
    for (const char* other : {"C:", "/tmp", "C:\\x", "", "//"}) {
        EXPECT_FALSE(PathIsRootA(other)) << other;
    }
}

TEST(NativeQueries, DriveTypesAgreeWithTheLogicalDriveMask) {
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        const std::string root = std::string(1, static_cast<char>('A' + i)) + ":\\";
        const DWORD type = GetDriveTypeA(root.c_str());
        // Bit i stands for the letter 'A' + i, so bit 2 is C. Both directions are checked: a set
        // bit needs a real drive type, a clear one must have no root.
        if (mask & (1u << i)) {
            EXPECT_TRUE(type == DRIVE_FIXED || type == DRIVE_REMOVABLE) << root;
        } else {
            EXPECT_EQ(type, DRIVE_NO_ROOT_DIR) << root;
        }
    }
    EXPECT_EQ(mask & 0x3u, 0u);  // A and B are never handed out
}

TEST(NativeQueries, FreeSpaceOfADirectoryAndOfAMissingDrive) {
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("/tmp", &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    // Free space counts all unused blocks, while the available part is what the caller may use, so
    // the order is available, free, total.
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_LE(available.QuadPart, free.QuadPart);

    const DWORD mask = GetLogicalDrives();
    // Searches from Z downwards for a letter not in use. With Y and Z taken, for example, it stops
    // at 23, which is X.
    int unused = 25;
    while (unused > 2 && (mask & (1u << unused))) --unused;
    const std::string root = std::string(1, static_cast<char>('A' + unused)) + ":\\";
    EXPECT_FALSE(GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The substring drops the backslash, turning the root "X:\" into the device path "\\.\X:". The
    // same missing drive is a missing path to the free-space query but a missing file to the open.
    EXPECT_EQ(CreateFileA((R"(\\.\)" + root.substr(0, 2)).c_str(), GENERIC_READ, FILE_SHARE_READ,
                          nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(NativeQueries, VersionIsTheNewestNtFamily) {
    OSVERSIONINFOA info{};
    // The caller states the structure's size before the call, as the Win32 convention requires.
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwOSVersionInfoSize, sizeof(info));
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(info.dwPlatformId, 2u);
}

// The window's first image name is a file in the user's home, named as Linux
// names files: never a Windows path made into a file in the current folder.
TEST(DefaultImagePath, IsInTheHomeFolder) {
    const char* saved = std::getenv("HOME");
    // The value is copied because changing HOME may invalidate the pointer from getenv. Afterwards
    // that pointer only tells whether HOME was set at all.
    const std::string before = saved != nullptr ? saved : "";
    struct Case {
        const char* home;  // nullptr: unset
        std::string expected;
    };
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    // The slash is left out when the account's home is "/", so the expected name does not begin
    // with two.
    const std::string own = std::string(account->pw_dir) +
                            (std::string(account->pw_dir) == "/" ? "" : "/") + "Drive.bin";
    // An absolute HOME is used as it is, with no second slash after a trailing one. A relative,
    // empty or unset HOME gives way to the home directory in the user's account entry.
    for (const Case& c : {Case{"/home/ユーザー", "/home/ユーザー/Drive.bin"},
                          Case{"/srv/tech/", "/srv/tech/Drive.bin"},
                          Case{"/", "/Drive.bin"},
                          Case{"relative/home", own},
                          Case{"", own},
                          Case{nullptr, own}}) {
        if (c.home != nullptr)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(DefaultImagePath(), c.expected) << (c.home ? c.home : "(unset)");
    }
    // If HOME was unset at the start nothing needs restoring, since the last case leaves it unset.
    if (saved != nullptr) setenv("HOME", before.c_str(), 1);
}

}  // namespace
}  // namespace brellow
