#include <windows.h>

#include <io.h>

#include <cstdio>

#include "platform/console.h"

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

}  // namespace

// The NUL device is a character device too; only a console has a mode.
bool StandardErrorIsTerminal() {
    ::HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return false;
    ::DWORD mode = 0;
    return ::GetFileType(error) == FILE_TYPE_CHAR && ::GetConsoleMode(error, &mode) != 0;
}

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
