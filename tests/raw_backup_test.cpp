/*
 * Runs the raw backup worker against a simulated card and checks the resulting image, the reads
 * made on the card and the globals left behind. Each test first calls Prepare, which attaches the
 * card and turns card type and size mode into a layout of leading part, gap and tail. Any faults
 * are then planted before RawBackupThread starts. Most tests call the worker directly, so its
 * results can be checked as soon as it returns; the stop test gives it a real thread. Settings and
 * results are shared through globals.
 */
#include <thread>

#include "control/operation.h"
#include "sim_fixture.h"

namespace brellow::testing {
namespace {

class RawBackup : public SimWorld {
protected:
    // A card of `size` bytes, opened and locked, and the layout of the given
    // card type and size mode.
    void Prepare(ULONGLONG size, signed char cardType, int sizeMode = 0, ULONGLONG specified = 0) {
        card_ = AttachCard(size);
        ASSERT_NE(card_, nullptr);
        g_ullDeviceSize = size;
        g_nCardType = cardType;
        g_nSizeMode = sizeMode;
        g_ullSpecifiedSize = specified;
        // The policy works from the four globals above, so they must be set first. The tests later
        // read its results in g_ullBackupSize, g_ullGapBytes and g_ullTailBytes.
        ASSERT_EQ(ApplySizePolicy(&g_ullBackupSize), OperationError::None);
        OpenDevice();
        SetImagePath(Path("image.bin"));
    }

    // Suits failures that happen after the partial file exists: remove returns false for a missing
    // file, so a run that never created one would not pass here.
    void ExpectFailedAndClosed() {
        EXPECT_EQ(g_bFailed.load(), 1);
        EXPECT_EQ(g_ullReadRemaining.load(), 0u);
        EXPECT_EQ(g_hBackupThread.load(), nullptr);
        // The worker's own file is closed by then: it can be deleted at once;
        // nothing was ever written under the image's name.
        EXPECT_TRUE(std::filesystem::remove(ShownJob().partialPath));
        EXPECT_FALSE(std::filesystem::exists(Path("image.bin")));
    }

    // Null until Prepare has run; used to plant faults and to inspect reads and the lock.
    sim::VirtualCard* card_ = nullptr;
};

// The leading part is 972 MiB less one sector, so with the 512-byte tail the image is exactly 972
// MiB, or 1019215872 bytes. The tail offset is 2000000000 - 512.
TEST_F(RawBackup, SdCardOfTwoBillionBytesTakesLeadingPartAndLastSector) {
    const ULONGLONG leading = 1019215360;
    const ULONGLONG tail = 1999999488;
    Prepare(2000000000, 2);
    g_bVerify = 0;
    FillPattern(CardFile(), 0, 512);
    // Straddles the first chunk boundary, so a lost or repeated sector between two 16 MiB chunks
    // would show.
    FillPattern(CardFile(), 16 * MiB - 512, 1024);
    FillPattern(CardFile(), leading - 512, 1024);  // last leading sector and first gap sector
    FillPattern(CardFile(), tail, 512);

    RawBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

    EXPECT_EQ(g_bFailed.load(), 0);
    EXPECT_EQ(g_ullReadRemaining.load(), 0u);
    EXPECT_EQ(std::filesystem::file_size(Path("image.bin")), 1019215872u);
    EXPECT_EQ(ReadBytes(Path("image.bin"), 0, 512), SectorPattern(0));
    EXPECT_EQ(ReadBytes(Path("image.bin"), 16 * MiB - 512, 512), SectorPattern(16 * MiB - 512));
    EXPECT_EQ(ReadBytes(Path("image.bin"), 16 * MiB, 512), SectorPattern(16 * MiB));
    EXPECT_EQ(ReadBytes(Path("image.bin"), leading - 512, 512), SectorPattern(leading - 512));
    // The gap is left out: the card's last sector follows the leading part.
    EXPECT_EQ(ReadBytes(Path("image.bin"), leading, 512), SectorPattern(tail));

    std::vector<sim::IoRecord> reads = card_->Reads();
    // 60 full chunks cover 1006632960 bytes, one short read of 12582400 completes the leading
    // part, and one sector is the tail: 62 reads.
    ASSERT_EQ(reads.size(), 62u);
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(reads[i].offset, i * 16 * MiB);
        EXPECT_EQ(reads[i].length, 16 * MiB);
    }
    EXPECT_EQ(reads[60].offset, 60 * 16 * MiB);
    EXPECT_EQ(reads[60].length, 12582400u);
    EXPECT_EQ(reads[61].offset, tail);
    EXPECT_EQ(reads[61].length, 512u);
}

TEST_F(RawBackup, WholeCardWithoutGapIsTheImage) {
    Prepare(40 * MiB, 2, 1);
    EXPECT_EQ(g_ullGapBytes, 0u);
    EXPECT_EQ(g_ullTailBytes, 0u);
    FillPattern(CardFile(), 0, 40 * MiB, 7);

    RawBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

    EXPECT_EQ(g_bFailed.load(), 0);
    EXPECT_EQ(ReadBytes(Path("image.bin"), 0, 40 * MiB), ReadBytes(CardFile(), 0, 40 * MiB));
    std::vector<sim::IoRecord> reads = card_->Reads();
    // 40 MiB splits into 16, 16 and 8 MiB. With no tail there is no fourth read.
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[2].offset, 32 * MiB);  // no seek: one read follows the other
    EXPECT_EQ(reads[2].length, 8 * MiB);
}

TEST_F(RawBackup, CFastLargerThanItsSizeEndsAfterTheGapWithoutAnotherRead) {
    // The specified 32 MiB is less than the card's 48 MiB, which leaves a 16 MiB gap. This card
    // type gets no tail, unlike type 2 in the same size mode.
    Prepare(48 * MiB, 1, 2, 32 * MiB);
    EXPECT_EQ(g_ullGapBytes, 16 * MiB);
    EXPECT_EQ(g_ullTailBytes, 0u);
    FillPattern(CardFile(), 0, 48 * MiB, 3);

    RawBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

    EXPECT_EQ(g_bFailed.load(), 0);
    EXPECT_EQ(g_ullReadRemaining.load(), 0u);
    // Two 16 MiB chunks fill the image; a third read would mean the worker had gone into the gap
    // or looked for a tail.
    EXPECT_EQ(card_->Reads().size(), 2u);
    EXPECT_EQ(std::filesystem::file_size(Path("image.bin")), 32 * MiB);
    EXPECT_EQ(ReadBytes(Path("image.bin"), 0, 32 * MiB), ReadBytes(CardFile(), 0, 32 * MiB));
}

// Image offsets whose read-back is corrupted, one per chunk: the two full
// chunks, the short last chunk of the leading part, and the tail.
class RawBackupVerify : public RawBackup, public ::testing::WithParamInterface<ULONGLONG> {};

TEST_P(RawBackupVerify, DifferenceInAnyChunkFailsTheBackup) {
    Prepare(40 * MiB, 2, 2, 33 * MiB);  // chunks of 16, 16 and 1 MiB - 512, then the tail
    FillPattern(CardFile(), 0, 40 * MiB, 5);
    // The fault goes on the partial file because the worker writes and reads back there; image.bin
    // does not exist yet. The offset counts within the image, not the card.
    sim_.FileFaults(ShownJob().partialPath).CorruptRead(GetParam());

    RawBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

    ExpectFailedAndClosed();
}

// The tail starts at image offset 33 MiB - 512, so 33 MiB - 100 hits its byte 412. The same byte
// sits at 40 MiB - 100 on the card.
INSTANTIATE_TEST_SUITE_P(Chunks, RawBackupVerify,
                         ::testing::Values(10, 16 * MiB + 10, 32 * MiB + 10, 33 * MiB - 100));

TEST_F(RawBackup, VerifiedImageHoldsTheLayout) {
    Prepare(40 * MiB, 2, 2, 33 * MiB);
    FillPattern(CardFile(), 0, 40 * MiB, 5);

    RawBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

    EXPECT_EQ(g_bFailed.load(), 0);
    EXPECT_EQ(ReadBytes(Path("image.bin"), 0, 33 * MiB - 512),
              ReadBytes(CardFile(), 0, 33 * MiB - 512));
    // The last image sector comes from the end of the card, 7 MiB further on than its place in the
    // image, because the gap is not stored.
    EXPECT_EQ(ReadBytes(Path("image.bin"), 33 * MiB - 512, 512),
              ReadBytes(CardFile(), 40 * MiB - 512, 512));
}

struct CardFault {
    // Becomes the test's name suffix, so it must be unique in the list and hold only letters,
    // digits or underscores.
    const char* name;
    // A plain function pointer, so the lambdas given for it cannot capture anything. Each receives
    // both fault sets and uses just the one it needs.
    void (*inject)(sim::FaultSet& card, sim::FaultSet& image);
};

class RawBackupFault : public RawBackup, public ::testing::WithParamInterface<CardFault> {};

// A short or empty read must neither hang the backup nor shift the image: it fails.
TEST_P(RawBackupFault, FailsWithTheImageClosed) {
    Prepare(40 * MiB, 2, 2, 33 * MiB);
    GetParam().inject(card_->Faults(), sim_.FileFaults(ShownJob().partialPath));

    RawBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

    ExpectFailedAndClosed();
}

// The faults are spread over the stages: the first chunk, the second chunk when read or written,
// the tail, and the read-back of the third chunk, which starts at 32 MiB.
INSTANTIATE_TEST_SUITE_P(
    Faults, RawBackupFault,
    ::testing::Values(
        CardFault{"ShortRead",
                  [](sim::FaultSet& card, sim::FaultSet&) { card.ShortRead(16 * MiB + 4096); }},
        CardFault{"EmptyRead",
                  [](sim::FaultSet& card, sim::FaultSet&) { card.ShortRead(16 * MiB); }},
        CardFault{"ShortTailRead",
                  [](sim::FaultSet& card, sim::FaultSet&) { card.ShortRead(40 * MiB - 512); }},
        CardFault{"CardReadFails",
                  [](sim::FaultSet& card, sim::FaultSet&) { card.Fail(sim::Io::Read, 512, 1); }},
        CardFault{"ImageWriteFails",
                  [](sim::FaultSet&, sim::FaultSet& image) {
                      image.Fail(sim::Io::Write, 16 * MiB, 1);
                  }},
        CardFault{"ReadBackFails",
                  [](sim::FaultSet&, sim::FaultSet& image) {
                      image.Fail(sim::Io::Read, 32 * MiB, 1);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawBackup, ImageThatCannotBeCreatedShowsItsMessageAndFinishes) {
    Prepare(40 * MiB, 2, 1);
    // Replaces the path set by Prepare. The folder does not exist, so creating the file fails
    // before the card is read.
    SetImagePath(Path("missing-folder") / "image.bin");

    RawBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

    EXPECT_EQ(messages_, std::vector<unsigned>{108});
    EXPECT_EQ(g_nState.load(), 4);
    EXPECT_EQ(g_bFailed.load(), 1);
    EXPECT_EQ(g_ullReadRemaining.load(), 0u);
    EXPECT_FALSE(card_->Locked());
    EXPECT_EQ(card_->Reads().size(), 0u);
}

TEST_F(RawBackup, StopWhileSuspendedEndsTheWorkerWithoutReading) {
    Prepare(40 * MiB, 2, 1);
    // Must be set before the thread starts, or the worker could read a chunk before seeing it.
    g_bSuspend = 1;
    g_hBackupThread = CreateThread(nullptr, 0, RawBackupThread, &ShownJobOnWindowCard(JobKind::Backup), 0, nullptr);
    // A local copy is kept for waiting and closing, since the global is expected to be null once
    // the worker has ended.
    HANDLE worker = g_hBackupThread.load();
    ASSERT_NE(worker, nullptr);
    while (clock_.Slept() < 50) std::this_thread::yield();

    // The full size shows that the worker has set its counter but has not begun copying. It must
    // drop to 0 after the stop.
    EXPECT_EQ(g_ullReadRemaining.load(), 40 * MiB);  // held still while suspended
    EXPECT_TRUE(card_->Reads().empty());
    SetEvent(g_hStopEvent);
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    CloseHandle(worker);

    EXPECT_TRUE(card_->Reads().empty());
    ExpectFailedAndClosed();
}

}  // namespace
}  // namespace brellow::testing
