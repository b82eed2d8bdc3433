// windriver: plays the user on another program's dialogs and message boxes,
// through nothing but the window messages any program can send. Used by the
// end-to-end test under Wine and for the README's screenshots.
//
//   windriver COMMAND ARG...     one command
//   windriver -                  commands from standard input, one a line
//
// Every command that looks for a window or a text polls until it holds or its
// time runs out (timeout=SECONDS, default 15), so a test never depends on how
// fast the program is; the first failure ends the run with status 1. Texts are
// read and printed as UTF-8; "\n" in an expected text is a line break.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using std::string;
using std::wstring;

// ---------------------------------------------------------------- text ----

string ToUtf8(const wstring& text) {
    if (text.empty()) return string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], size, nullptr, nullptr);
    return out;
}

wstring FromUtf8(const string& text) {
    if (text.empty()) return wstring();
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
    wstring out(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], size);
    return out;
}

// Bytes, not the console's code page: the test compares Japanese texts as UTF-8
// whatever locale Wine runs in.
void WriteTo(DWORD which, const string& bytes) {
    HANDLE handle = GetStdHandle(which);
    DWORD written = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        WriteFile(handle, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
}

void Say(const wstring& line) { WriteTo(STD_OUTPUT_HANDLE, ToUtf8(line) + "\n"); }

// A message box's text comes with \r\n or \n depending on who drew it.
wstring Normalized(const wstring& text) {
    wstring out;
    for (wchar_t c : text)
        if (c != L'\r') out += c;
    return out;
}

// Arguments spell a line break as \n and a backslash before n as \\n; other
// backslashes (Windows paths) stay as they are.
wstring Unescaped(const wstring& text) {
    wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 1 < text.size()) {
            if (text[i + 1] == L'n') { out += L'\n'; ++i; continue; }
            if (text[i + 1] == L'\\' && i + 2 < text.size() && text[i + 2] == L'n') {
                out += L"\\n"; i += 2; continue;
            }
        }
        out += text[i];
    }
    return out;
}

// For messages: line breaks shown as \n so a failure fits on one line.
string Shown(const wstring& text) {
    wstring out;
    for (wchar_t c : Normalized(text)) {
        if (c == L'\n') out += L"\\n";
        else out += c;
    }
    return "\"" + ToUtf8(out) + "\"";
}

// ------------------------------------------------------------ failures ----

struct Failure {
    string message;
};

[[noreturn]] void Fail(const string& message) { throw Failure{message}; }

// ------------------------------------------------------------- windows ----

wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// WM_GETTEXT rather than GetWindowText: for another process's edit box only
// the message returns what the user sees. A bounded wait keeps a hung program
// from hanging the driver.
bool TextOf(HWND window, wstring* text) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return false;
    std::vector<wchar_t> buffer(length + 64, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), (LPARAM)buffer.data(),
                             SMTO_ABORTIFHUNG, 5000, &copied))
        return false;
    text->assign(buffer.data());
    return true;
}

// A callback of the system's calling convention, which a lambda lacks on i686.
BOOL CALLBACK CollectVisible(HWND window, LPARAM list) {
    if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> WindowsTitled(const wstring& title) {
    std::vector<HWND> found;
    for (HWND window : TopLevelWindows()) {
        wstring text;
        if (TextOf(window, &text) && text == title) found.push_back(window);
    }
    return found;
}

bool IsDialog(HWND window) { return ClassOf(window) == L"#32770"; }

// The dialog that holds control ID (and has TITLE when one is given). While a
// message box is up its owner stays visible but disabled; the enabled one wins.
HWND DialogWithControl(int id, const wstring* title, string* why) {
    std::vector<HWND> found;
    for (HWND window : TopLevelWindows()) {
        if (!IsDialog(window) || GetDlgItem(window, id) == nullptr) continue;
        if (title != nullptr) {
            wstring text;
            if (!TextOf(window, &text) || text != *title) continue;
        }
        found.push_back(window);
    }
    if (found.size() > 1) {
        std::vector<HWND> enabled;
        for (HWND window : found)
            if (IsWindowEnabled(window)) enabled.push_back(window);
        if (enabled.size() == 1) return enabled[0];
        *why = "more than one dialog holds control " + std::to_string(id);
        return nullptr;
    }
    if (found.empty()) {
        *why = "no visible dialog holds control " + std::to_string(id);
        if (title != nullptr) *why += " with title " + Shown(*title);
        return nullptr;
    }
    return found[0];
}

// A message box: a dialog with this caption; its text is its longest static.
std::vector<HWND> MessageBoxes(const wstring& caption) {
    std::vector<HWND> found;
    for (HWND window : WindowsTitled(caption))
        if (IsDialog(window)) found.push_back(window);
    return found;
}

wstring MessageBoxText(HWND box) {
    wstring longest;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (_wcsicmp(ClassOf(child).c_str(), L"Static") != 0) continue;
        wstring text;
        if (TextOf(child, &text) && text.size() > longest.size()) longest = text;
    }
    return Normalized(longest);
}

// ------------------------------------------------------------- polling ----

struct Options {
    double timeout = 15;  // seconds
    bool hasTitle = false;
    wstring title;        // in=TITLE: the dialog's title
    wstring failOn;       // fail-on=CAPTION: a message box that ends the wait at once
};

std::vector<HWND> MessageBoxes(const wstring& caption);
wstring MessageBoxText(HWND box);

// Polls CHECK until it returns true; fails with the message it last left.
template <typename Check>
void Until(const Options& options, Check check) {
    // Differences of GetTickCount stay right across its wrap.
    DWORD start = GetTickCount();
    DWORD limit = (DWORD)(options.timeout * 1000);
    string why;
    for (;;) {
        why.clear();
        if (check(&why)) return;
        // An error box means the awaited state will never come: say so now.
        if (!options.failOn.empty()) {
            std::vector<HWND> boxes = MessageBoxes(options.failOn);
            if (!boxes.empty())
                Fail(why + "; instead a message box titled " + Shown(options.failOn) + " says " +
                     Shown(MessageBoxText(boxes[0])));
        }
        if (GetTickCount() - start >= limit) Fail(why + " (waited " + std::to_string((int)options.timeout) + " s)");
        Sleep(50);
    }
}

HWND ControlOf(int id, const Options& options, HWND* dialog) {
    HWND control = nullptr;
    Until(options, [&](string* why) {
        *dialog = DialogWithControl(id, options.hasTitle ? &options.title : nullptr, why);
        if (*dialog == nullptr) return false;
        control = GetDlgItem(*dialog, id);
        return control != nullptr;
    });
    return control;
}

// Posted, not sent: a handler that opens a modal box would otherwise keep the
// driver waiting until someone answers it.
void PostCommand(HWND dialog, HWND control, int id, int code) {
    if (!PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)control))
        Fail("cannot post to the dialog of control " + std::to_string(id));
}

int Number(const wstring& text, const char* what) {
    wchar_t* end = nullptr;
    long value = wcstol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0) Fail(string("not a number for ") + what + ": " + Shown(text));
    return (int)value;
}

int ButtonId(const wstring& name) {
    if (_wcsicmp(name.c_str(), L"OK") == 0) return IDOK;
    if (_wcsicmp(name.c_str(), L"Cancel") == 0) return IDCANCEL;
    if (_wcsicmp(name.c_str(), L"Yes") == 0) return IDYES;
    if (_wcsicmp(name.c_str(), L"No") == 0) return IDNO;
    return Number(name, "button");
}

// ------------------------------------------------------------ dropping ----

void DropFiles(HWND dialog, const std::vector<wstring>& paths) {
    // DROPFILES, then the names in UTF-16, each ended by a NUL, and one more NUL.
    std::vector<BYTE> block(sizeof(DROPFILES), 0);
    auto* header = reinterpret_cast<DROPFILES*>(block.data());
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    for (const wstring& path : paths) {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(path.c_str());
        block.insert(block.end(), bytes, bytes + (path.size() + 1) * sizeof(wchar_t));
    }
    block.insert(block.end(), sizeof(wchar_t), 0);

    DWORD processId = 0;
    GetWindowThreadProcessId(dialog, &processId);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
    if (process == nullptr) Fail("cannot open the process of the dialog");
    void* remote = VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    bool written = remote != nullptr &&
                   WriteProcessMemory(process, remote, block.data(), block.size(), nullptr);
    CloseHandle(process);
    if (!written) Fail("cannot write the dropped names into the dialog's process");
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(dialog, WM_DROPFILES, (WPARAM)remote, 0, SMTO_ABORTIFHUNG, 5000, &result))
        Fail("the dialog does not take the drop");
}

// ------------------------------------------------------------ commands ----

void Need(const std::vector<wstring>& args, size_t count, const char* usage) {
    if (args.size() != count) Fail(string("usage: ") + usage);
}

void Run(const wstring& verb, const std::vector<wstring>& args, Options options) {
    if (verb == L"wait") {
        // wait TITLE: a visible top-level window with this title.
        Need(args, 1, "wait TITLE");
        Until(options, [&](string* why) {
            *why = "no visible window titled " + Shown(args[0]);
            return !WindowsTitled(args[0]).empty();
        });
    } else if (verb == L"wait-gone") {
        Need(args, 1, "wait-gone TITLE");
        Until(options, [&](string* why) {
            *why = "a window titled " + Shown(args[0]) + " is still there";
            return WindowsTitled(args[0]).empty();
        });
    } else if (verb == L"wait-control") {
        Need(args, 1, "wait-control ID");
        HWND dialog = nullptr;
        ControlOf(Number(args[0], "ID"), options, &dialog);
    } else if (verb == L"wait-no-control") {
        Need(args, 1, "wait-no-control ID");
        int id = Number(args[0], "ID");
        Until(options, [&](string* why) {
            *why = "a dialog with control " + std::to_string(id) + " is still there";
            for (HWND window : TopLevelWindows())
                if (IsDialog(window) && GetDlgItem(window, id) != nullptr) return false;
            return true;
        });
    } else if (verb == L"count-windows") {
        // count-windows TITLE [N]: prints the count, or waits for it to be N.
        if (args.size() == 1) {
            Say(std::to_wstring(WindowsTitled(args[0]).size()));
            return;
        }
        Need(args, 2, "count-windows TITLE [N]");
        size_t want = (size_t)Number(args[1], "N");
        Until(options, [&](string* why) {
            size_t have = WindowsTitled(args[0]).size();
            *why = std::to_string(have) + " windows titled " + Shown(args[0]) + ", expected " + std::to_string(want);
            return have == want;
        });
    } else if (verb == L"windows") {
        // windows: every visible top-level window, its class and its title.
        Need(args, 0, "windows");
        for (HWND window : TopLevelWindows()) {
            wstring text;
            TextOf(window, &text);
            Say(ClassOf(window) + L"\t" + text);
        }
    } else if (verb == L"click") {
        // click ID: the button as a user would press it; radio buttons and
        // check boxes change their state first.
        Need(args, 1, "click ID");
        int id = Number(args[0], "ID");
        HWND dialog = nullptr;
        HWND control = nullptr;
        Until(options, [&](string* why) {
            control = ControlOf(id, options, &dialog);
            *why = "control " + std::to_string(id) + " is disabled";
            return IsWindowEnabled(control) != FALSE;
        });
        if (_wcsicmp(ClassOf(control).c_str(), L"Button") == 0) {
            if (!PostMessageW(control, BM_CLICK, 0, 0)) Fail("cannot post to control " + std::to_string(id));
        } else {
            PostCommand(dialog, control, id, BN_CLICKED);
        }
    } else if (verb == L"command") {
        // command ID: WM_COMMAND BN_CLICKED straight to the dialog.
        Need(args, 1, "command ID");
        int id = Number(args[0], "ID");
        HWND dialog = nullptr;
        HWND control = ControlOf(id, options, &dialog);
        PostCommand(dialog, control, id, BN_CLICKED);
    } else if (verb == L"check") {
        Need(args, 2, "check ID 0|1");
        int id = Number(args[0], "ID");
        int want = Number(args[1], "state") ? BST_CHECKED : BST_UNCHECKED;
        HWND dialog = nullptr;
        HWND control = ControlOf(id, options, &dialog);
        if (SendMessageW(control, BM_GETCHECK, 0, 0) != want) {
            SendMessageW(control, BM_SETCHECK, want, 0);
            PostCommand(dialog, control, id, BN_CLICKED);
        }
    } else if (verb == L"expect-check") {
        Need(args, 2, "expect-check ID 0|1");
        int id = Number(args[0], "ID");
        int want = Number(args[1], "state") ? BST_CHECKED : BST_UNCHECKED;
        Until(options, [&](string* why) {
            HWND dialog = nullptr;
            HWND control = ControlOf(id, options, &dialog);
            LRESULT have = SendMessageW(control, BM_GETCHECK, 0, 0);
            *why = "control " + std::to_string(id) + " is " + (have == BST_CHECKED ? "checked" : "not checked");
            return have == want;
        });
    } else if (verb == L"expect-enabled") {
        Need(args, 2, "expect-enabled ID 0|1");
        int id = Number(args[0], "ID");
        bool want = Number(args[1], "state") != 0;
        Until(options, [&](string* why) {
            HWND dialog = nullptr;
            HWND control = ControlOf(id, options, &dialog);
            bool have = IsWindowEnabled(control) != FALSE;
            *why = "control " + std::to_string(id) + " is " + (have ? "enabled" : "disabled");
            return have == want;
        });
    } else if (verb == L"settext") {
        Need(args, 2, "settext ID TEXT");
        int id = Number(args[0], "ID");
        HWND dialog = nullptr;
        HWND control = ControlOf(id, options, &dialog);
        // Taken as it stands: a Windows path may hold "\n".
        const wstring& text = args[1];
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, (LPARAM)text.c_str(), SMTO_ABORTIFHUNG, 5000, &result))
            Fail("control " + std::to_string(id) + " does not answer");
        // What typing would have told the dialog.
        if (_wcsicmp(ClassOf(control).c_str(), L"Edit") == 0) PostCommand(dialog, control, id, EN_CHANGE);
    } else if (verb == L"gettext") {
        Need(args, 1, "gettext ID");
        int id = Number(args[0], "ID");
        HWND dialog = nullptr;
        HWND control = ControlOf(id, options, &dialog);
        wstring text;
        if (!TextOf(control, &text)) Fail("control " + std::to_string(id) + " does not answer");
        Say(Normalized(text));
    } else if (verb == L"expect-text" || verb == L"wait-text" || verb == L"expect-contains") {
        Need(args, 2, "expect-text ID TEXT");
        int id = Number(args[0], "ID");
        wstring want = Unescaped(args[1]);
        bool whole = verb != L"expect-contains";
        Until(options, [&](string* why) {
            HWND dialog = nullptr;
            HWND control = ControlOf(id, options, &dialog);
            wstring have;
            if (!TextOf(control, &have)) { *why = "control " + std::to_string(id) + " does not answer"; return false; }
            have = Normalized(have);
            *why = "control " + std::to_string(id) + " shows " + Shown(have) + ", expected " +
                   (whole ? "" : "it to contain ") + Shown(want);
            return whole ? have == want : have.find(want) != wstring::npos;
        });
    } else if (verb == L"select") {
        // select ID ROW, or select ID ~SUBSTRING for the first row containing it.
        Need(args, 2, "select ID ROW|~TEXT");
        int id = Number(args[0], "ID");
        HWND dialog = nullptr;
        HWND control = nullptr;
        LRESULT row = -1;
        Until(options, [&](string* why) {
            control = ControlOf(id, options, &dialog);
            LRESULT rows = SendMessageW(control, CB_GETCOUNT, 0, 0);
            if (args[1].size() > 0 && args[1][0] == L'~') {
                wstring want = args[1].substr(1);
                wstring seen;
                for (LRESULT i = 0; i < rows; ++i) {
                    LRESULT length = SendMessageW(control, CB_GETLBTEXTLEN, i, 0);
                    if (length < 0) continue;
                    std::vector<wchar_t> buffer(length + 1, L'\0');
                    SendMessageW(control, CB_GETLBTEXT, i, (LPARAM)buffer.data());
                    wstring item(buffer.data());
                    if (item.find(want) != wstring::npos) { row = i; return true; }
                    seen += (seen.empty() ? L"" : L" | ") + item;
                }
                *why = "no row of combo box " + std::to_string(id) + " contains " + Shown(want) +
                       "; rows: " + Shown(seen);
                return false;
            }
            row = Number(args[1], "ROW");
            *why = "combo box " + std::to_string(id) + " has " + std::to_string(rows) + " rows, no row " +
                   std::to_string(row);
            return row >= 0 && row < rows;
        });
        if (SendMessageW(control, CB_SETCURSEL, row, 0) != row) Fail("cannot select row " + std::to_string(row));
        PostCommand(dialog, control, id, CBN_SELCHANGE);
    } else if (verb == L"rows") {
        Need(args, 1, "rows ID");
        int id = Number(args[0], "ID");
        HWND dialog = nullptr;
        HWND control = ControlOf(id, options, &dialog);
        LRESULT rows = SendMessageW(control, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < rows; ++i) {
            LRESULT length = SendMessageW(control, CB_GETLBTEXTLEN, i, 0);
            std::vector<wchar_t> buffer(length > 0 ? length + 1 : 1, L'\0');
            SendMessageW(control, CB_GETLBTEXT, i, (LPARAM)buffer.data());
            Say(buffer.data());
        }
    } else if (verb == L"wait-progress") {
        // wait-progress ID MIN: the progress bar has reached MIN.
        Need(args, 2, "wait-progress ID MIN");
        int id = Number(args[0], "ID");
        int want = Number(args[1], "MIN");
        Until(options, [&](string* why) {
            HWND dialog = nullptr;
            HWND control = ControlOf(id, options, &dialog);
            LRESULT have = SendMessageW(control, PBM_GETPOS, 0, 0);
            *why = "progress bar " + std::to_string(id) + " is at " + std::to_string(have) + ", expected " +
                   std::to_string(want) + " or more";
            return have >= want;
        });
    } else if (verb == L"getprogress") {
        Need(args, 1, "getprogress ID");
        HWND dialog = nullptr;
        HWND control = ControlOf(Number(args[0], "ID"), options, &dialog);
        Say(std::to_wstring(SendMessageW(control, PBM_GETPOS, 0, 0)));
    } else if (verb == L"box-expect" || verb == L"box-text") {
        // box-expect CAPTION SUBSTRING: a message box with this caption says it.
        // box-text CAPTION: prints the text of such a box.
        bool print = verb == L"box-text";
        Need(args, print ? 1 : 2, print ? "box-text CAPTION" : "box-expect CAPTION SUBSTRING");
        wstring want = print ? wstring() : Unescaped(args[1]);
        wstring text;
        Until(options, [&](string* why) {
            std::vector<HWND> boxes = MessageBoxes(args[0]);
            *why = "no message box titled " + Shown(args[0]);
            for (HWND box : boxes) {
                text = MessageBoxText(box);
                if (text.find(want) != wstring::npos) return true;
                *why = "the message box titled " + Shown(args[0]) + " says " + Shown(text) +
                       ", expected it to contain " + Shown(want);
            }
            return false;
        });
        if (print) Say(text);
    } else if (verb == L"box-answer") {
        // box-answer CAPTION BUTTON: presses Yes, No, OK, Cancel or a numbered
        // button and waits for that box to close.
        Need(args, 2, "box-answer CAPTION BUTTON");
        int id = ButtonId(args[1]);
        HWND box = nullptr;
        HWND button = nullptr;
        Until(options, [&](string* why) {
            std::vector<HWND> boxes = MessageBoxes(args[0]);
            *why = "no message box titled " + Shown(args[0]);
            if (boxes.size() > 1) { *why = "more than one message box titled " + Shown(args[0]); return false; }
            if (boxes.empty()) return false;
            box = boxes[0];
            button = GetDlgItem(box, id);
            *why = "the message box titled " + Shown(args[0]) + " has no button " + ToUtf8(args[1]);
            return button != nullptr;
        });
        PostCommand(box, button, id, BN_CLICKED);
        Until(options, [&](string* why) {
            *why = "the message box titled " + Shown(args[0]) + " did not close";
            return !IsWindow(box) || !IsWindowVisible(box);
        });
    } else if (verb == L"no-box") {
        // no-box CAPTION: no message box with this caption is up now.
        Need(args, 1, "no-box CAPTION");
        std::vector<HWND> boxes = MessageBoxes(args[0]);
        if (!boxes.empty()) Fail("a message box titled " + Shown(args[0]) + " says " + Shown(MessageBoxText(boxes[0])));
    } else if (verb == L"drop") {
        // drop ID PATH...: drops files on the dialog holding control ID, as
        // the shell does: a DROPFILES block in that program's memory, handed
        // over with WM_DROPFILES. The program's DragFinish frees what it can;
        // the block stays with the program either way.
        if (args.size() < 2) Fail("usage: drop ID PATH...");
        HWND dialog = nullptr;
        ControlOf(Number(args[0], "ID"), options, &dialog);
        DropFiles(dialog, std::vector<wstring>(args.begin() + 1, args.end()));
    } else if (verb == L"rect") {
        // rect ID: "X Y WIDTH HEIGHT" of the dialog holding control ID, on the screen.
        Need(args, 1, "rect ID");
        HWND dialog = nullptr;
        ControlOf(Number(args[0], "ID"), options, &dialog);
        RECT r = {};
        GetWindowRect(dialog, &r);
        Say(std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(r.right - r.left) +
            L" " + std::to_wstring(r.bottom - r.top));
    } else if (verb == L"activate") {
        // activate ID: brings the dialog holding control ID to the front, as a
        // user's click on it would; for pictures, not for results.
        Need(args, 1, "activate ID");
        HWND dialog = nullptr;
        ControlOf(Number(args[0], "ID"), options, &dialog);
        SetForegroundWindow(dialog);
        Until(options, [&](string* why) {
            *why = "the dialog holding control " + ToUtf8(args[0]) + " did not come to the front";
            return GetForegroundWindow() == dialog;
        });
        // Wine may leave the title bar drawn as inactive until it is told.
        SendMessageTimeoutW(dialog, WM_NCACTIVATE, TRUE, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    } else if (verb == L"focus") {
        // focus ID: moves the keyboard focus to control ID, as Tab would.
        Need(args, 1, "focus ID");
        int id = Number(args[0], "ID");
        HWND dialog = nullptr;
        HWND control = ControlOf(id, options, &dialog);
        if (!PostMessageW(dialog, WM_NEXTDLGCTL, (WPARAM)control, TRUE))
            Fail("cannot post to the dialog of control " + std::to_string(id));
    } else if (verb == L"sleep") {
        // sleep MS: only for pictures, never for a result.
        Need(args, 1, "sleep MS");
        Sleep((DWORD)Number(args[0], "MS"));
    } else {
        Fail("unknown command " + ToUtf8(verb));
    }
}

// Splits a line like a shell would, for double quotes only: "a b" c.
std::vector<wstring> Words(const wstring& line) {
    std::vector<wstring> words;
    wstring word;
    bool inWord = false;
    bool quoted = false;
    for (wchar_t c : line) {
        if (c == L'"') { quoted = !quoted; inWord = true; continue; }
        if (!quoted && (c == L' ' || c == L'\t')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord) words.push_back(word);
    return words;
}

// Runs one command; timeout= and in= may stand anywhere among its words.
void RunWords(std::vector<wstring> words) {
    Options options;
    std::vector<wstring> args;
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i].rfind(L"timeout=", 0) == 0) {
            options.timeout = _wtof(words[i].c_str() + 8);
            if (options.timeout <= 0) Fail("bad " + ToUtf8(words[i]));
        } else if (words[i].rfind(L"fail-on=", 0) == 0) {
            options.failOn = words[i].substr(8);
        } else if (words[i].rfind(L"in=", 0) == 0) {
            options.hasTitle = true;
            options.title = words[i].substr(3);
        } else {
            args.push_back(words[i]);
        }
    }
    Run(words[0], args, options);
}

string ReadStandardInput() {
    string all;
    char buffer[4096];
    DWORD got = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) all.append(buffer, got);
    return all;
}

}  // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 2) {
        WriteTo(STD_ERROR_HANDLE, "usage: windriver COMMAND ARG... | windriver - (commands on standard input)\n");
        return 2;
    }
    wstring current;
    try {
        if (wcscmp(argv[1], L"-") == 0) {
            wstring script = FromUtf8(ReadStandardInput());
            size_t start = 0;
            while (start <= script.size()) {
                size_t end = script.find(L'\n', start);
                if (end == wstring::npos) end = script.size();
                current = Normalized(script.substr(start, end - start));
                start = end + 1;
                std::vector<wstring> words = Words(current);
                if (words.empty() || words[0][0] == L'#') continue;
                RunWords(words);
            }
        } else {
            std::vector<wstring> words(argv + 1, argv + argc);
            for (const wstring& word : words) current += (current.empty() ? L"" : L" ") + word;
            RunWords(words);
        }
    } catch (const Failure& failure) {
        WriteTo(STD_ERROR_HANDLE, "windriver: " + ToUtf8(current) + ": " + failure.message + "\n");
        return 1;
    }
    return 0;
}
