/*
 * Runs dialogs without windows: control state lives in memory and a queue of scripted steps plays
 * the user. RunModal and MessageBox each push onto a stack and consume steps until their own entry
 * is closed, so a step may open a further dialog or box, which takes its steps from the same
 * queue. User actions such as Click change the state first and then call the dialog's handler.
 * Closed dialogs, message boxes and file-dialog requests stay recorded for inspection.
 */
#include "platform/headless/headless_dialogs.h"

#include <stdexcept>

namespace brellow::headless {

DialogState& HeadlessDialogs::Top() {
    if (open_.empty()) throw std::logic_error("no dialog is open");
    return *open_.back();
}

// Searches from the innermost dialog outwards, so the latest one wins when a template is open
// twice.
DialogState* HeadlessDialogs::Find(UINT templateId) {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        if ((*it)->templateId == templateId) return it->get();
    return nullptr;
}

DialogState& HeadlessDialogs::StateOf(CDialog& dialog) {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        if ((*it)->dialog == &dialog) return **it;
    throw std::logic_error("the dialog is not open");
}

// An id the template lacks gets a default control here instead of an error.
Control& HeadlessDialogs::ControlOf(CDialog& dialog, int id) {
    return StateOf(dialog).controls[id];
}

void HeadlessDialogs::RunSteps(const std::function<bool()>& done, const std::string& waitingFor) {
    while (!done()) {
        if (steps_.empty())
            throw std::runtime_error("the script has no step left while " + waitingFor + " is open");
        // The step leaves the queue before it runs: it may open a dialog or box whose own loop
        // must start with the next step.
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step(*this);
    }
}

INT_PTR HeadlessDialogs::RunModal(CDialog& dialog) {
    const DialogTemplate* layout = FindDialogTemplate(dialog.TemplateId());
    if (layout == nullptr) return -1;
    auto state = std::make_unique<DialogState>();
    state->dialog = &dialog;
    state->templateId = dialog.TemplateId();
    for (std::size_t i = 0; i < layout->controlCount; ++i) {
        const ControlTemplate& control = layout->controls[i];
        // Controls with id -1 cannot be addressed and would all share one map entry.
        if (control.id == -1) continue;
        Control& made = state->controls[control.id];
        made.kind = control.kind;
        made.text = control.text;
    }
    // The state is on the heap, so this pointer stays good while nested dialogs grow the stack.
    DialogState* opened = state.get();
    open_.push_back(std::move(state));
    dialogsRun.push_back(dialog.TemplateId());
    // A dialog that ends itself in OnInitDialog consumes no step, since the loop tests for the end
    // first.
    dialog.OnInitDialog();
    RunSteps([opened] { return opened->ended; }, "dialog " + std::to_string(dialog.TemplateId()));
    INT_PTR result = opened->result;
    // Nested dialogs have closed by now, so the last entry is this one; moving it out keeps its
    // final state after the pop.
    finished.push_back(std::move(*open_.back()));
    open_.pop_back();
    return result;
}

void HeadlessDialogs::EndModal(CDialog& dialog, INT_PTR result) {
    DialogState& state = StateOf(dialog);
    state.ended = true;
    state.result = result;
}

int HeadlessDialogs::MessageBox(CDialog* owner, const std::string& text,
                                const std::string& caption, UINT type) {
    boxes.push_back(MessageBoxRecord{text, caption, type, owner != nullptr, 0});
    // An index, not a reference: a step may open another box and make the list of records grow.
    std::size_t index = boxes.size() - 1;
    boxes_.push_back(index);
    // Answer pops this index, which ends the wait; a box opened meanwhile has run its own loop and
    // been popped before this test runs again.
    RunSteps([this, index] { return boxes_.empty() || boxes_.back() != index; },
             "the message box \"" + text + "\"");
    return boxes[index].answer;
}

void HeadlessDialogs::PumpMessages(CDialog&) {
    ++pumps;
    if (busySteps_.empty()) return;
    // One step at most per pump, from a queue of its own, so a long operation does not eat the
    // steps meant for the modal loops.
    Step step = std::move(busySteps_.front());
    busySteps_.pop_front();
    step(*this);
}

MessageBoxRecord& HeadlessDialogs::OpenBox() {
    if (boxes_.empty()) throw std::logic_error("no message box is open");
    return boxes[boxes_.back()];
}

void HeadlessDialogs::Answer(int answer) {
    OpenBox().answer = answer;
    boxes_.pop_back();
}

void HeadlessDialogs::Click(int id) {
    if (BoxOpen()) throw std::logic_error("a message box is open: the dialog takes no click");
    DialogState& state = Top();
    Control& control = state.controls[id];
    if (!control.enabled) return;  // a disabled control gets no click
    // The check changes before OnCommand, so the handler already reads the new state.
    if (control.kind == ControlKind::CheckBox)
        control.check = control.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    if (control.kind == ControlKind::RadioButton) {
        // All radio buttons of the dialog count as one group.
        for (auto& [otherId, other] : state.controls)
            if (other.kind == ControlKind::RadioButton) other.check = BST_UNCHECKED;
        control.check = BST_CHECKED;
    }
    state.dialog->OnCommand(id, BN_CLICKED);
}

// Unlike Click, this looks at no control: Enter and Esc reach the dialog even when the button with
// that id is disabled.
void HeadlessDialogs::Key(int command) {
    if (BoxOpen()) throw std::logic_error("a message box is open");
    Top().dialog->OnCommand(command, BN_CLICKED);
}

void HeadlessDialogs::SelectRow(int id, int row) {
    DialogState& state = Top();
    Control& control = state.controls[id];
    if (!control.enabled) return;
    control.selection = row;
    state.dialog->OnCommand(id, CBN_SELCHANGE);
}

// Typing sends no notification and leaves textChanges alone, which counts the program's own writes
// through SetItemText.
void HeadlessDialogs::Type(int id, const std::string& text) {
    Control& control = Top().controls[id];
    if (control.enabled) control.text = text;
}

void HeadlessDialogs::Drop(const std::vector<std::string>& paths) {
    DialogState& state = Top();
    if (state.acceptsDrops) state.dialog->OnDropFiles(paths);
}

void HeadlessDialogs::SysCommand(UINT command) { Top().dialog->OnSysCommand(command); }

void HeadlessDialogs::Help() { Top().dialog->OnHelpInfo(); }

// Works while a message box is open, as timers keep firing then. The innermost dialog with this
// timer gets the tick and the search ends there, so the iterator is not used again after a handler
// that may have changed the stack.
bool HeadlessDialogs::FireTimer(UINT id) {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        if ((*it)->timers.count(id) != 0) {
            (*it)->dialog->OnTimer(id);
            return true;
        }
    }
    return false;
}

void HeadlessDialogs::SetItemText(CDialog& dialog, int id, const std::string& text) {
    Control& control = ControlOf(dialog, id);
    control.text = text;
    ++control.textChanges;
}

std::string HeadlessDialogs::GetItemText(CDialog& dialog, int id) {
    return ControlOf(dialog, id).text;
}

void HeadlessDialogs::EnableItem(CDialog& dialog, int id, bool enable) {
    ControlOf(dialog, id).enabled = enable;
}

int HeadlessDialogs::GetCheck(CDialog& dialog, int id) { return ControlOf(dialog, id).check; }

void HeadlessDialogs::SetCheck(CDialog& dialog, int id, int state) {
    ControlOf(dialog, id).check = state;
}

void HeadlessDialogs::SetImage(CDialog& dialog, int id, UINT imageType, UINT resourceId) {
    Control& control = ControlOf(dialog, id);
    control.imageType = imageType;
    control.imageId = resourceId;
}

int HeadlessDialogs::ComboAddString(CDialog& dialog, int id, const std::string& text) {
    Control& control = ControlOf(dialog, id);
    control.rows.push_back(text);
    return static_cast<int>(control.rows.size()) - 1;
}

void HeadlessDialogs::ComboResetContent(CDialog& dialog, int id) {
    Control& control = ControlOf(dialog, id);
    control.rows.clear();
    control.selection = CB_ERR;
}

int HeadlessDialogs::ComboGetCurSel(CDialog& dialog, int id) {
    return ControlOf(dialog, id).selection;
}

void HeadlessDialogs::ComboSetCurSel(CDialog& dialog, int id, int row) {
    Control& control = ControlOf(dialog, id);
    // With 3 rows, row 2 is kept, while 3 and -1 both clear the selection.
    control.selection = row >= 0 && row < static_cast<int>(control.rows.size()) ? row : CB_ERR;
}

void HeadlessDialogs::ProgressSetRange(CDialog& dialog, int id, int lower, int upper) {
    Control& control = ControlOf(dialog, id);
    control.rangeLower = lower;
    control.rangeUpper = upper;
}

void HeadlessDialogs::ProgressSetPos(CDialog& dialog, int id, int position) {
    ControlOf(dialog, id).position = position;
}

void HeadlessDialogs::AnimateOpen(CDialog& dialog, int id, UINT resourceId) {
    Control& control = ControlOf(dialog, id);
    control.clip = resourceId;
    control.playing = false;
}

void HeadlessDialogs::AnimatePlay(CDialog& dialog, int id, int from, int to, int repeat) {
    Control& control = ControlOf(dialog, id);
    control.plays.push_back({from, to, repeat});
    // Without an open clip, or with a repeat of 0, the request is recorded but nothing counts as
    // playing.
    control.playing = control.clip != 0 && repeat != 0;
}

void HeadlessDialogs::AnimateStop(CDialog& dialog, int id) { ControlOf(dialog, id).playing = false; }

void HeadlessDialogs::AddTooltip(CDialog& dialog, int controlId, const std::string& text) {
    ControlOf(dialog, controlId).tooltip = text;
}

void HeadlessDialogs::SetTimer(CDialog& dialog, UINT id, UINT milliseconds) {
    StateOf(dialog).timers.insert(id);
    StateOf(dialog).timerIntervals[id] = milliseconds;
}

// The interval stays in timerIntervals after the timer is gone.
void HeadlessDialogs::KillTimer(CDialog& dialog, UINT id) { StateOf(dialog).timers.erase(id); }

void HeadlessDialogs::AppendSystemMenu(CDialog& dialog, UINT flags, UINT, const std::string& text) {
    // The command id is not kept; a separator shows as "-".
    StateOf(dialog).systemMenu.push_back((flags & MF_SEPARATOR) != 0 ? "-" : text);
}

void HeadlessDialogs::SetIcon(CDialog& dialog, UINT iconId) { StateOf(dialog).icon = iconId; }

void HeadlessDialogs::DragAcceptFiles(CDialog& dialog, bool accept) {
    StateOf(dialog).acceptsDrops = accept;
}

void HeadlessDialogs::AllowDropsFromLowerPrivilege(CDialog& dialog) {
    StateOf(dialog).lowerPrivilegeDrops = true;
}

bool HeadlessDialogs::OpenFileDialog(CDialog*, const std::string& filter,
                                     const std::string& initialName, UINT flags,
                                     std::string* path) {
    fileDialogs.push_back({filter, initialName, flags});
    if (fileDialogAnswers.empty())
        throw std::runtime_error("the script gives no answer to the file-open dialog");
    // An empty optional stands for Cancel and leaves the path untouched.
    std::optional<std::string> answer = fileDialogAnswers.front();
    fileDialogAnswers.pop_front();
    if (!answer) return false;
    *path = *answer;
    return true;
}

}  // namespace brellow::headless
