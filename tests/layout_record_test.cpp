// The layout record: its JSON sidecar, its block in the archive's central
// directory, and a real compressed backup that carries it, read back by us
// and by the readers our users have.
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "archive/compressed_workers.h"
#include "archive/zip_container.h"
#include "archive/zip_layout.h"
#include "control/operation.h"
#include "transfer/layout_record.h"
#include "transfer/size_policy.h"
#include "shell_util.h"
#include "zip_test_util.h"

namespace brellow {
// Failures show the record as its sidecar would hold it. Static: another
// test file may print records its own way.
static void PrintTo(const LayoutRecord& record, std::ostream* out) {
    *out << LayoutRecordJson(record) << " (card type " << int{record.cardType} << ", mode "
         << record.sizeMode << ")";
}
}  // namespace brellow

namespace brellow::testing {
namespace {

// All 64 bits set, the largest value a size field can hold. It tests the JSON numbers at their
// upper end, and kMax - 511 is 2^64 - 512, the largest multiple of 512 that fits.
constexpr ULONGLONG kMax = 0xFFFFFFFFFFFFFFFFull;

// The last four arguments share one type, so swapping two of them still compiles. Keep the order:
// specified size, card size, image length, tail.
LayoutRecord Record(signed char cardType, int sizeMode, ULONGLONG specified, ULONGLONG cardSize,
                    ULONGLONG imageLength, ULONGLONG tail) {
    LayoutRecord record;
    record.cardType = cardType;
    record.sizeMode = sizeMode;
    record.specifiedSize = specified;
    record.cardSize = cardSize;
    record.imageLength = imageLength;
    record.tail = tail;
    return record;
}

// A record no parser would produce: what a refused text must leave alone.
LayoutRecord Untouched() { return Record(7, 9, 1, 2, 3, 4); }

// The text is the exact output expected of the writer, so key order and spacing count as much as
// the values.
struct JsonCase {
    const char* name;
    LayoutRecord record;
    const char* text;
};

// The writer's text is compared character for character and then read back, so a mistake that
// writer and reader share can't cancel itself out. The "size" key appears only with mode 2; the
// other two modes leave it out.
TEST(LayoutRecordJson, RoundTripsEveryModeExactly) {
    // In the first case 0x3D000000 is written as 1023410176, while the image is 4 MiB shorter, so
    // a mix-up of card size and image length shows. The last case has a card of kMax bytes, which
    // a signed 64-bit reader couldn't hold.
    const JsonCase cases[] = {
        {"sd, default", Record(2, 0, 0, 0x3D000000, kSdSize, kSdTail),
         R"({"layout":1,"card":"sd","mode":"default","cardSize":1023410176,)"
         R"("imageLength":1019215872,"tail":512})"},
        // 2^53 + 1: a double would read it as 2^53.
        {"cfast, all", Record(1, 1, 0, 9007199254740993ull, 9007199254740993ull, 0),
         R"({"layout":1,"card":"cfast","mode":"all","cardSize":9007199254740993,)"
         R"("imageLength":9007199254740993,"tail":0})"},
        {"sd, size", Record(2, 2, kMax - 511, kMax, kMax - 511, kSdTail),
         R"({"layout":1,"card":"sd","mode":"size","size":18446744073709551104,)"
         R"("cardSize":18446744073709551615,"imageLength":18446744073709551104,"tail":512})"},
    };
    for (const JsonCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = LayoutRecordJson(c.record);
        EXPECT_EQ(text, c.text);
        // The sidecar's writer ends the line; the reader takes it either way.
        for (const std::string& file : {text, text + "\n"}) {
            // Each read starts from the odd record, not from zeros. Where the text has no "size"
            // key, the parser has to set specifiedSize to 0 itself; a field it forgot would keep
            // its 1 and fail the comparison.
            LayoutRecord read = Untouched();
            EXPECT_TRUE(ParseLayoutRecordJson(file, &read));
            EXPECT_EQ(read, c.record);
        }
    }
}

struct RejectedCase {
    const char* why;
    std::string text;
};

TEST(LayoutRecordJson, RefusesAnythingButAConsistentRecord) {
    const std::string valid = R"({"layout":1,"card":"sd","mode":"size","size":1024,)"
                              R"("cardSize":4096,"imageLength":1024,"tail":512})";
    // Replaces the first match only. For the "size":1024, edit that is the key, because the mode's
    // value "size" is followed by a comma and not by a colon. A pattern that isn't found is
    // reported here, and the unchanged valid text that comes back then fails the refusal check as
    // well.
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = valid;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    LayoutRecord read = Untouched();
    ASSERT_TRUE(ParseLayoutRecordJson(valid, &read));  // every case below is one change away
    ASSERT_EQ(read, Record(2, 2, 1024, 4096, 1024, 512));

    // Some edits keep the value and change only its form: 1024.0 and 4.096e3 are whole numbers,
    // yet only plain digits are accepted. 18446744073709551616 is 2^64, one past the largest
    // value. The tail of 1024 equals the image length, so it isn't longer than the image and must
    // be refused for its own size.
    const RejectedCase cases[] = {
        {"empty", ""},
        {"not JSON", "layout 1"},
        {"an array", "[" + valid + "]"},
        {"text after the object", valid + " x"},
        {"another version", edited(R"("layout":1)", R"("layout":2)")},
        {"the version as text", edited(R"("layout":1)", R"("layout":"1")")},
        {"no version", edited(R"("layout":1,)", "")},
        {"an unknown card", edited(R"("sd")", R"("xd")")},
        {"the card as a number", edited(R"("sd")", "2")},
        {"an unknown mode", edited(R"("mode":"size")", R"("mode":"half")")},
        {"mode size without its size", edited(R"("size":1024,)", "")},
        {"a size with another mode", edited(R"("mode":"size")", R"("mode":"all")")},
        {"no card size", edited(R"("cardSize":4096,)", "")},
        {"a negative number", edited(R"("cardSize":4096)", R"("cardSize":-4096)")},
        {"a fraction", edited(R"("imageLength":1024)", R"("imageLength":1024.0)")},
        {"an exponent", edited(R"("cardSize":4096)", R"("cardSize":4.096e3)")},
        {"beyond 64 bits", edited(R"("cardSize":4096)", R"("cardSize":18446744073709551616)")},
        {"a number as text", edited(R"("tail":512)", R"("tail":"512")")},
        {"null", edited(R"("tail":512)", R"("tail":null)")},
        {"an object for a number", edited(R"("cardSize":4096)", R"("cardSize":{"n":4096})")},
        {"a tail longer than the image", edited(R"("imageLength":1024)", R"("imageLength":256)")},
        {"a tail of two sectors", edited(R"("tail":512)", R"("tail":1024)")},
        {"an image longer than the card", edited(R"("cardSize":4096)", R"("cardSize":512)")},
        {"an unknown key", edited("}", R"(,"extra":0})")},
        {"a repeated key", edited(R"("tail":512)", R"("tail":512,"tail":0)")},
    };
    for (const RejectedCase& c : cases) {
        // The parser may write its result only once the whole text has been accepted. The repeated
        // key shows this best: it comes last, after a valid value for each field has already been
        // read.
        LayoutRecord record = Untouched();
        EXPECT_FALSE(ParseLayoutRecordJson(c.text, &record)) << c.why << ": " << c.text;
        EXPECT_EQ(record, Untouched()) << c.why;
    }
}

// The suffix is appended and never replaces an extension. An image that is itself called
// card.img.json therefore gets a sidecar with a different name and isn't overwritten by it.
TEST(LayoutRecordJson, SidecarSitsBesideTheImage) {
    EXPECT_EQ(LayoutSidecarPath("D:\\cards\\camera.img"), "D:\\cards\\camera.img.json");
    EXPECT_EQ(LayoutSidecarPath("/media/card.img.json"), "/media/card.img.json.json");
}

// Fields whose bytes all differ, so a swapped or shifted field shows.
const LayoutRecord kGolden = Record(2, 2, 0x0000000102030400ull, 0x0807060504030200ull,
                                    0x0000000102030400ull, kSdTail);

// Pins the block's layout byte by byte, with the numbers in little-endian order: id 0x6C62 is
// stored as 62 6C. The data size of 35 is three single bytes plus four 8-byte numbers; with the
// 4-byte header the block has 39 bytes. Archives already written depend on these positions.
TEST(LayoutExtraBlock, GoldenBytes) {
    const std::vector<BYTE> expected = {
        0x62, 0x6C,                                      // header id "bl"
        0x23, 0x00,                                      // data size: 35
        0x01,                                            // version
        0x02,                                            // card type: SD
        0x02,                                            // size mode: SIZE=n
        0x00, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00,  // specified size
        0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // card size
        0x00, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00,  // image length
        0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // tail
    };
    EXPECT_EQ(LayoutExtraBlock(kGolden), expected);
    EXPECT_EQ(expected.size(), kLayoutBlockLength);
}

std::vector<BYTE> Joined(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> bytes;
    for (const std::vector<BYTE>& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// Works on its own copy, so the caller's block stays intact for the next case. An offset outside
// the block throws from at() instead of writing past the end. In the layout block, offset 2 is the
// low byte of the data size, 4 the version, 5 the card type and 6 the size mode.
std::vector<BYTE> WithByte(std::vector<BYTE> bytes, std::size_t at, BYTE value) {
    bytes.at(at) = value;
    return bytes;
}

struct FindCase {
    const char* name;
    std::vector<BYTE> extra;
    bool found;
};

TEST(LayoutExtraBlock, FoundOnlyWholeAndConsistent) {
    const std::vector<BYTE> block = LayoutExtraBlock(kGolden);
    // A well-formed block with id 1 and 16 data bytes, two 64-bit numbers. The search has to step
    // over its 4 + 16 bytes to reach a layout block behind it.
    const std::vector<BYTE> zip64 = LeBytes().U16(1).U16(16).U64(kMax).U64(kMax - 1).Bytes();
    const std::vector<BYTE> timestamp =
        LeBytes().U16(0x5455).U16(5).Le(3, 1).U32(1715953530).Bytes();  // another tool's
    // One byte is missing from the end while the header still announces 35, so the search must
    // compare the announced size with what is left before it reads the fields.
    const std::vector<BYTE> cut(block.begin(), block.end() - 1);
    // The data size is raised to 36 and one byte is added to match. The field is well formed as a
    // whole, so this is refused for its length alone.
    const std::vector<BYTE> longer = Joined({WithByte(block, 2, 36), {0}});
    // The block that runs past the field announces 200 bytes with only 39 behind it. The search
    // must give up there and not hunt for the id further on. The last two cases show that
    // LayoutExtraBlock writes an inconsistent record as it is given, for example a tail of 512 in
    // an image of 256, so the check falls to the reader.
    const FindCase cases[] = {
        {"alone", block, true},
        {"behind the ZIP64 block", Joined({zip64, block}), true},
        {"behind another tool's block and ZIP64's", Joined({timestamp, zip64, block}), true},
        {"ahead of the ZIP64 block", Joined({block, zip64}), true},
        {"with padding after it", Joined({zip64, block, {0, 0}}), true},
        {"an empty field", {}, false},
        {"only the ZIP64 block", zip64, false},
        {"cut short", Joined({zip64, cut}), false},
        {"behind a block that runs past the field",
         Joined({LeBytes().U16(0x5455).U16(200).Bytes(), block}), false},
        {"a longer block of the same id", longer, false},
        {"another version", WithByte(block, 4, 2), false},
        {"an unknown card type", WithByte(block, 5, 3), false},
        {"an unknown size mode", WithByte(block, 6, 3), false},
        {"a tail longer than the image",
         LayoutExtraBlock(Record(2, 0, 0, 4096, 256, kSdTail)), false},
        {"an image longer than the card",
         LayoutExtraBlock(Record(1, 1, 0, 4096, 8192, 0)), false},
    };
    for (const FindCase& c : cases) {
        LayoutRecord record = Untouched();
        EXPECT_EQ(FindLayoutExtraBlock(c.extra.data(), c.extra.size(), &record), c.found) << c.name;
        EXPECT_EQ(record, c.found ? kGolden : Untouched()) << c.name;
    }
}

// Python's zipfile checks the entry's CRC-32 and prints the entry's size and
// the layout block's fields as it finds them among the extra field's blocks.
constexpr const char* kZipfileReader = R"(import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None, "bad CRC"
    (info,) = z.infolist()
    extra, fields = info.extra, ()
    while len(extra) >= 4:
        kind, size = struct.unpack("<HH", extra[:4])
        if kind == 0x6C62:
            fields = struct.unpack("<BBBQQQQ", extra[4:4 + size])
        extra = extra[4 + size:]
    print(info.file_size, *fields)
)";

// One backup to run: the card and the settings that go in, then the record and the length of the
// local header's extra field expected in the archive.
struct BackupCase {
    const char* name;
    ULONGLONG cardSize;
    signed char cardType;
    int sizeMode;
    ULONGLONG specified;
    LayoutRecord expected;
    WORD localExtraLength;  // 20 with the ZIP64 block
};

// GoogleTest finds this by its name and argument type. Without it a failing case would be shown as
// a dump of the struct's bytes.
void PrintTo(const BackupCase& c, std::ostream* out) { *out << c.name; }

class LayoutInArchive : public SimWorld, public ::testing::WithParamInterface<BackupCase> {
protected:
    // A sparse card with a pattern in its first MiB, backed up into image.zip.
    void BackUp() {
        const BackupCase& c = GetParam();
        sim::CardConfig config;
        config.backingFile = Path("card.bin").string();
        config.size = c.cardSize;
        ASSERT_NE(sim_.AttachCard(1, config), nullptr);
        FillPattern(Path("card.bin"), 0, MiB, 5);
        // These globals carry the settings, so they must be set before ApplySizePolicy, which is
        // handed nothing but the place for its result.
        g_ullDeviceSize = c.cardSize;
        g_nCardType = c.cardType;
        g_nSizeMode = c.sizeMode;
        g_ullSpecifiedSize = c.specified;
        ASSERT_EQ(ApplySizePolicy(&g_ullBackupSize), OperationError::None);
        OpenDevice(1);
        SetImagePath(Path("image.zip"));
        // Called directly, so the backup runs on the test's own thread. It returns nothing that is
        // used here; a failure shows in g_bFailed.
        CompressedBackupThread(&ShownJobOnWindowCard(JobKind::Backup));
        ASSERT_EQ(g_bFailed.load(), 0);
        CloseDevice();
    }
};

TEST_P(LayoutInArchive, TravelsInTheCentralDirectory) {
    ASSERT_NO_FATAL_FAILURE(BackUp());
    const BackupCase& c = GetParam();
    const std::string archive = Path("image.zip").string();

    ZipHeaderRecord header{};
    LONGLONG dataOffset = 0;
    // Starting from a record that no case expects keeps a reader that reports a layout without
    // filling it from passing.
    LayoutRecord layout = Untouched();
    bool hasLayout = false;
    ASSERT_EQ(ReadLocalFileHeader(archive.c_str(), &header, &dataOffset, &layout, &hasLayout),
              ZipImage::Usable);
    EXPECT_TRUE(hasLayout);
    EXPECT_EQ(layout, c.expected);
    EXPECT_EQ(header.uncompressedSize64, c.expected.imageLength);
    EXPECT_EQ(header.extraFieldLength, c.localExtraLength);  // the local header as before

    // The independent readers: what they skip must not hide a damaged archive.
    const std::filesystem::path output = Path("reader.txt");
    // The first call only finds out whether the tool is installed; a missing one is passed over
    // without failing the test. If it is there, both its exit status and its own success message
    // must be right.
    if (RunShell("unzip -v", output)) {
        EXPECT_TRUE(RunShell("unzip -t \"" + archive + "\"", output)) << TextOf(output);
        EXPECT_NE(TextOf(output).find("No errors detected"), std::string::npos) << TextOf(output);
    }
    if (RunShell("7z i", output)) {
        EXPECT_TRUE(RunShell("7z t \"" + archive + "\"", output)) << TextOf(output);
        EXPECT_NE(TextOf(output).find("Everything is Ok"), std::string::npos) << TextOf(output);
    }
    // The skip comes last on purpose of order: by now our own reader and the other tools have been
    // checked, and a failure they recorded still counts.
    if (!RunShell("python3 -c \"\"", output)) GTEST_SKIP() << "python3 is not installed";
    const std::filesystem::path script = Path("read_layout.py");
    WriteBytes(script, 0,
               std::vector<BYTE>(kZipfileReader, kZipfileReader + std::strlen(kZipfileReader)));
    ASSERT_TRUE(RunShell("python3 \"" + script.string() + "\" \"" + archive + "\"", output))
        << TextOf(output);
    // The entry's size, then the block: version 1 and the record's fields.
    const LayoutRecord& e = c.expected;
    // For the first case the line is "20971520 1 2 2 20971520 41943040 20971520 512". If the
    // script found no layout block it would print the size alone, and the comparison would fail.
    std::string expected = std::to_string(e.imageLength) + " 1";
    for (ULONGLONG field : {ULONGLONG(e.cardType), ULONGLONG(e.sizeMode), e.specifiedSize,
                            e.cardSize, e.imageLength, e.tail})
        expected += " " + std::to_string(field);
    EXPECT_EQ(TextOf(output), expected + "\n");
}

// The local extra field is 0 or 20 bytes long, too short for the 39-byte layout block, so these
// lengths also prove that the block stays out of the local header. The names become part of the
// test names, where GoogleTest allows no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Backups, LayoutInArchive,
    ::testing::Values(
        BackupCase{"SdSizeCarriesTheLastSector", 40 * MiB, 2, 2, 20 * MiB,
                   Record(2, 2, 20 * MiB, 40 * MiB, 20 * MiB, kSdTail), 0},
        BackupCase{"SdWholeCardHasNoTail", 40 * MiB, 2, 1, 0,
                   Record(2, 1, 0, 40 * MiB, 40 * MiB, 0), 0},
        // A card of 4 GiB - 1 takes the ZIP64 form: the block goes behind its block.
        BackupCase{"CFastBehindTheZip64Block", 0xFFFFFFFFull, 1, 2, MiB,
                   Record(1, 2, MiB, 0xFFFFFFFFull, MiB, 0), 20}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellow::testing
