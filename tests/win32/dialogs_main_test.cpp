// The main window's template on real windows: its combo box, progress bar,
// tooltips, system menu, icon, drops, the file-open dialog, and the dialogs
// it opens on top of itself.
#include <gtest/gtest.h>

#include "platform/dialog.h"
#include "platform/native_dialogs.h"
#include "res/resource_ids.h"
#include "tests/win32/dialogs_probe.h"

namespace brellow {
namespace {

// The low four bits are zero because Windows uses them itself in system commands, and the value
// lies below 0xF000, where the system's own commands begin.
constexpr UINT kAbout = 0x0010;

// The dialog backend is global, so it is taken away again after each test and the next one starts
// without it.
class Win32MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override { UseDialogs(NativeDialogs()); }
    void TearDown() override { UseDialogs(nullptr); }
};

// Sets everything up as the program does, then looks at it from a timer.
class MainControls : public CDialog {
public:
    MainControls() : CDialog(IDD_MAIN) {}
    BOOL OnInitDialog() override {
        Ui().SetIcon(*this, IDI_APP);
        Ui().AddTooltip(*this, IDC_BACKUP, "バックアップ");
        Ui().AddTooltip(*this, IDC_EXIT, "Exit");
        Ui().AddTooltip(*this, IDC_DRIVE_LIST, "Select the drive.");
        Ui().DragAcceptFiles(*this, true);
        Ui().AllowDropsFromLowerPrivilege(*this);
        Ui().ProgressSetRange(*this, IDC_PROGRESS, 0, 100);
        Ui().ProgressSetPos(*this, IDC_PROGRESS, 40);
        // The clips may not be in this build yet: missing ones do nothing.
        Ui().AnimateOpen(*this, IDC_ANIMATION, IDR_ANIMATION_BACKUP);
        Ui().AnimatePlay(*this, IDC_ANIMATION, 0, -1, -1);
        Ui().AnimateStop(*this, IDC_ANIMATION);
        Ui().AnimateOpen(*this, IDC_ANIMATION, 0);
        for (const char* row : {"1", "2", "3"}) Ui().ComboAddString(*this, IDC_DRIVE_LIST, row);
        Ui().ComboSetCurSel(*this, IDC_DRIVE_LIST, 1);
        // The checks wait for a timer so that they run from the message loop, once the dialog has
        // finished its set-up.
        SetTimer(1, 10);
        return TRUE;
    }
    void OnTimer(UINT id) override {
        // Stopped first, so that the checks run once.
        KillTimer(id);
        window = probe::ThreadDialogs().front();
        // The rows and the selection have to be read before the reset below empties the list.
        rows = probe::ComboRows(window, IDC_DRIVE_LIST);
        selected = Ui().ComboGetCurSel(*this, IDC_DRIVE_LIST);
        Ui().ComboResetContent(*this, IDC_DRIVE_LIST);
        selectedAfterReset = Ui().ComboGetCurSel(*this, IDC_DRIVE_LIST);
        position = probe::ProgressPos(window, IDC_PROGRESS);
        upper = probe::ProgressUpper(window, IDC_PROGRESS);
        tooltips = probe::TooltipCount(window);
        acceptsDrops = probe::AcceptsDrops(window);
        icon = probe::HasBigIcon(window);
        // Both messages are posted and so handled after this method returns, in this order. The
        // drop must come last, because OnDropFiles ends the dialog and a command behind it would
        // not be recorded.
        probe::PostSysCommand(window, kAbout);
        probe::PostDrop(window, {"C:\\データ\\カード.bin", "C:\\b.img"});
    }
    BOOL OnSysCommand(UINT command) override {
        sysCommand = command;
        return TRUE;
    }
    void OnDropFiles(const std::vector<std::string>& paths) override {
        dropped = paths;
        EndDialog(IDOK);
    }

    probe::Window window = nullptr;
    std::vector<std::string> rows, dropped;
    // -2 is neither a row index nor CB_ERR, which is -1, so a selection that was never read cannot
    // pass for a real answer.
    int selected = -2, selectedAfterReset = -2, position = 0, upper = 0, tooltips = 0;
    bool acceptsDrops = false, icon = false;
    UINT sysCommand = 0;
};

TEST_F(Win32MainDialogTest, ControlsMenuTooltipsAndDrops) {
    MainControls dialog;
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.rows, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(dialog.selected, 1);
    EXPECT_EQ(dialog.selectedAfterReset, CB_ERR);
    EXPECT_EQ(dialog.position, 40);
    EXPECT_EQ(dialog.upper, 100);
    EXPECT_EQ(dialog.tooltips, 3);
    // Compared with whether the icon resource exists, not with true, so the test also holds in a
    // build without the icon.
    EXPECT_EQ(dialog.icon, probe::IconResourceExists(IDI_APP));
    EXPECT_TRUE(dialog.acceptsDrops);
    EXPECT_EQ(dialog.sysCommand, kAbout);
    // The Japanese path shows that dropped names survive the conversion to the program's narrow
    // strings.
    EXPECT_EQ(dialog.dropped,
              (std::vector<std::string>{"C:\\データ\\カード.bin", "C:\\b.img"}));
}

// The About box's template has a system menu; the main window's has none.
class AboutMenu : public CDialog {
public:
    AboutMenu() : CDialog(IDD_ABOUTBOX) {}
    BOOL OnInitDialog() override {
        Ui().AppendSystemMenu(*this, MF_SEPARATOR, 0, "");
        Ui().AppendSystemMenu(*this, MF_STRING, kAbout, "&About ドライブ...");
        // Read at once, since the dialog is ended from within OnInitDialog and its window is gone
        // after DoModal.
        lastMenuItem = probe::LastSystemMenuItem(probe::ThreadDialogs().front());
        EndDialog(IDOK);
        return TRUE;
    }
    std::string lastMenuItem;
};

TEST_F(Win32MainDialogTest, TheSystemMenuTakesAnItem) {
    AboutMenu dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.lastMenuItem, "&About ドライブ...");
}

// Opened from the main window's OnInitDialog, as the card selection is.
class Inner : public CDialog {
public:
    Inner() : CDialog(IDD_SELECT) {}
    BOOL OnInitDialog() override {
        SetTimer(1, 10);
        return TRUE;
    }
    void OnTimer(UINT id) override {
        KillTimer(id);
        // The windows are gone once DoModal returns: look at them now.
        std::vector<probe::Window> dialogs = probe::ThreadDialogs();
        open = dialogs.size();
        // Either of the two may own the other, so the check does not depend on the order in which
        // the windows are listed. The size is tested first because both entries are indexed.
        if (open == 2)
            ownedByOther = probe::OwnerOf(dialogs[0]) == dialogs[1] ||
                           probe::OwnerOf(dialogs[1]) == dialogs[0];
        // Differs from the IDOK that Outer ends with, so the test can tell the two results apart.
        EndDialog(IDCANCEL);
    }
    std::size_t open = 0;
    bool ownedByOther = false;
};

class Outer : public CDialog {
public:
    Outer() : CDialog(IDD_MAIN) {}
    BOOL OnInitDialog() override {
        // Blocks inside OnInitDialog until Inner's timer has ended it, so both windows exist when
        // Inner looks. Only then does Outer end itself.
        innerResult = inner.DoModal();
        EndDialog(IDOK);
        return FALSE;
    }
    Inner inner;
    INT_PTR innerResult = 0;
};

TEST_F(Win32MainDialogTest, ADialogOpenedInsideAnotherIsOwnedByIt) {
    Outer outer;
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_EQ(outer.innerResult, IDCANCEL);
    EXPECT_EQ(outer.inner.open, 2u);
    EXPECT_TRUE(outer.inner.ownedByOther);
}

// Answers the file-open dialog from the owner's timer.
class Browses : public CDialog {
public:
    Browses() : CDialog(IDD_MAIN) {}
    BOOL OnInitDialog() override {
        SetTimer(1, 10);
        return TRUE;
    }
    // The first tick opens the file dialog and stays inside that call. The file dialog runs its
    // own message loop, which keeps delivering this timer, so later ticks enter here again and
    // answer it.
    void OnTimer(UINT id) override {
        if (!asked) {
            // Must be set before the call below, or the nested ticks would open further file
            // dialogs instead of answering the first.
            asked = true;
            chosen = Ui().OpenFileDialog(this, "ini( *.ini )|*.ini|all( *.* )|*.*||", "*.ini",
                                         OFN_FILEMUSTEXIST, &path);
            KillTimer(id);
            EndDialog(IDOK);
            return;
        }
        for (probe::Window box : probe::ThreadDialogs()) {
            // Passes over the Browses window itself, which has no owner. While the file dialog is
            // not up yet nothing matches, and the timer goes on trying.
            if (probe::OwnerOf(box) == nullptr) continue;
            // cmb13, the file-name box of the Explorer-style dialog.
            probe::TypeAndConfirm(box, 0x47c, "C:\\windows\\win.ini");
            // Stopped once the path has been typed, so that it is entered only once.
            KillTimer(id);
        }
    }
    bool asked = false, chosen = false;
    std::string path;
};

// OFN_FILEMUSTEXIST makes the dialog accept only an existing file, so the typed path has to be one
// that is present on the machine running the test.
TEST_F(Win32MainDialogTest, TheFileOpenDialogReturnsTheTypedPath) {
    Browses dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(dialog.chosen);
    EXPECT_EQ(dialog.path, "C:\\windows\\win.ini");
}

}  // namespace
}  // namespace brellow
