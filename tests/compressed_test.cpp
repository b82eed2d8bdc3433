// The compressed backup and recovery workers on virtual cards, with real zlib.
#include <zlib.h>

#include <random>
#include <thread>

#include "archive/zip_layout.h"
#include "compressed_fixture.h"
#include "zip_test_util.h"

namespace brellow::testing {
namespace {

TEST_F(Compressed, WholeCardBackupIsAnArchiveOfTheCard) {
    PrepareBackup(40 * MiB, 2, 1);
    std::vector<ULONGLONG> counterAtPause;
    // The hook samples the remaining count each time the worker sleeps on the simulated clock, so
    // the values are collected during the run and checked after it.
    clock_.OnSleep([&](DWORD) { counterAtPause.push_back(g_ullReadRemaining.load()); });

    CompressedBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

    EXPECT_EQ(g_bFailed.load(), 0);
    EXPECT_EQ(g_ullReadRemaining.load(), 0u);
    Entry entry = ReadEntry(Path("image.zip"));
    ASSERT_TRUE(entry.readable);
    EXPECT_STREQ(entry.header.fileName, "image.zip.0");
    EXPECT_EQ(entry.header.extraFieldLength, 0);  // a card under 4 GiB: the 32-bit form
    EXPECT_EQ(entry.data, ReadBytes(CardFile(1), 0, 40 * MiB));
    EXPECT_EQ(entry.header.crc32, Crc(entry.data));
    EXPECT_LT(entry.header.compressedSize64, 40 * MiB);
    std::vector<sim::IoRecord> reads = source_->Reads();
    // The card is read in chunks of 16 MiB: 40 MiB gives 16 + 16 + 8, so three reads, the last one
    // short.
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[2].length, 8 * MiB);
    // The counter stays above 0 until the archive is closed.
    for (ULONGLONG value : counterAtPause) EXPECT_NE(value, 0u);
}

TEST_F(Compressed, SdBackupHoldsTheLeadingPartAndTheLastSector) {
    // Card type 2 with size mode 2 and 20 MiB specified gives an image of exactly 20 MiB: the
    // card's first 20 MiB - 512 bytes, then the 512 bytes at 40 MiB - 512. The image is therefore
    // not a plain prefix of the card, and the expected bytes are put together from two reads.
    PrepareBackup(40 * MiB, 2, 2, 20 * MiB);

    CompressedBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

    EXPECT_EQ(g_bFailed.load(), 0);
    Entry entry = ReadEntry(Path("image.zip"));
    ASSERT_TRUE(entry.readable);
    EXPECT_EQ(entry.header.uncompressedSize64, 20 * MiB);
    std::vector<BYTE> expected = ReadBytes(CardFile(1), 0, 20 * MiB - 512);
    std::vector<BYTE> tail = ReadBytes(CardFile(1), 40 * MiB - 512, 512);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(entry.data, expected);
}

TEST_F(Compressed, CFastBackupWithGapFinishesWithoutAnotherRead) {
    PrepareBackup(40 * MiB, 1, 2, 20 * MiB);

    CompressedBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

    EXPECT_EQ(g_bFailed.load(), 0);
    // Card type 1 takes the 20 MiB straight from the front, with no sector from the card's end:
    // one read of 16 MiB and one of 4 MiB. A third read would mean the worker went on into the
    // part the image leaves out.
    EXPECT_EQ(source_->Reads().size(), 2u);
    Entry entry = ReadEntry(Path("image.zip"));
    EXPECT_EQ(entry.data, ReadBytes(CardFile(1), 0, 20 * MiB));
}

TEST_F(Compressed, VerifyReadsBackOnlyWhenAsked) {
    PrepareBackup(40 * MiB, 2, 1);
    // The fault is tied to the path of the worker's own file, so it is set after PrepareBackup has
    // given the job its image path. It stays in place for both runs: the first passes over it
    // because it does not read back, the second has to fail on it.
    sim_.FileFaults(ShownJob().partialPath).CorruptRead(100, -1);
    g_bVerify = 0;
    CompressedBackupThread(&ShownJobOnWindowCard(JobKind::Backup));
    EXPECT_EQ(g_bFailed.load(), 0);
    CloseDevice();

    // A second run in the same test needs its state rebuilt in this order: reset, a new stop event
    // (manual-reset, initially unset), the layout, the opened card, the image path. g_bVerify is
    // left as the reset sets it, and the expected failure shows that this means verifying.
    ResetOperationState();
    g_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Layout(40 * MiB, 2, 1, 0);
    OpenDevice(1);
    SetImagePath(Path("image.zip"));
    CompressedBackupThread(&ShownJobOnWindowCard(JobKind::Backup));
    EXPECT_EQ(g_bFailed.load(), 1);
    EXPECT_EQ(g_ullReadRemaining.load(), 0u);
}

// Random data deflates to a little more than itself: a chunk's output is
// longer than 16 MiB, and its read-back is compared to its last byte.
TEST_F(Compressed, IncompressibleChunksAreVerifiedToTheirLastByte) {
    source_ = AttachCard(32 * MiB, "E", 1);
    ASSERT_NE(source_, nullptr);
    std::vector<BYTE> noise(32 * MiB);
    // The fixed seed makes the noise the same on each run, so the deflated length and the place of
    // the corrupted byte do not vary.
    std::mt19937 random(7);
    for (BYTE& byte : noise) byte = static_cast<BYTE>(random());
    WriteBytes(CardFile(1), 0, noise);
    // The second run's read-back fails past 16 MiB of the first chunk's output.
    for (bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt ? "a byte past 16 MiB read back wrong" : "read back as written");
        ResetOperationState();
        g_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Layout(32 * MiB, 2, 1, 0);
        OpenDevice(1);
        SetImagePath(Path("image.zip"));
        // The local header takes 41 bytes (30 plus the 11 of the entry's name), so file offset 16
        // MiB + 1024 lies 983 bytes past the first 16 MiB of deflated output. A check that
        // compared just as many bytes as the chunk had before deflating would miss it.
        if (corrupt) sim_.FileFaults(ShownJob().partialPath).CorruptRead(16 * MiB + 1024);
        g_bVerify = 1;

        CompressedBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

        EXPECT_EQ(g_bFailed.load(), corrupt ? 1 : 0);
        if (!corrupt) {
            Entry entry = ReadEntry(Path("image.zip"));
            ASSERT_TRUE(entry.readable);
            EXPECT_GT(entry.header.compressedSize64, 32 * MiB);
            EXPECT_EQ(entry.data, noise);
        }
        CloseDevice();
    }
}

TEST_F(Compressed, StoppedBackupStillLeavesAWellFormedArchive) {
    PrepareBackup(40 * MiB, 2, 1);
    clock_.OnSleep([&](DWORD) {
        // A full backup of this card takes three reads, so a stop raised once two are recorded
        // lands in the middle of the work, with data already taken from the card.
        if (source_->Reads().size() >= 2) SetEvent(g_hStopEvent);
    });

    CompressedBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

    EXPECT_EQ(g_bFailed.load(), 1);
    EXPECT_EQ(g_ullReadRemaining.load(), 0u);
    // Local header, data, central directory and end record, consistent with
    // each other; the entry keeps its planned size. It stays the worker's own
    // file: the image's name never holds it.
    EXPECT_FALSE(std::filesystem::exists(Path("image.zip")));
    std::vector<BYTE> archive = ReadBytes(ShownJob().partialPath, 0, 64 * MiB);
    const std::size_t n = 11;                  // "image.zip.0"
    const std::size_t x = kLayoutBlockLength;  // the central header's extra field
    // The fixed parts are 30 bytes of local header, 46 of central header and 22 of end record.
    // Asserting the minimum first keeps the subtraction below from wrapping around on a short
    // file.
    ASSERT_GE(archive.size(), 30 + n + 46 + n + x + 22);
    std::size_t end = archive.size() - 22;
    EXPECT_EQ(LeAt(archive, end, 4), 0x06054B50u);
    ULONGLONG directory = LeAt(archive, end + 16, 4);
    // One central header with its name and extra field fills the space between the directory's
    // offset and the end record, so there is a single entry and no stray bytes in between.
    EXPECT_EQ(directory + 46 + n + x, end);
    EXPECT_EQ(LeAt(archive, directory, 4), 0x02014B50u);
    // The data starts after the 30-byte header and the name, as the local header has no extra
    // field here, and runs up to the directory. The size field must equal that distance, though
    // the stop cut the data short.
    EXPECT_EQ(LeAt(archive, 18, 4), directory - 30 - n);        // compressed size, patched
    EXPECT_EQ(LeAt(archive, 22, 4), 40 * MiB);                   // uncompressed size: as planned
    EXPECT_EQ(LeAt(archive, 14, 4), LeAt(archive, directory + 16, 4));  // the same CRC twice
}

TEST_F(Compressed, ImageThatCannotBeCreatedShowsItsMessage) {
    PrepareBackup(40 * MiB, 2, 1);
    // The parent folder does not exist, so creating the file fails. The card was already opened
    // and locked by PrepareBackup, and the worker must release it on this path too.
    SetImagePath(Path("missing") / "image.zip");
    CompressedBackupThread(&ShownJobOnWindowCard(JobKind::Backup));
    EXPECT_EQ(messages_, std::vector<unsigned>{108});
    EXPECT_EQ(g_nState.load(), 4);
    EXPECT_EQ(g_bFailed.load(), 1);
    EXPECT_FALSE(source_->Locked());
}

struct FormCase {
    ULONGLONG deviceSize;
    WORD extraLength;
};

class CompressedForm : public Compressed, public ::testing::WithParamInterface<FormCase> {};

// The form follows the card's size, whatever the image holds.
TEST_P(CompressedForm, ChosenFromTheDeviceSize) {
    sim::CardConfig config;
    config.backingFile = Path("big.bin").string();
    config.size = GetParam().deviceSize;
    ASSERT_NE(sim_.AttachCard(1, config), nullptr);
    // Just 1 MiB is specified, so the image stays small while the card's size sits at the limit. A
    // choice made from the image's size would give the same form in both cases.
    Layout(GetParam().deviceSize, 1, 2, MiB);
    OpenDevice(1);
    SetImagePath(Path("image.zip"));

    CompressedBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

    EXPECT_EQ(g_bFailed.load(), 0);
    Entry entry = ReadEntry(Path("image.zip"));
    ASSERT_TRUE(entry.readable);
    EXPECT_EQ(entry.header.extraFieldLength, GetParam().extraLength);
    EXPECT_EQ(entry.data.size(), MiB);
}

// 4294967295 is 0xFFFFFFFF, which the 32-bit size fields of a zip header reserve to mean that the
// real size is in the extra field. That size already needs the long form, whose 20 bytes are a
// 4-byte field header and two 8-byte sizes; one byte less still fits the short form.
INSTANTIATE_TEST_SUITE_P(Sizes, CompressedForm,
                         ::testing::Values(FormCase{4294967295ull, 20},
                                           FormCase{4294967294ull, 0}));

TEST_F(Compressed, WholeImageRecoveryWritesTheHeadLast) {
    PrepareRecovery(40 * MiB, 40 * MiB, 1, 1);

    CompressedRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(g_bFailed.load(), 0);
    EXPECT_EQ(g_ullWriteRemaining.load(), 0u);
    EXPECT_EQ(ReadBytes(CardFile(2), 0, 40 * MiB), ReadBytes(CardFile(1), 0, 40 * MiB));
    std::vector<sim::IoRecord> writes = target_->Writes();
    // The first chunk, 0 to 16 MiB, is held back while those at 16 and 32 MiB are written, and
    // goes out last. A recovery that fails before then leaves the card's old head in place, which
    // the failure tests below check.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].offset, 16 * MiB);
    EXPECT_EQ(writes[1].offset, 32 * MiB);
    EXPECT_EQ(writes[2].offset, 0u);
}

TEST_F(Compressed, SdImageOntoALargerCardSplitsTheBlockAtTheTail) {
    // The image holds 33 MiB: 33 MiB - 512 bytes of lead and the 512-byte tail. Its third block,
    // from 32 to 33 MiB, contains the end of the lead and the whole tail, which belong at
    // different places on the 48 MiB card, so it takes two writes and the total is four.
    PrepareRecovery(40 * MiB, 48 * MiB, 2, 2, 33 * MiB);

    CompressedRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(g_bFailed.load(), 0);
    std::vector<sim::IoRecord> writes = target_->Writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].offset, 16 * MiB);
    EXPECT_EQ(writes[1].offset, 32 * MiB);  // the lead part of the straddling block
    EXPECT_EQ(writes[1].length, MiB - 512);
    EXPECT_EQ(writes[2].offset, 48 * MiB - 512);  // its tail part, past the gap
    EXPECT_EQ(writes[2].length, 512u);
    EXPECT_EQ(writes[3].offset, 0u);
    EXPECT_EQ(ReadBytes(CardFile(2), 0, 33 * MiB - 512), ReadBytes(CardFile(1), 0, 33 * MiB - 512));
    EXPECT_EQ(ReadBytes(CardFile(2), 48 * MiB - 512, 512),
              ReadBytes(CardFile(1), 40 * MiB - 512, 512));
    // Card 2 starts blank beyond its first 16 MiB, so zeros here show that the tail was not also
    // written directly after the lead.
    EXPECT_EQ(ReadBytes(CardFile(2), 33 * MiB - 512, 512), std::vector<BYTE>(512, 0));  // gap
}

TEST_F(Compressed, HeldBackChunkIsVerifiedWhole) {
    PrepareRecovery(40 * MiB, 40 * MiB, 1, 1);
    // The head is the last chunk written, so a fault on its last byte shows up after its write has
    // begun. That is why the job reports HeadWrite::Started here, where a stop before that point
    // reports NotStarted.
    target_->Faults().CorruptRead(16 * MiB - 1);  // the head's last byte, read back
    CompressedRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));
    ExpectRecoveryFailed();
    EXPECT_EQ(ShownJob().failureCause.load(), FailureCause::Card);
    EXPECT_EQ(ShownJob().headWrite.load(), HeadWrite::Started);
}

TEST_F(Compressed, StopBeforeTheFirstBlockWritesNothing) {
    PrepareRecovery(40 * MiB, 40 * MiB, 1, 1);
    SetEvent(g_hStopEvent);
    CompressedRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));
    ExpectRecoveryFailed();
    EXPECT_TRUE(target_->Writes().empty());
}

// A card that cannot flush what it was given has not been written.
TEST_F(Compressed, CardThatCannotFlushFailsTheRecovery) {
    PrepareRecovery(40 * MiB, 40 * MiB, 1, 1);
    target_->OnWrite([this](ULONGLONG offset, DWORD) {
        // Offset 0 is the last write, so the card goes away when the other chunks have already
        // been written. The worker must not report success on the strength of those.
        if (offset == 0) target_->Remove();
    });
    CompressedRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));
    ExpectRecoveryFailed();
    EXPECT_EQ(ShownJob().failureCause.load(), FailureCause::Card);
}

TEST_F(Compressed, StopAfterTheFirstBlockLeavesTheHead) {
    PrepareRecovery(40 * MiB, 40 * MiB, 1, 1);
    target_->OnWrite([](ULONGLONG offset, DWORD) {
        // The chunk at 16 MiB is the first one written, so the stop arrives while the head is
        // still held back. The worker has to notice it before the next write and must not put the
        // head out on its way to the end.
        if (offset == 16 * MiB) SetEvent(g_hStopEvent);
    });
    CompressedRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));
    ExpectRecoveryFailed();
    EXPECT_EQ(ShownJob().failureCause.load(), FailureCause::Stop);
    EXPECT_EQ(ShownJob().headWrite.load(), HeadWrite::NotStarted);
    ASSERT_EQ(target_->Writes().size(), 1u);
    EXPECT_TRUE(TargetHeadUntouched());
}

// One way to spoil a recovery that is already set up. The function gets the place and length of
// the compressed data in the archive; some cases change the file, others the values the worker
// compares it with. The name becomes the test's suffix.
struct DamageCase {
    const char* name;
    void (*damage)(const std::filesystem::path& archive, LONGLONG dataOffset,
                   ULONGLONG compressedSize);
};

class CompressedDamage : public Compressed, public ::testing::WithParamInterface<DamageCase> {};

// A damaged image ends as a failure; it never leaves the worker waiting.
TEST_P(CompressedDamage, EndsAsAFailure) {
    PrepareRecovery(40 * MiB, 40 * MiB, 1, 1);
    // The damage comes after PrepareRecovery, which has examined the image and checked that it
    // fits; earlier, those checks could fail in place of the worker.
    GetParam().damage(Path("image.zip"), g_llArchiveDataOffset, g_ullArchiveSize);
    // The header as the command read it, before the damage, still applies.
    CompressedRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));
    ExpectRecoveryFailed();
    EXPECT_EQ(ShownJob().failureCause.load(), FailureCause::Image);
    // A wrong CRC can be known only when the whole entry has been inflated, so this holds for each
    // case just because the head waits until the image has proved good.
    EXPECT_TRUE(TargetHeadUntouched());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompressedDamage,
    ::testing::Values(
        DamageCase{"CorruptData",
                   [](const std::filesystem::path& archive, LONGLONG offset, ULONGLONG size) {
                       ULONGLONG at = static_cast<ULONGLONG>(offset) + size / 3;
                       std::vector<BYTE> byte = ReadBytes(archive, at, 1);
                       // XOR with a nonzero value always changes the byte, whatever it held.
                       byte[0] ^= 0x5A;
                       WriteBytes(archive, at, byte);
                   }},
        DamageCase{"TruncatedFile",
                   [](const std::filesystem::path& archive, LONGLONG offset, ULONGLONG size) {
                       std::filesystem::resize_file(archive,
                                                    static_cast<ULONGLONG>(offset) + size / 2);
                   }},
        DamageCase{"WrongCrc",
                   [](const std::filesystem::path&, LONGLONG, ULONGLONG) {
                       ShownJob().archiveCrc32 ^= 1;  // the data inflates, but is not what was stored
                   }},
        DamageCase{"EntryShorterThanItsHeader",
                   [](const std::filesystem::path&, LONGLONG, ULONGLONG) {
                       // The worker now expects 40 MiB + 512 bytes, but the stream ends at 40 MiB.
                       // It must take the early end as a failure, not wait for the missing sector.
                       g_ullWriteTotal += 512;
                   }},
        DamageCase{"EntryLongerThanItsHeader",
                   [](const std::filesystem::path&, LONGLONG, ULONGLONG) {
                       // Here 512 bytes of the entry are left over when the expected total is
                       // reached.
                       g_ullWriteTotal -= 512;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Compressed, EntryLongerThanItsHeaderWritesNothingBeyondIt) {
    PrepareRecovery(40 * MiB, 40 * MiB, 1, 1);
    g_ullWriteTotal = 24 * MiB;  // the entry holds 40 MiB
    CompressedRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));
    ExpectRecoveryFailed();
    // The limit is checked on each write's end, not its start: a full 16 MiB chunk written at 16
    // MiB would begin inside the 24 MiB and run to 32 MiB.
    for (const sim::IoRecord& write : target_->Writes())
        EXPECT_LE(write.offset + write.length, 24 * MiB);
}

TEST_F(Compressed, ImageThatCannotBeOpenedShowsItsMessage) {
    PrepareRecovery(40 * MiB, 40 * MiB, 1, 1);
    // The path changes after the image was examined, so the failure comes from the worker's own
    // opening of the file. By then card 2 is open, and it must end up unlocked and unwritten.
    SetImagePath(Path("gone.zip"));
    CompressedRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));
    EXPECT_EQ(messages_, std::vector<unsigned>{109});
    EXPECT_EQ(g_nState.load(), 4);
    ExpectRecoveryFailed();
    EXPECT_TRUE(target_->Writes().empty());
    EXPECT_FALSE(target_->Locked());
}

}  // namespace
}  // namespace brellow::testing
