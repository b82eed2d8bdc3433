// The Qt backend of the dialog framework, for tests that drive its windows in
// process; the program reaches it through NativeDialogs(), which loads the
// window module (qt_module.h).
#pragma once

#include <functional>
#include <memory>

#include "platform/dialog.h"

namespace brellow::qt {

// Needs a QApplication; one backend for the process.
DialogBackend* MakeQtDialogs();
// One of its own, for tests: `needsElevation` stands in for the check of
// the user's rights on the raw devices.
std::unique_ptr<DialogBackend> MakeQtDialogs(std::function<bool()> needsElevation);

}  // namespace brellow::qt
