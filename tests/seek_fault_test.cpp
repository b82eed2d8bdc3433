// Seeks that fail on the card or on the image, in both directions and both
// formats: the run ends as a failure of the handle whose seek failed, before
// any byte is read or written at a wrong place, and a recovery leaves the
// card's first 16 MiB as they were.
#include "archive/compressed_workers.h"
#include "control/operation.h"
#include "sim_fixture.h"
#include "zip_builder.h"

namespace brellow::testing {
namespace {

// An SD card of 40 MiB and an image of 33 MiB ("SIZE=34603008"): the lead is
// the card's [0, 33 MiB - 512), then a gap of 7 MiB, then the tail, the
// card's last sector.
constexpr ULONGLONG kCard = 40 * MiB;
constexpr ULONGLONG kImage = 33 * MiB;
constexpr ULONGLONG kLeadEnd = kImage - 512;
constexpr ULONGLONG kTailOnCard = kCard - 512;
constexpr BYTE kOldSalt = 9;
constexpr BYTE kImageSalt = 4;

std::vector<BYTE> Pattern(ULONGLONG from, ULONGLONG length, BYTE salt) {
    std::vector<BYTE> bytes;
    bytes.reserve(static_cast<std::size_t>(length));
    for (ULONGLONG at = from; at < from + length; at += 512) {
        std::vector<BYTE> sector = SectorPattern(at, salt);
        bytes.insert(bytes.end(), sector.begin(), sector.end());
    }
    return bytes;
}

// A card holding its own pattern, with the layout of "SIZE=34603008".
class SeekFaults : public SimWorld {
protected:
    void PrepareCard(BYTE salt) {
        card_ = AttachCard(kCard);
        ASSERT_NE(card_, nullptr);
        FillPattern(CardFile(), 0, kCard, salt);
        g_ullDeviceSize = kCard;
        g_nCardType = 2;
        g_nSizeMode = 2;
        g_ullSpecifiedSize = kImage;
        ASSERT_EQ(ApplySizePolicy(&g_ullRecoverySize), OperationError::None);
    }

    // The card's bytes now against what they should be.
    bool CardHolds(const std::vector<BYTE>& expected) {
        return ReadBytes(CardFile(), 0, kCard) == expected;
    }

    sim::VirtualCard* card_ = nullptr;
};

// ---- recovery ----

// The recovery's writes in their order: where on the card, from where in
// the image.
struct Piece {
    ULONGLONG card;
    ULONGLONG image;
    ULONGLONG length;
};
const Piece kRecoveryWrites[] = {
    {16 * MiB, 16 * MiB, 16 * MiB},             // the body's first chunk
    {32 * MiB, 32 * MiB, kLeadEnd - 32 * MiB},  // the last chunk before the gap
    {kTailOnCard, kLeadEnd, 512},               // the tail, past the gap
    {0, 0, 16 * MiB},                           // the head, last
};

// A stored entry is its own data: read from a wrong place, it would reach
// the card unnoticed until its CRC-32 at the end.
enum class Format { Raw, Deflated, Stored };

struct RecoverySeekCase {
    const char* name;
    Format format;
    void (*inject)(sim::VirtualCard& card, sim::FaultSet& image);
    std::size_t written;  // how many of kRecoveryWrites reach the card
    FailureCause cause;
    HeadWrite head;
};

void PrintTo(const RecoverySeekCase& c, std::ostream* out) { *out << c.name; }

class RecoverySeekFault : public SeekFaults,
                          public ::testing::WithParamInterface<RecoverySeekCase> {
protected:
    // The image holds its own pattern, raw or as the one entry of an archive.
    void PrepareRecovery(Format format) {
        PrepareCard(kOldSalt);
        const std::vector<BYTE> image = Pattern(0, kImage, kImageSalt);
        const bool compressed = format != Format::Raw;
        const std::filesystem::path path = Path(compressed ? "image.zip" : "image.bin");
        ArchiveSpec stored;
        stored.data = image;
        stored.uncompressed = image.size();
        stored.crc = Crc32Of(image);
        stored.method = kMethodStored;
        WriteBytes(path, 0,
                   format == Format::Raw        ? image
                   : format == Format::Deflated ? BuildArchive(DeflatedSpec(image))
                                                : BuildArchive(stored));
        SetImagePath(path);
        bool isArchive = false;
        ASSERT_EQ(ExamineImage(std::filesystem::file_size(path), &isArchive), OperationError::None);
        ASSERT_EQ(isArchive, compressed);
        ASSERT_EQ(CheckImageFitsLayout(g_ullWriteTotal, g_ullRecoverySize), OperationError::None);
        OpenDevice();
    }
};

TEST_P(RecoverySeekFault, EndsBeforeAWriteAtAWrongPlaceAndKeepsTheHead) {
    const RecoverySeekCase& c = GetParam();
    PrepareRecovery(c.format);
    g_bVerify = 1;
    c.inject(*card_, sim_.FileFaults(g_szImagePath));

    (c.format == Format::Raw ? RawRecoveryThread : CompressedRecoveryThread)(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(g_bFailed.load(), 1);
    EXPECT_EQ(g_ullWriteRemaining.load(), 0u);
    EXPECT_EQ(ShownJob().failureCause.load(), c.cause);
    EXPECT_EQ(ShownJob().headWrite.load(), c.head);
    const std::vector<sim::IoRecord> writes = card_->Writes();
    ASSERT_EQ(writes.size(), c.written);
    std::vector<BYTE> expected = Pattern(0, kCard, kOldSalt);
    for (std::size_t i = 0; i < c.written; ++i) {
        const Piece& piece = kRecoveryWrites[i];
        EXPECT_EQ(writes[i].offset, piece.card);
        EXPECT_EQ(writes[i].length, piece.length);
        const std::vector<BYTE> bytes = Pattern(piece.image, piece.length, kImageSalt);
        std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<long>(piece.card));
    }
    // Written pieces hold the image's bytes; the gap, the head and whatever
    // came after the fault hold the card's old ones.
    EXPECT_TRUE(CardHolds(expected));
    EXPECT_TRUE(std::filesystem::remove(g_szImagePath));  // closed by then
}

// Arms a fault of the card's seeks to `offset` once the card has taken the
// write there: the read-back's seek fails, not the write's.
void FailReadBackSeek(sim::VirtualCard& card, ULONGLONG offset) {
    card.OnWrite([&card, offset](ULONGLONG at, DWORD) {
        if (at == offset) card.Faults().Fail(sim::Io::Seek, offset, 1);
    });
}

void CardSeekBeforeTheGap(sim::VirtualCard& card, sim::FaultSet&) {
    card.Faults().Fail(sim::Io::Seek, 32 * MiB, 1);
}
void CardSeekOverTheGap(sim::VirtualCard& card, sim::FaultSet&) {
    card.Faults().Fail(sim::Io::Seek, kTailOnCard, 1);
}
void CardSeekBackAtTheTail(sim::VirtualCard& card, sim::FaultSet&) {
    FailReadBackSeek(card, kTailOnCard);
}
void CardSeekToTheHead(sim::VirtualCard& card, sim::FaultSet&) {
    card.Faults().Fail(sim::Io::Seek, 0, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecoverySeekFault,
    ::testing::Values(
        RecoverySeekCase{"RawBeforeTheGap", Format::Raw, CardSeekBeforeTheGap, 1,
                         FailureCause::Card, HeadWrite::NotStarted},
        RecoverySeekCase{"RawOverTheGap", Format::Raw, CardSeekOverTheGap, 2, FailureCause::Card,
                         HeadWrite::NotStarted},
        RecoverySeekCase{"RawReadBackAtTheTail", Format::Raw, CardSeekBackAtTheTail, 3,
                         FailureCause::Card, HeadWrite::NotStarted},
        RecoverySeekCase{"RawBeforeTheHead", Format::Raw, CardSeekToTheHead, 3, FailureCause::Card,
                         HeadWrite::Started},
        RecoverySeekCase{
            "RawImagePastTheHead", Format::Raw,
            [](sim::VirtualCard&, sim::FaultSet& image) { image.Fail(sim::Io::Seek, 16 * MiB, 1); },
            0, FailureCause::Image, HeadWrite::NotStarted},
        RecoverySeekCase{
            "RawImageBackToTheHead", Format::Raw,
            [](sim::VirtualCard&, sim::FaultSet& image) { image.Fail(sim::Io::Seek, 0, 1); }, 3,
            FailureCause::Image, HeadWrite::NotStarted},
        RecoverySeekCase{"CompressedBeforeTheGap", Format::Deflated, CardSeekBeforeTheGap, 1,
                         FailureCause::Card, HeadWrite::NotStarted},
        RecoverySeekCase{"CompressedOverTheGap", Format::Deflated, CardSeekOverTheGap, 2,
                         FailureCause::Card, HeadWrite::NotStarted},
        RecoverySeekCase{"CompressedReadBackAtTheTail", Format::Deflated, CardSeekBackAtTheTail, 3,
                         FailureCause::Card, HeadWrite::NotStarted},
        RecoverySeekCase{"CompressedBeforeTheHead", Format::Deflated, CardSeekToTheHead, 3,
                         FailureCause::Card, HeadWrite::Started},
        RecoverySeekCase{"StoredImageToTheEntry", Format::Stored,
                         [](sim::VirtualCard&, sim::FaultSet& image) {
                             image.Fail(sim::Io::Seek,
                                        static_cast<ULONGLONG>(g_llArchiveDataOffset), 1);
                         },
                         0, FailureCause::Image, HeadWrite::NotStarted}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- backup ----

struct BackupSeekCase {
    const char* name;
    bool compressed;
    void (*inject)(sim::VirtualCard& card, sim::FaultSet& image);
    FailureCause cause;
    ULONGLONG imageHolds;  // a raw image: how much of the lead it holds at the end
};

void PrintTo(const BackupSeekCase& c, std::ostream* out) { *out << c.name; }

class BackupSeekFault : public SeekFaults, public ::testing::WithParamInterface<BackupSeekCase> {};

TEST_P(BackupSeekFault, EndsBeforeAReadAtAWrongPlace) {
    const BackupSeekCase& c = GetParam();
    PrepareCard(kImageSalt);
    OpenDevice();
    const std::filesystem::path image = Path(c.compressed ? "image.zip" : "image.bin");
    SetImagePath(image);
    g_bVerify = 1;
    c.inject(*card_, sim_.FileFaults(ShownJob().partialPath));

    (c.compressed ? CompressedBackupThread : RawBackupThread)(&ShownJobOnWindowCard(JobKind::Backup));

    EXPECT_EQ(g_bFailed.load(), 1);
    EXPECT_EQ(g_ullReadRemaining.load(), 0u);
    EXPECT_EQ(ShownJob().failureCause.load(), c.cause);
    // The card was read in the lead's chunks and at the tail's place only,
    // and never written.
    for (const sim::IoRecord& read : card_->Reads())
        EXPECT_TRUE(read.offset == kTailOnCard ||
                    (read.offset % (16 * MiB) == 0 && read.offset < kLeadEnd))
            << read.offset;
    EXPECT_TRUE(card_->Writes().empty());
    EXPECT_TRUE(CardHolds(Pattern(0, kCard, kImageSalt)));
    const std::filesystem::path written = ShownJob().partialPath;
    if (!c.compressed) {
        EXPECT_EQ(std::filesystem::file_size(written), c.imageHolds);
        EXPECT_TRUE(ReadBytes(written, 0, c.imageHolds) == Pattern(0, c.imageHolds, kImageSalt));
    }
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_TRUE(std::filesystem::remove(written));  // closed by then
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BackupSeekFault,
    ::testing::Values(
        // The lead is whole in the image, and nothing of the gap follows it.
        BackupSeekCase{"RawOverTheGap", false, CardSeekOverTheGap, FailureCause::Card, kLeadEnd},
        BackupSeekCase{
            "RawImageBlock", false,
            [](sim::VirtualCard&, sim::FaultSet& image) { image.Fail(sim::Io::Seek, 16 * MiB, 1); },
            FailureCause::Image, 16 * MiB},
        BackupSeekCase{"CompressedOverTheGap", true, CardSeekOverTheGap, FailureCause::Card, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The virtual card's seek fault itself: a seek to the offset fails and
// leaves the position where it was; other seeks pass.
TEST_F(SeekFaults, VirtualSeekFaultKeepsThePosition) {
    PrepareCard(kOldSalt);
    OpenDevice();
    card_->Faults().Fail(sim::Io::Seek, 32 * MiB, 1);
    LARGE_INTEGER at{0};
    ASSERT_TRUE(SetFilePointerEx(g_hDevice, LARGE_INTEGER{16 * MiB}, &at, FILE_BEGIN));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetFilePointerEx(g_hDevice, LARGE_INTEGER{16 * MiB}, &at, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), ERROR_CRC);
    ASSERT_TRUE(SetFilePointerEx(g_hDevice, LARGE_INTEGER{0}, &at, FILE_CURRENT));
    EXPECT_EQ(at.QuadPart, static_cast<LONGLONG>(16 * MiB));
    // The fault is used up: the same seek passes.
    EXPECT_TRUE(SetFilePointerEx(g_hDevice, LARGE_INTEGER{16 * MiB}, &at, FILE_CURRENT));
    EXPECT_EQ(at.QuadPart, static_cast<LONGLONG>(32 * MiB));
    CloseDevice();
}

}  // namespace
}  // namespace brellow::testing
