// Exit: the end of the window, and the stop of a running operation.
#include <algorithm>
#include <chrono>
#include <thread>

#include "operation_fixture.h"

namespace brellow::testing {
namespace {

// Differs from the salt of 3 used for the recovery image, so a chunk written to the card would
// show as changed bytes.
constexpr BYTE kOldSalt = 9;

class Exit : public OperationWorld {
protected:
    // A backup of card E whose worker is held after its first chunk.
    sim::VirtualCard* StartHeldBackup() {
        sim::VirtualCard* card = AttachCard(kCardSize);
        FillImagedParts(1);
        // The gate has to be in place before the backup is clicked, or the worker could run past
        // the point where it should be held. This function only queues steps; nothing starts until
        // RunProgram.
        gate_.Install(clock_);
        ThenPrepare(Path("image.bin"));
        ThenUncheckCompress();
        ThenClick(IDC_BACKUP);
        Then([this](headless::HeadlessDialogs&) { gate_.WaitUntilHeld(); });
        return card;
    }

    // Lets the held worker go and waits until it has idled through `passes`
    // more passes.
    void LetWorkerIdle(int passes) {
        // Read before the gate opens, so that no pass of the released worker is missed in the
        // count.
        ULONGLONG slept = clock_.Slept();
        gate_.Open();
        // Compares the simulated clock, which the worker's own waits move forward, while this
        // thread really sleeps. It needs a worker that goes on waiting; otherwise the loop does
        // not end.
        while (clock_.Slept() < slept + passes)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void ThenStopQuestion(unsigned message, int answer) {
        ThenAnswer(Text(message), "Message", MB_ICONINFORMATION | MB_YESNO, answer);
    }

    bool DialogEnded() {
        // The main dialog must be closed and also be the last one finished, with IDCANCEL. The
        // check for an empty list comes before back(), which needs an element.
        return ui_.Find(IDD_MAIN) == nullptr && !ui_.finished.empty() &&
               ui_.finished.back().templateId == IDD_MAIN &&
               ui_.finished.back().result == IDCANCEL;
    }

    static bool Sent(const std::vector<DWORD>& codes, DWORD code) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
};

TEST_F(Exit, WhileIdleEndsTheDialogWithoutAQuestion) {
    ChooseCard(false);
    ThenExit();
    RunProgram();
    EXPECT_TRUE(DialogEnded());
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(Exit, AnsweredNoHoldsTheBackupThenLetsItFinish) {
    StartHeldBackup();
    ThenClick(IDC_EXIT);
    Then([this](headless::HeadlessDialogs& ui) {
        ASSERT_EQ(ui.OpenBox().text, Text(106));
        EXPECT_FALSE(MainControl(IDC_ANIMATION).playing);
        ULONGLONG before = g_ullReadRemaining.load();
        // Only the first chunk of 16 MiB has been read when the question opens.
        EXPECT_EQ(before, kCardSize - 16 * MiB);
        // The worker is free to run for 20 passes while the question is open. An unchanged
        // remainder shows that the suspension holds it, not the gate.
        LetWorkerIdle(20);
        EXPECT_EQ(g_ullReadRemaining.load(), before);
        ui.Answer(IDNO);
    });
    Then([this](headless::HeadlessDialogs&) {
        EXPECT_EQ(g_bSuspend.load(), 0);
        EXPECT_TRUE(MainControl(IDC_ANIMATION).playing);
    });
    ThenCompleteWith(kBackupTimer);
    ThenAnswerDone();
    ThenExit();
    RunProgram({kSize32MiB});

    std::filesystem::path image = Path("image.bin");
    // The image is smaller than the card. Its last sector is a copy of the card's last sector, not
    // of the one at the same offset, so it is compared separately.
    EXPECT_EQ(ReadBytes(image, 0, kImageSize - 512), ReadBytes(CardFile(), 0, kImageSize - 512));
    EXPECT_EQ(ReadBytes(image, kImageSize - 512, 512), ReadBytes(CardFile(), kCardSize - 512, 512));
}

TEST_F(Exit, AnsweredYesStopsTheBackupAndDiscardsItsImage) {
    sim::VirtualCard* card = StartHeldBackup();
    ThenClick(IDC_EXIT);
    Then([this](headless::HeadlessDialogs& ui) {
        ASSERT_EQ(ui.OpenBox().text, Text(106));
        // Opened before the answer, because a held worker could not notice the stop and end.
        gate_.Open();
        ui.Answer(IDYES);
    });
    RunProgram({kSize32MiB});

    EXPECT_TRUE(DialogEnded());
    EXPECT_EQ(ui_.boxes.size(), 1u);  // no completion followed
    EXPECT_FALSE(std::filesystem::exists(Path("image.bin")));
    // Stopping must leave nothing behind: the worker has ended, the device is closed and unlocked,
    // and the card has been ejected.
    EXPECT_EQ(g_hBackupThread.load(), nullptr);
    EXPECT_EQ(g_hDevice, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(card->Locked());
    EXPECT_TRUE(Sent(card->Controls(), IOCTL_STORAGE_MEDIA_REMOVAL));
    EXPECT_TRUE(Sent(card->Controls(), IOCTL_STORAGE_EJECT_MEDIA));
}

TEST_F(Exit, AnsweredYesStopsARawRecoveryBeforeTheFirstChunk) {
    sim::VirtualCard* card = AttachCard(kCardSize);
    // Gives the card known contents where the first chunk would land, so the comparison after the
    // run can tell whether anything was written.
    FillPattern(CardFile(), 0, 16 * MiB, kOldSalt);
    std::filesystem::path image = Path("image.bin");
    MakeFile(image, kImageSize);
    FillPattern(image, 0, kImageSize, 3);
    gate_.Install(clock_);
    ThenPrepare(image);
    ThenClick(IDC_RECOVERY);
    ThenConfirmRecovery();
    Then([this](headless::HeadlessDialogs&) { gate_.WaitUntilHeld(); });
    ThenClick(IDC_EXIT);
    Then([this](headless::HeadlessDialogs& ui) {
        ASSERT_EQ(ui.OpenBox().text, Text(107));
        gate_.Open();
        ui.Answer(IDYES);
    });
    RunProgram({kSize32MiB});

    EXPECT_TRUE(DialogEnded());
    EXPECT_EQ(ui_.boxes.size(), 2u);  // the confirmation and the question
    // The expected bytes are built sector by sector, because the pattern depends on the offset as
    // well as on the salt.
    EXPECT_EQ(ReadBytes(CardFile(), 0, 16 * MiB), [] {
        std::vector<BYTE> old;
        for (ULONGLONG at = 0; at < 16 * MiB; at += 512) {
            std::vector<BYTE> sector = SectorPattern(at, kOldSalt);
            old.insert(old.end(), sector.begin(), sector.end());
        }
        return old;
    }());
    // Here the image is the source and belongs to the user, so the stop must not delete it as it
    // deletes an unfinished backup.
    EXPECT_TRUE(std::filesystem::exists(image));
    EXPECT_EQ(g_hDevice, INVALID_HANDLE_VALUE);
    // A recovery also opens and locks the volume, so both the disk and the volume have to be
    // released.
    EXPECT_EQ(g_hVolume, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(card->Locked());
    EXPECT_FALSE(sim_.Volume('E')->Locked());
}

// A stop that comes after the worker's last write finds nothing to stop: the
// finished image is the user's, not a partial one to discard.
TEST_F(Exit, AnsweredYesAfterTheBackupFinishedKeepsTheImage) {
    sim::VirtualCard* card = AttachCard(kCardSize);
    FillImagedParts(1);
    ThenPrepare(Path("image.bin"));
    ThenUncheckCompress();
    ThenClick(IDC_BACKUP);
    // The worker ends before the timer has seen it; the question then comes.
    Then([](headless::HeadlessDialogs&) {
        // Both conditions are needed: a remainder of 0 only says that reading is over, while the
        // cleared handle says that the worker has finished.
        while (g_ullReadRemaining.load() != 0 || g_hBackupThread.load() != nullptr)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ThenClick(IDC_EXIT);
    // The question still comes although the work is done, because the program learns of the end
    // only through its timer.
    ThenStopQuestion(106, IDYES);
    RunProgram({kSize32MiB});

    EXPECT_TRUE(DialogEnded());
    EXPECT_EQ(ui_.boxes.size(), 1u);  // the timer was stopped before it saw the end
    std::filesystem::path image = Path("image.bin");
    ASSERT_TRUE(std::filesystem::exists(image));
    EXPECT_EQ(ReadBytes(image, 0, kImageSize - 512), ReadBytes(CardFile(), 0, kImageSize - 512));
    EXPECT_EQ(ReadBytes(image, kImageSize - 512, 512), ReadBytes(CardFile(), kCardSize - 512, 512));
    EXPECT_EQ(g_hDevice, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(card->Locked());
}

TEST_F(Exit, AfterTheCompletionEndsWithoutAQuestion) {
    AttachCard(kCardSize);
    ThenPrepare(Path("image.bin"));
    ThenClick(IDC_BACKUP);
    ThenCompleteWith(kBackupTimer);
    ThenAnswerDone();
    ThenExit();
    RunProgram({kSize32MiB});
    // Once the completion has been handled, the state no longer counts as a running operation, so
    // Exit closes at once. The single box is the completion message.
    EXPECT_EQ(g_nState.load(), 4);
    EXPECT_TRUE(DialogEnded());
    EXPECT_EQ(ui_.boxes.size(), 1u);
}

}  // namespace
}  // namespace brellow::testing
