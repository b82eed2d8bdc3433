// The Linux window as a module the program loads when it shows its window, so
// that a command-line run never reads Qt's libraries. The module takes the
// program's own core (the program exports it), so the dialog framework has
// one state.
#pragma once

namespace brellow {

class DialogBackend;

// The module's file, in the program's own directory.
inline constexpr char kWindowModuleFile[] = "brellow-window.so";
// Its one entry: the Qt dialogs, or nullptr when there is no display.
inline constexpr char kWindowModuleEntry[] = "brellow_window_dialogs";
using WindowModuleEntry = DialogBackend* (*)();

}  // namespace brellow

extern "C" brellow::DialogBackend* brellow_window_dialogs();
