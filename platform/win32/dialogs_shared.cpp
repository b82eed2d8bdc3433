// Text conversion, the module, the shared images and the control classes of
// the Win32 dialogs.
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <mutex>
#include <tuple>

#include "platform/win32/dialogs_shared.h"

namespace brellow::win_dialogs {

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(const wchar_t* text, int length) {
    if (length < 0) length = static_cast<int>(::lstrlenW(text));
    if (length == 0) return {};
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

void* Module() { return ::GetModuleHandleW(nullptr); }

void* SharedImage(unsigned imageType, unsigned resourceId, int size) {
    static std::mutex guard;
    static std::map<std::tuple<unsigned, unsigned, int>, ::HANDLE> loaded;
    std::lock_guard<std::mutex> lock(guard);
    auto key = std::make_tuple(imageType, resourceId, size);
    auto found = loaded.find(key);
    if (found != loaded.end()) return found->second;
    ::UINT type = imageType == 1 ? IMAGE_ICON : IMAGE_BITMAP;
    ::HANDLE image =
        ::LoadImageW(static_cast<::HINSTANCE>(Module()), MAKEINTRESOURCEW(resourceId), type,
                     size, size, LR_DEFAULTCOLOR);
    // A missing picture is remembered too: resources never change while the
    // program runs.
    loaded[key] = image;
    return image;
}

void InitControls() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::INITCOMMONCONTROLSEX classes{sizeof classes,
                                       ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS | ICC_BAR_CLASSES};
        ::InitCommonControlsEx(&classes);
    });
}

}  // namespace brellow::win_dialogs
