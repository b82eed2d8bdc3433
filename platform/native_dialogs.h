// The operating system's own windows for the dialog framework, where this
// build has them.
#pragma once

namespace brellow {

class DialogBackend;

// nullptr when the build has no windowing backend yet.
DialogBackend* NativeDialogs();

}  // namespace brellow
