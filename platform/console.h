// The process's standard streams as the command line needs to know them.
#pragma once

#include <cstdio>
#include <string>

namespace brellow {

// Writes UTF-8 text to standard output or standard error. A console shows it
// as the characters it holds, whatever the console's code page (Windows:
// WriteConsoleW); a pipe or a file gets the UTF-8 bytes as they are.
void WriteTo(std::FILE* stream, const std::string& text);

// printf's format, then WriteTo.
void PrintTo(std::FILE* stream, const char* format, ...)
    __attribute__((format(gnu_printf, 2, 3)));

// Whether standard error is a terminal (a console window on Windows), where a
// progress line can be rewritten in place; a pipe, a file or no stream at all
// is not.
bool StandardErrorIsTerminal();

// Whether standard input is a terminal, which shows what the user types and
// so ends the line of a question when the answer is given.
bool StandardInputIsTerminal();

// A window program started from a console shows its text there. On Windows,
// Brellow.exe (a window program, which gets no console of its own) borrows
// its parent's console where there is one, for each standard stream the
// parent did not redirect; Brellow.com, its console twin, and the Linux
// program have their console already, and this does nothing.
void UseParentConsole();

}  // namespace brellow
