// The module, the shared images and the control classes of the Win32
// dialogs.
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <mutex>
#include <tuple>

#include "platform/win32/dialogs_shared.h"

namespace brellow::win_dialogs {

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
