// The headless dialog backend: controls are plain state, and a script plays
// the user. Every modal loop (a dialog or a message box) takes the script's
// next step until it ends, so a step that opens a message box is followed by
// the step that answers it, and timers can fire while a box is open, as they
// do on a real desktop.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <memory>

#include "platform/dialog.h"
#include "res/dialog_templates.h"

namespace brellow::headless {

struct Control {
    ControlKind kind = ControlKind::Static;
    std::string text;
    bool enabled = true;
    int check = BST_UNCHECKED;
    UINT imageType = 0;
    UINT imageId = 0;  // 0: no picture
    std::vector<std::string> rows;
    int selection = CB_ERR;
    int rangeLower = 0;
    int rangeUpper = 100;
    int position = 0;
    UINT clip = 0;  // open animation, 0 none
    bool playing = false;
    struct Play {
        int from;
        int to;
        int repeat;
        bool operator==(const Play&) const = default;
    };
    std::vector<Play> plays;  // every play request, in order
    std::string tooltip;
    int textChanges = 0;  // how often the text was set
};

struct DialogState {
    CDialog* dialog = nullptr;
    UINT templateId = 0;
    std::map<int, Control> controls;
    std::set<UINT> timers;
    std::map<UINT, UINT> timerIntervals;  // the milliseconds each timer was last set to
    std::vector<std::string> systemMenu;  // "-" for a separator
    UINT icon = 0;
    bool acceptsDrops = false;
    bool lowerPrivilegeDrops = false;
    bool ended = false;
    INT_PTR result = 0;
};

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    UINT type = 0;
    bool owned = false;  // owned by a dialog, or a box of its own
    int answer = 0;
};

class HeadlessDialogs : public DialogBackend {
public:
    using Step = std::function<void(HeadlessDialogs& ui)>;

    // The script: what the user does next, in whatever loop is open then.
    void Then(Step step) { steps_.push_back(std::move(step)); }
    std::size_t StepsLeft() const { return steps_.size(); }
    // What the user does while the window's thread is busy and pumps its
    // input: each pump takes the next of these, if any, and returns.
    void WhileBusy(Step step) { busySteps_.push_back(std::move(step)); }
    std::size_t BusyStepsLeft() const { return busySteps_.size(); }
    int pumps = 0;  // how often the window's thread pumped its input

    // The user's actions, for use inside steps.
    DialogState& Top();
    DialogState* Find(UINT templateId);
    bool BoxOpen() const { return !boxes_.empty(); }
    MessageBoxRecord& OpenBox();
    void Answer(int answer);  // closes the open message box
    void Click(int id);       // a push button, check box or radio button
    void Key(int command);    // Enter (IDOK) or Esc (IDCANCEL)
    void SelectRow(int id, int row);
    void Type(int id, const std::string& text);
    void Drop(const std::vector<std::string>& paths);
    void SysCommand(UINT command);
    void Help();
    // To the dialog that runs the timer; false when no such timer runs.
    bool FireTimer(UINT id);

    // What the user will pick in the next file-open dialogs (nullopt: Cancel).
    std::deque<std::optional<std::string>> fileDialogAnswers;
    struct FileDialogRecord {
        std::string filter;
        std::string initialName;
        UINT flags;
    };
    std::vector<FileDialogRecord> fileDialogs;
    std::vector<MessageBoxRecord> boxes;  // every box shown, in order
    std::vector<std::string> broughtForward;
    std::vector<UINT> dialogsRun;  // templates, in the order they opened
    Language language = Language::English;
    std::string productVersion = "1.0.4.0";

    // DialogBackend
    INT_PTR RunModal(CDialog& dialog) override;
    void EndModal(CDialog& dialog, INT_PTR result) override;
    int MessageBox(CDialog* owner, const std::string& text, const std::string& caption,
                   UINT type) override;
    void PumpMessages(CDialog& dialog) override;
    void SetItemText(CDialog& dialog, int id, const std::string& text) override;
    std::string GetItemText(CDialog& dialog, int id) override;
    void EnableItem(CDialog& dialog, int id, bool enable) override;
    int GetCheck(CDialog& dialog, int id) override;
    void SetCheck(CDialog& dialog, int id, int state) override;
    void SetImage(CDialog& dialog, int id, UINT imageType, UINT resourceId) override;
    int ComboAddString(CDialog& dialog, int id, const std::string& text) override;
    void ComboResetContent(CDialog& dialog, int id) override;
    int ComboGetCurSel(CDialog& dialog, int id) override;
    void ComboSetCurSel(CDialog& dialog, int id, int row) override;
    void ProgressSetRange(CDialog& dialog, int id, int lower, int upper) override;
    void ProgressSetPos(CDialog& dialog, int id, int position) override;
    void AnimateOpen(CDialog& dialog, int id, UINT resourceId) override;
    void AnimatePlay(CDialog& dialog, int id, int from, int to, int repeat) override;
    void AnimateStop(CDialog& dialog, int id) override;
    void AddTooltip(CDialog& dialog, int controlId, const std::string& text) override;
    void SetTimer(CDialog& dialog, UINT id, UINT milliseconds) override;
    void KillTimer(CDialog& dialog, UINT id) override;
    void AppendSystemMenu(CDialog& dialog, UINT flags, UINT commandId,
                          const std::string& text) override;
    void SetIcon(CDialog& dialog, UINT iconId) override;
    void DragAcceptFiles(CDialog& dialog, bool accept) override;
    void AllowDropsFromLowerPrivilege(CDialog& dialog) override;
    bool OpenFileDialog(CDialog* owner, const std::string& filter, const std::string& initialName,
                        UINT flags, std::string* path) override;
    std::string ProductVersion() override { return productVersion; }
    Language UiLanguage() override { return language; }
    void BringWindowForward(const std::string& title) override { broughtForward.push_back(title); }

    // The state of a dialog that has ended stays readable here.
    std::vector<DialogState> finished;

private:
    DialogState& StateOf(CDialog& dialog);
    Control& ControlOf(CDialog& dialog, int id);
    void RunSteps(const std::function<bool()>& done, const std::string& waitingFor);

    std::deque<Step> steps_;
    std::deque<Step> busySteps_;
    std::vector<std::unique_ptr<DialogState>> open_;  // innermost last
    std::vector<std::size_t> boxes_;  // indexes into `boxes` of the open ones
};

}  // namespace brellow::headless
