// The application object: one instance per session, the command-line
// argument, and the main dialog.
#pragma once

#include "platform/dialog.h"

namespace brellow {

class CBrellowApp {
public:
    // The session's single-instance guard; tests give theirs a name of their
    // own so that test processes running side by side do not meet.
    explicit CBrellowApp(LPCSTR guardName = "BRELLOW_EXECUTE_MUTEX_") : guardName_(guardName) {}

    // Runs the program's window to its end; always FALSE, as nothing follows.
    BOOL InitInstance(int argc, const char* const* argv);

private:
    LPCSTR guardName_;
};

}  // namespace brellow
