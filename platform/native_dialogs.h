// The operating system's own windows for the dialog framework, where this
// build has them.
#pragma once

namespace brellow {

class DialogBackend;

// nullptr when the build has no windowing backend yet.
DialogBackend* NativeDialogs();
// Ends what NativeDialogs() set up (a toolkit's application object, where the
// backend has one) while the program still runs, before its exit handlers.
void CloseNativeDialogs();

}  // namespace brellow
