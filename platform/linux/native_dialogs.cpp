#include "platform/native_dialogs.h"

namespace brellow {

// The window of this build is still to come; the program offers its command
// line meanwhile.
DialogBackend* NativeDialogs() { return nullptr; }
void CloseNativeDialogs() {}

}  // namespace brellow
