// The dialog framework on real windows. This file sees only our names, never
// <windows.h>: each call goes to the dialogs shim by the dialog's window.
#include "platform/native_dialogs.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/dialog.h"
#include "platform/win32/dialogs_shim.h"

namespace brellow {
namespace {

using win_dialogs::Window;

// One running dialog: the framework's object and, from WM_INITDIALOG on,
// its window.
class Session final : public win_dialogs::DialogEvents {
public:
    explicit Session(CDialog& dialog) : dialog(dialog) {}

    // The window is stored before OnInitDialog runs, because the dialog's own setup calls look it
    // up through WindowOf, which throws while it is still null.
    std::intptr_t Init(Window opened) override {
        window = opened;
        return dialog.OnInitDialog();
    }
    void Command(int id, std::uint16_t code) override { dialog.OnCommand(id, code); }
    void Timer(unsigned id) override { dialog.OnTimer(id); }
    // The framework answers with a BOOL; whatever is not FALSE counts as true.
    bool SysCommand(unsigned command) override { return dialog.OnSysCommand(command) != FALSE; }
    void DropFiles(const std::vector<std::string>& paths) override { dialog.OnDropFiles(paths); }
    bool Help() override { return dialog.OnHelpInfo() != FALSE; }

    // Held by reference, so the dialog must outlive its session; WindowOf recognises it by
    // address.
    CDialog& dialog;
    Window window = nullptr;
    // Taken when the session is built, so it names the thread that called RunModal.
    const std::thread::id thread = std::this_thread::get_id();
};

// Every open dialog of the process, in the order they opened. A worker's
// message box may ask for a window while the interface thread opens one.
class OpenDialogs {
public:
    void Add(Session* session) {
        std::lock_guard<std::mutex> lock(guard_);
        open_.push_back(session);
    }
    // Sessions of different threads can close in any order, so the entry is searched for instead
    // of popped off the end. The session must be in the list: erasing at end() is undefined.
    void Remove(Session* session) {
        std::lock_guard<std::mutex> lock(guard_);
        open_.erase(std::find(open_.begin(), open_.end(), session));
    }
    // The owner of a new dialog: this thread's innermost, or none.
    Window InnermostOfThisThread() {
        std::lock_guard<std::mutex> lock(guard_);
        // Newest first, skipping other threads and sessions without a window yet. If this thread
        // opened A and then B, and another thread opened C, the list is A, B, C and the answer
        // here is B.
        for (auto it = open_.rbegin(); it != open_.rend(); ++it)
            if ((*it)->thread == std::this_thread::get_id() && (*it)->window != nullptr)
                return (*it)->window;
        return nullptr;
    }
    // Unlike the owner search, this ignores the calling thread, so a worker can reach a dialog
    // that the interface thread runs. The lock covers the lookup alone, not the use of the
    // returned window.
    Window WindowOf(const CDialog& dialog) {
        std::lock_guard<std::mutex> lock(guard_);
        for (auto it = open_.rbegin(); it != open_.rend(); ++it)
            if (&(*it)->dialog == &dialog && (*it)->window != nullptr) return (*it)->window;
        // Reached before Init has stored the window and again once RunModal has removed the
        // session.
        throw std::logic_error("the dialog is not open");
    }

private:
    std::mutex guard_;
    std::vector<Session*> open_;
};

// Turns each call on a dialog object into a shim call on its window. The only state is the list of
// open sessions, which RunModal fills and At reads.
class Win32Dialogs final : public DialogBackend {
public:
    // The session lives on this stack frame and receives the dialog's events for as long as
    // RunDialog runs; what RunDialog returns is the caller's result.
    INT_PTR RunModal(CDialog& dialog) override {
        // Looked up before this session joins the list; a nested dialog thus gets the one beneath
        // it as owner, and a thread's first dialog gets null.
        Window owner = open_.InnermostOfThisThread();
        Session session(dialog);
        open_.Add(&session);
        // Takes the session off the list on a normal return and on an exception alike. Being
        // declared after the session, it is destroyed first, so the list never keeps a pointer to
        // a dead session.
        struct Closer {
            OpenDialogs& open;
            Session* session;
            ~Closer() { open.Remove(session); }
        } closer{open_, &session};
        return win_dialogs::RunDialog(dialog.TemplateId(), owner, &session);
    }
    // The session stays listed until RunDialog returns and RunModal unwinds. Ending a dialog that
    // is not open throws from At.
    void EndModal(CDialog& dialog, INT_PTR result) override {
        win_dialogs::EndDialog(At(dialog), result);
    }
    int MessageBox(CDialog* owner, const std::string& text, const std::string& caption,
                   UINT type) override {
        // A null owner is passed on as no window, but an owner that is given must be open, or At
        // throws.
        return win_dialogs::ShowMessageBox(owner == nullptr ? nullptr : At(*owner), text, caption,
                                           type);
    }
    void PumpMessages(CDialog& dialog) override { win_dialogs::PumpMessages(At(dialog)); }

    void SetItemText(CDialog& dialog, int id, const std::string& text) override {
        win_dialogs::SetItemText(At(dialog), id, text);
    }
    std::string GetItemText(CDialog& dialog, int id) override {
        return win_dialogs::GetItemText(At(dialog), id);
    }
    void EnableItem(CDialog& dialog, int id, bool enable) override {
        win_dialogs::EnableItem(At(dialog), id, enable);
    }
    int GetCheck(CDialog& dialog, int id) override {
        return win_dialogs::GetCheck(At(dialog), id);
    }
    void SetCheck(CDialog& dialog, int id, int state) override {
        win_dialogs::SetCheck(At(dialog), id, state);
    }
    void SetImage(CDialog& dialog, int id, UINT imageType, UINT resourceId) override {
        // The shim takes a plain number here: 1 for an icon, 0 for every other image type.
        win_dialogs::SetImage(At(dialog), id, imageType == IMAGE_ICON ? 1 : 0, resourceId);
    }

    int ComboAddString(CDialog& dialog, int id, const std::string& text) override {
        return win_dialogs::ComboAddString(At(dialog), id, text);
    }
    void ComboResetContent(CDialog& dialog, int id) override {
        win_dialogs::ComboResetContent(At(dialog), id);
    }
    int ComboGetCurSel(CDialog& dialog, int id) override {
        return win_dialogs::ComboGetCurSel(At(dialog), id);
    }
    void ComboSetCurSel(CDialog& dialog, int id, int row) override {
        win_dialogs::ComboSetCurSel(At(dialog), id, row);
    }

    void ProgressSetRange(CDialog& dialog, int id, int lower, int upper) override {
        win_dialogs::ProgressSetRange(At(dialog), id, lower, upper);
    }
    void ProgressSetPos(CDialog& dialog, int id, int position) override {
        win_dialogs::ProgressSetPos(At(dialog), id, position);
    }

    void AnimateOpen(CDialog& dialog, int id, UINT resourceId) override {
        win_dialogs::AnimateOpen(At(dialog), id, resourceId);
    }
    void AnimatePlay(CDialog& dialog, int id, int from, int to, int repeat) override {
        win_dialogs::AnimatePlay(At(dialog), id, from, to, repeat);
    }
    void AnimateStop(CDialog& dialog, int id) override {
        win_dialogs::AnimateStop(At(dialog), id);
    }

    void AddTooltip(CDialog& dialog, int controlId, const std::string& text) override {
        win_dialogs::AddTooltip(At(dialog), controlId, text);
    }
    void SetTimer(CDialog& dialog, UINT id, UINT milliseconds) override {
        win_dialogs::SetTimer(At(dialog), id, milliseconds);
    }
    void KillTimer(CDialog& dialog, UINT id) override {
        win_dialogs::KillTimer(At(dialog), id);
    }
    void AppendSystemMenu(CDialog& dialog, UINT flags, UINT commandId,
                          const std::string& text) override {
        win_dialogs::AppendSystemMenu(At(dialog), flags, commandId, text);
    }
    void SetIcon(CDialog& dialog, UINT iconId) override {
        win_dialogs::SetIcon(At(dialog), iconId);
    }
    void DragAcceptFiles(CDialog& dialog, bool accept) override {
        win_dialogs::DragAcceptFiles(At(dialog), accept);
    }
    void AllowDropsFromLowerPrivilege(CDialog& dialog) override {
        win_dialogs::AllowDropsFromLowerPrivilege(At(dialog));
    }

    bool OpenFileDialog(CDialog* owner, const std::string& filter, const std::string& initialName,
                        UINT flags, std::string* path) override {
        // The owner follows the same rule as in MessageBox: null is allowed, a closed dialog
        // throws.
        return win_dialogs::OpenFileDialog(owner == nullptr ? nullptr : At(*owner), filter,
                                           initialName, flags, path);
    }
    std::string ProductVersion() override { return win_dialogs::ProductVersion(); }
    Language UiLanguage() override {
        // There are two outcomes only, so a user language other than Japanese gets English.
        return win_dialogs::UserLanguageIsJapanese() ? Language::Japanese : Language::English;
    }
    void BringWindowForward(const std::string& title) override {
        win_dialogs::BringWindowForward(title);
    }

private:
    // Looks the window up afresh on every call and throws std::logic_error when there is none, so
    // the shim is not called with a null window for a dialog that is not open.
    Window At(const CDialog& dialog) { return open_.WindowOf(dialog); }

    OpenDialogs open_;
};

}  // namespace

// The backend is built on the first call, which C++ makes safe across threads, and later calls
// return the same object. It stays owned here, so callers must not delete it.
DialogBackend* NativeDialogs() {
    static Win32Dialogs dialogs;
    return &dialogs;
}

// The dialogs hold nothing that must end before the program's exit handlers.
void CloseNativeDialogs() {}

}  // namespace brellow
