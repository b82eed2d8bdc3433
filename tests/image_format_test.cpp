// Image format recognition: each format's marks in small fixtures, the near
// misses a raw disk holds, and files made by the real tools.
#include "archive/image_format.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "zip_builder.h"
#include "zip_test_util.h"

namespace brellow {
// Failures show the format's name rather than its bytes.
void PrintTo(ImageFormat format, std::ostream* out) { *out << ImageFormatName(format); }
}  // namespace brellow

namespace brellow::testing {
namespace {

using namespace std::string_view_literals;

// A plain literal converts to a string_view that stops at its first NUL, so a magic number with a
// NUL in it must be written with the sv suffix.
std::vector<BYTE> Of(std::string_view text) { return std::vector<BYTE>(text.begin(), text.end()); }

// Takes `first` by value, so the caller's vector stays as it was and calls can be nested.
std::vector<BYTE> Join(std::vector<BYTE> first, const std::vector<BYTE>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Only lengthens: bytes already longer than `length` come back whole. With an empty vector it
// makes a plain block of `fill`.
std::vector<BYTE> Padded(std::vector<BYTE> bytes, std::size_t length, BYTE fill = 0) {
    bytes.resize(std::max(bytes.size(), length), fill);
    return bytes;
}

// Needs at least one byte, since pop_back on an empty vector is undefined.
std::vector<BYTE> WithoutLast(std::vector<BYTE> bytes) {
    bytes.pop_back();
    return bytes;
}

// Needs at least one byte; an empty vector would give a range that starts past its end.
std::vector<BYTE> WithoutFirst(const std::vector<BYTE>& bytes) {
    return std::vector<BYTE>(bytes.begin() + 1, bytes.end());
}

// Inverts the first byte, so the 'P' (0x50) of a ZIP becomes 0xAF and the start no longer shows
// the format. An empty vector makes at() throw.
std::vector<BYTE> Flipped(std::vector<BYTE> bytes) {
    bytes.at(0) ^= 0xFF;
    return bytes;
}

// What DetectImageFormat hands over for a file of these bytes.
ImageFormat Classify(const std::vector<BYTE>& file) {
    // Head and tail are cut from the same bytes and overlap in a short file; a file shorter than
    // both limits is passed whole as each of them.
    const std::size_t head = std::min(file.size(), kImageHeadBytes);
    const std::size_t tail = std::min(file.size(), kImageTailBytes);
    return ClassifyImage(file.data(), head, file.data() + file.size() - tail, tail, file.size());
}

// An end record of an archive with no entries, and a comment of `claimed` bytes.
std::vector<BYTE> EndRecord(WORD claimed) {
    // The fields add up to 22 bytes: 4 for the signature, four of 2, two of 4, and 2 for the
    // comment's length. The comment itself is not appended, so a caller can make the claim true or
    // false by what it joins on.
    return LeBytes().U32(kEndRecordSignature).U16(0).U16(0).U16(0).U16(0).U32(0).U32(0)
        .U16(claimed).Bytes();
}

// A one-entry archive of `image` as the backup writes it, with a comment of
// `comment` bytes after its end record.
std::vector<BYTE> ZipOf(const std::vector<BYTE>& image, std::size_t comment = 0) {
    // The patch below relies on the archive ending with an end record without a comment, whose
    // last two bytes are the comment's length, low byte first: 300 is stored as 0x2C, 0x01. A
    // comment above 0xFFFF would not fit the field and its upper bits would be lost.
    std::vector<BYTE> bytes = BuildArchive(DeflatedSpec(image));
    bytes[bytes.size() - 2] = static_cast<BYTE>(comment);
    bytes[bytes.size() - 1] = static_cast<BYTE>(comment >> 8);
    bytes.resize(bytes.size() + comment, 'c');
    return bytes;
}

// Eight pattern sectors, 4096 bytes, packed as one entry.
std::vector<BYTE> ZipOfSectors(std::size_t comment = 0) {
    std::vector<BYTE> image;
    for (ULONGLONG at = 0; at < 8 * 512; at += 512) image = Join(image, SectorPattern(at));
    return ZipOf(image, comment);
}

// Fills the digits from the right, three bits at a time, with zeros in front. Digits beyond
// `width` are dropped, so the value must fit: 1 MiB at width 11 gives 00004000000.
std::string Octal(ULONGLONG value, int width) {
    std::string digits(width, '0');
    for (int i = width - 1; i >= 0; --i, value >>= 3)
        digits[i] = static_cast<char>('0' + (value & 7));
    return digits;
}

// How TarHeader adds up the bytes: as unsigned or signed values, or as an unsigned sum made wrong
// by one.
enum class Sum { Unsigned, Signed, OffByOne };
using ChecksumField = std::string (*)(ULONGLONG sum);  // the field's 8 bytes

// Six digits, a NUL and a space: a sum of 5000 gives 011610 and those two. The sv suffix keeps the
// NUL, which would otherwise end the text at once.
std::string PosixField(ULONGLONG sum) { return Octal(sum, 6) + std::string("\0 "sv); }

// A tar header of a 1 MiB file, its checksum summed the `sum` way and
// written by `field`.
std::vector<BYTE> TarHeader(std::string_view magic, Sum sum = Sum::Unsigned,
                            ChecksumField field = PosixField, std::string_view name = "card.img") {
    // Starting from zeros leaves a NUL behind every text that is shorter than its field, and makes
    // the unset fields empty.
    std::vector<BYTE> header(512, 0);
    // Copies without a length check, so the text must fit its field and the header.
    auto put = [&](std::size_t at, std::string_view text) {
        std::copy(text.begin(), text.end(), header.begin() + at);
    };
    put(0, name);
    put(100, "0000644");
    put(108, "0001750");
    put(116, "0001750");
    // The size field promises 1 MiB of data, the length of the card.img that TarFixture puts
    // behind this header.
    put(124, Octal(MiB, 11));
    put(136, "14621231622");
    put(156, "0");
    put(257, magic);
    put(265, "card");
    put(297, "card");
    LONGLONG total = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        // The tar checksum is taken with its own 8 bytes counted as spaces, which adds 256
        // whatever is written there later.
        const BYTE byte = i >= 148 && i < 156 ? BYTE{' '} : header[i];
        // A byte of 0xE9 counts as 233 unsigned but as -23 signed, so the two sums of
        // kHighByteName's header are 256 apart. With ASCII bytes alone they are equal.
        total += sum == Sum::Signed ? static_cast<signed char>(byte) : byte;
    }
    if (sum == Sum::OffByOne) ++total;
    const std::string written = field(static_cast<ULONGLONG>(total));
    // A longer text would run into the type flag at 156, and a shorter one would leave part of the
    // field at zero.
    EXPECT_EQ(written.size(), 8u);
    // Written last, because the sum covers the other fields; changing one of those afterwards
    // would make it wrong.
    put(148, written);
    return header;
}

// The literal is split because \0 followed by 00 would be read as a single octal escape. Magic and
// version together take 8 bytes, 257 to 264, right up to the user name at 265.
constexpr std::string_view kPosixMagic = "ustar\0" "00"sv;
// The same 8 bytes in GNU's form: two spaces and a NUL after the word.
constexpr std::string_view kGnuMagic = "ustar  \0"sv;
constexpr std::string_view kHighByteName = "caf\xE9.img";  // the signed and unsigned sums differ

// The first sector of a raw card: its own pattern.
std::vector<BYTE> RawSector() { return SectorPattern(0); }

struct ClassifyCase {
    const char* what;
    std::vector<BYTE> file;
    ImageFormat format;
};

// Uses EXPECT, so a failing row does not stop those after it. The trace adds the row's text and
// file size, since the format alone would not tell which row failed.
void ExpectFormats(const std::vector<ClassifyCase>& cases) {
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (" + std::to_string(c.file.size()) + " bytes)");
        EXPECT_EQ(Classify(c.file), c.format);
    }
}

// Pairs marks with near misses: the neighbours just outside the bzip2 block sizes and the zstd
// skippable range, a wrong last byte, and files that end inside a magic number.
TEST(ClassifyImage, MagicNumbersAtTheStart) {
    // Filler that holds no mark itself, so the first bytes alone decide. It also keeps the long
    // rows from failing merely because the file is short.
    const std::vector<BYTE> rest = Padded({}, 4096, 0x5A);
    ExpectFormats({
        {"ZIP local header", Join(Of("PK\3\4"), rest), ImageFormat::Zip},
        {"ZIP empty archive", Join(Of("PK\5\6"), rest), ImageFormat::Zip},
        {"ZIP spanned marker", Join(Of("PK\7\x08"), rest), ImageFormat::Zip},
        {"ZIP central header first: no archive starts so", Join(Of("PK\1\2"), rest),
         ImageFormat::Raw},
        {"gzip", Join(Of("\x1F\x8B\x08"), rest), ImageFormat::Gzip},
        {"gzip magic, method 7", Join(Of("\x1F\x8B\x07"), rest), ImageFormat::Raw},
        {"xz", Join(Of("\xFD" "7zXZ\0"sv), rest), ImageFormat::Xz},
        {"xz magic without its last byte", Join(Of("\xFD" "7zXZ\1"), rest), ImageFormat::Raw},
        {"zstd frame", Join(Of("\x28\xB5\x2F\xFD"), rest), ImageFormat::Zstd},
        {"zstd skippable frame, first", Join(Of("\x50\x2A\x4D\x18"), rest), ImageFormat::Zstd},
        {"zstd skippable frame, last", Join(Of("\x5F\x2A\x4D\x18"), rest), ImageFormat::Zstd},
        {"below the skippable frames", Join(Of("\x4F\x2A\x4D\x18"), rest), ImageFormat::Raw},
        {"above the skippable frames", Join(Of("\x60\x2A\x4D\x18"), rest), ImageFormat::Raw},
        {"bzip2, block size 1", Join(Of("BZh1"), rest), ImageFormat::Bzip2},
        {"bzip2, block size 9", Join(Of("BZh9"), rest), ImageFormat::Bzip2},
        {"bzip2 magic, block size 0", Join(Of("BZh0"), rest), ImageFormat::Raw},
        {"bzip2 magic, the character after 9", Join(Of("BZh:"), rest), ImageFormat::Raw},
        {"7z", Join(Of("7z\xBC\xAF\x27\x1C"), rest), ImageFormat::SevenZip},
        {"7z magic with its last byte changed", Join(Of("7z\xBC\xAF\x27\x1D"), rest),
         ImageFormat::Raw},
        {"the whole file is gzip's magic", Of("\x1F\x8B\x08"), ImageFormat::Gzip},
        {"the file ends inside gzip's magic", Of("\x1F\x8B"), ImageFormat::Raw},
        {"the file ends inside bzip2's magic", Of("BZh"), ImageFormat::Raw},
        {"the file ends inside a zstd magic", Of("\x28\xB5\x2F"), ImageFormat::Raw},
    });
}

// Seven digits and a NUL make up the 8 bytes.
std::string SevenDigits(ULONGLONG sum) { return Octal(sum, 7) + std::string("\0"sv); }
// Five octal digits hold sums up to 32767. The headers here stay below that, with 68 bytes set and
// 256 for the checksum field.
std::string LeadingSpaces(ULONGLONG sum) { return "  " + Octal(sum, 5) + std::string("\0"sv); }
// The NULs come before the digits, so a reader that stops at the first NUL would find no number.
std::string LeadingNuls(ULONGLONG sum) { return std::string("\0\0"sv) + Octal(sum, 5) + " "; }
// No terminator at all: the digits must end where the field does, not run on into the type flag.
std::string EightDigits(ULONGLONG sum) { return Octal(sum, 8); }
// The digits are the right sum, so only the stray letter can make the header invalid.
std::string LetterAfterDigits(ULONGLONG sum) { return Octal(sum, 6) + "x" + std::string("\0"sv); }

// Magic and checksum are both needed: rows with a good magic and a wrong sum, and one with a good
// sum and a misspelt magic, must come out raw.
TEST(ClassifyImage, TarHeaderNeedsItsChecksum) {
    // File data behind the header, outside the 512 bytes that the checksum covers.
    const std::vector<BYTE> data = Padded({}, 8192, 0x11);
    ExpectFormats({
        {"POSIX header", Join(TarHeader(kPosixMagic), data), ImageFormat::Tar},
        {"GNU header", Join(TarHeader(kGnuMagic), data), ImageFormat::Tar},
        {"header alone, 512 bytes", TarHeader(kPosixMagic), ImageFormat::Tar},
        {"header cut to 511 bytes", WithoutLast(TarHeader(kPosixMagic)), ImageFormat::Raw},
        {"seven digits and a NUL", TarHeader(kPosixMagic, Sum::Unsigned, SevenDigits),
         ImageFormat::Tar},
        {"leading spaces", TarHeader(kPosixMagic, Sum::Unsigned, LeadingSpaces), ImageFormat::Tar},
        {"leading NULs, a space after", TarHeader(kGnuMagic, Sum::Unsigned, LeadingNuls),
         ImageFormat::Tar},
        {"eight digits fill the field", TarHeader(kPosixMagic, Sum::Unsigned, EightDigits),
         ImageFormat::Tar},
        {"unsigned sum over a high byte", TarHeader(kPosixMagic, Sum::Unsigned, PosixField,
                                                    kHighByteName), ImageFormat::Tar},
        {"signed sum over a high byte, as old writers made it",
         TarHeader(kPosixMagic, Sum::Signed, PosixField, kHighByteName), ImageFormat::Tar},
        {"checksum one off", TarHeader(kPosixMagic, Sum::OffByOne), ImageFormat::Raw},
        {"checksum one off over a high byte",
         TarHeader(kGnuMagic, Sum::OffByOne, PosixField, kHighByteName), ImageFormat::Raw},
        {"a letter after the digits", TarHeader(kPosixMagic, Sum::Unsigned, LetterAfterDigits),
         ImageFormat::Raw},
        {"valid checksum, magic misspelt", TarHeader("ustaR\0" "00"sv), ImageFormat::Raw},
    });
}

// A raw disk may hold anything, archives included, anywhere but at its start.
TEST(ClassifyImage, RawImagesWithArchiveLookalikes) {
    std::vector<BYTE> ustarInPattern = Padded(RawSector(), 64 * 1024);
    // Copies six bytes, the word and the literal's NUL, to the place where a tar header has its
    // magic.
    std::copy_n("ustar", 6, ustarInPattern.begin() + 257);
    std::vector<BYTE> endRecordInData = Padded(RawSector(), 64 * 1024);
    // Claims a 10-byte comment, so at offset 40000 the archive would end at 40032, far short of
    // the file's 65536 bytes.
    const std::vector<BYTE> claimsTen = EndRecord(10);
    std::copy(claimsTen.begin(), claimsTen.end(), endRecordInData.begin() + 40000);
    // In the last two rows one byte makes the difference: 21 bytes are one short of an end record,
    // and the 23-byte file would need a 24th for the comment it claims.
    ExpectFormats({
        {"empty file", {}, ImageFormat::Raw},
        {"a sector of zeros", std::vector<BYTE>(512, 0), ImageFormat::Raw},
        {"a 1 MiB card of patterns", Padded(RawSector(), MiB, 0x33), ImageFormat::Raw},
        {"\"ustar\" at 257 amid a raw sector", ustarInPattern, ImageFormat::Raw},
        {"a tar header with a bad checksum, then the disk",
         Join(TarHeader(kPosixMagic, Sum::OffByOne), Padded({}, MiB)), ImageFormat::Raw},
        {"an end record whose comment ends before the file does", endRecordInData,
         ImageFormat::Raw},
        {"a whole ZIP on the disk, not at its end",
         Padded(Join(RawSector(), ZipOfSectors()), 64 * 1024), ImageFormat::Raw},
        {"21 bytes of a cut end record", WithoutFirst(EndRecord(0)), ImageFormat::Raw},
        {"a byte, then an end record claiming a comment that is missing",
         Join(Of("X"), EndRecord(1)), ImageFormat::Raw},
    });
}

// The end record survives damage to the archive's first bytes; it counts when
// its comment, if any, reaches exactly to the end of the file.
TEST(ClassifyImage, ZipKnownByItsEndRecord) {
    // Begins with no known mark, so an archive joined to it can be recognised by its end only.
    const std::vector<BYTE> disk = Padded(RawSector(), MiB, 0x33);
    // The two rows with too much and too little comment bracket the exact match: the record claims
    // 65535 bytes, and 65536 or 65534 follow it. In the last row both tar and ZIP marks are valid,
    // which fixes the order in which they are tried.
    ExpectFormats({
        {"a ZIP with its first byte flipped", Flipped(ZipOfSectors()), ImageFormat::Zip},
        {"... and a comment", Flipped(ZipOfSectors(300)), ImageFormat::Zip},
        {"... and the longest comment: the record starts the tail",
         Flipped(ZipOfSectors(0xFFFF)), ImageFormat::Zip},
        {"an end record after 1 MiB of damage", Join(disk, EndRecord(0)), ImageFormat::Zip},
        {"the longest comment, one byte too many",
         Join(Join(disk, EndRecord(0xFFFF)), Padded({}, 0x10000, 'c')), ImageFormat::Raw},
        {"the longest comment, one byte short",
         Join(Join(disk, EndRecord(0xFFFF)), Padded({}, 0xFFFE, 'c')), ImageFormat::Raw},
        {"the whole file: a byte, then an end record", Join(Of("X"), EndRecord(0)),
         ImageFormat::Zip},
        {"the whole file: a byte, an end record, its comment",
         Join(Join(Of("X"), EndRecord(1)), Of("c")), ImageFormat::Zip},
        {"the empty archive alone, 22 bytes", EndRecord(0), ImageFormat::Zip},
        {"the ZIP comes first: a tar header whose file ends with an end record",
         Join(TarHeader(kPosixMagic), EndRecord(0)), ImageFormat::Zip},
    });
}

// The caller's buffers may hold more than the file: only the file's own
// bytes count, and its tail still ends where the file does.
TEST(ClassifyImage, LooksNoFurtherThanTheFile) {
    const std::vector<BYTE> header = TarHeader(kPosixMagic);
    // The 512th byte is there in memory and would complete a valid header, so reading past the
    // given length would show up as tar.
    EXPECT_EQ(ClassifyImage(header.data(), 511, header.data(), 511, 511), ImageFormat::Raw)
        << "a head shorter than a tar header, the header's last byte behind it";
    // Here the head's length allows the whole header, but the file's length of 511 must still
    // limit it.
    EXPECT_EQ(ClassifyImage(header.data(), 512, header.data(), 512, 511), ImageFormat::Raw)
        << "a head buffer one byte longer than the file";
    // 30 bytes of an archive with an 8-byte comment, then 30 bytes of the file.
    const std::vector<BYTE> file = Padded({}, 30, 'r');
    // The tail holds 22 + 8 + 30 = 60 bytes for a file of 30, so just the last 30 belong to the
    // file.
    const std::vector<BYTE> tail = Join(Join(EndRecord(8), Padded({}, 8, 'c')), file);
    // Counting the file's 30 bytes from the front of the buffer instead of its end would find a
    // complete archive.
    EXPECT_EQ(ClassifyImage(file.data(), file.size(), tail.data(), tail.size(), file.size()),
              ImageFormat::Raw)
        << "a tail buffer holding an archive before the file's bytes";
    // The first 30 bytes taken as the file are a ZIP, record and comment, so the result above came
    // from their position and not from a flaw in the fixture.
    EXPECT_EQ(ClassifyImage(tail.data(), tail.size(), tail.data(), 30, 30), ImageFormat::Zip)
        << "the same archive as the file";
}

TEST(ImageFormatName, NamesForMessages) {
    const std::pair<ImageFormat, const char*> names[] = {
        {ImageFormat::Raw, "raw"},   {ImageFormat::Zip, "ZIP"},     {ImageFormat::Tar, "tar"},
        {ImageFormat::Gzip, "gzip"}, {ImageFormat::Xz, "xz"},       {ImageFormat::Zstd, "zstd"},
        {ImageFormat::Bzip2, "bzip2"}, {ImageFormat::SevenZip, "7z"},
    };
    // EXPECT_STREQ compares the text; EXPECT_EQ on these pointers would compare addresses.
    for (const auto& [format, name] : names) EXPECT_STREQ(ImageFormatName(format), name);
}

// Works on real files in the test's folder, made by shell tools or by Put, and passes their paths
// to DetectImageFormat, so opening and reading are tested along with the recognition.
class DetectImage : public SimWorld {
protected:
    // Overrides the base's SetUp, so that has to be called here. Each test then starts with a
    // patterned card.img of 1 MiB.
    void SetUp() override {
        SimWorld::SetUp();
        FillPattern(Path("card.img"), 0, MiB);
    }

    // The shell's `command -v` exits with 0 when it finds the name. The name goes into the line
    // unquoted, so it must be a plain word.
    static bool OnPath(const std::string& tool) {
        return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
    }

    // Runs `command` in the test's folder with the shell.
    void Shell(const std::string& command) {
        // The quotes allow spaces in the folder's path, though not a single quote. With && the
        // command does not run in some other folder if cd fails.
        const std::string line = "cd '" + dir_.string() + "' && " + command;
        // A failed ASSERT returns from Shell only; the calling test carries on with whatever file
        // there is.
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }

    void Put(const std::string& name, const std::vector<BYTE>& bytes) {
        // Removes an older file first, so that none of its bytes can remain behind shorter new
        // contents.
        std::filesystem::remove(Path(name));
        WriteBytes(Path(name), 0, bytes);
        // Also shows that an empty vector still made a file, as file_size throws when there is
        // none.
        ASSERT_EQ(std::filesystem::file_size(Path(name)), bytes.size());
    }

    // The temporary string lives until the call returns, so the pointer is valid while it is in
    // use.
    ImageFormat Detect(const std::string& name) {
        return DetectImageFormat(Path(name).string().c_str());
    }

    std::vector<BYTE> Card() { return ReadBytes(Path("card.img"), 0, MiB); }
};

// Takes the archive's name, the file to pack and the comment's length, in that order. The comment
// is set before close(), which writes the end record. The double quotes are the shell's, so the
// Python code uses single ones.
constexpr const char* kPythonZip =
    "python3 -c \"import sys, zipfile; "
    "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED); "
    "z.comment = b'c' * int(sys.argv[3]); z.write(sys.argv[2]); z.close()\"";

// One file to recognise, with two ways to make it: `command` when `tool` is found, else `fixture`.
// The two flags change the bytes afterwards, whichever way was taken.
struct ToolCase {
    const char* what;
    const char* tool;      // the program on PATH that makes the file
    std::string command;   // run in the test's folder, over card.img
    const char* file;
    ImageFormat format;
    // Without the tool: the file's bytes, made here from the card's.
    std::vector<BYTE> (*fixture)(const std::vector<BYTE>& card);
    bool padToSector = false;  // zeros after it, up to a whole sector
    bool flipFirstByte = false;
};

// Header, data and the 1024 zero bytes that end a tar archive. The 1 MiB card is a whole number of
// 512-byte blocks, so the data needs no padding.
std::vector<BYTE> TarFixture(const std::vector<BYTE>& card) {
    return Join(Join(TarHeader(kGnuMagic), card), Padded({}, 1024));
}
// The magic is a template argument because ToolCase holds a plain function pointer, which cannot
// carry captured bytes.
template <char... magic>
std::vector<BYTE> MagicThenCard(const std::vector<BYTE>& card) {
    // The cast is needed since '\x8B' is negative where char is signed, and a braced list rejects
    // such a narrowing. The card follows uncompressed, so these files have the right start but
    // cannot be unpacked.
    return Join({static_cast<BYTE>(magic)...}, card);
}

// The files the real tools make, each found again; without a tool its row
// uses bytes made here, so the other rows still run.
TEST_F(DetectImage, FilesOfRealTools) {
    const ToolCase cases[] = {
        {"GNU tar's own format", "tar", "tar --format=gnu -cf card-gnu.tar card.img",
         "card-gnu.tar", ImageFormat::Tar, TarFixture},
        {"POSIX ustar", "tar", "tar --format=ustar -cf card-ustar.tar card.img",
         "card-ustar.tar", ImageFormat::Tar, TarFixture},
        {"pax", "tar", "tar --format=pax -cf card-pax.tar card.img", "card-pax.tar",
         ImageFormat::Tar, TarFixture},
        {"gzip padded to a sector", "gzip", "gzip -c card.img > card.img.gz", "card.img.gz",
         ImageFormat::Gzip, MagicThenCard<'\x1F', '\x8B', '\x08'>, true},
        {"tar.gz", "gzip", "tar cf - card.img | gzip -c > card.tgz", "card.tgz",
         ImageFormat::Gzip, MagicThenCard<'\x1F', '\x8B', '\x08'>},
        {"xz", "xz", "xz -c card.img > card.img.xz", "card.img.xz", ImageFormat::Xz,
         MagicThenCard<'\xFD', '7', 'z', 'X', 'Z', '\0'>},
        {"zstd", "zstd", "zstd -q -c card.img > card.img.zst", "card.img.zst", ImageFormat::Zstd,
         MagicThenCard<'\x28', '\xB5', '\x2F', '\xFD'>},
        {"bzip2", "bzip2", "bzip2 -c card.img > card.img.bz2", "card.img.bz2",
         ImageFormat::Bzip2, MagicThenCard<'B', 'Z', 'h', '9'>},
        {"7z", "7z", "7z a -bd card.7z card.img > /dev/null", "card.7z", ImageFormat::SevenZip,
         MagicThenCard<'7', 'z', '\xBC', '\xAF', '\x27', '\x1C'>},
        {"ZIP", "python3", std::string(kPythonZip) + " card.zip card.img 0", "card.zip",
         ImageFormat::Zip, [](const std::vector<BYTE>& card) { return ZipOf(card); }},
        {"ZIP, first byte flipped", "python3",
         std::string(kPythonZip) + " flipped.zip card.img 0", "flipped.zip", ImageFormat::Zip,
         [](const std::vector<BYTE>& card) { return ZipOf(card); }, false, true},
        {"ZIP with the longest comment, first byte flipped", "python3",
         std::string(kPythonZip) + " comment.zip card.img 65535", "comment.zip",
         ImageFormat::Zip,
         [](const std::vector<BYTE>& card) { return ZipOf(card, 0xFFFF); }, false, true},
        {"ZIP shorter than the tail, first byte flipped", "python3",
         "head -c 300 card.img > small.img && " + std::string(kPythonZip) +
             " small.zip small.img 0",
         "small.zip", ImageFormat::Zip,
         [](const std::vector<BYTE>& card) {
             // As many bytes as `head -c 300` gives the real tool.
             return ZipOf(std::vector<BYTE>(card.begin(), card.begin() + 300));
         },
         false, true},
    };
    for (const ToolCase& c : cases) {
        // Looked up for each row, so one run can mix real files and fixture bytes; the trace says
        // which kind failed.
        const bool real = OnPath(c.tool);
        SCOPED_TRACE(std::string(c.what) + (real ? "" : " (fixture bytes)"));
        if (real) {
            Shell(c.command);
        } else {
            std::cout << "[   NOTE   ] no " << c.tool << " on PATH: " << c.what
                      << " uses fixture bytes\n";
            Put(c.file, c.fixture(Card()));
        }
        // Reads the file back whoever made it, so padding and flipping work the same on both
        // kinds.
        std::vector<BYTE> bytes =
            ReadBytes(Path(c.file), 0, std::filesystem::file_size(Path(c.file)));
        // Guards the access to bytes[0] below.
        ASSERT_FALSE(bytes.empty());
        // Rounds up to whole sectors and leaves a whole one alone. The gzip fixture's 1048579
        // bytes become 1049088, or 2049 sectors.
        if (c.padToSector) bytes.resize((bytes.size() + 511) / 512 * 512, 0);
        // Spoils the mark at the start, so a ZIP must be found by its end record.
        if (c.flipFirstByte) bytes[0] ^= 0xFF;
        Put(c.file, bytes);
        EXPECT_EQ(Detect(c.file), c.format);
    }
}

TEST_F(DetectImage, RawFilesAndUnreadableOnes) {
    EXPECT_EQ(Detect("card.img"), ImageFormat::Raw);
    // A missing file gives raw too, so that answer does not prove the file can be opened.
    EXPECT_EQ(Detect("missing.img"), ImageFormat::Raw);
    Put("empty.img", {});
    EXPECT_EQ(Detect("empty.img"), ImageFormat::Raw);
    // One byte short of an end record, this time read from a file.
    Put("short.img", WithoutFirst(EndRecord(0)));
    EXPECT_EQ(Detect("short.img"), ImageFormat::Raw);
    // The same card behind a tar header without a valid checksum.
    Put("lookalike.img", Join(TarHeader(kPosixMagic, Sum::OffByOne), Card()));
    EXPECT_EQ(Detect("lookalike.img"), ImageFormat::Raw);
}

// A file whose head or tail cannot be read whole is left to the caller's own
// open and read, which say why.
TEST_F(DetectImage, ReadFaultsLeaveItRaw) {
    // This file shows its format at the start only, and the next at the end only, so a fault in
    // that one place hides the sole evidence.
    const std::vector<BYTE> gzip = Join(Of("\x1F\x8B\x08"), Card());
    const std::vector<BYTE> zip = Flipped(ZipOf(Card()));
    struct FaultCase {
        const char* what;
        std::vector<BYTE> bytes;
        // Gets the file's length so that a tail fault can be set at the last byte, length - 1.
        void (*fault)(sim::FaultSet&, ULONGLONG length);
    } cases[] = {
        {"head read fails", gzip,
         [](sim::FaultSet& f, ULONGLONG) { f.Fail(sim::Io::Read, 0, -1); }},
        {"head read short", gzip, [](sim::FaultSet& f, ULONGLONG) { f.ShortRead(100, -1); }},
        {"tail read fails", zip,
         [](sim::FaultSet& f, ULONGLONG length) { f.Fail(sim::Io::Read, length - 1, -1); }},
        {"tail read short", zip,
         [](sim::FaultSet& f, ULONGLONG length) { f.ShortRead(length - 1, -1); }},
    };
    int n = 0;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults are set by path, so a new name for each row keeps them from reaching the next
        // row's file.
        const std::string name = "faulty" + std::to_string(n++) + ".img";
        Put(name, c.bytes);
        ASSERT_NE(Detect(name), ImageFormat::Raw);  // what the fault hides
        // Set only after the check above, which has to read the file undisturbed.
        c.fault(sim_.FileFaults(Path(name).string()), c.bytes.size());
        EXPECT_EQ(Detect(name), ImageFormat::Raw);
    }
}

}  // namespace
}  // namespace brellow::testing
