// The archive writer: golden bytes of both forms, the ZIP64 end records past
// 4 GiB, failed writes, and the entry's name, date and form.
#include <algorithm>
#include <cstring>

#include "zip_test_util.h"

namespace brellow::testing {
namespace {

// One expected field: a little-endian number of `width` bytes, or text.
struct Field {
    std::size_t offset;
    int width;
    ULONGLONG value;
    const char* text = nullptr;
};

std::size_t LengthOf(const Field& field) {
    return field.text != nullptr ? std::strlen(field.text) : static_cast<std::size_t>(field.width);
}

// Checks every field, and that the fields cover the bytes without gap or overlap.
void ExpectFields(const std::vector<BYTE>& bytes, const std::vector<Field>& fields) {
    std::size_t next = fields.empty() ? 0 : fields.front().offset;
    for (const Field& field : fields) {
        SCOPED_TRACE("field at offset " + std::to_string(field.offset));
        EXPECT_EQ(field.offset, next);
        next = field.offset + LengthOf(field);
        ASSERT_LE(next, bytes.size());
        if (field.text != nullptr)
            EXPECT_EQ(TextAt(bytes, field.offset, LengthOf(field)), field.text);
        else
            EXPECT_EQ(LeAt(bytes, field.offset, field.width), field.value);
    }
    EXPECT_EQ(next, bytes.size());
}

constexpr DWORD kCrc = 0xCAFEBABE;
const std::string kData = "DEFLATE";  // stands in for the compressed data: Z = 7

class ZipWriter : public SimWorld {
protected:
    void SetUp() override {
        SimWorld::SetUp();
        image_ = Path("card.bin").string();  // the test's own directory exists from here
    }
    void OpenImage() {
        g_hImageFile = CreateFileA(image_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(g_hImageFile, INVALID_HANDLE_VALUE);
    }
    void CloseImage() {
        CloseHandle(g_hImageFile);
        g_hImageFile = INVALID_HANDLE_VALUE;
    }
    // Opens the image again at its end: faults only apply to handles opened
    // after they were set.
    void ReopenImage() {
        g_hImageFile = CreateFileA(image_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(g_hImageFile, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetFilePointerEx(g_hImageFile, LARGE_INTEGER{0}, nullptr, FILE_END));
    }
    // Header and data, then the image closed.
    void BeginSample(bool zip64) {
        OpenImage();
        ASSERT_TRUE(BeginArchive(&record_, 1000, zip64, {kSampleDate, kSampleTime},
                                 image_.c_str()));
        WriteData(kData);
        CloseImage();
    }
    ULONGLONG ImageSize() const { return std::filesystem::file_size(image_); }
    std::vector<BYTE> Image(ULONGLONG from = 0) const {
        return ReadBytes(image_, from, static_cast<std::size_t>(ImageSize() - from));
    }
    void WriteData(const std::string& data) {
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(g_hImageFile, data.data(), static_cast<DWORD>(data.size()), &done,
                              nullptr));
    }
    // The backup's steps: header, data, CRC, directory and end.
    bool WriteSample(bool zip64, ULONGLONG planned) {
        OpenImage();
        bool begun = BeginArchive(&record_, planned, zip64, {kSampleDate, kSampleTime},
                                  image_.c_str());
        WriteData(kData);
        record_.crc32 = kCrc;
        bool finished = FinishArchive(&record_, kData.size());
        CloseImage();
        return begun && finished;
    }

    std::string image_;
    ZipHeaderRecord record_{};
};

TEST_F(ZipWriter, ThirtyTwoBitFormGoldenBytes) {
    ASSERT_TRUE(WriteSample(false, 1000));
    EXPECT_EQ(ImageSize(), kData.size() + 118);
    ExpectFields(Image(), {
        // local file header
        {0, 4, 0x04034B50},     // signature
        {4, 2, 45},             // version needed
        {6, 2, 0},              // flags: no data descriptor
        {8, 2, 8},              // method: deflate
        {10, 2, kSampleTime},   // modification time
        {12, 2, kSampleDate},   // modification date
        {14, 4, kCrc},          // CRC-32, patched
        {18, 4, 7},             // compressed size Z, patched
        {22, 4, 1000},          // uncompressed size: the planned U
        {26, 2, 10},            // name length
        {28, 2, 0},             // extra length
        {30, 0, 0, "card.bin.0"},
        {40, 0, 0, "DEFLATE"},  // the data follows at 30 + n
        // central directory header at 47
        {47, 4, 0x02014B50},    // signature
        {51, 2, 45},            // version made by
        {53, 2, 45},            // version needed
        {55, 2, 0},             // flags
        {57, 2, 8},             // method
        {59, 2, kSampleTime},
        {61, 2, kSampleDate},
        {63, 4, kCrc},
        {67, 4, 7},             // compressed size
        {71, 4, 1000},          // uncompressed size
        {75, 2, 10},            // name length
        {77, 2, 0},             // extra length
        {79, 2, 0},             // comment length
        {81, 2, 0},             // disk number start
        {83, 2, 0},             // internal attributes
        {85, 4, 0x20},          // external attributes: archive
        {89, 4, 0},             // local header offset
        {93, 0, 0, "card.bin.0"},
        // end of central directory record at 103
        {103, 4, 0x06054B50},   // signature
        {107, 2, 0},            // this disk
        {109, 2, 0},            // directory's disk
        {111, 2, 1},            // entries on this disk
        {113, 2, 1},            // entries in all
        {115, 4, 56},           // directory size: 46 + n
        {119, 4, 47},           // directory offset
        {123, 2, 0},            // comment length
    });
}

TEST_F(ZipWriter, Zip64FormGoldenBytesWithoutZip64EndRecords) {
    ASSERT_TRUE(WriteSample(true, 1000));
    EXPECT_EQ(ImageSize(), kData.size() + 158);
    ExpectFields(Image(), {
        // local file header
        {0, 4, 0x04034B50},
        {4, 2, 45},             // version needed
        {6, 2, 0},              // flags
        {8, 2, 8},              // method
        {10, 2, kSampleTime},
        {12, 2, kSampleDate},
        {14, 4, kCrc},          // CRC-32, patched
        {18, 4, 0xFFFFFFFF},    // compressed size: in the extra field
        {22, 4, 0xFFFFFFFF},    // uncompressed size: in the extra field
        {26, 2, 10},            // name length
        {28, 2, 20},            // extra length
        {30, 0, 0, "card.bin.0"},
        {40, 2, 1},             // extra: ZIP64 id
        {42, 2, 16},            // extra: data size
        {44, 8, 1000},          // extra: U
        {52, 8, 7},             // extra: Z, patched at 42 + n
        {60, 0, 0, "DEFLATE"},  // the data at 30 + n + 20
        // central directory header at 67: 76 bytes
        {67, 4, 0x02014B50},
        {71, 2, 45},            // version made by
        {73, 2, 45},            // version needed
        {75, 2, 0},             // flags
        {77, 2, 8},             // method
        {79, 2, kSampleTime},
        {81, 2, kSampleDate},
        {83, 4, kCrc},
        {87, 4, 0xFFFFFFFF},    // compressed size: in the extra field
        {91, 4, 0xFFFFFFFF},    // uncompressed size: in the extra field
        {95, 2, 10},            // name length
        {97, 2, 20},            // extra length
        {99, 2, 0},             // comment length
        {101, 2, 0},            // disk number start
        {103, 2, 0},            // internal attributes
        {105, 4, 0x20},         // external attributes
        {109, 4, 0},            // local header offset
        {113, 0, 0, "card.bin.0"},
        {123, 2, 1},            // extra: ZIP64 id
        {125, 2, 16},           // extra: data size
        {127, 8, 1000},         // extra: U
        {135, 8, 7},            // extra: Z
        // end of central directory record at 143: the offset fits, no ZIP64 end record
        {143, 4, 0x06054B50},
        {147, 2, 0},
        {149, 2, 0},
        {151, 2, 1},
        {153, 2, 1},
        {155, 4, 76},           // directory size: 46 + n + 20
        {159, 4, 67},           // the real directory offset
        {163, 2, 0},
    });
}

struct DirectoryOffsetCase {
    ULONGLONG offset;
    bool zip64EndRecords;
};

class ZipWriterFarDirectory : public ZipWriter,
                              public ::testing::WithParamInterface<DirectoryOffsetCase> {};

// The writer alone over a sparse file: the position is moved as if Z bytes of
// data had been written.
TEST_P(ZipWriterFarDirectory, EndRecordsFollowTheDirectoryOffset) {
    const ULONGLONG cd = GetParam().offset;
    const ULONGLONG z = cd - 60;
    const ULONGLONG planned = 0x180000000;  // 6 GiB
    OpenImage();
    ASSERT_TRUE(BeginArchive(&record_, planned, true, {kSampleDate, kSampleTime}, image_.c_str()));
    ASSERT_TRUE(SetFilePointerEx(g_hImageFile, LARGE_INTEGER{static_cast<LONGLONG>(cd)}, nullptr,
                                 FILE_BEGIN));
    record_.crc32 = kCrc;
    EXPECT_TRUE(FinishArchive(&record_, z));
    CloseImage();

    const bool far = GetParam().zip64EndRecords;
    EXPECT_EQ(ImageSize(), z + (far ? 234 : 158));
    std::vector<BYTE> head = ReadBytes(image_, 0, 60);
    EXPECT_EQ(LeAt(head, 14, 4), kCrc);
    EXPECT_EQ(LeAt(head, 44, 8), planned);
    EXPECT_EQ(LeAt(head, 52, 8), z);  // the patched compressed size
    std::vector<Field> tail = {
        {0, 4, 0x02014B50}, {4, 2, 45}, {6, 2, 45}, {8, 2, 0}, {10, 2, 8},
        {12, 2, kSampleTime}, {14, 2, kSampleDate}, {16, 4, kCrc},
        {20, 4, 0xFFFFFFFF}, {24, 4, 0xFFFFFFFF}, {28, 2, 10}, {30, 2, 20}, {32, 2, 0},
        {34, 2, 0}, {36, 2, 0}, {38, 4, 0x20}, {42, 4, 0}, {46, 0, 0, "card.bin.0"},
        {56, 2, 1}, {58, 2, 16}, {60, 8, planned}, {68, 8, z},
    };
    std::size_t end = 76;
    if (far) {
        tail.insert(tail.end(), {
            {76, 4, 0x06064B50},   // ZIP64 end record
            {80, 8, 44},           // size of the rest
            {88, 2, 45},           // version made by
            {90, 2, 45},           // version needed
            {92, 4, 0},            // this disk
            {96, 4, 0},            // directory's disk
            {100, 8, 1},           // entries on this disk
            {108, 8, 1},           // entries in all
            {116, 8, 76},          // directory size
            {124, 8, cd},          // directory offset
            {132, 4, 0x07064B50},  // locator
            {136, 4, 0},           // disk of the ZIP64 end record
            {140, 8, cd + 76},     // offset of the ZIP64 end record
            {148, 4, 1},           // total disks
        });
        end = 152;
    }
    tail.insert(tail.end(), {
        {end, 4, 0x06054B50}, {end + 4, 2, 0}, {end + 6, 2, 0}, {end + 8, 2, 1},
        {end + 10, 2, 1}, {end + 12, 4, 76},
        {end + 16, 4, far ? 0xFFFFFFFF : cd},  // the offset, or the mark that it is elsewhere
        {end + 20, 2, 0},
    });
    ExpectFields(Image(cd), tail);
}

INSTANTIATE_TEST_SUITE_P(Offsets, ZipWriterFarDirectory,
                         ::testing::Values(DirectoryOffsetCase{0xFFFFFFFE, false},
                                           DirectoryOffsetCase{0xFFFFFFFF, true},
                                           DirectoryOffsetCase{0x100000000, true}));

// A record of each kind, as FinishArchive fills it, with the name and extra field.
ZipHeaderRecord SampleRecord(DWORD signature) {
    ZipHeaderRecord record{};
    record.signature = signature;
    std::strcpy(record.fileName, "card.bin.0");
    record.fileNameLength = 10;
    record.extraFieldLength = 20;
    return record;
}

struct WriteFaultCase {
    const char* kind;
    DWORD signature;
    ULONGLONG length;     // bytes written without a fault
    ULONGLONG faultAt;    // the failing write starts here; everything before stays
};

class ZipWriterFault : public ZipWriter, public ::testing::WithParamInterface<WriteFaultCase> {};

TEST_P(ZipWriterFault, StopsAtTheFirstFailedWrite) {
    const WriteFaultCase& c = GetParam();
    OpenImage();
    EXPECT_TRUE(WriteZipHeader(SampleRecord(c.signature)));
    CloseImage();
    EXPECT_EQ(ImageSize(), c.length);

    sim_.FileFaults(image_).Fail(sim::Io::Write, c.faultAt, 1);
    OpenImage();
    EXPECT_FALSE(WriteZipHeader(SampleRecord(c.signature)));
    CloseImage();
    EXPECT_EQ(ImageSize(), c.faultAt);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ZipWriterFault,
    ::testing::Values(WriteFaultCase{"LocalCrc", 0x04034B50, 60, 14},
                      WriteFaultCase{"LocalName", 0x04034B50, 60, 30},
                      WriteFaultCase{"LocalExtra", 0x04034B50, 60, 40},
                      WriteFaultCase{"CentralOffset", 0x02014B50, 76, 42},
                      WriteFaultCase{"CentralExtra", 0x02014B50, 76, 56},
                      WriteFaultCase{"Zip64EndEntries", 0x06064B50, 56, 24},
                      WriteFaultCase{"LocatorOffset", 0x07064B50, 20, 8},
                      WriteFaultCase{"EndDirectorySize", 0x06054B50, 22, 12}),
    [](const auto& info) { return std::string(info.param.kind); });

TEST_F(ZipWriter, UnknownSignatureOrOversizeLengthWritesNothing) {
    ZipHeaderRecord unknown = SampleRecord(0x08074B50);  // a data descriptor: not ours
    ZipHeaderRecord zero = SampleRecord(0);
    ZipHeaderRecord longName = SampleRecord(kLocalHeaderSignature);
    longName.fileNameLength = 261;
    ZipHeaderRecord longComment = SampleRecord(kEndRecordSignature);
    longComment.commentLength = 257;
    OpenImage();
    EXPECT_FALSE(WriteZipHeader(unknown));
    EXPECT_FALSE(WriteZipHeader(zero));
    EXPECT_FALSE(WriteZipHeader(longName));
    EXPECT_FALSE(WriteZipHeader(longComment));
    CloseImage();
    EXPECT_EQ(ImageSize(), 0u);
}

TEST_F(ZipWriter, CommentFollowsTheEndRecord) {
    ZipHeaderRecord end = SampleRecord(kEndRecordSignature);
    end.commentLength = 3;
    std::strcpy(end.comment, "abc");
    OpenImage();
    EXPECT_TRUE(WriteZipHeader(end));
    CloseImage();
    std::vector<BYTE> bytes = Image();
    ASSERT_EQ(bytes.size(), 25u);
    EXPECT_EQ(LeAt(bytes, 20, 2), 3u);
    EXPECT_EQ(TextAt(bytes, 22, 3), "abc");
}

TEST_F(ZipWriter, FinishGoesOnAfterTheDirectoryHeaderFails) {
    BeginSample(false);
    sim_.FileFaults(image_).Fail(sim::Io::Write, 47, 1);  // the directory header's signature
    ReopenImage();
    record_.crc32 = kCrc;
    EXPECT_FALSE(FinishArchive(&record_, kData.size()));
    CloseImage();
    std::vector<BYTE> bytes = Image();
    ASSERT_EQ(bytes.size(), 47u + 22u);  // no directory header, but the end record
    EXPECT_EQ(LeAt(bytes, 47, 4), 0x06054B50u);
    EXPECT_EQ(LeAt(bytes, 14, 4), kCrc);  // and the patches
    EXPECT_EQ(LeAt(bytes, 18, 4), 7u);
}

TEST_F(ZipWriter, FinishPatchesTheSizeAfterTheCrcPatchFails) {
    BeginSample(true);
    sim_.FileFaults(image_).Fail(sim::Io::Write, 14, 1);
    ReopenImage();
    record_.crc32 = kCrc;
    EXPECT_FALSE(FinishArchive(&record_, kData.size()));
    CloseImage();
    std::vector<BYTE> bytes = Image();
    ASSERT_EQ(bytes.size(), kData.size() + 158);
    EXPECT_EQ(LeAt(bytes, 14, 4), 0u);  // the failed patch
    EXPECT_EQ(LeAt(bytes, 52, 8), 7u);
    EXPECT_EQ(LeAt(bytes, 143, 4), 0x06054B50u);
}

TEST_F(ZipWriter, BeginReportsAFailedWrite) {
    sim_.FileFaults(image_).Fail(sim::Io::Write, 0, 1);
    OpenImage();
    EXPECT_FALSE(BeginArchive(&record_, 1000, false, {kSampleDate, kSampleTime}, image_.c_str()));
    CloseImage();
    EXPECT_EQ(ImageSize(), 0u);
}

struct Zip64Case {
    ULONGLONG device;
    ULONGLONG planned;
    bool zip64;
};

TEST(ZipChoice, Zip64ForLargeDevicesAndForDataThatCouldOutgrowFourBytes) {
    const Zip64Case cases[] = {
        {4294967295, 1000, true},            // the device alone decides
        {4294967294, 1000, false},
        {4294967294, 4294967294, true},      // incompressible data would overflow
        {4294967294, 3700000000, false},     // 14% growth still fits
        {4294967294, 3765447565, false},     // the last size the bound allows
        {4294967294, 3765447566, true},
        {1 << 20, 1 << 20, false},
        {0, 0, false},
        {~0ull, ~0ull, true},
    };
    for (const Zip64Case& c : cases)
        EXPECT_EQ(ChooseZip64(c.device, c.planned), c.zip64)
            << "device " << c.device << ", planned " << c.planned;
}

struct NameCase {
    const char* path;
    std::size_t size;
    const char* name;
};

TEST(ZipEntryName, FileNameAndExtensionThenDotZero) {
    const NameCase cases[] = {
        {"card.bin", 260, "card.bin.0"},
        {"C:\\dir\\card.bin", 260, "card.bin.0"},
        {"/tmp/x/card.img", 260, "card.img.0"},
        {"card", 260, "card.0"},
        {"C:card.bin", 260, "card.bin.0"},
        {"D:\\backups.v2\\card", 260, "card.0"},
        {"/srv/img.d/card", 260, "card.0"},
        {"C:\\a/b\\card.bin", 260, "card.bin.0"},
        {"card.bin", 11, "card.bin.0"},  // just fits
        {"card.bin", 10, "card.bin."},
        {"card.bin", 6, "card."},
        {"card.bin", 1, ""},
        // UTF-8 names are cut before a character that does not fit whole.
        {"C:\\\xe3\x82\xab\xe3\x83\xbc\xe3\x83\x89.img", 260,
         "\xe3\x82\xab\xe3\x83\xbc\xe3\x83\x89.img.0"},
        {"\xe3\x82\xab\xe3\x83\xbc\xe3\x83\x89", 6, "\xe3\x82\xab"},
        {"\xe3\x82\xab\xe3\x83\xbc\xe3\x83\x89", 7, "\xe3\x82\xab\xe3\x83\xbc"},
        {"\xe3\x82\xab\xe3\x83\xbc\xe3\x83\x89", 8, "\xe3\x82\xab\xe3\x83\xbc"},
        {"a\xf0\x9f\x92\xbe", 5, "a"},
    };
    for (const NameCase& c : cases) {
        char buffer[300];
        std::memset(buffer, 'x', sizeof buffer);
        BuildEntryName(c.path, buffer, c.size);
        EXPECT_STREQ(buffer, c.name) << c.path << " in " << c.size;
        EXPECT_TRUE(std::all_of(buffer + c.size, buffer + sizeof buffer,
                                [](char ch) { return ch == 'x'; }))
            << "wrote beyond " << c.size;
    }
}

TEST(ZipEntryName, Utf8NamesAreFlagged) {
    EXPECT_FALSE(NameNeedsUtf8Flag("card.bin.0"));
    EXPECT_TRUE(NameNeedsUtf8Flag("\xe3\x82\xab\xe3\x83\xbc\xe3\x83\x89.img.0"));
}

TEST(ZipTimestamp, DosDateAndTime) {
    DosTimestamp sample = DosTimestampOf(2024, 5, 17, 13, 45, 30);
    EXPECT_EQ(sample.date, 0x58B1);  // 44 << 9 | 5 << 5 | 17
    EXPECT_EQ(sample.time, 0x6DAF);  // 13 << 11 | 45 << 5 | 15
    DosTimestamp first = DosTimestampOf(1980, 1, 1, 0, 0, 1);
    EXPECT_EQ(first.date, 0x21);
    EXPECT_EQ(first.time, 0);  // two-second steps
    DosTimestamp last = DosTimestampOf(2107, 12, 31, 23, 59, 59);
    EXPECT_EQ(last.date, 127 << 9 | 12 << 5 | 31);
    EXPECT_EQ(last.time, 23 << 11 | 59 << 5 | 29);
    DosTimestamp early = DosTimestampOf(1970, 6, 1, 12, 0, 0);  // before DOS time began
    EXPECT_EQ(early.date, 0x21);
    EXPECT_EQ(early.time, 0);
}

TEST(ZipTimestamp, NowIsAValidDosTimestamp) {
    DosTimestamp now = DosTimestampNow();
    EXPECT_GE(now.date >> 9, 2024 - 1980);
    int month = now.date >> 5 & 15, day = now.date & 31;
    EXPECT_TRUE(month >= 1 && month <= 12) << month;
    EXPECT_TRUE(day >= 1 && day <= 31) << day;
    EXPECT_LT(now.time >> 11, 24);
    EXPECT_LT(now.time >> 5 & 63, 60);
    EXPECT_LT(now.time & 31, 30);
}

}  // namespace
}  // namespace brellow::testing
