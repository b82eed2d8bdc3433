// The progress timer's interval and the animation's frame ranges, as the
// commands, Exit and the completion ask for them.
#include "operation_fixture.h"

namespace brellow::testing {
namespace {

using Play = headless::Control::Play;

constexpr Play kPlayForever{0, -1, -1};  // a command starts its clip
constexpr Play kResume{-1, -1, -1};      // Exit answered No
constexpr Play kRestOnFirst{0, 0, 0};    // the completion

class TimerAndAnimation : public OperationWorld {
protected:
    // Compares the whole map, so a second timer fails as well as a wrong interval. Call it from a
    // script step: Find gives the open dialog, and its result is used here without a null check.
    void ExpectTimer(UINT timer) {
        EXPECT_EQ(ui_.Find(IDD_MAIN)->timerIntervals, (std::map<UINT, UINT>{{timer, 1000u}}));
    }
};

// The gate holds the worker in the middle of the backup, so the timer, the clip and the question
// at Exit are seen while the operation is certainly running.
TEST_F(TimerAndAnimation, BackupPlaysHeldByExitAndRestsAtTheEnd) {
    AttachCard(kCardSize);
    FillImagedParts(1);
    gate_.Install(clock_);
    ThenPrepare(Path("image.bin"));
    ThenUncheckCompress();
    ThenClick(IDC_BACKUP);
    Then([this](headless::HeadlessDialogs&) {
        gate_.WaitUntilHeld();
        ExpectTimer(kBackupTimer);
        EXPECT_EQ(MainControl(IDC_ANIMATION).clip, IDR_ANIMATION_BACKUP);
        EXPECT_EQ(MainControl(IDC_ANIMATION).plays, std::vector<Play>{kPlayForever});
    });
    ThenClick(IDC_EXIT);
    ThenAnswer(Text(106), "Message", MB_ICONINFORMATION | MB_YESNO, IDNO);
    Then([this](headless::HeadlessDialogs&) {
        EXPECT_EQ(MainControl(IDC_ANIMATION).plays, (std::vector<Play>{kPlayForever, kResume}));
        // The worker must be let go before ThenCompleteWith, which waits without a time limit for
        // the counter to reach 0.
        gate_.Open();
    });
    ThenCompleteWith(kBackupTimer);
    ThenAnswerDone();
    ThenExit();
    RunProgram({kSize32MiB});
    EXPECT_EQ(MainControl(IDC_ANIMATION).plays,
              (std::vector<Play>{kPlayForever, kResume, kRestOnFirst}));
    EXPECT_EQ(g_bFailed.load(), 0);
}

// No gate is needed here. The completion is noticed only when the script fires the timer, so even
// if the worker has already finished, the animation has not yet been put to rest when this step
// looks.
TEST_F(TimerAndAnimation, RecoveryPlaysUntilItsEnd) {
    AttachCard(kCardSize);
    MakeFile(Path("image.bin"), kImageSize);
    ThenPrepare(Path("image.bin"));
    ThenClick(IDC_RECOVERY);
    ThenConfirmRecovery();
    Then([this](headless::HeadlessDialogs&) {
        ExpectTimer(kRecoveryTimer);
        EXPECT_EQ(MainControl(IDC_ANIMATION).clip, IDR_ANIMATION_RECOVERY);
        EXPECT_EQ(MainControl(IDC_ANIMATION).plays, std::vector<Play>{kPlayForever});
    });
    ThenCompleteWith(kRecoveryTimer);
    ThenAnswerDone();
    ThenExit();
    RunProgram({kSize32MiB});
    EXPECT_EQ(MainControl(IDC_ANIMATION).plays, (std::vector<Play>{kPlayForever, kRestOnFirst}));
    EXPECT_EQ(g_bFailed.load(), 0);
}

}  // namespace
}  // namespace brellow::testing
