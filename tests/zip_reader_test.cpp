// The local header reader: archives made by other tools, headers built here
// (sizes, lengths, truncations, read faults), and seeded random mutations.
#include <cstdlib>
#include <random>

#include "zip_test_util.h"

namespace brellow::testing {
namespace {

const std::string kData = "DEFLATE";  // marks where the data starts

struct HeaderFields {
    DWORD signature = kLocalHeaderSignature;
    WORD method = kMethodDeflate;
    DWORD compressed = 7;
    DWORD uncompressed = 1000;
    std::string name = "card.bin.0";
    std::vector<BYTE> extra;
    int nameLength = -1;   // -1: the name's own length
    int extraLength = -1;  // -1: the extra field's own length
};

std::vector<BYTE> Zip64Extra(ULONGLONG uncompressed, ULONGLONG compressed) {
    return LeBytes().U16(1).U16(16).U64(uncompressed).U64(compressed).Bytes();
}

// A local header, its name and extra field, then the data marker.
std::vector<BYTE> LocalHeader(const HeaderFields& s) {
    LeBytes b;
    b.U32(s.signature).U16(45).U16(0).U16(s.method).U16(kSampleTime).U16(kSampleDate);
    b.U32(0x12345678).U32(s.compressed).U32(s.uncompressed);
    b.U16(s.nameLength < 0 ? s.name.size() : s.nameLength);
    b.U16(s.extraLength < 0 ? s.extra.size() : s.extraLength);
    b.Text(s.name);
    std::vector<BYTE> bytes = b.Bytes();
    bytes.insert(bytes.end(), s.extra.begin(), s.extra.end());
    bytes.insert(bytes.end(), kData.begin(), kData.end());
    return bytes;
}

HeaderFields Zip64Fields(ULONGLONG uncompressed = 1000, ULONGLONG compressed = 7) {
    HeaderFields s;
    s.compressed = s.uncompressed = kZip64Marker;
    s.extra = Zip64Extra(uncompressed, compressed);
    return s;
}

constexpr LONGLONG kUntouched = -7;

class ZipReader : public SimWorld {
protected:
    // A new file each time: truncating one that holds data waits for the disk.
    std::string Put(const std::vector<BYTE>& bytes, const std::string& name = "image.zip") {
        std::filesystem::path path = Path(name);
        std::filesystem::remove(path);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    bool Read(const std::string& path) {
        record_ = ZipHeaderRecord{};
        offset_ = kUntouched;
        bool accepted = ReadLocalFileHeader(path.c_str(), &record_, &offset_);
        if (!accepted) {
            EXPECT_EQ(offset_, kUntouched);
        }
        return accepted;
    }
    // Accepted with these sizes, and the data marker at the data offset.
    void ExpectCompressed(const std::string& path, ULONGLONG uncompressed, ULONGLONG compressed,
                          LONGLONG offset) {
        ASSERT_TRUE(Read(path));
        EXPECT_EQ(record_.uncompressedSize64, uncompressed);
        EXPECT_EQ(record_.compressedSize64, compressed);
        EXPECT_EQ(offset_, offset);
        std::vector<BYTE> data = ReadBytes(path, offset_, kData.size());
        EXPECT_EQ(std::string(data.begin(), data.end()), kData);
    }

    ZipHeaderRecord record_{};
    LONGLONG offset_ = kUntouched;
};

struct FixtureCase {
    const char* file;
    bool compressed;
    ULONGLONG uncompressed, compressedSize;
    LONGLONG offset;
    const char* why;
};

// Made by tools/make-zip-fixtures.sh: 4096 bytes of text deflated to 329.
TEST_F(ZipReader, ArchivesOfOtherTools) {
    const FixtureCase cases[] = {
        {"py-deflated.zip", true, 4096, 329, 40, "sizes in the header"},
        {"py-zip64.zip", true, 4096, 329, 60, "sizes in the ZIP64 extra field"},
        {"infozip.zip", true, 4096, 329, 68, "28 bytes of other extra fields"},
        {"py-stored.zip", false, 0, 0, 0, "stored, not deflated"},
        {"infozip-fd.zip", false, 0, 0, 0, "sizes in a data descriptor: 0 in the header"},
        {"infozip-pipe.zip", false, 0, 0, 0, "streamed: ZIP64 extra with compressed size 0"},
    };
    const std::filesystem::path dir = BRELLOW_ZIP_FIXTURES;
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.why);
        std::string path = (dir / c.file).string();
        ASSERT_TRUE(std::filesystem::exists(path));
        ASSERT_EQ(Read(path), c.compressed);
        if (!c.compressed) continue;
        EXPECT_EQ(record_.uncompressedSize64, c.uncompressed);
        EXPECT_EQ(record_.compressedSize64, c.compressedSize);
        EXPECT_EQ(offset_, c.offset);
        std::filesystem::path deflate = dir / c.file;
        deflate.replace_extension(".deflate");
        EXPECT_EQ(ReadBytes(path, offset_, c.compressedSize),
                  ReadBytes(deflate, 0, c.compressedSize));
    }
}

TEST_F(ZipReader, ReadsWhatTheWriterWrote) {
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "ZIP64" : "32-bit");
        std::string path = Path(zip64 ? "card64.bin" : "card.bin").string();
        g_hImageFile = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(g_hImageFile, INVALID_HANDLE_VALUE);
        ZipHeaderRecord written{};
        ASSERT_TRUE(BeginArchive(&written, 1000, zip64, {kSampleDate, kSampleTime}, path.c_str()));
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(g_hImageFile, kData.data(), 7, &done, nullptr));
        written.crc32 = 0x12345678;
        ASSERT_TRUE(FinishArchive(&written, 7));
        CloseHandle(g_hImageFile);
        g_hImageFile = INVALID_HANDLE_VALUE;
        ExpectCompressed(path, 1000, 7, zip64 ? 30 + 12 + 20 : 30 + 10);
        EXPECT_STREQ(record_.fileName, zip64 ? "card64.bin.0" : "card.bin.0");
        EXPECT_EQ(record_.crc32, 0x12345678u);
    }
}

struct HeaderCase {
    const char* what;
    HeaderFields fields;
    bool compressed;
    LONGLONG offset = 0;       // of the data, when compressed
    ULONGLONG sizeZ = 7;       // the compressed size taken
};

HeaderFields With(HeaderFields s, void (*change)(HeaderFields&)) {
    change(s);
    return s;
}

TEST_F(ZipReader, HeadersBuiltHere) {
    const HeaderFields plain;
    const HeaderFields zip64 = Zip64Fields();
    const HeaderCase cases[] = {
        {"32-bit sizes", plain, true, 40},
        {"ZIP64 sizes", zip64, true, 60},
        {"no name", With(plain, [](HeaderFields& s) { s.name.clear(); }), true, 30},
        {"uncompressed size 0", With(plain, [](HeaderFields& s) { s.uncompressed = 0; }), false},
        {"compressed size 0", With(plain, [](HeaderFields& s) { s.compressed = 0; }), false},
        {"ZIP64 uncompressed 0", Zip64Fields(0, 7), false},
        {"ZIP64 compressed 0", Zip64Fields(1000, 0), false},
        {"compressed marked alone: 4-byte fields", With(plain, [](HeaderFields& s) {
             s.compressed = kZip64Marker; }), true, 40, kZip64Marker},
        {"stored", With(plain, [](HeaderFields& s) { s.method = 0; }), false},
        {"end record signature", With(plain, [](HeaderFields& s) {
             s.signature = kEndRecordSignature; }), false},
        // The ZIP64 extra field must hold both sizes whole and fit the record.
        {"ZIP64 without extra", With(zip64, [](HeaderFields& s) { s.extra.clear(); }), false},
        {"ZIP64 extra of 1", With(zip64, [](HeaderFields& s) { s.extra.resize(1); }), false},
        {"ZIP64 extra of 12", With(zip64, [](HeaderFields& s) { s.extra.resize(12); }), false},
        {"ZIP64 extra of 19", With(zip64, [](HeaderFields& s) { s.extra.resize(19); }), false},
        {"ZIP64 extra of 28", With(zip64, [](HeaderFields& s) { s.extra.resize(28, 0xEE); }),
         true, 68},
        {"ZIP64 extra of 255", With(zip64, [](HeaderFields& s) { s.extra.resize(255, 0xEE); }),
         true, 295},
        {"ZIP64 extra of 256: not read", With(zip64, [](HeaderFields& s) {
             s.extra.resize(256, 0xEE); }), false},
        {"ZIP64 extra of 300: not read", With(zip64, [](HeaderFields& s) {
             s.extra.resize(300, 0xEE); }), false},
        // Parts too long for the record are stepped over.
        {"32-bit extra of 256", With(plain, [](HeaderFields& s) { s.extra.resize(256, 0xEE); }),
         true, 296},
        {"32-bit extra of 300", With(plain, [](HeaderFields& s) { s.extra.resize(300, 0xEE); }),
         true, 340},
        {"name of 259", With(plain, [](HeaderFields& s) { s.name.assign(259, 'n'); }), true, 289},
        {"name of 260", With(plain, [](HeaderFields& s) { s.name.assign(260, 'n'); }), true, 290},
        {"name of 65535", With(plain, [](HeaderFields& s) { s.name.assign(65535, 'n'); }), true,
         65565},
        {"ZIP64 behind a name of 300", With(zip64, [](HeaderFields& s) {
             s.name.assign(300, 'n'); }), true, 350},
        // Lengths that reach beyond the end of the file.
        {"name beyond the end", With(plain, [](HeaderFields& s) { s.nameLength = 300; }), false},
        {"extra beyond the end", With(plain, [](HeaderFields& s) { s.extraLength = 0xFFFF; }),
         false},
        {"short name beyond the end", With(plain, [](HeaderFields& s) { s.nameLength = 100; }),
         false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Put(LocalHeader(c.fields));
        if (c.compressed) {
            ExpectCompressed(path, 1000, c.sizeZ, c.offset);
        } else {
            EXPECT_FALSE(Read(path));
        }
    }
}

TEST_F(ZipReader, OversizeNameIsSteppedOverAndNotKept) {
    HeaderFields s;
    s.name.assign(260, 'n');
    ASSERT_TRUE(Read(Put(LocalHeader(s))));
    EXPECT_EQ(record_.fileNameLength, 260);
    EXPECT_STREQ(record_.fileName, "");
}

TEST_F(ZipReader, OtherFiles) {
    EXPECT_FALSE(Read(Put({})));
    std::vector<BYTE> text(4096, 'a');
    EXPECT_FALSE(Read(Put(text)));
    // The end record alone: an empty archive.
    EXPECT_FALSE(Read(Put(LeBytes().U32(kEndRecordSignature).U64(0).U64(0).U16(0).Bytes())));
    EXPECT_FALSE(Read(Path("missing.zip").string()));
}

// Every prefix of a good header is raw; the whole header, even without data,
// is compressed.
TEST_F(ZipReader, TruncatedHeaders) {
    for (const HeaderFields& fields : {HeaderFields{}, Zip64Fields()}) {
        std::vector<BYTE> full = LocalHeader(fields);
        const std::size_t header = full.size() - kData.size();
        for (std::size_t length = 0; length <= full.size(); ++length) {
            SCOPED_TRACE("header " + std::to_string(header) + ", prefix " +
                         std::to_string(length));
            std::vector<BYTE> prefix(full.begin(), full.begin() + length);
            bool accepted = Read(Put(prefix));
            EXPECT_EQ(accepted, length >= header);
            if (accepted) {
                EXPECT_EQ(offset_, static_cast<LONGLONG>(header));
            }
        }
    }
}

// A read that fails, or comes up short inside the header, leaves it raw.
TEST_F(ZipReader, ReadFaults) {
    struct Fault {
        ULONGLONG offset;
        bool shortRead;
    };
    const Fault faults[] = {{0, false}, {8, false}, {14, false}, {28, false},
                            {35, false}, {45, false}, {35, true}, {50, true}};
    for (const Fault& f : faults) {
        SCOPED_TRACE("at " + std::to_string(f.offset) + (f.shortRead ? " short" : " fail"));
        std::string path = Put(LocalHeader(Zip64Fields()), "fault" + std::to_string(f.offset) +
                                                             (f.shortRead ? "s" : "f") + ".zip");
        if (f.shortRead) sim_.FileFaults(path).ShortRead(f.offset);
        else sim_.FileFaults(path).Fail(sim::Io::Read, f.offset, 1);
        EXPECT_FALSE(Read(path));
    }
}

// One random change: a flipped byte, a cut, a length or size field set to a
// value at an edge, or random bytes appended.
void Mutate(std::vector<BYTE>& bytes, std::mt19937& random) {
    static const WORD lengths[] = {0, 1, 9, 10, 11, 19, 20, 21, 255, 256, 259, 260, 0x7FFF, 0xFFFF};
    static const DWORD sizes[] = {0, 1, 7, 0xFFFFFFFE, 0xFFFFFFFF};
    auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    auto put = [&](std::size_t at, ULONGLONG value, int width) {
        for (int i = 0; i < width && at + i < bytes.size(); ++i)
            bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
    };
    switch (pick(6)) {
    case 0:
        if (!bytes.empty()) bytes[pick(bytes.size())] ^= static_cast<BYTE>(1 + pick(255));
        break;
    case 1: bytes.resize(pick(bytes.size() + 1)); break;
    case 2: put(26, lengths[pick(std::size(lengths))], 2); break;  // name length
    case 3: put(28, lengths[pick(std::size(lengths))], 2); break;  // extra length
    case 4: put(18 + 4 * pick(2), sizes[pick(std::size(sizes))], 4); break;
    default: bytes.resize(bytes.size() + pick(400), static_cast<BYTE>(random())); break;
    }
}

// Seeded random damage to good headers: no crash, no read beyond the record
// (run it under the sanitizers), and every accepted header points at data
// inside the file. BRELLOW_FUZZ_ITERATIONS runs it longer.
TEST_F(ZipReader, SurvivesMutatedHeaders) {
    const char* setting = std::getenv("BRELLOW_FUZZ_ITERATIONS");
    const long iterations = setting != nullptr ? std::atol(setting) : 1000;
    std::mt19937 random(20240517);
    const std::vector<BYTE> bases[] = {LocalHeader(HeaderFields{}), LocalHeader(Zip64Fields())};
    long accepted = 0;
    for (long i = 0; i < iterations; ++i) {
        std::vector<BYTE> bytes = bases[i % 2];
        for (unsigned m = 0, count = 1 + random() % 4; m < count; ++m) Mutate(bytes, random);
        if (!Read(Put(bytes))) continue;
        ++accepted;
        SCOPED_TRACE("iteration " + std::to_string(i));
        ASSERT_GE(offset_, 30);
        ASSERT_LE(offset_, static_cast<LONGLONG>(bytes.size()));
        ASSERT_EQ(offset_, 30 + record_.fileNameLength + record_.extraFieldLength);
        ASSERT_NE(record_.uncompressedSize64, 0u);
        ASSERT_NE(record_.compressedSize64, 0u);
    }
    // Enough headers survive to reach the accepting paths.
    if (iterations >= 1000) {
        EXPECT_GT(accepted, iterations / 20);
    }
}

}  // namespace
}  // namespace brellow::testing
