#include <windows.h>

#include "platform/console.h"

namespace brellow {

// The NUL device is a character device too; only a console has a mode.
bool StandardErrorIsTerminal() {
    ::HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return false;
    ::DWORD mode = 0;
    return ::GetFileType(error) == FILE_TYPE_CHAR && ::GetConsoleMode(error, &mode) != 0;
}

}  // namespace brellow
