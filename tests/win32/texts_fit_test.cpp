// Every text of the dialog templates, as the real system draws it: each
// template (IDD_MAIN, IDD_SELECT, IDD_ATTENTION, IDD_ABOUTBOX) is created from
// the program's own resources, with the fonts the system substitutes for the
// template's, and each static and button text is measured with its control's
// font against its control's rectangle. A text that wraps past its height or
// runs past its width is cut on the screen ("Drive Size" drawn as "Drive").
//
// tests/win32/texts_fit_wine.sh runs it under Wine in the English and the
// Japanese locale (tools/wine-fonts.sh), the two sets of fonts the program
// meets there. It prints the whole table, one row a text.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "res/resource_ids.h"

namespace {

struct Row {
    int dialog;
    int id;
    std::wstring className;
    std::wstring text;
    SIZE need;   // pixels the text takes, with the control's own margins
    SIZE have;   // the control's client area
    bool fits;
};

std::string Narrow(const std::wstring& text) {
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

INT_PTR CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The face of this window's font as the system names it (GetTextFace).
std::wstring DrawnFace(HWND control) {
    HDC dc = ::GetDC(control);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = ::SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(SYSTEM_FONT));
    wchar_t face[LF_FACESIZE] = {};
    ::GetTextFaceW(dc, LF_FACESIZE, face);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return face;
}

// Measures one control's text as its window procedure draws it. Returns false
// for a control whose text is not drawn (a picture, an empty text).
bool Measure(HWND control, Row* row) {
    wchar_t name[64] = {};
    ::GetClassNameW(control, name, 64);
    row->className = name;
    const bool isStatic = ::lstrcmpiW(name, L"Static") == 0;
    const bool isButton = ::lstrcmpiW(name, L"Button") == 0;
    if (!isStatic && !isButton) return false;
    const LONG style = ::GetWindowLongW(control, GWL_STYLE);
    if (isStatic) {
        const LONG type = style & SS_TYPEMASK;
        if (type != SS_LEFT && type != SS_RIGHT && type != SS_CENTER && type != SS_LEFTNOWORDWRAP &&
            type != SS_SIMPLE)
            return false;  // a picture or a frame
    }
    if (isButton && (style & (BS_BITMAP | BS_ICON))) return false;  // the picture is drawn, not the text
    int length = ::GetWindowTextLengthW(control);
    if (length == 0) return false;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    row->text = text;
    row->id = ::GetDlgCtrlID(control);

    RECT client = {};
    ::GetClientRect(control, &client);
    HDC dc = ::GetDC(control);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = ::SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(SYSTEM_FONT));
    TEXTMETRICW metrics = {};
    ::GetTextMetricsW(dc, &metrics);

    // The room the control's window procedure leaves its text (user32's
    // button and static drawing): a push button its edges and focus frame, a
    // check box or radio button its box and the gap after it, a group box
    // its frame and a character's margin on each side.
    int width = client.right - client.left;
    int height = client.bottom - client.top;
    UINT format = DT_CALCRECT | DT_EXPANDTABS;
    if (isStatic) {
        if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
        const LONG type = style & SS_TYPEMASK;
        if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) format |= DT_SINGLELINE;
        else format |= DT_WORDBREAK;
    } else {
        format |= DT_SINGLELINE;
        const LONG type = style & BS_TYPEMASK;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
            type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE) {
            width -= ::GetSystemMetrics(SM_CXMENUCHECK) + metrics.tmAveCharWidth / 2 + 1;
        } else if (type == BS_GROUPBOX) {
            width -= 2 * metrics.tmAveCharWidth;
            height = metrics.tmHeight;
        } else {
            width -= 2 * (::GetSystemMetrics(SM_CXEDGE) + 2);
            height -= 2 * (::GetSystemMetrics(SM_CYEDGE) + 1);
        }
    }
    RECT need = {0, 0, width, 0};
    ::DrawTextW(dc, text.c_str(), -1, &need, format);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);

    row->need = {need.right - need.left, need.bottom - need.top};
    row->have = {width, height};
    row->fits = row->need.cx <= row->have.cx && row->need.cy <= row->have.cy;
    return true;
}

struct Template {
    int id;
    const char* name;
};

const Template kTemplates[] = {
    {IDD_MAIN, "IDD_MAIN"},
    {IDD_SELECT, "IDD_SELECT"},
    {IDD_ATTENTION, "IDD_ATTENTION"},
    {IDD_ABOUTBOX, "IDD_ABOUTBOX"},
};

TEST(TextsFit, EveryStaticAndButtonTextFitsItsControl) {
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS | ICC_STANDARD_CLASSES};
    ASSERT_TRUE(::InitCommonControlsEx(&classes));
    const char* locale = std::getenv("LC_ALL");
    std::printf("locale %s, user interface language 0x%04x\n", locale ? locale : "(unset)",
                static_cast<unsigned>(::GetUserDefaultUILanguage()));
    int checked = 0;
    std::vector<std::string> cut;
    for (const Template& entry : kTemplates) {
        HWND dialog = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(entry.id),
                                           nullptr, Quiet, 0);
        ASSERT_NE(dialog, nullptr) << entry.name << ": error " << ::GetLastError();
        ::ShowWindow(dialog, SW_HIDE);
        std::printf("%s (font %s)\n", entry.name, Narrow(DrawnFace(dialog)).c_str());
        std::printf("  %-6s %-8s %-28s %9s %9s\n", "id", "class", "text", "needs", "has");
        for (HWND control = ::GetWindow(dialog, GW_CHILD); control != nullptr;
             control = ::GetWindow(control, GW_HWNDNEXT)) {
            Row row = {};
            row.dialog = entry.id;
            if (!Measure(control, &row)) continue;
            ++checked;
            std::string text = Narrow(row.text);
            for (char& c : text)
                if (c == '\n' || c == '\r') c = ' ';
            std::printf("  %-6d %-8s %-28s %4ldx%-4ld %4ldx%-4ld %s\n", row.id,
                        Narrow(row.className).c_str(), ("\"" + text + "\"").c_str(), row.need.cx,
                        row.need.cy, row.have.cx, row.have.cy, row.fits ? "ok" : "CUT");
            if (!row.fits)
                cut.push_back(std::string(entry.name) + " " + std::to_string(row.id) + " \"" + text +
                              "\": needs " + std::to_string(row.need.cx) + "x" +
                              std::to_string(row.need.cy) + " px, has " +
                              std::to_string(row.have.cx) + "x" + std::to_string(row.have.cy));
        }
        ::DestroyWindow(dialog);
    }
    EXPECT_GT(checked, 15);
    for (const std::string& text : cut) ADD_FAILURE() << "cut: " << text;
}

}  // namespace
