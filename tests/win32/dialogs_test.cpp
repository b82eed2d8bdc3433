// The dialog framework on real windows: the program's own templates, driven
// by timers from inside their modal loops, as a user would drive them.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/dialog.h"
#include "platform/native_dialogs.h"
#include "res/resource_ids.h"
#include "tests/win32/dialogs_probe.h"

namespace brellow {
namespace {

// Mixes kana, kanji and ASCII, so a detour through a code page without Japanese would change it.
const char kJapanese[] = "カードを選択 (選択)";

class Win32DialogsTest : public ::testing::Test {
protected:
    void SetUp() override { UseDialogs(NativeDialogs()); }
    void TearDown() override { UseDialogs(nullptr); }
};

// The one dialog this thread shows, seen from inside its own handler.
probe::Window OnlyDialog() {
    // None and several both give nullptr, so a dialog left over from an earlier step shows up as a
    // failure. Call it before opening a message box, which would be a second match.
    std::vector<probe::Window> dialogs = probe::ThreadDialogs();
    return dialogs.size() == 1 ? dialogs.front() : nullptr;
}

// The controls are exercised from a timer, once the modal loop runs. What they report is copied
// into members, because the window no longer exists when DoModal returns.
class SelectionControls : public CDialog {
public:
    SelectionControls() : CDialog(IDD_SELECT) {}
    BOOL OnInitDialog() override {
        SetTimer(7, 10);
        return TRUE;
    }
    void OnTimer(UINT id) override {
        // A window timer repeats until killed, so it is stopped before the work begins.
        KillTimer(id);
        probe::Window window = OnlyDialog();
        templateText = GetDlgItemText(IDC_CFAST);
        SetDlgItemText(IDC_SELECT_OK, kJapanese);
        japanese = GetDlgItemText(IDC_SELECT_OK);
        // Sets one button and reads two: the other one must stay unchecked.
        CheckDlgButton(IDC_SD, BST_CHECKED);
        sd = IsDlgButtonChecked(IDC_SD);
        cfast = IsDlgButtonChecked(IDC_CFAST);
        EnableItem(IDC_SELECT_CANCEL, false);
        cancelEnabled = probe::ItemEnabled(window, IDC_SELECT_CANCEL);
        okEnabled = probe::ItemEnabled(window, IDC_SELECT_OK);
        SetImage(IDC_CFAST, IMAGE_BITMAP, IDB_CFAST_CARD);
        picture = probe::ButtonHasImage(window, IDC_CFAST, false);
        EndDialog(42);
    }

    std::string templateText, japanese;
    // The starting values here and below are the opposite of what the test expects, or impossible,
    // so a handler that never ran cannot pass. Only picture may rightly end as it began.
    int sd = -1, cfast = -1;
    bool cancelEnabled = true, okEnabled = false, picture = false;
};

TEST_F(Win32DialogsTest, ControlsOfTheCardSelection) {
    SelectionControls dialog;
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_EQ(dialog.templateText, "CFast Card");
    EXPECT_EQ(dialog.japanese, kJapanese);
    EXPECT_EQ(dialog.sd, BST_CHECKED);
    EXPECT_EQ(dialog.cfast, BST_UNCHECKED);
    EXPECT_FALSE(dialog.cancelEnabled);
    EXPECT_TRUE(dialog.okEnabled);
    // The picture shows exactly when the executable has it.
    EXPECT_EQ(dialog.picture, probe::BitmapResourceExists(IDB_CFAST_CARD));
}

// Ends before the modal loop has handled a message; the result 5 must still reach the caller.
class EndsAtOnce : public CDialog {
public:
    EndsAtOnce() : CDialog(IDD_SELECT) {}
    BOOL OnInitDialog() override {
        EndDialog(5);
        return TRUE;
    }
};

// The exception starts in a handler called from the message loop, and the test expects it to come
// out of DoModal with its type kept.
class Throws : public CDialog {
public:
    Throws() : CDialog(IDD_SELECT) {}
    BOOL OnInitDialog() override {
        SetTimer(1, 10);
        return TRUE;
    }
    void OnTimer(UINT) override { throw std::runtime_error("handler failed"); }
};

TEST_F(Win32DialogsTest, EndInsideInitAndHandlerExceptionsReachTheCaller) {
    EndsAtOnce quick;
    EXPECT_EQ(quick.DoModal(), 5);
    Throws failing;
    EXPECT_THROW(failing.DoModal(), std::runtime_error);
    // The failed dialog is gone: the next one runs and has no owner.
    EndsAtOnce after;
    EXPECT_EQ(after.DoModal(), 5);
}

// Asks a question; a second timer answers it from inside the box's loop.
class AsksYesNo : public CDialog {
public:
    AsksYesNo() : CDialog(IDD_SELECT) {}
    BOOL OnInitDialog() override {
        SetTimer(1, 10);
        return TRUE;
    }
    void OnTimer(UINT id) override {
        KillTimer(id);
        if (id == 1) {
            window = OnlyDialog();
            // Must be set before the box opens: MessageBox does not return until it is answered,
            // and this timer is what answers it.
            SetTimer(2, 10);
            EndDialog(MessageBox(kJapanese, "brellow question", MB_YESNO));
            return;
        }
        probe::Window box = probe::FindDialog("brellow question");
        if (box == nullptr) {
            // The timer was killed on entry, so it has to be armed again for another look 10 ms
            // later.
            SetTimer(2, 10);  // not shown yet
            return;
        }
        boxOwner = probe::OwnerOf(box);
        // The posted IDYES ends the box, MessageBox returns it in the outer OnTimer call, and
        // EndDialog passes it on to DoModal.
        probe::PostCommand(box, IDYES);
    }

    probe::Window window = nullptr, boxOwner = nullptr;
};

TEST_F(Win32DialogsTest, TimersRunInsideAMessageBoxThatReturnsTheAnswer) {
    AsksYesNo dialog;
    EXPECT_EQ(dialog.DoModal(), IDYES);
    // Checked first, since two null windows would satisfy the comparison below.
    ASSERT_NE(dialog.window, nullptr);
    EXPECT_EQ(dialog.boxOwner, dialog.window);
}

// A worker thread shows a box of its own; the dialog's timer dismisses it.
class WatchesWorker : public CDialog {
public:
    WatchesWorker() : CDialog(IDD_SELECT) {}
    BOOL OnInitDialog() override {
        // The box runs its own message loop on the worker, so this thread's loop stays free to
        // serve the timer.
        worker = std::thread([this] {
            answer = ActiveDialogs().MessageBox(nullptr, "worker text", "brellow worker", MB_OK);
        });
        SetTimer(3, 10);
        return TRUE;
    }
    void OnTimer(UINT id) override {
        probe::Window box = probe::FindDialog("brellow worker");
        // The timer is still alive here, so it simply tries again at its next tick.
        if (box == nullptr) return;
        KillTimer(id);
        boxOwner = probe::OwnerOf(box);
        boxOnThisThread = probe::SameThreadAsCaller(box);
        probe::PostCommand(box, IDOK);
        // The answer has to be posted before this wait, or the worker would stay in its box and
        // the join would never end. After it, answer holds the box's result.
        worker.join();
        EndDialog(IDOK);
    }

    std::thread worker;
    std::atomic<int> answer{0};
    // Starts as a non-null pointer, so the expected nullptr can come only from the probe.
    probe::Window boxOwner = this;
    bool boxOnThisThread = true;
};

TEST_F(Win32DialogsTest, AWorkersMessageBoxHasNoOwner) {
    WatchesWorker dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.answer.load(), IDOK);
    EXPECT_EQ(dialog.boxOwner, nullptr);
    EXPECT_FALSE(dialog.boxOnThisThread);
}

TEST_F(Win32DialogsTest, ProductVersionComesFromTheVersionResource) {
    // This literal has to change together with the program's version resource.
    EXPECT_EQ(ActiveDialogs().ProductVersion(), "1.0.4.0");
}

}  // namespace
}  // namespace brellow
