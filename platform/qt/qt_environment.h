// What the Linux window learns from its environment: whether there is a
// display to show it on, the user-interface language, and whether the raw
// devices can be reached.
#pragma once

#include <string>
#include <vector>

#include "res/string_table.h"

namespace brellow::qt {

// Reads a variable; nullptr when unset. Tests pass their own.
using Lookup = const char* (*)(const char* name);
// The process's own environment.
const char* ProcessEnvironment(const char* name);

// A display: DISPLAY or WAYLAND_DISPLAY, or a Qt platform named explicitly
// (QT_QPA_PLATFORM, as for the offscreen platform).
bool HasDisplay(Lookup lookup);

// The language of messages, as the C library picks it: LC_ALL, then
// LC_MESSAGES, then LANG, the first that is set and not empty. Japanese for a
// "ja" locale ("ja_JP.UTF-8", "ja"), English otherwise.
Language LanguageOfLocale(Lookup lookup);

// Cards are read and written as raw block devices, which only root and the
// group that owns them may open. True when the window works on the machine's
// real disks and this process cannot open them.
bool NeedsElevation();

// The plain explanation the window gives instead of an empty drive list,
// with the command that starts the program with elevation.
std::string ElevationNotice(const std::string& program);

// The command that starts the program again as root through pkexec, which
// clears the environment: the session's display variables that are set go
// with it ("pkexec env DISPLAY=:0 XAUTHORITY=... PROGRAM ARGUMENTS...").
std::vector<std::string> ElevationCommand(const std::string& pkexec, const std::string& program,
                                          const std::vector<std::string>& arguments, Lookup lookup);

// The arguments this process was started with, after the program's name.
std::vector<std::string> ProcessArguments();

}  // namespace brellow::qt
