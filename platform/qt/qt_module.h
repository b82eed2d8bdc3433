// The Linux window as a module the program loads when it shows its window, so
// that a command-line run never reads Qt's libraries. The module takes the
// program's own core (the program exports it), so the dialog framework has
// one state.
#pragma once

namespace brellow {

class DialogBackend;

// The module's file, in the program's own directory.
inline constexpr char kWindowModuleFile[] = "brellow-window.so";
// Its entries: the Qt dialogs (their application object made on the first
// call), or nullptr when there is no display; and their end, which destroys
// both before the program returns from main.
inline constexpr char kWindowModuleEntry[] = "brellow_window_dialogs";
using WindowModuleEntry = DialogBackend* (*)();
inline constexpr char kWindowModuleClose[] = "brellow_window_close";
using WindowModuleClose = void (*)();

}  // namespace brellow

extern "C" brellow::DialogBackend* brellow_window_dialogs();
extern "C" void brellow_window_close();
