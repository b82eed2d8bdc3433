// The process's standard streams as the command line needs to know them.
#pragma once

namespace brellow {

// Whether standard error is a terminal (a console window on Windows), where a
// progress line can be rewritten in place; a pipe, a file or no stream at all
// is not.
bool StandardErrorIsTerminal();

// A window program started from a console shows its text there. On Windows,
// Brellow.exe (a window program, which gets no console of its own) borrows
// its parent's console where there is one, for each standard stream the
// parent did not redirect; Brellow.com, its console twin, and the Linux
// program have their console already, and this does nothing.
void UseParentConsole();

}  // namespace brellow
