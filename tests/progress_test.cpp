// The one-second timer: the percentage while the counter runs down, and the
// completion of an operation once it reads 0.
#include <chrono>
#include <thread>

#include "control/elapsed_time.h"
#include "operation_fixture.h"

namespace brellow::testing {
namespace {

constexpr ULONGLONG kChunk = 16 * MiB;
constexpr ULONGLONG kTwoBillion = 2000000000;

// Steps are only queued by the Then functions and run inside RunProgram, in the order queued.
// Lambdas may therefore capture a test's locals by reference, as RunProgram is called before those
// locals go out of scope.
class Progress : public OperationWorld {
protected:
    // Runs `check` in an idle window whose timer `timer` runs over `total`
    // bytes, with the counter set by hand.
    void WithTimer(UINT timer, ULONGLONG total, std::function<void(headless::HeadlessDialogs&)> check) {
        ChooseCard(false);
        Then([=, this](headless::HeadlessDialogs& ui) {
            (timer == kBackupTimer ? g_ullDeviceSize : g_ullWriteTotal) = total;
            // The timer is set by hand because no operation is started here; it is killed again
            // before the queued exit.
            Main(ui).SetTimer(timer, 1000);
            check(ui);
            Main(ui).KillTimer(timer);
        });
        ThenExit();
        RunProgram();
    }

    static void Fire(headless::HeadlessDialogs& ui, UINT timer, ULONGLONG remaining) {
        (timer == kBackupTimer ? g_ullReadRemaining : g_ullWriteRemaining).store(remaining);
        // A fatal assertion returns only from Fire, so the caller's checks still run after a
        // failure here.
        ASSERT_TRUE(ui.FireTimer(timer));
    }

    // The backup worker has made its last write; the timer has not looked yet.
    static void WaitForCounterZero() {
        // Firing the timer before the counter reads 0 would only update the percentage, so tests
        // that expect the completion wait here first. Only the read counter is watched, which
        // suits backups alone.
        while (g_ullReadRemaining.load() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

class Percentage : public Progress, public ::testing::WithParamInterface<UINT> {};

TEST_P(Percentage, FollowsTheCounterOfItsTimer) {
    struct Step {
        ULONGLONG remaining;
        int percent;
    };
    // Each step gives a percentage different from the one before, since an unchanged one is not
    // drawn. Starting with 1 makes the following 0 a visible change.
    const Step steps[] = {
        {kTwoBillion - 2 * kChunk, 1},
        {kTwoBillion - kChunk, 0},  // T = 2,000,000 and R = 1,983,222
        {kTwoBillion - 60 * kChunk, 50},
        {512, 100},  // only the tail left: R = 0
    };
    WithTimer(GetParam(), kTwoBillion, [&](headless::HeadlessDialogs& ui) {
        for (const Step& step : steps) {
            Fire(ui, GetParam(), step.remaining);
            EXPECT_EQ(MainControl(IDC_PROGRESS).position, step.percent) << step.remaining;
            EXPECT_EQ(MainControl(IDC_PERCENT).text, std::to_string(step.percent));
            EXPECT_EQ(g_nLastPercent, step.percent);
        }
        // 100 percent is not the end: 512 bytes still remain, so the timer keeps running and the
        // state stays 0.
        EXPECT_TRUE(ui.Find(IDD_MAIN)->timers.count(GetParam()));
        EXPECT_EQ(g_nState.load(), 0);
    });
}

INSTANTIATE_TEST_SUITE_P(BackupAndRecovery, Percentage,
                         ::testing::Values(UINT{kBackupTimer}, UINT{kRecoveryTimer}),
                         [](const auto& info) { return info.param == kBackupTimer ? "Backup" : "Recovery"; });

TEST_F(Progress, SamePercentageTouchesNoControl) {
    WithTimer(kBackupTimer, kTwoBillion, [&](headless::HeadlessDialogs& ui) {
        Fire(ui, kBackupTimer, kTwoBillion - 60 * kChunk);
        int textChanges = MainControl(IDC_PERCENT).textChanges;
        MainControl(IDC_PROGRESS).position = -1;  // would show any setting
        Fire(ui, kBackupTimer, kTwoBillion - 60 * kChunk - 1000000);
        EXPECT_EQ(MainControl(IDC_PERCENT).textChanges, textChanges);
        EXPECT_EQ(MainControl(IDC_PROGRESS).position, -1);
    });
}

TEST_F(Progress, TotalBelowOneThousandBytesShowsDone) {
    // 999 / 1000 is 0, so there is no total to divide by, and 100 is shown although nothing has
    // been transferred yet.
    WithTimer(kRecoveryTimer, 999, [&](headless::HeadlessDialogs& ui) {
        Fire(ui, kRecoveryTimer, 999);
        EXPECT_EQ(MainControl(IDC_PERCENT).text, "100");
    });
}

// A failure is reported, then completed like a success.
struct Failure {
    const char* name;
    bool recovery;
    const char* status;
    unsigned message;
    // A failed backup removes its incomplete image; a failed recovery leaves the image it was
    // reading from.
    bool imageKept;
    const char* elapsed;  // the card's write retries take their time
};

class Failures : public Progress, public ::testing::WithParamInterface<Failure> {};

TEST_P(Failures, AreReportedThenTheCardIsReleased) {
    const Failure& row = GetParam();
    sim::VirtualCard* card = AttachCard(kCardSize);
    card->Faults().Fail(row.recovery ? sim::Io::Write : sim::Io::Read, 20 * MiB, -1);
    std::filesystem::path image = Path("image.bin");
    // Only a recovery needs an image beforehand; for a backup the file is what the operation
    // creates.
    if (row.recovery) MakeFile(image, kImageSize);
    ThenPrepare(image);
    ThenUncheckCompress();
    ThenClick(row.recovery ? IDC_RECOVERY : IDC_BACKUP);
    if (row.recovery) ThenConfirmRecovery();
    ThenCompleteWith(row.recovery ? kRecoveryTimer : kBackupTimer);
    ThenAnswer(Text(row.message), "Error", MB_ICONERROR, IDOK);
    // The error box has been answered and the closing box is now open. Checking at this point
    // proves that unlocking, ejecting and clearing the animation come before the closing message
    // and not after its answer.
    Then([&](headless::HeadlessDialogs& ui) {
        ASSERT_TRUE(ui.BoxOpen());
        EXPECT_EQ(MainControl(IDC_STATUS).text, row.status);
        EXPECT_EQ(g_nState.load(), 4);
        EXPECT_EQ(std::filesystem::exists(image), row.imageKept);
        EXPECT_FALSE(card->Locked());
        EXPECT_TRUE(sim_.Volume('E')->Ejected());
        EXPECT_EQ(MainControl(IDC_ANIMATION).clip, 0u);
    });
    ThenAnswer(Done(row.elapsed), "Message", MB_ICONINFORMATION, IDOK);
    ThenExit();
    RunProgram({kSize32MiB});
}

INSTANTIATE_TEST_SUITE_P(
    Table, Failures,
    ::testing::Values(Failure{"Backup", false, "Read Error.", 108, false, "0 sec "},
                      Failure{"Recovery", true, "Write Error.", 109, true, "3 sec "}),
    [](const auto& info) { return std::string(info.param.name); });

// The worker finished before Exit was pressed; the timer sees it while the
// question is open.
TEST_F(Progress, SuccessWhileExitAsksLeavesTheWindowAlone) {
    sim::VirtualCard* card = AttachCard(kCardSize);
    ThenPrepare(Path("image.bin"));
    ThenUncheckCompress();
    ThenClick(IDC_BACKUP);
    // Without this wait the worker might still be reading when Exit is pressed, and the timer
    // would not find the finished operation behind the question.
    Then([](headless::HeadlessDialogs&) { WaitForCounterZero(); });
    ThenClick(IDC_EXIT);
    Then([&](headless::HeadlessDialogs& ui) {
        ASSERT_EQ(ui.OpenBox().text, Text(106));
        // The counts are taken with the question already open, so any later difference can come
        // only from the timer call.
        int statusChanges = MainControl(IDC_STATUS).textChanges;
        int percentChanges = MainControl(IDC_PERCENT).textChanges;
        int position = MainControl(IDC_PROGRESS).position;
        ASSERT_TRUE(ui.FireTimer(kBackupTimer));  // its 110 is answered by the next step
        // The card is released at once even though the question is open, but the status,
        // percentage and animation clip keep what they showed.
        EXPECT_FALSE(card->Locked());
        EXPECT_TRUE(sim_.Volume('E')->Ejected());
        EXPECT_EQ(g_nState.load(), 4);
        EXPECT_EQ(MainControl(IDC_STATUS).textChanges, statusChanges);
        EXPECT_EQ(MainControl(IDC_STATUS).text, "Reading...");
        EXPECT_EQ(MainControl(IDC_PERCENT).textChanges, percentChanges);
        EXPECT_EQ(MainControl(IDC_PROGRESS).position, position);
        EXPECT_EQ(MainControl(IDC_ANIMATION).clip, IDR_ANIMATION_BACKUP);
        EXPECT_FALSE(MainControl(IDC_ANIMATION).playing);
    });
    ThenAnswerDone();
    // The completion message opened on top of the exit question, so it is answered first and this
    // No goes to the question. The animation then resumes, although the operation is already
    // finished.
    Then([](headless::HeadlessDialogs& ui) { ui.Answer(IDNO); });
    Then([&](headless::HeadlessDialogs&) {
        EXPECT_TRUE(MainControl(IDC_ANIMATION).playing);
        EXPECT_EQ(g_bSuspend.load(), 0);
    });
    ThenExit();  // finished: no second question
    RunProgram({kSize32MiB});
    // The two boxes are the exit question and the completion message; a question at the second
    // Exit would make three.
    EXPECT_EQ(ui_.boxes.size(), 2u);
    EXPECT_EQ(std::filesystem::file_size(Path("image.bin")), kImageSize);
}

struct Ejection {
    const char* name;
    std::string letters;
    bool ejected;
};

class Ejections : public Progress, public ::testing::WithParamInterface<Ejection> {};

TEST_P(Ejections, GoThroughTheDriveLetterOnly) {
    const Ejection& row = GetParam();
    sim::VirtualCard* card = AttachCard(kCardSize, row.letters);
    // A card without letters is chosen with 127 in the place of the drive letter.
    ThenPrepare(Path("image.bin"), row.letters.empty() ? 127 : row.letters[0]);
    ThenClick(IDC_BACKUP);
    Then([&](headless::HeadlessDialogs& ui) {
        WaitForCounterZero();
        ::testing::internal::CaptureStdout();
        // Output is captured around this call alone, so that trace lines from the backup itself do
        // not count as an ejection.
        ui.FireTimer(kBackupTimer);
        // The ejection leaves its trace lines; without a letter nothing is tried.
        EXPECT_EQ(::testing::internal::GetCapturedStdout().empty(), !row.ejected);
        EXPECT_FALSE(card->Locked());
        // Volume E exists only in the row that has a letter, so it must not be looked up in the
        // other.
        if (row.ejected) {
            EXPECT_TRUE(sim_.Volume('E')->Ejected());
        }
    });
    ThenAnswerDone();
    ThenExit();
    RunProgram({kSize32MiB});
}

INSTANTIATE_TEST_SUITE_P(Table, Ejections,
                         ::testing::Values(Ejection{"WithLetter", "E", true},
                                           Ejection{"WithoutLetter", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ElapsedTime, TextHasEveryUnitBelowTheLargest) {
    struct Row {
        DWORD milliseconds;
        const char* text;
    };
    // Milliseconds are cut off, so 999 gives 0 seconds. 3725000 is 3600000 + 120000 + 5000, and
    // units that are zero below the largest are still written. The text ends in a space.
    for (const Row& row : {Row{999, "0 sec "}, Row{45000, "45 sec "}, Row{60000, "1 min 0 sec "},
                           Row{3600000, "1 hour 0 min 0 sec "}, Row{3725000, "1 hour 2 min 5 sec "},
                           Row{86400000, "1 day 0 hour 0 min 0 sec "},
                           Row{86460000, "1 day 0 hour 1 min 0 sec "}})
        EXPECT_EQ(ElapsedTimeText(row.milliseconds), row.text) << row.milliseconds;
}

TEST(ElapsedTime, ClockWrapCountsAcrossTheTop) {
    struct Row {
        DWORD start, now, elapsed;
    };
    // In the second row 0xFFF milliseconds lead up to 0xFFFFFFFF and 0x1000 follow, together
    // 0x1FFF. Plain unsigned subtraction would give 0x2000 and fail this row.
    for (const Row& row : {Row{1000, 4000, 3000}, Row{0xFFFFF000u, 0x1000, 0x1FFF},
                           Row{5, 5, 0}})
        EXPECT_EQ(ElapsedMilliseconds(row.start, row.now), row.elapsed) << row.start;
}

struct Elapsed {
    const char* name;
    DWORD start;
    DWORD now;
    const char* text;
};

class ElapsedInCompletion : public Progress, public ::testing::WithParamInterface<Elapsed> {};

TEST_P(ElapsedInCompletion, IsTheClockSinceTheStart) {
    const Elapsed& row = GetParam();
    AttachCard(kCardSize);
    // The clock is set before the backup is clicked, because the start time is taken from it then.
    clock_.Set(row.start);
    ThenPrepare(Path("image.bin"));
    ThenClick(IDC_BACKUP);
    Then([&](headless::HeadlessDialogs& ui) {
        WaitForCounterZero();
        EXPECT_EQ(g_dwStartTime, row.start);
        // The clock moves only once the worker is done and just before the timer looks, so the
        // message shows exactly the row's difference.
        clock_.Set(row.now);
        ASSERT_TRUE(ui.FireTimer(kBackupTimer));
    });
    ThenAnswer(Done(row.text), "Message", MB_ICONINFORMATION, IDOK);
    ThenExit();
    RunProgram({kSize32MiB});
}

// The second row takes 0x1FFF = 8191 milliseconds across the wrap, shown as 8 seconds.
INSTANTIATE_TEST_SUITE_P(
    Table, ElapsedInCompletion,
    ::testing::Values(Elapsed{"OneHourTwoMinutes", 0, 3725000, "1 hour 2 min 5 sec "},
                      Elapsed{"AcrossTheClockWrap", 0xFFFFF000u, 0x1000, "8 sec "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellow::testing
