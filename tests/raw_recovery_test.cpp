/*
 * Runs the raw recovery worker against a simulated card and checks the order of its writes, the
 * bytes that land and the state it leaves. Each test calls Prepare, which sets the layout globals
 * and opens the device, then adds faults or callbacks and runs the worker. The rule behind the
 * tests is that the card's first 16 MiB are written last, so an end before that pass leaves them
 * as they were. Results come back through globals such as g_bFailed and g_ullWriteRemaining and
 * through the card's own record of writes.
 */
#include <atomic>
#include <thread>

#include "control/operation.h"
#include "control/operation_sequence.h"
#include "sim_fixture.h"

namespace brellow::testing {
namespace {

class RawRecovery : public SimWorld {
protected:
    // A card of `size` bytes holding an old pattern in its first 16 MiB, an
    // image of `imageLength` bytes, and the layout of the card type and mode.
    void Prepare(ULONGLONG size, ULONGLONG imageLength, signed char cardType, int sizeMode = 0,
                 ULONGLONG specified = 0) {
        card_ = AttachCard(size);
        ASSERT_NE(card_, nullptr);
        FillPattern(CardFile(), 0, 16 * MiB, kOldSalt);
        MakeFile(Path("image.bin"), imageLength);
        g_ullDeviceSize = size;
        g_ullWriteTotal = imageLength;
        g_nCardType = cardType;
        g_nSizeMode = sizeMode;
        g_ullSpecifiedSize = specified;
        // ApplySizePolicy is passed only the place for its result, so the globals above must be
        // set before it. The fit check then uses that result.
        ASSERT_EQ(ApplySizePolicy(&g_ullRecoverySize), OperationError::None);
        ASSERT_EQ(CheckImageFitsLayout(imageLength, g_ullRecoverySize), OperationError::None);
        OpenDevice();
        SetImagePath(Path("image.bin"));
    }

    void FillImage(BYTE salt) {
        FillPattern(Path("image.bin"), 0, std::filesystem::file_size(Path("image.bin")), salt);
    }

    // Rebuilds the pattern that Prepare put down, 32768 sectors of 512 bytes, and compares it with
    // the card file.
    bool HeadUntouched() {
        std::vector<BYTE> old;
        for (ULONGLONG at = 0; at < 16 * MiB; at += 512) {
            std::vector<BYTE> sector = SectorPattern(at, kOldSalt);
            old.insert(old.end(), sector.begin(), sector.end());
        }
        return ReadBytes(CardFile(), 0, 16 * MiB) == old;
    }

    // The last check deletes the image, so a test that runs the worker again has to make the file
    // anew.
    void ExpectFailed() {
        EXPECT_EQ(g_bFailed.load(), 1);
        EXPECT_EQ(g_ullWriteRemaining.load(), 0u);
        EXPECT_EQ(g_hRecoveryThread.load(), nullptr);
        EXPECT_TRUE(std::filesystem::remove(Path("image.bin")));  // closed by then
    }

    // Every pause of `milliseconds`, counted on the worker's thread.
    std::shared_ptr<std::atomic<int>> CountSleeps(DWORD milliseconds) {
        // The callback holds its own share of the counter, so the count stays valid for as long as
        // the clock keeps the callback.
        auto count = std::make_shared<std::atomic<int>>(0);
        clock_.OnSleep([count, milliseconds](DWORD slept) {
            if (slept == milliseconds) ++*count;
        });
        return count;
    }

    static constexpr BYTE kOldSalt = 9;
    sim::VirtualCard* card_ = nullptr;
};

// The image is 60 blocks of 16 MiB and 12582912 bytes more. Its last 512 bytes go to the card's
// last sector, at 2000000000 - 512 = 1999999488, which leaves 12582400 bytes for the last body
// block. So there are 59 full blocks, the short one, the tail and the head: 62 writes.
TEST_F(RawRecovery, SdImageOfDefaultSizeGoesHeadLastWithTailOnTheLastSector) {
    const ULONGLONG image = 1019215872;
    const ULONGLONG tail = 1999999488;
    Prepare(2000000000, image, 2);
    g_bVerify = 0;
    // Only the sectors compared at the end get a pattern, which spares filling an image of about 1
    // GB.
    FillPattern(Path("image.bin"), 0, 512, 1);
    FillPattern(Path("image.bin"), 16 * MiB, 512, 1);
    FillPattern(Path("image.bin"), image - 512, 512, 1);  // the image's tail
    std::vector<ULONGLONG> counterAtPause;
    clock_.OnSleep([&](DWORD) { counterAtPause.push_back(g_ullWriteRemaining.load()); });

    RawRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(g_bFailed.load(), 0);
    EXPECT_EQ(g_ullWriteRemaining.load(), 0u);
    std::vector<sim::IoRecord> writes = card_->Writes();
    ASSERT_EQ(writes.size(), 62u);
    for (std::size_t i = 0; i < 59; ++i) {
        EXPECT_EQ(writes[i].offset, (i + 1) * 16 * MiB);
        EXPECT_EQ(writes[i].length, 16 * MiB);
    }
    EXPECT_EQ(writes[59].offset, 60 * 16 * MiB);
    EXPECT_EQ(writes[59].length, 12582400u);
    EXPECT_EQ(writes[60].offset, tail);
    EXPECT_EQ(writes[60].length, 512u);
    EXPECT_EQ(writes[61].offset, 0u);
    EXPECT_EQ(writes[61].length, 16 * MiB);

    // The counter skips the head, counts down to the tail, then reads 16 MiB
    // for the head written last; it is never seen at 0 before the end.
    ASSERT_GE(counterAtPause.size(), 3u);
    // The head is already taken off at the first pause: 1019215872 - 16777216 = 1002438656.
    EXPECT_EQ(counterAtPause.front(), 1002438656u);
    EXPECT_EQ(counterAtPause[counterAtPause.size() - 2], 512u);
    EXPECT_EQ(counterAtPause.back(), 16 * MiB);
    for (ULONGLONG value : counterAtPause) EXPECT_NE(value, 0u);

    EXPECT_EQ(ReadBytes(CardFile(), 0, 512), SectorPattern(0, 1));
    EXPECT_EQ(ReadBytes(CardFile(), 16 * MiB, 512), SectorPattern(16 * MiB, 1));
    EXPECT_EQ(ReadBytes(CardFile(), tail, 512), SectorPattern(image - 512, 1));
    // The tail moves to the card's last sector, so the place it has in the image stays blank on
    // the card.
    EXPECT_EQ(ReadBytes(CardFile(), image - 512, 512), std::vector<BYTE>(512, 0));
}

TEST_F(RawRecovery, CFastImageWithoutGapMakesTheCardEqualTheImage) {
    Prepare(40 * MiB, 40 * MiB, 1, 1);
    FillImage(4);

    RawRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(g_bFailed.load(), 0);
    EXPECT_EQ(ReadBytes(CardFile(), 0, 40 * MiB), ReadBytes(Path("image.bin"), 0, 40 * MiB));
    std::vector<sim::IoRecord> writes = card_->Writes();
    // The body is 16 MiB at 16 MiB and the remaining 8 MiB at 32 MiB; the head follows as the
    // third write.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].offset, 16 * MiB);
    EXPECT_EQ(writes[1].offset, 32 * MiB);
    EXPECT_EQ(writes[2].offset, 0u);
}

TEST_F(RawRecovery, ImageOfSixteenMiBIsWrittenInOnePass) {
    Prepare(40 * MiB, 16 * MiB, 1, 2, 16 * MiB);
    FillImage(4);

    RawRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(g_bFailed.load(), 0);
    // An image no longer than the head has no body, so the single write is the head.
    ASSERT_EQ(card_->Writes().size(), 1u);
    EXPECT_EQ(ReadBytes(CardFile(), 0, 16 * MiB), ReadBytes(Path("image.bin"), 0, 16 * MiB));
}

TEST_F(RawRecovery, WriteFailingTwiceIsRetriedAndWrittenOnce) {
    Prepare(40 * MiB, 40 * MiB, 1, 1);
    FillImage(4);
    // Each of the two failures costs one 300 ms pause. Failed tries do not enter the card's
    // record, which is why three writes are still expected.
    card_->Faults().Fail(sim::Io::Write, 16 * MiB, 2);
    auto retries = CountSleeps(300);

    RawRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(g_bFailed.load(), 0);
    EXPECT_EQ(retries->load(), 2);
    std::vector<sim::IoRecord> writes = card_->Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].offset, 16 * MiB);
    EXPECT_EQ(ReadBytes(CardFile(), 0, 40 * MiB), ReadBytes(Path("image.bin"), 0, 40 * MiB));
}

TEST_F(RawRecovery, TenFailedWritesGiveUpAndLeaveTheHead) {
    Prepare(40 * MiB, 40 * MiB, 1, 1);
    FillImage(4);
    // The count of -1 keeps this write failing through all ten tries. It belongs to the body, so
    // the head's turn never comes.
    card_->Faults().Fail(sim::Io::Write, 32 * MiB, -1);
    auto retries = CountSleeps(300);

    RawRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(retries->load(), 10);
    EXPECT_TRUE(HeadUntouched());
    ExpectFailed();
}

TEST_F(RawRecovery, StopBeforeTheFinalPassLeavesTheHead) {
    Prepare(40 * MiB, 33 * MiB, 2, 2, 33 * MiB);
    FillImage(4);
    card_->OnWrite([](ULONGLONG offset, DWORD) {
        if (offset == 40 * MiB - 512) SetEvent(g_hStopEvent);  // the tail's write
    });

    RawRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_TRUE(HeadUntouched());
    ExpectFailed();
}

// A stop as Exit and Ctrl-C make it: the counter zeroed, then the event. At
// every pause before the last pass it ends as a stop, never as the normal
// end, and the first 16 MiB stay as they were.
TEST_F(RawRecovery, StopAtEveryPauseEndsAsAStop) {
    // 0 stops before the worker starts; 1 to 3 stop at that 1 ms pause.
    for (int stopAt : {0, 1, 2, 3}) {
        SCOPED_TRACE("stopped at pause " + std::to_string(stopAt));
        // The round before left the event set, the failure flag raised and the image deleted, so
        // all of it is set up again.
        ResetEvent(g_hStopEvent);
        g_bFailed = 0;
        ShownJob().headWrite = HeadWrite::NotStarted;
        Prepare(40 * MiB, 40 * MiB, 1, 1);
        FillImage(4);
        int pauses = 0;
        auto stop = [] {
            g_ullWriteRemaining.store(0);
            SetEvent(g_hStopEvent);
        };
        if (stopAt == 0) stop();
        clock_.OnSleep([&](DWORD slept) {
            if (slept == 1 && ++pauses == stopAt) stop();
        });

        RawRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

        // The callback refers to locals of this round and must be gone before they are.
        clock_.OnSleep(nullptr);
        EXPECT_EQ(ShownJob().failureCause.load(), FailureCause::Stop);
        EXPECT_EQ(ShownJob().headWrite.load(), HeadWrite::NotStarted);
        EXPECT_TRUE(HeadUntouched());
        ExpectFailed();
        CloseDevice();
    }
}

TEST_F(RawRecovery, DifferenceInTheFinalPassFails) {
    Prepare(40 * MiB, 40 * MiB, 1, 1);
    FillImage(4);
    // The read-back comes after the head's write, so this test cannot ask for an untouched head.
    card_->Faults().CorruptRead(100);  // the head's read-back

    RawRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    ExpectFailed();
}

TEST_F(RawRecovery, ImageShorterThanMeasuredFailsInsteadOfPadding) {
    Prepare(40 * MiB, 40 * MiB, 1, 1);
    // g_ullWriteTotal still says 40 MiB, so the block from 16 to 32 MiB meets the end of the file
    // at 30 MiB.
    std::filesystem::resize_file(Path("image.bin"), 30 * MiB);

    RawRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_TRUE(HeadUntouched());
    ExpectFailed();
}

TEST_F(RawRecovery, ImageThatCannotBeOpenedReleasesTheCard) {
    Prepare(40 * MiB, 40 * MiB, 1, 1);
    g_hVolume = CreateFileA("\\\\.\\E:", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(g_hVolume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned,
                                nullptr));
    SetImagePath(Path("no-such-image.bin"));

    RawRecoveryThread(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(messages_, std::vector<unsigned>{109});
    EXPECT_EQ(g_nState.load(), 4);
    EXPECT_EQ(g_bFailed.load(), 1);
    // The image, not the card, is what failed: no "Write Error." for it.
    EXPECT_EQ(DecideEnd(JobKind::Recovery).cause, FailureCause::ImageUnopened);
    EXPECT_EQ(g_ullWriteRemaining.load(), 0u);
    EXPECT_FALSE(card_->Locked());
    EXPECT_FALSE(sim_.Volume('E')->Locked());
    EXPECT_TRUE(card_->Writes().empty());
    // Closed only after the lock was checked, because closing the handle would itself release a
    // lock still held.
    CloseHandle(g_hVolume);
}

TEST_F(RawRecovery, SuspendAfterTheRewindHoldsTheHeadUntilResumed) {
    Prepare(40 * MiB, 33 * MiB, 2, 2, 33 * MiB);
    FillImage(4);
    card_->OnWrite([](ULONGLONG offset, DWORD) {
        if (offset == 40 * MiB - 512) g_bSuspend = 1;
    });
    // The worker needs a thread of its own here, as this one must look at the card and lift the
    // suspension while the worker waits.
    HANDLE worker = CreateThread(nullptr, 0, RawRecoveryThread, &ShownJobOnWindowCard(JobKind::Recovery), 0, nullptr);
    ASSERT_NE(worker, nullptr);
    while (g_bSuspend.load() == 0) std::this_thread::yield();
    // Lets the simulated clock move on by 50 first, so that a worker ignoring the suspension would
    // have time to reach the head.
    ULONGLONG slept = clock_.Slept();
    while (clock_.Slept() < slept + 50) std::this_thread::yield();

    EXPECT_EQ(g_ullWriteRemaining.load(), 16 * MiB);
    EXPECT_TRUE(HeadUntouched());
    g_bSuspend = 0;
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    CloseHandle(worker);

    EXPECT_EQ(g_bFailed.load(), 0);
    EXPECT_EQ(g_ullWriteRemaining.load(), 0u);
    EXPECT_EQ(ReadBytes(CardFile(), 0, 16 * MiB), ReadBytes(Path("image.bin"), 0, 16 * MiB));
}

}  // namespace
}  // namespace brellow::testing
