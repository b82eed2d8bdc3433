// Start-up, the small dialogs and the window's own messages, headless.
#include <algorithm>

#include "app/startup.h"
#include "platform/file_name.h"
#include "platform/storage_provider.h"
#include "ui/small_dialogs.h"
#include "ui_fixture.h"

namespace brellow::testing {
namespace {

class Startup : public UiWorld {};

// SetUp leaves g_hStopEvent null, so finding it still null shows that start-up ended before the
// dialog made its own event. The main dialog is in the list as well, because the card-type dialog
// opens on top of it.
TEST_F(Startup, CancelInTheCardTypeDialogEndsTheProgram) {
    Then([](headless::HeadlessDialogs& ui) { ui.Click(IDC_SELECT_CANCEL); });
    RunProgram();
    EXPECT_EQ(ui_.dialogsRun, (std::vector<UINT>{IDD_MAIN, IDD_SELECT}));
    EXPECT_EQ(g_hStopEvent, nullptr);
    EXPECT_EQ(ui_.StepsLeft(), 0u);
}

struct CardCase {
    bool cfast;
    signed char cardType;
    const char* text;
    // Template ids in the order the dialogs open, compared as a whole, so an extra or missing
    // dialog fails the case.
    std::vector<UINT> dialogs;
};

class CardTypeChoice : public Startup, public ::testing::WithParamInterface<CardCase> {};

// The exit step has to be queued after ChooseCard, since steps are played in order and IDC_EXIT is
// in the main window. By the time the control is read the main dialog has ended, and MainControl
// finds it among the finished ones.
TEST_P(CardTypeChoice, SetsTheTypeAndWarnsOnlyForCFast) {
    ChooseCard(GetParam().cfast);
    ThenExit();
    RunProgram();
    EXPECT_EQ(g_nCardType, GetParam().cardType);
    EXPECT_EQ(MainControl(IDC_CARD_TYPE).text, GetParam().text);
    EXPECT_EQ(ui_.dialogsRun, GetParam().dialogs);
}

// ChooseCard(true) clicks only OK, so the CFast row also shows that CFast is the choice when
// nobody touches the buttons. The SD row needs the extra click on IDC_SD and gets no attention
// dialog.
INSTANTIATE_TEST_SUITE_P(Cards, CardTypeChoice,
                         ::testing::Values(CardCase{true, 1, "CFast card",
                                                    {IDD_MAIN, IDD_SELECT, IDD_ATTENTION}},
                                           CardCase{false, 0, "SD card", {IDD_MAIN, IDD_SELECT}}));

// The steps are written out instead of using ChooseCard(true), because the text has to be copied
// before OK closes the attention dialog. The step writes to a local by reference, which works
// because RunProgram plays the script before this function returns.
TEST_F(Startup, AttentionDialogShowsTheWarningInTheUsersLanguage) {
    ui_.language = Language::Japanese;
    std::string shown;
    Then([](headless::HeadlessDialogs& ui) { ui.Click(IDC_SELECT_OK); });
    Then([&](headless::HeadlessDialogs& ui) {
        shown = ui.Top().controls[IDC_ATTENTION_TEXT].text;
        ui.Click(IDC_ATTENTION_OK);
    });
    ThenExit();
    RunProgram();
    EXPECT_EQ(shown, LoadStringText(AttentionTextId(), Language::Japanese));
    // HORM is a Windows feature: Linux's warning does not speak of it.
    EXPECT_EQ(shown.find("HORM") == std::string::npos, NativeStorage().NamesDrivesByDevice());
}

// Each step presses the keys that would normally close a dialog, checks that the same one is still
// on top, and then leaves by its own button. If a key did close a dialog, the template check would
// meet a different one. No step left at the end means that all three dialogs were reached.
TEST_F(Startup, SmallDialogsIgnoreEnterEscAndHelp) {
    Then([](headless::HeadlessDialogs& ui) {
        ui.Key(IDOK);
        ui.Key(IDCANCEL);
        ui.Help();
        EXPECT_EQ(ui.Top().templateId, IDD_SELECT);  // still open
        ui.Click(IDC_SELECT_OK);
    });
    Then([](headless::HeadlessDialogs& ui) {
        ui.Key(IDOK);
        ui.Key(IDCANCEL);
        EXPECT_EQ(ui.Top().templateId, IDD_ATTENTION);
        ui.Click(IDC_ATTENTION_OK);
    });
    Then([](headless::HeadlessDialogs& ui) {
        ui.Key(IDOK);
        ui.Key(IDCANCEL);
        ui.Help();
        EXPECT_FALSE(ui.Top().ended);
        ui.Click(IDC_EXIT);
    });
    RunProgram();
    EXPECT_EQ(ui_.StepsLeft(), 0u);
}

// Everything is checked inside the step, while the main window is open and before a command can
// change it. No language is set, and the English tooltips are expected.
TEST_F(Startup, MainWindowStartsWithItsDefaults) {
    ChooseCard(false);
    Then([](headless::HeadlessDialogs& ui) {
        headless::DialogState& main = ui.Top();
        EXPECT_EQ(main.controls[IDC_FILE_NAME].text, DefaultImagePath());
        EXPECT_EQ(main.controls[IDC_COMPRESS].check, BST_CHECKED);
        EXPECT_EQ(main.controls[IDC_VERIFY].check, BST_CHECKED);
        EXPECT_EQ(main.controls[IDC_PROGRESS].rangeUpper, 100);
        EXPECT_EQ(main.controls[IDC_PROGRESS].position, 0);
        EXPECT_EQ(main.controls[IDC_PERCENT].text, "0");
        EXPECT_EQ(main.controls[IDC_VERSION].text, " Version 1.0.4.0");
        EXPECT_EQ(main.controls[IDC_EXIT].imageId, IDB_EXIT);
        EXPECT_EQ(main.controls[IDC_BROWSE].imageId, IDI_BROWSE_ACTIVE);
        EXPECT_EQ(main.controls[IDC_REFRESH].imageId, IDI_REFRESH_ACTIVE);
        EXPECT_EQ(main.icon, IDI_APP);
        EXPECT_EQ(main.systemMenu, (std::vector<std::string>{"-", "&About Pellwick..."}));
        EXPECT_TRUE(main.acceptsDrops);
        EXPECT_TRUE(main.lowerPrivilegeDrops);
        EXPECT_EQ(main.controls[IDC_BACKUP].tooltip, "Backup of the drive is made.");
        EXPECT_EQ(main.controls[IDC_FILE_NAME].tooltip, "Enter the file name.");
        ui.Click(IDC_EXIT);
    });
    RunProgram();
    // SetUp had cleared the event, so a handle here is one that start-up made. It is still set
    // after the program has ended.
    EXPECT_NE(g_hStopEvent, nullptr);
}

// The version must be set before RunProgram, since the drop filter is set up during start-up.
// Version 5.1 is Windows XP, which has no message filter to change; the test above expects the
// filter on the default simulated version.
TEST_F(Startup, OldSystemsChangeNoMessageFilter) {
    sim_.SetVersion(5, 1);
    ChooseCard(false);
    Then([](headless::HeadlessDialogs& ui) {
        EXPECT_FALSE(ui.Top().lowerPrivilegeDrops);
        ui.Click(IDC_EXIT);
    });
    RunProgram();
}

TEST_F(Startup, TooltipsFollowTheLanguage) {
    ui_.language = Language::Japanese;
    ChooseCard(false);
    ThenExit();
    RunProgram();
    EXPECT_EQ(MainControl(IDC_EXIT).tooltip, LoadStringText(118, Language::Japanese));
}

struct SysCase {
    UINT command;
    bool opensAbout;
};

class SystemMenu : public Startup, public ::testing::WithParamInterface<SysCase> {};

// The command is sent while the main window is idle. Whether the About box opened is judged
// afterwards from the list of dialogs that ran.
TEST_P(SystemMenu, AboutEntryAndItsNeighbours) {
    ChooseCard(false);
    const UINT command = GetParam().command;
    Then([command](headless::HeadlessDialogs& ui) { ui.SysCommand(command); });
    // This step is queued only when a box is expected. Otherwise it would be played against the
    // main window, and its template check would fail.
    if (GetParam().opensAbout)
        Then([](headless::HeadlessDialogs& ui) {
            EXPECT_EQ(ui.Top().templateId, IDD_ABOUTBOX);
            ui.Key(IDOK);  // OK, Enter and Esc all end the About box
        });
    ThenExit();
    RunProgram();
    bool about = std::count(ui_.dialogsRun.begin(), ui_.dialogsRun.end(), IDD_ABOUTBOX) == 1;
    EXPECT_EQ(about, GetParam().opensAbout);
}

// The first three commands show that the low four bits are ignored: 16 and 31 both give 16 when
// masked with 0xFFF0, while 32 stays 32 and is another command.
INSTANTIATE_TEST_SUITE_P(Commands, SystemMenu,
                         ::testing::Values(SysCase{16, true}, SysCase{31, true},
                                           SysCase{32, false}, SysCase{0xF060, false}));

// One step walks through cancel, choice, drop, an overlong drop and a busy program, each check
// relying on the text the previous action left behind.
TEST_F(Startup, BrowseAndDropFillTheFileNameWhileIdle) {
    ChooseCard(false);
    // Answers are used in order: the first click is cancelled, the second gets the path. The third
    // click, made while busy, must not ask at all, which the count of two dialogs confirms.
    ui_.fileDialogAnswers = {std::nullopt, std::string("D:\\images\\card.bin")};
    std::string longPath(300, 'x');
    Then([&](headless::HeadlessDialogs& ui) {
        ui.Click(IDC_BROWSE);  // cancelled
        EXPECT_EQ(ui.Top().controls[IDC_FILE_NAME].text, DefaultImagePath());
        ui.Click(IDC_BROWSE);
        EXPECT_EQ(ui.Top().controls[IDC_FILE_NAME].text, "D:\\images\\card.bin");
        // Only the first of several dropped files is taken.
        ui.Drop({"E:\\first.img", "E:\\second.img", "E:\\third.img"});
        EXPECT_EQ(ui.Top().controls[IDC_FILE_NAME].text, "E:\\first.img");
        ui.Drop({longPath});
        // The 300 characters are cut to 259, one less than MAX_PATH.
        EXPECT_EQ(ui.Top().controls[IDC_FILE_NAME].text, longPath.substr(0, 259));
        g_nState = 4;  // an operation has been started
        ui.Drop({"E:\\late.img"});
        ui.Click(IDC_BROWSE);
        EXPECT_EQ(ui.Top().controls[IDC_FILE_NAME].text, longPath.substr(0, 259));
        // Back to idle before leaving: during an operation Exit asks a question first, and this
        // script has no step to answer it.
        g_nState = 0;
        ui.Click(IDC_EXIT);
    });
    RunProgram();
    // This has to stop the test on failure, because the next lines index the first entry.
    ASSERT_EQ(ui_.fileDialogs.size(), 2u);
    EXPECT_EQ(ui_.fileDialogs[0].filter, "bin( *.bin )|*.bin|img( *.img )|*.img|all( *.* )|*.*||");
    EXPECT_EQ(ui_.fileDialogs[0].initialName, "*.bin");
    EXPECT_EQ(ui_.fileDialogs[0].flags, 0x3002u);
}

// The test holds the guard itself and so plays the first instance. RunProgram uses the same guard
// name, finds it taken and only brings the named window forward.
TEST_F(Startup, SecondInstanceBringsTheFirstForward) {
    HANDLE first = nullptr;
    ASSERT_EQ(AcquireInstanceGuard(&first, GuardName().c_str()), InstanceGuard::First);
    RunProgram();  // no dialog runs: the script is empty
    EXPECT_TRUE(ui_.dialogsRun.empty());
    EXPECT_EQ(ui_.broughtForward, std::vector<std::string>{"Halvex Backup & Recovery"});
    // The guard name is shared by the whole test process, so a guard left held would make later
    // tests that start the program count as second instances.
    ReleaseInstanceGuard(first);
}

// RunProgram puts the program name in front, so the options arrive as arguments 1 and 2.
// SIZE=1048576 gives size mode 2 and exactly that number of bytes.
TEST_F(Startup, CommandLineOptionIsReadOnce) {
    ChooseCard(false);
    ThenExit();
    RunProgram({"/switch", "SIZE=1048576"});
    EXPECT_EQ(g_nSizeMode, 2);
    EXPECT_EQ(g_ullSpecifiedSize, 1048576u);
}

}  // namespace
}  // namespace brellow::testing
