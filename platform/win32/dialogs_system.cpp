// What the dialogs ask of the system beyond one window: the file-open
// dialog, the version resource, the user's language, another instance's
// window and the message filter for drops.
#include <windows.h>
#include <commdlg.h>
#include <winver.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "platform/win32/dialogs_shim.h"
#include "platform/win32/dialogs_shared.h"

namespace brellow::win_dialogs {
namespace {

// "name|pattern|...||" becomes the NUL-separated pairs the dialog reads,
// ending in two NULs.
std::wstring FilterPairs(const std::string& filter) {
    std::wstring pairs = Wide(filter);
    std::replace(pairs.begin(), pairs.end(), L'|', L'\0');
    pairs.append(2, L'\0');
    return pairs;
}

// The language-and-code-page key of the first translation, as "040904b0".
bool FirstTranslation(void* info, wchar_t (*key)[9]) {
    ::WORD* translation = nullptr;
    ::UINT size = 0;
    if (!::VerQueryValueW(info, L"\\VarFileInfo\\Translation",
                          reinterpret_cast<void**>(&translation), &size) ||
        size < 2 * sizeof(::WORD))
        return false;
    std::swprintf(*key, 9, L"%04x%04x", translation[0], translation[1]);
    return true;
}

}  // namespace

bool OpenFileDialog(Window owner, const std::string& filter, const std::string& initialName,
                    unsigned flags, std::string* path) {
    std::wstring pairs = FilterPairs(filter);
    // Room for long paths; Explorer-style dialogs honour any buffer size.
    std::vector<wchar_t> file(32768, L'\0');
    std::wstring initial = Wide(initialName);
    std::copy_n(initial.begin(), std::min(initial.size(), file.size() - 1), file.begin());
    ::OPENFILENAMEW request = {};
    request.lStructSize = sizeof request;
    request.hwndOwner = static_cast<::HWND>(owner);
    request.lpstrFilter = pairs.c_str();
    request.lpstrFile = file.data();
    request.nMaxFile = static_cast<::DWORD>(file.size());
    request.Flags = flags | OFN_EXPLORER;
    if (!::GetOpenFileNameW(&request)) return false;
    *path = Narrow(file.data());
    return true;
}

std::string ProductVersion() {
    wchar_t module[MAX_PATH] = {};
    if (::GetModuleFileNameW(nullptr, module, MAX_PATH) == 0) return {};
    ::DWORD ignored = 0;
    ::DWORD size = ::GetFileVersionInfoSizeW(module, &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> info(size);
    if (!::GetFileVersionInfoW(module, 0, size, info.data())) return {};
    wchar_t translation[9];
    if (!FirstTranslation(info.data(), &translation)) return {};
    std::wstring key = std::wstring(L"\\StringFileInfo\\") + translation + L"\\ProductVersion";
    wchar_t* version = nullptr;
    ::UINT length = 0;
    if (!::VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&version), &length) ||
        version == nullptr)
        return {};
    return Narrow(version);
}

bool UserLanguageIsJapanese() {
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE;
}

void BringWindowForward(const std::string& title) {
    ::HWND window = ::FindWindowW(nullptr, Wide(title).c_str());
    if (window == nullptr) return;
    ::ShowWindow(window, SW_RESTORE);
    ::SetForegroundWindow(window);
}

// Looked up by name: the call exists from Vista on, and the program still
// starts on the systems before it.
void AllowDropsFromLowerPrivilege(Window) {
    using Filter = ::BOOL(WINAPI*)(::UINT message, ::DWORD flag);
    ::HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    auto filter = reinterpret_cast<Filter>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "ChangeWindowMessageFilter")));
    if (filter == nullptr) return;
    constexpr ::DWORD kAdd = 1;  // MSGFLT_ADD
    constexpr ::UINT kCopyGlobalData = 0x49;
    for (::UINT message : {::UINT{WM_DROPFILES}, ::UINT{WM_COPYDATA}, kCopyGlobalData})
        filter(message, kAdd);
}

}  // namespace brellow::win_dialogs
