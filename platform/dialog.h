// Our dialog framework: what the dialogs need of a windowing system. Modal
// dialogs built from the program's templates, with handler tables in place
// of message maps, controls addressed by id, message boxes, timers, tooltips,
// the file-open dialog, dropped files and the system menu. A backend puts it
// on a real windowing system (Win32) or keeps the controls as plain state
// (headless, for tests).
//
// Several names here are macros in <windows.h>; the Win32 backend keeps the
// two apart, as the storage backend does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32_names.h"
#include "res/string_table.h"

namespace brellow {

using UINT = unsigned int;
using INT_PTR = std::intptr_t;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONINFORMATION = 0x40;

inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int CB_ERR = -1;

inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WORD CBN_EDITCHANGE = 5;

inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;

inline constexpr UINT MF_STRING = 0x0;
inline constexpr UINT MF_SEPARATOR = 0x800;

inline constexpr UINT OFN_OVERWRITEPROMPT = 0x2;
inline constexpr UINT OFN_FILEMUSTEXIST = 0x1000;
inline constexpr UINT OFN_CREATEPROMPT = 0x2000;

class CDialog;

// One per build: real windows, or plain state for tests.
class DialogBackend {
public:
    virtual ~DialogBackend() = default;

    // Creates the dialog from its template, calls OnInitDialog and runs the
    // modal loop until EndModal. -1 when the dialog cannot be created.
    virtual INT_PTR RunModal(CDialog& dialog) = 0;
    virtual void EndModal(CDialog& dialog, INT_PTR result) = 0;
    // Owned by `owner` (nullptr: no owner); timers keep firing meanwhile.
    virtual int MessageBox(CDialog* owner, const std::string& text, const std::string& caption,
                           UINT type) = 0;
    // Handles the input that waits, then returns: a long step on the window's
    // own thread keeps the window drawn and its buttons answering.
    virtual void PumpMessages(CDialog& dialog) = 0;

    virtual void SetItemText(CDialog& dialog, int id, const std::string& text) = 0;
    virtual std::string GetItemText(CDialog& dialog, int id) = 0;
    virtual void EnableItem(CDialog& dialog, int id, bool enable) = 0;
    virtual int GetCheck(CDialog& dialog, int id) = 0;
    virtual void SetCheck(CDialog& dialog, int id, int state) = 0;
    // A picture for a button or static control: a bitmap or icon resource.
    virtual void SetImage(CDialog& dialog, int id, UINT imageType, UINT resourceId) = 0;

    virtual int ComboAddString(CDialog& dialog, int id, const std::string& text) = 0;
    virtual void ComboResetContent(CDialog& dialog, int id) = 0;
    virtual int ComboGetCurSel(CDialog& dialog, int id) = 0;
    virtual void ComboSetCurSel(CDialog& dialog, int id, int row) = 0;

    virtual void ProgressSetRange(CDialog& dialog, int id, int lower, int upper) = 0;
    virtual void ProgressSetPos(CDialog& dialog, int id, int position) = 0;

    // An animation resource (0 closes the clip); repeat -1 plays forever.
    virtual void AnimateOpen(CDialog& dialog, int id, UINT resourceId) = 0;
    virtual void AnimatePlay(CDialog& dialog, int id, int from, int to, int repeat) = 0;
    virtual void AnimateStop(CDialog& dialog, int id) = 0;

    virtual void AddTooltip(CDialog& dialog, int controlId, const std::string& text) = 0;
    virtual void SetTimer(CDialog& dialog, UINT id, UINT milliseconds) = 0;
    virtual void KillTimer(CDialog& dialog, UINT id) = 0;
    virtual void AppendSystemMenu(CDialog& dialog, UINT flags, UINT commandId,
                                  const std::string& text) = 0;
    virtual void SetIcon(CDialog& dialog, UINT iconId) = 0;
    virtual void DragAcceptFiles(CDialog& dialog, bool accept) = 0;
    // Lets processes of a lower privilege level drop files on the window.
    virtual void AllowDropsFromLowerPrivilege(CDialog& dialog) = 0;

    // The file-open dialog; false when the user cancels.
    virtual bool OpenFileDialog(CDialog* owner, const std::string& filter,
                                const std::string& initialName, UINT flags,
                                std::string* path) = 0;
    // The program's own version resource's product version, or "".
    virtual std::string ProductVersion() = 0;
    virtual Language UiLanguage() = 0;
    // Restores and activates the first top-level window with this title.
    virtual void BringWindowForward(const std::string& title) = 0;
};

DialogBackend& ActiveDialogs();
void UseDialogs(DialogBackend* backend);

// A modal dialog. Derived dialogs override the handlers they take; their
// command tables route button and combo-box notifications to members.
class CDialog {
public:
    explicit CDialog(UINT templateId) : templateId_(templateId) {}
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;
    virtual ~CDialog() = default;

    UINT TemplateId() const { return templateId_; }
    INT_PTR DoModal() { return ActiveDialogs().RunModal(*this); }
    void EndDialog(INT_PTR result) { ActiveDialogs().EndModal(*this, result); }

    // Called by the backend.
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Enter and Esc arrive as IDOK and IDCANCEL.
    virtual void OnCommand(int id, WORD code);
    virtual void OnTimer(UINT /*id*/) {}
    // TRUE when the command was handled; otherwise the default handling runs.
    virtual BOOL OnSysCommand(UINT /*command*/) { return FALSE; }
    virtual void OnDropFiles(const std::vector<std::string>& /*paths*/) {}
    virtual BOOL OnHelpInfo() { return FALSE; }

    // Controls by id.
    void SetDlgItemText(int id, const std::string& text) { Ui().SetItemText(*this, id, text); }
    std::string GetDlgItemText(int id) { return Ui().GetItemText(*this, id); }
    void SetDlgItemInt(int id, int value) { SetDlgItemText(id, std::to_string(value)); }
    void EnableItem(int id, bool enable) { Ui().EnableItem(*this, id, enable); }
    int IsDlgButtonChecked(int id) { return Ui().GetCheck(*this, id); }
    void CheckDlgButton(int id, int state) { Ui().SetCheck(*this, id, state); }
    void SetImage(int id, UINT imageType, UINT resourceId) {
        Ui().SetImage(*this, id, imageType, resourceId);
    }
    int MessageBox(const std::string& text, const std::string& caption, UINT type) {
        return Ui().MessageBox(this, text, caption, type);
    }
    void SetTimer(UINT id, UINT milliseconds) { Ui().SetTimer(*this, id, milliseconds); }
    void KillTimer(UINT id) { Ui().KillTimer(*this, id); }

protected:
    // A table entry routes one notification of one control to a member.
    template <class Dialog>
    struct CommandEntry {
        int id;
        WORD code;
        void (Dialog::*handler)();
    };

    // Runs the entry for (id, code); false when there is none.
    template <class Dialog, std::size_t N>
    static bool Dispatch(Dialog* dialog, const CommandEntry<Dialog> (&table)[N], int id,
                         WORD code) {
        for (const CommandEntry<Dialog>& entry : table) {
            if (entry.id == id && entry.code == code) {
                (dialog->*entry.handler)();
                return true;
            }
        }
        return false;
    }

    static DialogBackend& Ui() { return ActiveDialogs(); }

private:
    UINT templateId_;
};

// A numbered text in the user-interface language; false (target unchanged)
// when the table has no such text.
bool LoadString(UINT id, std::string* target);

}  // namespace brellow
