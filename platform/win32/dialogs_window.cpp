// The modal dialogs and message boxes: one dialog procedure for every
// template, which hands the messages our framework knows to its handlers.
#include <windows.h>
#include <shellapi.h>

#include <exception>
#include <utility>

#include "platform/win32/dialogs_shim.h"
#include "platform/win32/dialogs_shared.h"

namespace brellow::win_dialogs {
namespace {

// Lives on RunDialog's stack for as long as the window does.
struct Running {
    DialogEvents* events;
    // A handler's exception: it cannot cross the system's frames, so it ends
    // the dialog and is rethrown when DialogBoxParamW returns.
    std::exception_ptr error;
};

std::vector<std::string> DroppedPaths(::HDROP drop) {
    std::vector<std::string> paths;
    ::UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (::UINT i = 0; i < count; ++i) {
        ::UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        ::DragQueryFileW(drop, i, name.data(), length + 1);
        paths.push_back(Narrow(name.c_str(), static_cast<int>(length)));
    }
    ::DragFinish(drop);
    return paths;
}

// A minimised dialog shows its big icon in place of its controls.
bool PaintIconWhenMinimised(::HWND window) {
    if (!::IsIconic(window)) return false;
    auto icon = reinterpret_cast<::HICON>(::SendMessageW(window, WM_GETICON, ICON_BIG, 0));
    if (icon == nullptr) return false;
    ::PAINTSTRUCT paint;
    ::HDC dc = ::BeginPaint(window, &paint);
    ::SendMessageW(window, WM_ICONERASEBKGND, reinterpret_cast<::WPARAM>(dc), 0);
    ::RECT client;
    ::GetClientRect(window, &client);
    int x = (client.right - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (client.bottom - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(dc, x, y, icon);
    ::EndPaint(window, &paint);
    return true;
}

::INT_PTR Dispatch(::HWND window, DialogEvents& events, ::UINT message, ::WPARAM wParam) {
    switch (message) {
        case WM_COMMAND:
            events.Command(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_TIMER:
            events.Timer(static_cast<unsigned>(wParam));
            return TRUE;
        case WM_SYSCOMMAND: return events.SysCommand(static_cast<unsigned>(wParam)) ? TRUE : FALSE;
        case WM_DROPFILES:
            events.DropFiles(DroppedPaths(reinterpret_cast<::HDROP>(wParam)));
            return TRUE;
        case WM_HELP: return events.Help() ? TRUE : FALSE;
        case WM_PAINT: return PaintIconWhenMinimised(window) ? TRUE : FALSE;
        case WM_QUERYDRAGICON: return ::SendMessageW(window, WM_GETICON, ICON_BIG, 0);
        case WM_NCDESTROY: ::RemovePropW(window, kTooltipProperty); return FALSE;
        default: return FALSE;
    }
}

template <typename Handler>
::INT_PTR Guarded(::HWND window, Running& running, Handler&& handler) {
    try {
        return std::forward<Handler>(handler)();
    } catch (...) {
        running.error = std::current_exception();
        ::EndDialog(window, -1);
        return FALSE;
    }
}

::INT_PTR CALLBACK DialogProc(::HWND window, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        auto* running = reinterpret_cast<Running*>(lParam);
        return Guarded(window, *running, [&] { return running->events->Init(window); });
    }
    auto* running = reinterpret_cast<Running*>(::GetWindowLongPtrW(window, DWLP_USER));
    // Before WM_INITDIALOG, or after a handler failed: the defaults only.
    if (running == nullptr || running->error) return FALSE;
    return Guarded(window, *running,
                   [&] { return Dispatch(window, *running->events, message, wParam); });
}

}  // namespace

std::intptr_t RunDialog(unsigned templateId, Window owner, DialogEvents* events) {
    InitControls();
    Running running{events, nullptr};
    ::INT_PTR result = ::DialogBoxParamW(
        static_cast<::HINSTANCE>(Module()), MAKEINTRESOURCEW(templateId),
        static_cast<::HWND>(owner), DialogProc, reinterpret_cast<::LPARAM>(&running));
    if (running.error) std::rethrow_exception(running.error);
    return result;
}

void EndDialog(Window window, std::intptr_t result) {
    ::EndDialog(static_cast<::HWND>(window), result);
}

void PumpMessages(Window window) {
    ::MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A quit request belongs to the outer loop: put it back for that one.
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (::IsDialogMessageW(static_cast<::HWND>(window), &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

int ShowMessageBox(Window owner, const std::string& text, const std::string& caption,
                   unsigned type) {
    return ::MessageBoxW(static_cast<::HWND>(owner), Wide(text).c_str(), Wide(caption).c_str(),
                         type);
}

}  // namespace brellow::win_dialogs
