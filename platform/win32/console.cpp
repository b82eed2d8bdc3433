#include <windows.h>

#include <io.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/win32/wide_text.h"

namespace brellow {

namespace {

// A stream the program was given: a console, a file or a pipe. A window
// program started from a console without redirection has none (or a handle
// of its parent's console, which it cannot use until it attaches to it).
bool HasStream(::DWORD which) {
    ::HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The C stream writes to the console, and the system's standard handle is that
// console too, so that StandardErrorIsTerminal sees it.
void ToConsole(std::FILE* stream, ::DWORD which) {
    if (std::freopen("CONOUT$", "w", stream) == nullptr) return;
    ::HANDLE handle = reinterpret_cast<::HANDLE>(::_get_osfhandle(::_fileno(stream)));
    if (handle != INVALID_HANDLE_VALUE) ::SetStdHandle(which, handle);
}

// The NUL device is a character device too; only a console has a mode.
bool IsConsole(::DWORD which) {
    ::HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    ::DWORD mode = 0;
    return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

// The console behind a standard stream, or nullptr for a file, a pipe or no
// stream at all. The system's standard handle, not the C stream's: the C
// run-time's descriptors of a window program may be closed, and
// UseParentConsole keeps the two the same.
::HANDLE ConsoleOf(std::FILE* stream) {
    const ::DWORD which = stream == stderr   ? STD_ERROR_HANDLE
                          : stream == stdout ? STD_OUTPUT_HANDLE
                                             : 0;
    return which != 0 && IsConsole(which) ? ::GetStdHandle(which) : nullptr;
}

// Older consoles take at most 64 KiB in one call; a piece never ends between
// the two halves of a surrogate pair. Returns how much the console took: all
// of it unless the console failed.
std::size_t WriteConsolePieces(::HANDLE console, const std::wstring& text) {
    constexpr std::size_t kPiece = 8192;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = text.size() - at < kPiece ? text.size() - at : kPiece;
        if (length > 1 && IS_HIGH_SURROGATE(text[at + length - 1]) && at + length < text.size())
            --length;
        ::DWORD written = 0;
        if (!::WriteConsoleW(console, text.data() + at, static_cast<::DWORD>(length), &written,
                             nullptr) ||
            written == 0)
            break;
        at += written;
    }
    return at;
}

}  // namespace

// A console given bytes reads them in its own code page (437, 932...), so a
// UTF-8 name would show as mojibake: it gets UTF-16. A file or a pipe keeps
// UTF-8, as the Linux program writes it, so that a script reads the same bytes
// on both systems.
void WriteTo(std::FILE* stream, const std::string& text) {
    ::HANDLE console = ConsoleOf(stream);
    if (console == nullptr) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    // Whatever the C stream still holds was written first.
    std::fflush(stream);
    const std::wstring wide = win32::Wide(text);
    const std::size_t shown = WriteConsolePieces(console, wide);
    // A console that fails still gets the rest, as bytes, rather than nothing.
    if (shown < wide.size()) {
        const std::string rest =
            win32::Narrow(wide.data() + shown, static_cast<int>(wide.size() - shown));
        std::fwrite(rest.data(), 1, rest.size(), stream);
    }
}

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

bool StandardInputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }

// Brellow.com has a console of its own. Brellow.exe, a window program, starts
// with none: from cmd it borrows cmd's (AttachConsole, Windows 5.1 on), so
// --help and the messages show there; a stream the parent redirected to a file
// or a pipe stays where it goes. cmd does not wait for a window program
// outside a batch file, so its prompt may come before this text: Brellow.com is
// the one for the command line.
void UseParentConsole() {
    if (::GetConsoleWindow() != nullptr) return;
    const bool output = HasStream(STD_OUTPUT_HANDLE);
    const bool error = HasStream(STD_ERROR_HANDLE);
    if (output && error) return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!output) ToConsole(stdout, STD_OUTPUT_HANDLE);
    if (!error) ToConsole(stderr, STD_ERROR_HANDLE);
}

}  // namespace brellow
