// The piece record of our own archives and the recovery that inflates the
// pieces on all cores: the record's form, the archives it is written into
// (read by zlib as one stream, by Python, and by our recovery piece by
// piece), and records that lie, each of which must leave the card exact or
// untouched.
#include <algorithm>
#include <functional>
#include <ostream>
#include <utility>

#include "archive/piece_record.h"
#include "compressed_fixture.h"
#include "platform/unique_handle.h"
#include "shell_util.h"
#include "zip_test_util.h"

namespace brellow::testing {
namespace {

std::vector<BYTE> Block(std::vector<Piece> pieces) { return PieceExtraBlock({std::move(pieces)}); }

// The record our reader finds in an archive; no pieces when it finds none.
PieceRecord ReadPieces(const std::filesystem::path& archive) {
    UniqueHandle file(CreateFileA(archive.string().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    PieceRecord record;
    if (!file.Valid() || !ReadPieceRecord(file.Get(), &record)) record.pieces.clear();
    return record;
}

std::vector<DWORD> Outputs(const PieceRecord& record) {
    std::vector<DWORD> outputs;
    for (const Piece& piece : record.pieces) outputs.push_back(piece.outputLength);
    return outputs;
}

TEST(PieceBlock, ReadBackAmongOtherBlocks) {
    const std::vector<Piece> pieces{{kChunkBytes, 1000, 0x12345678}, {512, 7, 0xFFFFFFFF}};
    // A ZIP64 block and a block of a kind nobody knows before ours.
    std::vector<BYTE> extra = LeBytes().U16(1).U16(16).U64(1).U64(2).U16(0x4242).U16(3).Text("abc").Bytes();
    const std::vector<BYTE> block = Block(pieces);
    extra.insert(extra.end(), block.begin(), block.end());

    PieceRecord record;
    ASSERT_TRUE(FindPieceExtraBlock(extra.data(), extra.size(), &record));
    ASSERT_EQ(record.pieces.size(), 2u);
    EXPECT_EQ(record.pieces[1].outputLength, 512u);
    EXPECT_EQ(record.pieces[1].packedLength, 7u);
    EXPECT_EQ(record.pieces[1].crc32, 0xFFFFFFFFu);
    EXPECT_EQ(record.pieces[0].crc32, 0x12345678u);
}

TEST(PieceBlock, FormsThatAreNoRecord) {
    const std::vector<BYTE> good = Block({{kChunkBytes, 1000, 1}, {512, 7, 2}});
    struct Case {
        const char* name;
        std::function<void(std::vector<BYTE>&)> change;
    };
    const Case cases[] = {
        {"another version", [](std::vector<BYTE>& b) { b[4] = 2; }},
        {"a count the size does not hold", [](std::vector<BYTE>& b) { b[5] = 3; }},
        {"no pieces", [](std::vector<BYTE>& b) { b = LeBytes().U16(kPieceBlockId).U16(5).Le(1, 1).U32(0).Bytes(); }},
        {"cut short of its size", [](std::vector<BYTE>& b) { b.resize(b.size() - 1); }},
        {"too short for its header", [](std::vector<BYTE>& b) { b = LeBytes().U16(kPieceBlockId).U16(2).U16(1).Bytes(); }},
        {"more pieces than any archive of ours", [](std::vector<BYTE>& b) {
             LeBytes many;
             many.U16(kPieceBlockId).U16(5 + 5001 * 12).Le(1, 1).U32(5001);
             for (int i = 0; i < 5001; ++i) many.U32(kChunkBytes).U32(1).U32(0);
             b = many.Bytes();
         }},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> extra = good;
        c.change(extra);
        PieceRecord record;
        EXPECT_FALSE(FindPieceExtraBlock(extra.data(), extra.size(), &record)) << c.name;
    }
    EXPECT_TRUE(PieceExtraBlock({}).empty());
    EXPECT_TRUE(PieceExtraBlock({std::vector<Piece>(kMaxPieces + 1, Piece{1, 1, 0})}).empty());
}

TEST(PieceRecordFits, OnlyRecordsThatCutTheEntryExactly) {
    const DWORD chunk = kChunkBytes;
    const std::vector<Piece> good{{chunk, 100, 0}, {chunk, 200, 0}, {512, 3, 0}};
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        ULONGLONG packed;
        ULONGLONG image;
        bool fits;
    };
    const Case cases[] = {
        {"the backup's own", good, 303, 2ull * chunk + 512, true},
        {"one piece of a whole chunk", {{chunk, 9, 0}}, 9, chunk, true},
        {"compressed lengths past the data", good, 302, 2ull * chunk + 512, false},
        {"compressed lengths short of the data", good, 304, 2ull * chunk + 512, false},
        {"outputs that do not add up", good, 303, 2ull * chunk + 1024, false},
        {"a piece that gives nothing", {{chunk, 100, 0}, {0, 203, 0}}, 303, chunk, false},
        {"a piece that takes nothing", {{chunk, 303, 0}, {512, 0, 0}}, 303, chunk + 512ull, false},
        {"a piece larger than a chunk", {{chunk + 1, 303, 0}}, 303, chunk + 1ull, false},
        {"a first piece short of the held-back chunk", {{512, 100, 0}, {chunk, 203, 0}}, 303, chunk + 512ull, false},
        {"no pieces", {}, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PieceRecordFits({c.pieces}, c.packed, c.image), c.fits) << c.name;
}

// Python's own ZIP reader: the entry's size and CRC-32 as it inflates it.
constexpr char kPythonEntry[] =
    "import sys, zipfile, zlib\n"
    "with zipfile.ZipFile(sys.argv[1]) as z:\n"
    "    data = z.read(z.infolist()[0])\n"
    "print(len(data), zlib.crc32(data))\n";

// The image a backup of card 1 holds: its lead, then its last `tail` bytes.
std::vector<BYTE> ImageOfCard(const std::filesystem::path& card, ULONGLONG cardSize,
                              ULONGLONG image, ULONGLONG tail) {
    std::vector<BYTE> bytes = ReadBytes(card, 0, image - tail);
    std::vector<BYTE> end = ReadBytes(card, cardSize - tail, tail);
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
}

struct LayoutCase {
    const char* name;
    ULONGLONG source;
    ULONGLONG target;
    signed char cardType;
    int sizeMode;
    ULONGLONG specified;
    ULONGLONG image;
    ULONGLONG tail;
    std::vector<DWORD> outputs;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class PiecesAtTheLayoutsSeams : public Compressed, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PiecesAtTheLayoutsSeams, EveryReaderGetsTheCardAndTheRecoveryWritesIt) {
    const LayoutCase& c = GetParam();
    PrepareRecovery(c.source, c.target, c.cardType, c.sizeMode, c.specified);
    const std::filesystem::path archive = Path("image.zip");
    const std::vector<BYTE> image = ImageOfCard(CardFile(1), c.source, c.image, c.tail);

    const PieceRecord record = ReadPieces(archive);
    EXPECT_EQ(Outputs(record), c.outputs);
    Entry entry = ReadEntry(archive);  // zlib, as one stream
    ASSERT_TRUE(entry.readable);
    EXPECT_EQ(entry.data, image);
    EXPECT_TRUE(PieceRecordFits(record, entry.header.compressedSize64, image.size()));
    const std::filesystem::path output = Path("python.txt");
    if (RunShell("python3 -c \"\"", output)) {
        const std::filesystem::path script = Path("entry.py");
        WriteBytes(script, 0, std::vector<BYTE>(kPythonEntry, kPythonEntry + sizeof kPythonEntry - 1));
        ASSERT_TRUE(RunShell("python3 \"" + script.string() + "\" \"" + archive.string() + "\"", output))
            << TextOf(output);
        EXPECT_EQ(TextOf(output), std::to_string(image.size()) + " " + std::to_string(Crc(image)) + "\n");
    }

    CompressedRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(g_bFailed.load(), 0);
    EXPECT_EQ(ReadBytes(CardFile(2), 0, c.image - c.tail),
              std::vector<BYTE>(image.begin(), image.end() - c.tail));
    EXPECT_EQ(ReadBytes(CardFile(2), c.target - c.tail, c.tail),
              std::vector<BYTE>(image.end() - c.tail, image.end()));
}

constexpr DWORD kM = static_cast<DWORD>(MiB);

INSTANTIATE_TEST_SUITE_P(
    Layouts, PiecesAtTheLayoutsSeams,
    ::testing::Values(
        LayoutCase{"LastPieceEndsAtTheLastByte", 40 * MiB, 40 * MiB, 1, 1, 0, 40 * MiB, 0,
                   {16 * kM, 16 * kM, 8 * kM}},
        // The SD policy's last sector comes from the card's end: the lead's
        // last piece ends at U - T, and the tail is a piece of its own.
        LayoutCase{"PieceEndsWhereTheTailBegins", 40 * MiB, 48 * MiB, 2, 2, 33 * MiB, 33 * MiB, 512,
                   {16 * kM, 16 * kM, kM - 512, 512}},
        LayoutCase{"OnePieceOnly", 40 * MiB, 40 * MiB, 1, 2, 16 * MiB, 16 * MiB, 0, {16 * kM}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the piece block lies in the archive: the last one in the file whose
// size matches its count.
std::size_t PieceBlockAt(const std::vector<BYTE>& file) {
    for (std::size_t at = file.size() - 9; at-- > 0;) {
        if (LeAt(file, at, 2) != kPieceBlockId || file[at + 4] != kPieceRecordVersion) continue;
        if (LeAt(file, at + 2, 2) == 5 + 12 * LeAt(file, at + 5, 4)) return at;
    }
    return 0;
}

struct RecordCase {
    const char* name;
    // Changes the pieces, keeping their count.
    std::function<void(std::vector<Piece>&)> change;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class WrongPieceRecord : public Compressed, public ::testing::WithParamInterface<RecordCase> {};

// Every record that does not fit, or whose pieces do not check out, leaves the
// recovery to the single stream: the card ends exact all the same.
TEST_P(WrongPieceRecord, FallsBackAndTheCardEndsExact) {
    PrepareRecovery(40 * MiB, 40 * MiB, 1, 1);
    const std::filesystem::path archive = Path("image.zip");
    std::vector<BYTE> bytes = ReadBytes(archive, 0, std::filesystem::file_size(archive));
    const std::size_t at = PieceBlockAt(bytes);
    ASSERT_NE(at, 0u);
    PieceRecord record;
    ASSERT_TRUE(FindPieceExtraBlock(bytes.data() + at, bytes.size() - at, &record));
    ASSERT_EQ(record.pieces.size(), 3u);
    GetParam().change(record.pieces);
    const std::vector<BYTE> block = PieceExtraBlock(record);
    WriteBytes(archive, at, block);

    CompressedRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(g_bFailed.load(), 0);
    EXPECT_EQ(ReadBytes(CardFile(2), 0, 40 * MiB), ReadBytes(CardFile(1), 0, 40 * MiB));
}

INSTANTIATE_TEST_SUITE_P(
    Records, WrongPieceRecord,
    ::testing::Values(
        RecordCase{"OffsetPastTheData", [](std::vector<Piece>& p) { p[2].packedLength += 4096; }},
        RecordCase{"OutOfOrder", [](std::vector<Piece>& p) { std::swap(p[1], p[2]); }},
        RecordCase{"OutputsThatDoNotAddUp", [](std::vector<Piece>& p) { p[2].outputLength -= 512; }},
        RecordCase{"IntoTheMiddleOfTheFirstPiece",
                   [](std::vector<Piece>& p) {
                       p[0].packedLength -= 4096;
                       p[1].packedLength += 4096;
                   }},
        RecordCase{"IntoTheMiddleOfTheLastPiece",
                   [](std::vector<Piece>& p) {
                       p[1].packedLength += 100;
                       p[2].packedLength -= 100;
                   }},
        RecordCase{"OutputMovedBetweenPieces",
                   [](std::vector<Piece>& p) {
                       p[1].outputLength -= 512;
                       p[2].outputLength += 512;
                   }},
        RecordCase{"CrcOfAnotherOutput", [](std::vector<Piece>& p) { p[1].crc32 ^= 1; }},
        RecordCase{"CrcOfTheLastPiece", [](std::vector<Piece>& p) { p[2].crc32 = ~p[2].crc32; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Faults in the compressed data itself, inside the second piece.
TEST_F(Compressed, PieceThatReadsWrongOnceIsInflatedAgainFromTheStream) {
    PrepareRecovery(40 * MiB, 40 * MiB, 1, 1);
    const ULONGLONG inSecondPiece = static_cast<ULONGLONG>(g_llArchiveDataOffset) +
                                    ReadPieces(Path("image.zip")).pieces.at(0).packedLength + 1000;
    // The piece's worker reads the byte wrong; the single stream, which takes
    // over from that piece, reads it right.
    sim_.FileFaults(Path("image.zip").string()).CorruptRead(inSecondPiece, 1);

    CompressedRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(g_bFailed.load(), 0);
    EXPECT_EQ(ReadBytes(CardFile(2), 0, 40 * MiB), ReadBytes(CardFile(1), 0, 40 * MiB));
}

TEST_F(Compressed, DamagedPieceFailsTheRecoveryAndTheHeadIsKept) {
    PrepareRecovery(40 * MiB, 40 * MiB, 1, 1);
    const ULONGLONG inSecondPiece = static_cast<ULONGLONG>(g_llArchiveDataOffset) +
                                    ReadPieces(Path("image.zip")).pieces.at(0).packedLength + 1000;
    std::vector<BYTE> byte = ReadBytes(Path("image.zip"), inSecondPiece, 1);
    byte[0] ^= 0x5A;
    WriteBytes(Path("image.zip"), inSecondPiece, byte);

    CompressedRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    ExpectRecoveryFailed();
    EXPECT_EQ(ShownJob().failureCause.load(), FailureCause::Image);
    EXPECT_TRUE(TargetHeadUntouched());
}

}  // namespace
}  // namespace brellow::testing
