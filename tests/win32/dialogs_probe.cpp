// The real windows as the dialog tests look at them.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "tests/win32/dialogs_probe.h"

namespace brellow::probe {
namespace {

::HWND Handle(Window window) { return static_cast<::HWND>(window); }

// The length of -1 makes both calls count the terminating NUL, so "A" gives 2 and the last resize
// cuts it back to 1. An empty string gives 1, then 0.
std::wstring Wide(const std::string& text) {
    int length = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

// The reverse of Wide, with the same extra terminator: one kana needs 4 bytes here, 3 after the
// resize.
std::string Narrow(const std::wstring& text) {
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

// Window class names ignore case, so the comparison does too. A name longer than 63 characters is
// cut to fit the buffer.
bool HasClass(::HWND window, const wchar_t* name) {
    wchar_t found[64] = {};
    ::GetClassNameW(window, found, 64);
    return ::lstrcmpiW(found, name) == 0;
}

// The question and its answers travel together through the LPARAM of EnumThreadWindows. That call
// is synchronous, so a Search on the caller's stack outlives every callback.
struct Search {
    const wchar_t* className;
    ::HWND owner;  // nullptr: any
    std::vector<Window> found;
};

::BOOL CALLBACK Collect(::HWND window, ::LPARAM raw) {
    auto* search = reinterpret_cast<Search*>(raw);
    if (HasClass(window, search->className) &&
        (search->owner == nullptr || ::GetWindow(window, GW_OWNER) == search->owner))
        search->found.push_back(window);
    // TRUE keeps the enumeration going, so further matches are collected too.
    return TRUE;
}

}  // namespace

// #32770 is the system's class for dialogs, and message boxes have it as well: a box open on this
// thread is counted beside the dialog that owns it.
std::vector<Window> ThreadDialogs() {
    Search search{L"#32770", nullptr, {}};
    ::EnumThreadWindows(::GetCurrentThreadId(), Collect, reinterpret_cast<::LPARAM>(&search));
    return search.found;
}

Window FindDialog(const std::string& caption) {
    return ::FindWindowW(L"#32770", Wide(caption).c_str());
}

Window OwnerOf(Window window) { return ::GetWindow(Handle(window), GW_OWNER); }

bool SameThreadAsCaller(Window window) {
    return ::GetWindowThreadProcessId(Handle(window), nullptr) == ::GetCurrentThreadId();
}

// Posted, not sent: the caller gets control back before the click is handled, so a timer handler
// can return first. As with a real click, lParam carries the button's handle.
void PostCommand(Window window, int id) {
    ::PostMessageW(Handle(window), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<::LPARAM>(::GetDlgItem(Handle(window), id)));
}

void PostSysCommand(Window window, unsigned command) {
    ::PostMessageW(Handle(window), WM_SYSCOMMAND, command, 0);
}

// A drop as the shell hands it over: a DROPFILES header, then the names,
// each NUL-terminated, and one more NUL. The receiver frees it.
void PostDrop(Window window, const std::vector<std::string>& paths) {
    // For the paths "a" and "b" the list is a, NUL, b, NUL, NUL: 5 characters, 10 bytes after the
    // header.
    std::wstring names;
    for (const std::string& path : paths) names += Wide(path) + L'\0';
    names += L'\0';
    std::size_t bytes = sizeof(::DROPFILES) + names.size() * sizeof(wchar_t);
    ::HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* drop = static_cast<::DROPFILES*>(::GlobalLock(memory));
    // An offset in bytes from the start of the block, not a pointer. It must match the place the
    // memcpy below writes to, which is drop + 1.
    drop->pFiles = sizeof(::DROPFILES);
    // Marks the names as UTF-16; without it they would be read as single-byte text.
    drop->fWide = TRUE;
    std::memcpy(drop + 1, names.data(), names.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    ::PostMessageW(Handle(window), WM_DROPFILES, reinterpret_cast<::WPARAM>(memory), 0);
}

// The text is set before the command is posted, so the handler of IDOK finds it in place.
void TypeAndConfirm(Window window, int id, const std::string& text) {
    ::SetDlgItemTextW(Handle(window), id, Wide(text).c_str());
    ::PostMessageW(Handle(window), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

bool ItemEnabled(Window window, int id) {
    return ::IsWindowEnabled(::GetDlgItem(Handle(window), id)) != FALSE;
}

bool ButtonHasImage(Window window, int id, bool icon) {
    return ::SendDlgItemMessageW(Handle(window), id, BM_GETIMAGE, icon ? IMAGE_ICON : IMAGE_BITMAP,
                                 0) != 0;
}

bool BitmapResourceExists(unsigned id) {
    // RT_BITMAP follows the build's UNICODE setting, while FindResourceW takes a wide name, so the
    // number is wrapped by MAKEINTRESOURCEW.
    constexpr unsigned kBitmap = 2;  // RT_BITMAP
    return ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(kBitmap)) != nullptr;
}

bool IconResourceExists(unsigned id) {
    // An icon's id names its group; the single images inside it are separate resources with ids of
    // their own.
    constexpr unsigned kIconGroup = 14;  // RT_GROUP_ICON
    return ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(kIconGroup)) != nullptr;
}

std::vector<std::string> ComboRows(Window window, int id) {
    std::vector<std::string> rows;
    // A failed query gives CB_ERR, which is -1, so the loop does not run and the result is empty.
    auto count = ::SendDlgItemMessageW(Handle(window), id, CB_GETCOUNT, 0, 0);
    for (::LRESULT row = 0; row < count; ++row) {
        auto length = ::SendDlgItemMessageW(Handle(window), id, CB_GETLBTEXTLEN, row, 0);
        // CB_GETLBTEXTLEN leaves out the terminator but CB_GETLBTEXT writes it, hence one
        // character more here and the cut afterwards.
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        ::SendDlgItemMessageW(Handle(window), id, CB_GETLBTEXT, row,
                              reinterpret_cast<::LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(length));
        rows.push_back(Narrow(text));
    }
    return rows;
}

int ProgressPos(Window window, int id) {
    return static_cast<int>(::SendDlgItemMessageW(Handle(window), id, PBM_GETPOS, 0, 0));
}

int ProgressUpper(Window window, int id) {
    return static_cast<int>(::SendDlgItemMessageW(Handle(window), id, PBM_GETRANGE, FALSE, 0));
}

// Every tooltip control the dialog owns, however many tools each holds.
int TooltipCount(Window window) {
    // Tooltips are popup windows, owned by the dialog and not children of it, so they are found
    // among the thread's top-level windows by owner.
    Search search{TOOLTIPS_CLASSW, Handle(window), {}};
    ::EnumThreadWindows(::GetCurrentThreadId(), Collect, reinterpret_cast<::LPARAM>(&search));
    // The result is a sum of tools, not of controls: two tooltips with 3 and 1 tools give 4.
    int tools = 0;
    for (Window tooltip : search.found)
        tools += static_cast<int>(::SendMessageW(Handle(tooltip), TTM_GETTOOLCOUNT, 0, 0));
    return tools;
}

std::string LastSystemMenuItem(Window window) {
    ::HMENU menu = ::GetSystemMenu(Handle(window), FALSE);
    // Positions count from zero, so a menu of 7 items has its last at 6.
    int last = ::GetMenuItemCount(menu) - 1;
    wchar_t text[128] = {};
    ::GetMenuStringW(menu, static_cast<::UINT>(last), text, 128, MF_BYPOSITION);
    return Narrow(text);
}

bool AcceptsDrops(Window window) {
    return (::GetWindowLongPtrW(Handle(window), GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0;
}

bool HasBigIcon(Window window) {
    return ::SendMessageW(Handle(window), WM_GETICON, ICON_BIG, 0) != 0;
}

}  // namespace brellow::probe
