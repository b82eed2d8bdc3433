// The controls of a running dialog, addressed by id, and the dialog window's
// own furniture: timers, tooltips, system menu, icon and dropped files.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <utility>

#include "platform/win32/dialogs_shim.h"
#include "platform/win32/dialogs_shared.h"

namespace brellow::win_dialogs {
namespace {

::HWND Handle(Window window) { return static_cast<::HWND>(window); }

::LRESULT Send(Window window, int id, ::UINT message, ::WPARAM wParam = 0, ::LPARAM lParam = 0) {
    return ::SendDlgItemMessageW(Handle(window), id, message, wParam, lParam);
}

bool IsButton(::HWND control) {
    // Sixteen characters are enough: a longer class name is cut at 15, which still cannot equal
    // the six letters of "Button". Class names ignore case, hence lstrcmpiW.
    wchar_t name[16] = {};
    ::GetClassNameW(control, name, 16);
    return ::lstrcmpiW(name, WC_BUTTONW) == 0;
}

// One per dialog, made with the first tip; the dialog owns and destroys it.
::HWND TooltipOf(::HWND dialog) {
    // The handle is kept as a window property, so no table of dialogs is needed; Dispatch removes
    // it at WM_NCDESTROY. The tooltip class must be registered by then, which RunDialog does
    // through InitControls.
    auto tooltip = static_cast<::HWND>(::GetPropW(dialog, kTooltipProperty));
    if (tooltip != nullptr) return tooltip;
    tooltip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog,
                                nullptr, static_cast<::HINSTANCE>(Module()), nullptr);
    // A failed creation is not stored, so the next tip tries again.
    if (tooltip != nullptr) ::SetPropW(dialog, kTooltipProperty, tooltip);
    return tooltip;
}

}  // namespace

void SetItemText(Window window, int id, const std::string& text) {
    ::SetDlgItemTextW(Handle(window), id, Wide(text).c_str());
}

std::string GetItemText(Window window, int id) {
    ::HWND control = ::GetDlgItem(Handle(window), id);
    if (control == nullptr) return {};
    // One more for the terminating NUL: a text of 5 characters gets a buffer of 6. The length
    // reported beforehand may exceed the real one, so the count GetWindowTextW returns decides
    // what is converted.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    int length = ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    return Narrow(text.c_str(), length);
}

void EnableItem(Window window, int id, bool enable) {
    ::EnableWindow(::GetDlgItem(Handle(window), id), enable ? TRUE : FALSE);
}

int GetCheck(Window window, int id) { return static_cast<int>(Send(window, id, BM_GETCHECK)); }

void SetCheck(Window window, int id, int state) {
    Send(window, id, BM_SETCHECK, static_cast<::WPARAM>(state));
}

// Size 0 loads a bitmap at its own dimensions. Buttons and static controls take the picture
// through different messages, so the control's class picks one. The image belongs to SharedImage's
// cache: neither the control nor the caller may delete it.
void SetImage(Window window, int id, unsigned imageType, unsigned resourceId) {
    // Icons at the size the buttons of our templates are drawn for.
    void* image = SharedImage(imageType, resourceId, imageType == 1 ? 32 : 0);
    if (image == nullptr) return;
    ::HWND control = ::GetDlgItem(Handle(window), id);
    ::UINT type = imageType == 1 ? IMAGE_ICON : IMAGE_BITMAP;
    ::SendMessageW(control, IsButton(control) ? BM_SETIMAGE : STM_SETIMAGE, type,
                   reinterpret_cast<::LPARAM>(image));
}

// Returns the new row's index, or a negative CB_ERR or CB_ERRSPACE. In a sorted list that index
// need not be the last.
int ComboAddString(Window window, int id, const std::string& text) {
    std::wstring wide = Wide(text);
    return static_cast<int>(
        Send(window, id, CB_ADDSTRING, 0, reinterpret_cast<::LPARAM>(wide.c_str())));
}

void ComboResetContent(Window window, int id) { Send(window, id, CB_RESETCONTENT); }

// -1 (CB_ERR) when no row is selected.
int ComboGetCurSel(Window window, int id) {
    return static_cast<int>(Send(window, id, CB_GETCURSEL));
}

// Row -1 clears the selection.
void ComboSetCurSel(Window window, int id, int row) {
    Send(window, id, CB_SETCURSEL, static_cast<::WPARAM>(row));
}

// The 32-bit form: the 16-bit one would cut a range above 65535.
void ProgressSetRange(Window window, int id, int lower, int upper) {
    Send(window, id, PBM_SETRANGE32, static_cast<::WPARAM>(lower), upper);
}

void ProgressSetPos(Window window, int id, int position) {
    Send(window, id, PBM_SETPOS, static_cast<::WPARAM>(position));
}

void AnimateOpen(Window window, int id, unsigned resourceId) {
    ::LPARAM clip = resourceId == 0 ? 0 : reinterpret_cast<::LPARAM>(MAKEINTRESOURCEW(resourceId));
    Send(window, id, ACM_OPENW, reinterpret_cast<::WPARAM>(Module()), clip);
}

// Both frames travel in one 32-bit value, 16 bits each, so a `to` of -1 becomes 0xFFFF, which the
// control reads as the last frame. A repeat of -1 plays until stopped.
void AnimatePlay(Window window, int id, int from, int to, int repeat) {
    Send(window, id, ACM_PLAY, static_cast<::WPARAM>(repeat),
         MAKELONG(static_cast<::WORD>(from), static_cast<::WORD>(to)));
}

void AnimateStop(Window window, int id) { Send(window, id, ACM_STOP); }

void AddTooltip(Window window, int controlId, const std::string& text) {
    ::HWND dialog = Handle(window);
    ::HWND tooltip = TooltipOf(dialog);
    ::HWND control = ::GetDlgItem(dialog, controlId);
    if (tooltip == nullptr || control == nullptr) return;
    std::wstring wide = Wide(text);
    ::TTTOOLINFOW tool = {};
    // The size every version of the common controls accepts, with or
    // without a manifest that asks for the newest.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // uId is the control's handle rather than a number, and the tooltip subclasses that control to
    // see the mouse itself; otherwise the dialog would have to relay each mouse message.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = dialog;
    tool.uId = reinterpret_cast<::UINT_PTR>(control);
    tool.lpszText = wide.data();
    ::SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<::LPARAM>(&tool));
}

// Without a callback the timer arrives as WM_TIMER, which Dispatch hands to DialogEvents::Timer
// with this id. Setting an id already running on the window replaces that timer.
void SetTimer(Window window, unsigned id, unsigned milliseconds) {
    ::SetTimer(Handle(window), id, milliseconds, nullptr);
}

void KillTimer(Window window, unsigned id) { ::KillTimer(Handle(window), id); }

// FALSE asks for the window's own copy of the menu, so other windows keep theirs. A chosen item
// comes back as WM_SYSCOMMAND through DialogEvents::SysCommand; ids must stay below 0xF000, where
// the system's own commands begin.
void AppendSystemMenu(Window window, unsigned flags, unsigned commandId,
                      const std::string& text) {
    ::HMENU menu = ::GetSystemMenu(Handle(window), FALSE);
    if (menu == nullptr) return;
    std::wstring wide = Wide(text);
    ::AppendMenuW(menu, flags, commandId, (flags & MF_SEPARATOR) != 0 ? nullptr : wide.c_str());
}

// The big icon for Alt+Tab and the minimised window, the small one for the
// caption, each loaded at its own size rather than scaled.
void SetIcon(Window window, unsigned iconId) {
    const std::pair<::WPARAM, int> sizes[] = {{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}};
    for (auto [which, metric] : sizes) {
        // The width serves for both sides. With metrics of 32 and 16, SharedImage keeps two
        // separate entries for the same icon id.
        void* icon = SharedImage(1, iconId, ::GetSystemMetrics(metric));
        if (icon != nullptr)
            ::SendMessageW(Handle(window), WM_SETICON, which, reinterpret_cast<::LPARAM>(icon));
    }
}

// Once accepted, a drop arrives as WM_DROPFILES; DroppedPaths turns it into UTF-8 paths and
// releases it before DialogEvents::DropFiles runs.
void DragAcceptFiles(Window window, bool accept) {
    ::DragAcceptFiles(Handle(window), accept ? TRUE : FALSE);
}

}  // namespace brellow::win_dialogs
