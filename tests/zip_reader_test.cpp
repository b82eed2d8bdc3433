// The local header reader: archives made by other tools, headers built here
// (sizes, lengths, truncations, read faults), and seeded random mutations.
#include <cstdlib>
#include <random>

#include "zip_builder.h"
#include "zip_test_util.h"

namespace brellow::testing {
namespace {

// 1024 is two sectors of 512 bytes, so the sector check passes and a case is refused for its own
// change alone.
constexpr ULONGLONG kEntrySize = 1024;  // whole sectors, as a card image is
const std::vector<BYTE> kData = {'D', 'E', 'F', 'L', 'A', 'T', 'E'};  // marks where the data starts

ArchiveSpec Sample() {
    ArchiveSpec s;
    // The seven bytes are no deflate stream of 1024 bytes and the CRC below is made up. A Usable
    // result therefore rests on the headers, not on unpacking the data.
    s.data = kData;
    s.uncompressed = kEntrySize;
    s.crc = 0x12345678;
    return s;
}

// Takes a plain function pointer, so the lambdas passed here must not capture anything. The change
// is applied to a fresh spec, which keeps one case from affecting the next.
ArchiveSpec Sample(void (*change)(ArchiveSpec&)) {
    ArchiveSpec s = Sample();
    change(s);
    return s;
}

// Negative, so it cannot be mistaken for a real file position.
constexpr LONGLONG kUntouched = -7;

// The tests pass the path from Put to Read, then look at record_ and offset_, which hold the
// results of the latest Read. A test that needs two results must check the first before it reads
// again.
class ZipReader : public SimWorld {
protected:
    // A new file each time: truncating one that holds data waits for the disk.
    std::string Put(const std::vector<BYTE>& bytes, const std::string& name = "image.zip") {
        std::filesystem::path path = Path(name);
        // Removing a file that does not exist is no error, so the first Put with a name works too.
        std::filesystem::remove(path);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // The stream is closed when the function returns, so a caller that passes the path
        // straight to Read finds all bytes in the file.
        return path.string();
    }
    ZipImage Read(const std::string& path) {
        // Both outputs are reset so that values left by an earlier archive cannot satisfy the
        // checks on this one.
        record_ = ZipHeaderRecord{};
        offset_ = kUntouched;
        ZipImage image = ReadLocalFileHeader(path.c_str(), &record_, &offset_);
        if (image != ZipImage::Usable) {
            // The reader must leave the offset alone unless it accepts the archive. This is EXPECT
            // because gtest's ASSERT macros need a function that returns void.
            EXPECT_EQ(offset_, kUntouched);
        }
        return image;
    }

    ZipHeaderRecord record_{};
    LONGLONG offset_ = kUntouched;
};

// The expected result for one fixture. The fields after image are compared for usable archives
// alone, so the zeros in the refused rows mean nothing.
struct FixtureCase {
    const char* file;
    ZipImage image;
    WORD method;
    ULONGLONG uncompressed, compressedSize;
    LONGLONG offset;
    const char* why;
};

// Made by tools/make-zip-fixtures.sh: 4096 bytes of text deflated to 329, or
// stored. <archive>.data holds the entry's bytes where Python found them.
TEST_F(ZipReader, ArchivesOfOtherTools) {
    // The offset is 30 bytes of fixed header plus name plus extra fields: 40 is 30 + 10, a ZIP64
    // block of 20 bytes makes it 60, and 28 bytes of other blocks make it 68, or 88 with both.
    const FixtureCase cases[] = {
        {"py-deflated.zip", ZipImage::Usable, 8, 4096, 329, 40, "sizes in the header"},
        {"py-zip64.zip", ZipImage::Usable, 8, 4096, 329, 60, "sizes in the ZIP64 extra field"},
        {"infozip.zip", ZipImage::Usable, 8, 4096, 329, 68, "28 bytes of other extra fields"},
        {"py-stored.zip", ZipImage::Usable, 0, 4096, 4096, 40, "stored"},
        {"infozip-stored.zip", ZipImage::Usable, 0, 4096, 4096, 68, "zip -0"},
        {"infozip-fd.zip", ZipImage::Usable, 8, 4096, 329, 68,
         "sizes in a data descriptor: taken from the central directory"},
        {"infozip-pipe.zip", ZipImage::Usable, 8, 4096, 329, 51,
         "streamed: ZIP64 descriptor, sizes from the central directory"},
        {"infozip-zip64.zip", ZipImage::Usable, 8, 4096, 329, 88,
         "ZIP64 block behind the UT and ux blocks"},
        {"infozip-two.zip", ZipImage::Unsupported, 8, 0, 0, 0, "two entries"},
        {"infozip-dir.zip", ZipImage::Unsupported, 0, 0, 0, 0, "a folder's entry first"},
        {"py-text.zip", ZipImage::Unsupported, 8, 0, 0, 0, "an entry of 4000 bytes: no image"},
    };
    const std::filesystem::path dir = BRELLOW_ZIP_FIXTURES;
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.why);
        std::string path = (dir / c.file).string();
        // A missing file reads as NotArchive, so without this check an absent fixture would look
        // like a fault of the reader.
        ASSERT_TRUE(std::filesystem::exists(path));
        ASSERT_EQ(Read(path), c.image);
        if (c.image != ZipImage::Usable) continue;
        EXPECT_EQ(record_.method, c.method);
        EXPECT_EQ(record_.uncompressedSize64, c.uncompressed);
        EXPECT_EQ(record_.compressedSize64, c.compressedSize);
        EXPECT_EQ(offset_, c.offset);
        std::filesystem::path data = dir / c.file;
        // Swaps the extension: py-deflated.zip is compared with py-deflated.data.
        data.replace_extension(".data");
        // Comparing the bytes proves the offset independently of the number in the table.
        EXPECT_EQ(ReadBytes(path, offset_, c.compressedSize),
                  ReadBytes(data, 0, c.compressedSize));
    }
}

TEST_F(ZipReader, ReadsWhatTheWriterWrote) {
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "ZIP64" : "32-bit");
        std::string path = Path(zip64 ? "card64.bin" : "card.bin").string();
        // BeginArchive and FinishArchive take no handle: the archive goes through the global
        // g_hImageFile, so the test has to open it first.
        g_hImageFile = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(g_hImageFile, INVALID_HANDLE_VALUE);
        ZipHeaderRecord written{};
        ASSERT_TRUE(BeginArchive(&written, kEntrySize, zip64, {kSampleDate, kSampleTime},
                                 path.c_str()));
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(g_hImageFile, kData.data(), 7, &done, nullptr));
        // Set between the data and FinishArchive, as a backup knows its CRC only once the data has
        // passed. The check at the end shows that it reached the file.
        written.crc32 = 0x12345678;
        ASSERT_TRUE(FinishArchive(&written, 7));
        CloseHandle(g_hImageFile);
        // The handle is closed before the archive is read back, and the global is reset so that
        // nothing later uses a closed handle.
        g_hImageFile = INVALID_HANDLE_VALUE;
        ASSERT_EQ(Read(path), ZipImage::Usable);
        EXPECT_EQ(record_.uncompressedSize64, kEntrySize);
        EXPECT_EQ(record_.compressedSize64, 7u);
        // The entry is named after the file plus ".0": "card64.bin.0" has 12 bytes and is followed
        // by the 20-byte ZIP64 block, which gives 62. "card.bin.0" has 10 bytes and no block,
        // which gives 40.
        EXPECT_EQ(offset_, zip64 ? 30 + 12 + 20 : 30 + 10);
        EXPECT_EQ(ReadBytes(path, offset_, 7), kData);
        EXPECT_STREQ(record_.fileName, zip64 ? "card64.bin.0" : "card.bin.0");
        EXPECT_EQ(record_.crc32, 0x12345678u);
    }
}

// A name that is not ASCII is flagged as UTF-8 in both headers, so other
// tools show it as the user wrote it.
TEST_F(ZipReader, JapaneseImageNameIsFlaggedUtf8) {
    const std::string name = "\xe3\x82\xab\xe3\x83\xbc\xe3\x83\x89.img";  // カード.img
    // The program's paths are UTF-8; the test's folder is ASCII, so the name
    // is joined as text, not through the host's code page.
    std::string path = Path("x").string();
    // The final "x" is a placeholder that keeps the folder and its separator in place while the
    // UTF-8 bytes take its position.
    path.replace(path.size() - 1, 1, name);
    g_hImageFile = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(g_hImageFile, INVALID_HANDLE_VALUE);
    ZipHeaderRecord written{};
    ASSERT_TRUE(BeginArchive(&written, kEntrySize, false, {kSampleDate, kSampleTime}, path.c_str()));
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(g_hImageFile, kData.data(), 7, &done, nullptr));
    ASSERT_TRUE(FinishArchive(&written, 7));
    CloseHandle(g_hImageFile);
    g_hImageFile = INVALID_HANDLE_VALUE;
    ASSERT_EQ(Read(path), ZipImage::Usable);
    // Equality, not a bit test: no other flag, such as the one for a data descriptor, may be set.
    EXPECT_EQ(record_.flags, kFlagUtf8Name);
    EXPECT_EQ(std::string(record_.fileName), name + ".0");
    // The central header's flags, after the local header, its name and the data.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    BYTE flags[2] = {};
    // 30 of header, 13 of name, 2 for ".0" and 7 of data put the central header at 52. Its flags
    // lie 8 bytes in, after the signature and two version fields, so at 60. A ZIP64 block would
    // shift this, hence the 32-bit archive.
    const LONGLONG at = static_cast<LONGLONG>(30 + name.size() + 2 + 7 + 8);
    EXPECT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{at}, nullptr, FILE_BEGIN));
    EXPECT_TRUE(ReadFile(file, flags, 2, &done, nullptr));
    CloseHandle(file);
    // The field is stored low byte first.
    EXPECT_EQ(flags[0] | flags[1] << 8, kFlagUtf8Name);
}

// One archive built in memory and the verdict expected for it. Refused cases leave out the offset,
// which is not looked at for them.
struct ArchiveCase {
    const char* what;
    std::vector<BYTE> bytes;
    ZipImage image;
    LONGLONG offset = 0;  // of the data, when usable
};

// Sets the local header's two size fields to the ZIP64 mark, with no block.
std::vector<BYTE> MarkedWithoutBlock() {
    std::vector<BYTE> bytes = BuildArchive(Sample());
    // Bytes 18 to 21 are the compressed size and 22 to 25 the uncompressed size. Both become
    // 0xFFFFFFFF, which points to an extra field that this archive does not have.
    for (std::size_t at = 18; at < 26; ++at) bytes[at] = 0xFF;
    return bytes;
}

// Works on its own copy. fromEnd must not exceed the size, or the unsigned subtraction wraps to a
// huge length.
std::vector<BYTE> Cut(std::vector<BYTE> bytes, std::size_t fromEnd) {
    bytes.resize(bytes.size() - fromEnd);
    return bytes;
}

TEST_F(ZipReader, ArchivesBuiltHere) {
    const ArchiveCase cases[] = {
        {"32-bit sizes", BuildArchive(Sample()), ZipImage::Usable, 40},
        {"ZIP64 sizes", BuildArchive(Sample([](ArchiveSpec& s) { s.zip64 = true; })),
         ZipImage::Usable, 60},
        {"ZIP64 block behind UT and ux", BuildArchive(Sample([](ArchiveSpec& s) {
             s.zip64 = true;
             // 30 + 10 of name + 24 of these blocks + 20 of ZIP64 block = 84.
             s.extraBefore = InfoZipBlocks(); })), ZipImage::Usable, 84},
        {"ZIP64 block behind 300 bytes of blocks", BuildArchive(Sample([](ArchiveSpec& s) {
             s.zip64 = true;
             // The 4 bytes of id and length announce 296 bytes of content, and the resize below
             // fills exactly those, 300 in all. The data then starts at 30 + 10 + 300 + 20 = 360.
             s.extraBefore = LeBytes().U16(0xCAFE).U16(296).Bytes();
             s.extraBefore.resize(300, 0xEE); })), ZipImage::Usable, 360},
        {"no name", BuildArchive(Sample([](ArchiveSpec& s) { s.name.clear(); })),
         ZipImage::Usable, 30},
        {"name of 260: stepped over", BuildArchive(Sample([](ArchiveSpec& s) {
             s.name.assign(260, 'n'); })), ZipImage::Usable, 290},
        {"name of 65535", BuildArchive(Sample([](ArchiveSpec& s) {
             // The largest length the 16-bit field can hold. The data offset, 30 + 65535, no
             // longer fits in 16 bits.
             s.name.assign(65535, 'n'); })), ZipImage::Usable, 65565},
        {"stored", BuildArchive(Sample([](ArchiveSpec& s) {
             s.method = kMethodStored;
             // A stored entry must have as many data bytes as its uncompressed size, so the seven
             // default bytes would not do here. A later case keeps them and is Damaged.
             s.data.assign(kEntrySize, 'D'); })), ZipImage::Usable, 40},
        {"data descriptor", BuildArchive(Sample([](ArchiveSpec& s) { s.descriptor = true; })),
         ZipImage::Usable, 40},
        {"data descriptor without signature", BuildArchive(Sample([](ArchiveSpec& s) {
             s.descriptor = true;
             s.descriptorSignature = false; })), ZipImage::Usable, 40},
        {"ZIP64 data descriptor", BuildArchive(Sample([](ArchiveSpec& s) {
             s.descriptor = true;
             s.zip64 = true; })), ZipImage::Usable, 60},
        // Archives, but no card image this program can write.
        {"encrypted", BuildArchive(Sample([](ArchiveSpec& s) { s.flags = 1; })),
         ZipImage::Unsupported},
        {"strongly encrypted", BuildArchive(Sample([](ArchiveSpec& s) { s.flags = 0x41; })),
         ZipImage::Unsupported},
        {"bzip2", BuildArchive(Sample([](ArchiveSpec& s) { s.method = 12; })),
         ZipImage::Unsupported},
        {"entry of 1000 bytes", BuildArchive(Sample([](ArchiveSpec& s) {
             // 1000 is not a multiple of 512, so it cannot be written as whole sectors.
             s.uncompressed = 1000; })), ZipImage::Unsupported},
        {"empty entry", BuildArchive(Sample([](ArchiveSpec& s) { s.uncompressed = 0; })),
         ZipImage::Unsupported},
        {"two entries", BuildArchive(Sample([](ArchiveSpec& s) { s.secondEntry = true; })),
         ZipImage::Unsupported},
        {"two entries, sizes after the data", BuildArchive(Sample([](ArchiveSpec& s) {
             s.secondEntry = true;
             s.descriptor = true; })), ZipImage::Unsupported},
        {"a folder first", BuildArchive(Sample([](ArchiveSpec& s) {
             s.name = "card/";
             s.method = kMethodStored;
             s.data.clear();
             s.uncompressed = 0;
             s.secondEntry = true; })), ZipImage::Unsupported},
        // Archives whose fields contradict each other or that are cut short.
        {"no compressed data", BuildArchive(Sample([](ArchiveSpec& s) { s.data.clear(); })),
         ZipImage::Damaged},
        {"stored, shorter than its size", BuildArchive(Sample([](ArchiveSpec& s) {
             s.method = kMethodStored; })), ZipImage::Damaged},
        {"local compressed size one more", BuildArchive(Sample([](ArchiveSpec& s) {
             s.localCompressedDelta = 1; })), ZipImage::Damaged},
        {"local compressed size one less", BuildArchive(Sample([](ArchiveSpec& s) {
             // Six bytes still lie inside the file, so a check that the data merely fits would let
             // this pass. The sizes have to agree exactly.
             s.localCompressedDelta = -1; })), ZipImage::Damaged},
        {"local size 512 more", BuildArchive(Sample([](ArchiveSpec& s) {
             // 1024 + 512 is still a whole number of sectors, so the sector rule does not catch it
             // and the contradiction itself must.
             s.localUncompressedDelta = 512; })), ZipImage::Damaged},
        {"ZIP64 local size 16 MiB more", BuildArchive(Sample([](ArchiveSpec& s) {
             s.zip64 = true;
             s.localUncompressedDelta = 16 << 20; })), ZipImage::Damaged},
        {"ZIP64 marks without a block", MarkedWithoutBlock(), ZipImage::Damaged},
        {"end record cut", Cut(BuildArchive(Sample()), 22), ZipImage::Damaged},
        {"last byte cut", Cut(BuildArchive(Sample()), 1), ZipImage::Damaged},
        {"descriptor's end record cut", Cut(BuildArchive(Sample([](ArchiveSpec& s) {
             // The end record is 22 bytes long when it has no comment, so this cut removes all of
             // it and nothing else.
             s.descriptor = true; })), 22), ZipImage::Damaged},
        {"signature alone", LeBytes().U32(kLocalHeaderSignature).Bytes(), ZipImage::Damaged},
        // Not archives: raw images.
        {"empty file", {}, ZipImage::NotArchive},
        {"text", std::vector<BYTE>(4096, 'a'), ZipImage::NotArchive},
        {"an end record alone",
         LeBytes().U32(kEndRecordSignature).U64(0).U64(0).U16(0).Bytes(), ZipImage::NotArchive},
    };
    for (const ArchiveCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Put(c.bytes);
        ASSERT_EQ(Read(path), c.image);
        if (c.image != ZipImage::Usable) continue;
        EXPECT_EQ(offset_, c.offset);
        EXPECT_EQ(record_.uncompressedSize64, kEntrySize);
        EXPECT_EQ(record_.crc32, 0x12345678u);
        // Compared with the case's own bytes rather than kData, because the stored case holds
        // other data.
        EXPECT_EQ(ReadBytes(path, offset_, 7), (std::vector<BYTE>(c.bytes.begin() + c.offset,
                                                                  c.bytes.begin() + c.offset + 7)));
    }
    // Nothing could be read, so no signature was seen, and the verdict is the same as for a raw
    // image.
    EXPECT_EQ(Read(Path("missing.zip").string()), ZipImage::NotArchive);
}

TEST_F(ZipReader, OversizeNameIsSteppedOverAndNotKept) {
    ArchiveSpec s = Sample();
    s.name.assign(260, 'n');
    ASSERT_EQ(Read(Put(BuildArchive(s))), ZipImage::Usable);
    // The length is kept although the name is not, since the data offset is computed from it.
    EXPECT_EQ(record_.fileNameLength, 260);
    EXPECT_STREQ(record_.fileName, "");
}

// Every cut of a good archive is refused as damaged once it begins with the
// signature; only the whole archive is usable.
TEST_F(ZipReader, TruncatedArchives) {
    for (bool zip64 : {false, true}) {
        ArchiveSpec s = Sample();
        s.zip64 = zip64;
        const std::vector<BYTE> full = BuildArchive(s);
        // The range includes the full size, so the last pass checks the uncut archive. Length 0
        // gives an empty file.
        for (std::size_t length = 0; length <= full.size(); ++length) {
            SCOPED_TRACE((zip64 ? "ZIP64, prefix " : "prefix ") + std::to_string(length));
            std::vector<BYTE> prefix(full.begin(), full.begin() + length);
            // With fewer than 4 bytes the signature is incomplete and the file counts as raw. From
            // the fourth byte on it claims to be an archive, so a missing rest is damage.
            ZipImage expected = length < 4              ? ZipImage::NotArchive
                                : length < full.size() ? ZipImage::Damaged
                                                        : ZipImage::Usable;
            EXPECT_EQ(Read(Put(prefix)), expected);
        }
    }
}

// A read that fails, or comes up short, inside the archive is never taken
// for a usable one, nor, once the signature was read, for a raw image.
TEST_F(ZipReader, ReadFaults) {
    struct Fault {
        ULONGLONG offset;
        bool shortRead;
    };
    // In this layout 0 to 29 is the fixed header, 30 to 39 the name, 40 to 59 the ZIP64 block and
    // 60 to 66 the data. 70 and 110 therefore fall into the central directory behind it.
    const Fault faults[] = {{0, false}, {8, false}, {14, false}, {28, false}, {35, false},
                            {45, false}, {35, true}, {50, true}, {70, false}, {110, false}};
    ArchiveSpec s = Sample();
    s.zip64 = true;
    for (const Fault& f : faults) {
        SCOPED_TRACE("at " + std::to_string(f.offset) + (f.shortRead ? " short" : " fail"));
        // Faults are tied to a path, so each case gets its own file name. The letter keeps the
        // failing and the short read at 35 apart.
        std::string path = Put(BuildArchive(s), "fault" + std::to_string(f.offset) +
                                                    (f.shortRead ? "s" : "f") + ".zip");
        if (f.shortRead) sim_.FileFaults(path).ShortRead(f.offset);
        else sim_.FileFaults(path).Fail(sim::Io::Read, f.offset, 1);
        // A failure at 0 hits the signature itself, so the file was never recognized as an
        // archive.
        EXPECT_EQ(Read(path), f.offset == 0 ? ZipImage::NotArchive : ZipImage::Damaged);
    }
}

// One random change: a flipped byte, a cut, a length or size field set to a
// value at an edge, or random bytes appended.
void Mutate(std::vector<BYTE>& bytes, std::mt19937& random) {
    // 10 is the real name length and 20 the real ZIP64 block length, each with its neighbours. 260
    // is a length whose name is not kept, and 0xFFFF is the field's maximum.
    static const WORD lengths[] = {0, 1, 9, 10, 11, 19, 20, 21, 255, 256, 259, 260, 0x7FFF, 0xFFFF};
    // 7 is the true compressed size. 0xFFFFFFFF is the ZIP64 mark and 0xFFFFFFFE the largest value
    // that is a plain size.
    static const DWORD sizes[] = {0, 1, 7, 0xFFFFFFFE, 0xFFFFFFFF};
    // Gives 0 to count - 1. A count of 0 would divide by zero.
    auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    auto put = [&](std::size_t at, ULONGLONG value, int width) {
        // Stops at the end of the vector, because an earlier cut may have removed part or all of
        // the field.
        for (int i = 0; i < width && at + i < bytes.size(); ++i)
            bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
    };
    switch (pick(6)) {
    case 0:
        // A cut may have left no bytes to pick from. XOR with 1 to 255 is sure to change the byte,
        // which 0 would not.
        if (!bytes.empty()) bytes[pick(bytes.size())] ^= static_cast<BYTE>(1 + pick(255));
        break;
    // The + 1 makes every length from 0 to the present one possible, the latter leaving the
    // archive as it is.
    case 1: bytes.resize(pick(bytes.size() + 1)); break;
    case 2: put(26, lengths[pick(std::size(lengths))], 2); break;  // name length
    case 3: put(28, lengths[pick(std::size(lengths))], 2); break;  // extra length
    // Offset 18 is the compressed size, 22 the uncompressed size.
    case 4: put(18 + 4 * pick(2), sizes[pick(std::size(sizes))], 4); break;
    // Adds 0 to 399 copies of a single random value behind the end record.
    default: bytes.resize(bytes.size() + pick(400), static_cast<BYTE>(random())); break;
    }
}

// Seeded random damage to good archives: no crash, no read beyond the record
// (run it under the sanitizers), and every archive still accepted has its
// data inside the file. BRELLOW_FUZZ_ITERATIONS runs it longer.
TEST_F(ZipReader, SurvivesMutatedArchives) {
    const char* setting = std::getenv("BRELLOW_FUZZ_ITERATIONS");
    const long iterations = setting != nullptr ? std::atol(setting) : 1000;
    // A fixed seed repeats the same sequence on every run, so a failing iteration can be found
    // again by its number.
    std::mt19937 random(20240517);
    const std::vector<BYTE> bases[] = {
        BuildArchive(Sample()), BuildArchive(Sample([](ArchiveSpec& s) { s.zip64 = true; })),
        BuildArchive(Sample([](ArchiveSpec& s) { s.descriptor = true; }))};
    long accepted = 0;
    for (long i = 0; i < iterations; ++i) {
        // A copy, so that damage does not pile up from one iteration to the next.
        std::vector<BYTE> bytes = bases[i % 3];
        // One or two changes. The count is drawn once, before the loop starts, and not again on
        // each test.
        for (unsigned m = 0, count = 1 + random() % 2; m < count; ++m) Mutate(bytes, random);
        ZipImage image = Read(Put(bytes));
        SCOPED_TRACE("iteration " + std::to_string(i));
        // An intact signature rules out NotArchive whatever else was damaged. The size is tested
        // first because LeAt throws when it reads past the end.
        if (bytes.size() >= 4 && LeAt(bytes, 0, 4) == kLocalHeaderSignature) {
            ASSERT_NE(image, ZipImage::NotArchive);
        }
        if (image != ZipImage::Usable) continue;
        ++accepted;
        ASSERT_GE(offset_, 30);
        ASSERT_EQ(offset_, 30 + record_.fileNameLength + record_.extraFieldLength);
        // The sum is unsigned, which is harmless because the offset was shown above to be at least
        // 30.
        ASSERT_LE(offset_ + record_.compressedSize64, bytes.size());
        ASSERT_NE(record_.uncompressedSize64, 0u);
        ASSERT_EQ(record_.uncompressedSize64 % 512, 0u);
        ASSERT_NE(record_.compressedSize64, 0u);
    }
    // Enough archives survive to reach the accepting paths.
    if (iterations >= 1000) {
        // At 1000 iterations more than 20 archives must be accepted. Otherwise the checks above
        // would pass almost without being run.
        EXPECT_GT(accepted, iterations / 50);
    }
}

}  // namespace
}  // namespace brellow::testing
