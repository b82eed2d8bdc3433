// What a user or a screen reader sees of the real windows, for the dialog
// tests: dialogs_test.cpp sees our framework's names, dialogs_probe.cpp sees
// <windows.h>, and this header neither.
#pragma once

#include <string>
#include <vector>

namespace brellow::probe {

using Window = void*;

// The top-level dialog-class windows of the calling thread.
std::vector<Window> ThreadDialogs();
// A top-level dialog-class window of any thread with this caption, or nullptr.
Window FindDialog(const std::string& caption);
Window OwnerOf(Window window);
bool SameThreadAsCaller(Window window);

// Input as the user's clicks and drops would make it.
void PostCommand(Window window, int id);
void PostSysCommand(Window window, unsigned command);
void PostDrop(Window window, const std::vector<std::string>& paths);
// Types into an edit or combo box and presses the default button.
void TypeAndConfirm(Window window, int id, const std::string& text);

bool ItemEnabled(Window window, int id);
bool ButtonHasImage(Window window, int id, bool icon);
bool BitmapResourceExists(unsigned id);
bool IconResourceExists(unsigned id);
std::vector<std::string> ComboRows(Window window, int id);
int ProgressPos(Window window, int id);
int ProgressUpper(Window window, int id);
int TooltipCount(Window window);
std::string LastSystemMenuItem(Window window);
bool AcceptsDrops(Window window);
bool HasBigIcon(Window window);

}  // namespace brellow::probe
