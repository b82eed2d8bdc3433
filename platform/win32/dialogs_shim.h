// The real dialogs, windows and controls under names that collide with
// nothing in <windows.h>. native_dialogs.cpp sees our framework's names and
// calls these; dialogs_*.cpp see the real headers and implement them. Texts
// are UTF-8 on this side; windows are opaque pointers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brellow::win_dialogs {

using Window = void*;

// What a running dialog tells its owner in our framework. Called on the
// dialog's thread, from inside the modal loop.
class DialogEvents {
public:
    virtual ~DialogEvents() = default;
    // The window exists and its controls too; the result is WM_INITDIALOG's.
    virtual std::intptr_t Init(Window window) = 0;
    virtual void Command(int id, std::uint16_t code) = 0;
    virtual void Timer(unsigned id) = 0;
    // false: the system's default handling runs.
    virtual bool SysCommand(unsigned command) = 0;
    virtual void DropFiles(const std::vector<std::string>& paths) = 0;
    virtual bool Help() = 0;
};

// Runs the dialog template of this executable until EndDialog; -1 when it
// cannot be created. An exception thrown by a handler ends the dialog and is
// rethrown here.
std::intptr_t RunDialog(unsigned templateId, Window owner, DialogEvents* events);
void EndDialog(Window window, std::intptr_t result);
// Dispatches the thread's waiting messages, the dialog's keys as the dialog
// manager does, and returns when none is left.
void PumpMessages(Window window);
int ShowMessageBox(Window owner, const std::string& text, const std::string& caption,
                   unsigned type);

void SetItemText(Window window, int id, const std::string& text);
std::string GetItemText(Window window, int id);
void EnableItem(Window window, int id, bool enable);
int GetCheck(Window window, int id);
void SetCheck(Window window, int id, int state);
// imageType: 0 bitmap, 1 icon. A missing resource leaves the control as is.
void SetImage(Window window, int id, unsigned imageType, unsigned resourceId);

int ComboAddString(Window window, int id, const std::string& text);
void ComboResetContent(Window window, int id);
int ComboGetCurSel(Window window, int id);
void ComboSetCurSel(Window window, int id, int row);

void ProgressSetRange(Window window, int id, int lower, int upper);
void ProgressSetPos(Window window, int id, int position);

// resourceId 0 closes the clip; a missing clip leaves the control empty.
void AnimateOpen(Window window, int id, unsigned resourceId);
void AnimatePlay(Window window, int id, int from, int to, int repeat);
void AnimateStop(Window window, int id);

void AddTooltip(Window window, int controlId, const std::string& text);
void SetTimer(Window window, unsigned id, unsigned milliseconds);
void KillTimer(Window window, unsigned id);
void AppendSystemMenu(Window window, unsigned flags, unsigned commandId,
                      const std::string& text);
void SetIcon(Window window, unsigned iconId);
void DragAcceptFiles(Window window, bool accept);
void AllowDropsFromLowerPrivilege(Window window);

// filter in the "name|pattern|name|pattern||" form; false on Cancel.
bool OpenFileDialog(Window owner, const std::string& filter, const std::string& initialName,
                    unsigned flags, std::string* path);
std::string ProductVersion();
bool UserLanguageIsJapanese();
void BringWindowForward(const std::string& title);

}  // namespace brellow::win_dialogs
