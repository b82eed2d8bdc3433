// The storage calls over real files and the real system's drive queries.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "tests/win32/test_names.h"

namespace brellow {
namespace {

// Gives each test a file name of its own in the current directory and removes that file before and
// after, so a test starts with nothing there.
class Win32StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseStorage(nullptr);
        path_ = TestName("file") + ".tmp";
        DeleteFileA(path_.c_str());
    }
    void TearDown() override { DeleteFileA(path_.c_str()); }

    // The default share mode of 0 is exclusive: a test has to close its handle before it opens,
    // renames or deletes the same file again.
    HANDLE Open(DWORD disposition, DWORD share = 0) {
        return CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    // ASSERT needs a function returning void, and it leaves this helper, not the test that called
    // it. The second check catches a write that succeeded but came up short.
    void WriteAll(HANDLE file, const std::string& text) {
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr));
        ASSERT_EQ(done, text.size());
    }

    LONGLONG Position(HANDLE file) {
        LARGE_INTEGER now{};
        // A move of zero from the current position changes nothing and reports where the pointer
        // stands.
        EXPECT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{0}, &now, FILE_CURRENT));
        return now.QuadPart;
    }

    LONGLONG SizeOf(HANDLE file) {
        // Starts from a non-zero value, so a query that filled in nothing is not taken for an
        // empty file.
        LARGE_INTEGER size{-1};
        EXPECT_TRUE(GetFileSizeEx(file, &size));
        return size.QuadPart;
    }

    std::string path_;
};

TEST_F(Win32StorageTest, WriteSeekReadSizeAndDeleteRoundTrip) {
    HANDLE file = Open(CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    WriteAll(file, "0123456789abcdef");
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_EQ(SizeOf(file), 16);

    LARGE_INTEGER at{};
    // Six back from the end of 16 bytes is offset 10, where "abcdef" begins.
    ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{-6}, &at, FILE_END));
    EXPECT_EQ(at.QuadPart, 10);
    char buffer[16] = {};
    DWORD done = 0;
    // Asks for 16 bytes with 6 left: a short read is a success, and done tells how much of the
    // buffer counts.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "abcdef");

    // At the end a read succeeds with nothing read.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 0u);

    ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{4}, nullptr, FILE_BEGIN));
    // Cuts the file at the current pointer, which the line above put at 4.
    ASSERT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(SizeOf(file), 4);

    // The handle shares nothing, so the delete below would be refused while it is open.
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_TRUE(DeleteFileA(path_.c_str()));
    EXPECT_EQ(Open(OPEN_EXISTING), INVALID_HANDLE_VALUE);
}

TEST_F(Win32StorageTest, CreateAlwaysTruncatesAnExistingFile) {
    HANDLE file = Open(CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    WriteAll(file, "old contents");
    CloseHandle(file);

    // The 12 old bytes must be gone on opening, before anything new is written.
    file = Open(CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SizeOf(file), 0);
    CloseHandle(file);
}

TEST_F(Win32StorageTest, OpeningAMissingFileFails) {
    // Clears the error first, so a code left by an earlier call cannot satisfy the check.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Open(OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DeleteFileA(path_.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32StorageTest, ExclusiveOpenRefusesASecondOpen) {
    HANDLE first = Open(CREATE_ALWAYS, 0);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // This second open is willing to share everything and is still refused: the first handle's
    // share mode of 0 decides.
    EXPECT_EQ(Open(OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(first);

    // The same exclusive open works once the first handle is closed, so the lock ends with its
    // handle.
    HANDLE again = Open(OPEN_EXISTING, 0);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(Win32StorageTest, ReadOnAWriteOnlyHandleReportsTheRealError) {
    // Opened directly because Open also asks for read access, and then the read below would be
    // allowed.
    HANDLE file = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char byte = 0;
    // Not zero beforehand, so the 0 expected below has to be written by the failing ReadFile.
    DWORD done = 7;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReadFile(file, &byte, 1, &done, nullptr));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(file);
}

TEST_F(Win32StorageTest, ShortSetFilePointerCarriesTheHighPart) {
    HANDLE file = Open(CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    // The high part counts units of 4 GiB: 1 with a low part of 0x10 is 0x100000010. Nothing is
    // written, as the pointer may stand past the end of the file.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(file, 0x10, &high, FILE_BEGIN), 0x10u);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(Position(file), 0x100000010LL);

    // Without a high part the distance is signed: back 0x20 from 4 GiB + 0x10.
    EXPECT_EQ(SetFilePointer(file, -0x20, nullptr, FILE_CURRENT), 0xFFFFFFF0u);
    // 0x100000010 less 0x20 is 0xFFFFFFF0, so the move crossed the 4 GiB line downwards and the
    // high half is now 0.
    EXPECT_EQ(Position(file), 0xFFFFFFF0LL);

    high = -1;  // before the start of the file
    // High and low parts of -1 together make the 64-bit distance -1.
    EXPECT_EQ(SetFilePointer(file, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    // INVALID_SET_FILE_POINTER is also a possible low half of a good position, so the last error
    // is what tells a failure apart.
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    CloseHandle(file);
}

// What a path names, as a backup must know before it replaces anything
// there: a file, a folder, nothing, or a device under any of its names.
TEST_F(Win32StorageTest, KindOfPathTellsDevicesFromFiles) {
    HANDLE file = Open(CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    const std::string folder = TestName("folder");
    std::filesystem::create_directory(folder);
    const std::string whole = std::filesystem::absolute(path_).string();
    // Device names are reserved in either case, with an extension and inside a folder, as nul.img
    // and CON in the test's folder show. The last two rows guard the other side: COM10 and
    // console.img merely begin like a device and must count as ordinary names.
    struct Case {
        std::string path;
        PathKind kind;
    } cases[] = {
        {path_, PathKind::File},
        {"\\\\?\\" + whole, PathKind::File},
        {folder, PathKind::Directory},
        {TestName("missing") + ".img", PathKind::Missing},
        {"NUL", PathKind::Other},
        {"nul.img", PathKind::Other},
        {folder + "\\CON", PathKind::Other},
        {"com1", PathKind::Other},
        {"LPT9.bin", PathKind::Other},
        {"CONOUT$", PathKind::Other},
        {"\\\\.\\PhysicalDrive0", PathKind::Other},
        {"\\\\.\\C:", PathKind::Other},
        {"\\\\?\\GLOBALROOT\\Device\\Null", PathKind::Other},
        {"COM10", PathKind::Missing},  // only COM1 to COM9 are kept
        {"console.img", PathKind::Missing},
    };
    // EXPECT and not ASSERT: a wrong row is reported with its path, the other rows still run, and
    // the folder is still removed.
    for (const Case& c : cases) EXPECT_EQ(GetPathKind(c.path.c_str()), c.kind) << c.path;
    std::filesystem::remove(folder);
}

// A rename over an existing file replaces it whole; the file moved away is gone.
TEST_F(Win32StorageTest, MoveFileReplacesTheTargetWhole) {
    // Sits beside its target, so the move is a rename within one folder.
    const std::string partial = path_ + ".partial";
    HANDLE file = Open(CREATE_ALWAYS);
    WriteAll(file, "old image");
    CloseHandle(file);
    HANDLE fresh = CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
    WriteAll(fresh, "new");
    CloseHandle(fresh);
    // The first handle is closed by now, so the refusal comes from CREATE_NEW finding the file and
    // not from a sharing conflict.
    EXPECT_EQ(CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);  // a new file only

    ASSERT_TRUE(MoveFileExA(partial.c_str(), path_.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(GetPathKind(partial.c_str()), PathKind::Missing);
    file = Open(OPEN_EXISTING);
    // Three bytes, the length of "new": nothing remains of the 9 bytes of "old image".
    EXPECT_EQ(SizeOf(file), 3);
    CloseHandle(file);
    // Two empty identities would be equal, so the one below proves something only if this holds.
    // It then requires the relative and the full spelling of one file to agree.
    EXPECT_FALSE(GetFileIdentity(path_.c_str()).empty());
    EXPECT_EQ(GetFileIdentity(path_.c_str()),
              GetFileIdentity(std::filesystem::absolute(path_).string().c_str()));
}

TEST(Win32Drives, CurrentDirectoryDriveIsALogicalDrive) {
    UseStorage(nullptr);
    char directory[260] = {};
    DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
    // A drive, a colon and a backslash are the least a current directory can have. A length at or
    // above the buffer's size would mean that the path did not fit.
    ASSERT_GT(length, 2u);
    ASSERT_LT(length, sizeof directory);
    ASSERT_EQ(directory[1], ':');
    // Clearing bit 0x20 turns 'c' (0x63) into 'C' (0x43) and leaves a capital as it is.
    char letter = static_cast<char>(directory[0] & ~0x20);  // upper case
    ASSERT_GE(letter, 'A');
    ASSERT_LE(letter, 'Z');
    // Bit 0 stands for A, so drive C is tested with 1 << 2, which is 4.
    EXPECT_NE(GetLogicalDrives() & (1u << (letter - 'A')), 0u);

    // Too small a buffer: the size needed, terminator included.
    char tiny[2] = {};
    // The two results differ by one: a path that fits is counted without its terminator, a needed
    // size with it. For a path of 4 characters this call gives 5.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof tiny, tiny), length + 1);

    ULARGE_INTEGER available{}, total{}, free{};
    const char root[] = {letter, ':', '\\', '\0'};
    ASSERT_TRUE(GetDiskFreeSpaceExA(root, &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(free.QuadPart, total.QuadPart);

    // No root: the current directory's drive, the same one.
    ULARGE_INTEGER currentTotal{};
    // The two outputs not wanted are null, which the call permits.
    ASSERT_TRUE(GetDiskFreeSpaceExA(nullptr, nullptr, &currentTotal, nullptr));
    EXPECT_EQ(currentTotal.QuadPart, total.QuadPart);
}

TEST(Win32Drives, RootOfAMissingDriveHasNoRootDirectory) {
    UseStorage(nullptr);
    DWORD drives = GetLogicalDrives();
    // Starts at Z and walks down to the first letter whose bit is clear. With all 26 in use it
    // ends at -1, which the assertion below catches before a root is built from it.
    int missing = 25;
    while (missing >= 0 && (drives & (1u << missing)) != 0) --missing;
    ASSERT_GE(missing, 0) << "every drive letter is in use";
    const char root[] = {static_cast<char>('A' + missing), ':', '\\', '\0'};
    EXPECT_EQ(GetDriveTypeA(root), DRIVE_NO_ROOT_DIR);
}

TEST(Win32Drives, PathIsRoot) {
    UseStorage(nullptr);
    // "C:" without a backslash means the current directory on that drive, so it is no root, while
    // a lone backslash is one.
    const struct {
        const char* path;
        BOOL root;
    } cases[] = {
        {"C:\\", TRUE}, {"C:\\x", FALSE}, {"C:", FALSE}, {"\\", TRUE}, {"", FALSE},
        // The first three bytes of a Japanese path: one kana, or a cut one.
        {"\xE3\x82\xAB", FALSE}, {"\xE3\x82", FALSE},
    };
    for (const auto& c : cases) {
        // A BOOL may be any non-zero value for true, so both sides are reduced to bool before they
        // are compared.
        EXPECT_EQ(PathIsRootA(c.path) != FALSE, c.root != FALSE) << '"' << c.path << '"';
    }
}

TEST(Win32Drives, VersionNeedsItsSizeFilledIn) {
    UseStorage(nullptr);
    // Zeroed, so dwOSVersionInfoSize is 0 and the first call must refuse it. The second call
    // succeeds with the size set.
    OSVERSIONINFOA info{};
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_GE(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwPlatformId, 2u);  // the NT family
    // A length below the array's size shows that the text is terminated within it.
    EXPECT_LT(std::strlen(info.szCSDVersion), sizeof info.szCSDVersion);
}

// The u8string states the encoding. On Windows a path made from a plain std::string would be read
// in the system's code page.
std::filesystem::path FromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Names are UTF-8 on our side and reach the system as UTF-16, whatever its
// code page: a Japanese folder and file are created, found, measured and
// deleted under their own names.
class Win32JapaneseNames : public ::testing::Test {
protected:
    void SetUp() override {
        UseStorage(nullptr);
        folder_ = std::filesystem::temp_directory_path() /
                  FromUtf8(TestName("dir") + "\xE3\x83\x90\xE3\x83\x83\xE3\x82\xAF");
        // create_directory returns false for a folder that is already there, so a leftover would
        // fail the assertion below.
        std::filesystem::remove_all(folder_);
        ASSERT_TRUE(std::filesystem::create_directory(folder_));
        // The folder as our callers hold it: UTF-8.
        folderText_ = Utf8Of(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        // Windows does not remove a folder that is a process's current directory, and one of the
        // tests moves into this one, so step out first. The error_code forms report instead of
        // throwing, and cleanup goes on.
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
    std::string folderText_;
};

constexpr char kCardImage[] = "\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89.img";  // カード.img

TEST_F(Win32JapaneseNames, FileIsCreatedFoundAndDeletedUnderItsName) {
    std::string path = folderText_ + "\\" + kCardImage;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
    CloseHandle(file);

    // The system sees exactly that name, not a code-page rendering of it.
    std::vector<std::wstring> names;
    // The listing comes from std::filesystem as UTF-16, a second witness beside the calls being
    // tested.
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        names.push_back(entry.path().filename().wstring());
    EXPECT_EQ(names, std::vector<std::wstring>{L"\u30AB\u30FC\u30C9.img"});

    ULONGLONG length = 0;
    EXPECT_TRUE(ActiveStorage().Find(path.c_str(), &length));
    // The length is that of the file's contents, the ten digits written above.
    EXPECT_EQ(length, 10u);
    ULARGE_INTEGER available{};
    EXPECT_TRUE(GetDiskFreeSpaceExA((folderText_ + "\\").c_str(), &available, nullptr, nullptr));
    EXPECT_GT(available.QuadPart, 0u);

    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(ActiveStorage().Find(path.c_str(), &length));
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(Win32JapaneseNames, CurrentDirectoryComesBackAsUtf8) {
    // Changes the directory for the whole process; TearDown moves it back out.
    std::filesystem::current_path(folder_);
    // Read back from the system and not taken from folderText_, so the comparison uses the
    // system's own spelling of the path. The next line makes sure the Japanese part is in it.
    std::string expected = Utf8Of(std::filesystem::current_path());
    ASSERT_NE(expected.find("\xE3\x83\x90\xE3\x83\x83\xE3\x82\xAF"), std::string::npos);

    char directory[1024] = {};
    DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
    // Counted in bytes: the three kana of the folder's name add 9.
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(std::string(directory), expected);

    // The size the A functions' callers need is in bytes, terminator included.
    char tiny[4] = {};
    EXPECT_EQ(GetCurrentDirectoryA(sizeof tiny, tiny), expected.size() + 1);
    // A buffer that is too small must hold an empty string, not the first bytes of a path.
    EXPECT_EQ(std::string(tiny), "");
}

TEST_F(Win32JapaneseNames, MalformedUtf8OpensNothing) {
    // 0xE3 opens a sequence of three bytes, but a dot stands where the third should be.
    std::string path = folderText_ + "\\\xE3\x82.img";  // a kana without its last byte
    SetLastError(ERROR_SUCCESS);
    // CREATE_ALWAYS would make a file if the name were repaired with a replacement character. The
    // empty folder at the end shows that none appeared.
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    // An invalid name, not a missing file: the delete too must refuse the name itself.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

}  // namespace
}  // namespace brellow
