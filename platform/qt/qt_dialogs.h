// The Qt backend of the dialog framework, for tests that drive its windows in
// process; the program reaches it through NativeDialogs().
#pragma once

#include "platform/dialog.h"

namespace brellow::qt {

// Needs a QApplication; one backend for the process.
DialogBackend* MakeQtDialogs();

}  // namespace brellow::qt
