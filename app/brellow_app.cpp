#include "app/brellow_app.h"

#include "app/startup.h"
#include "ui/main_dialog.h"

namespace brellow {

BOOL CBrellowApp::InitInstance(int argc, const char* const* argv) {
    HANDLE mutex = nullptr;
    switch (AcquireInstanceGuard(&mutex, guardName_)) {
        case InstanceGuard::Failed: return FALSE;
        case InstanceGuard::AlreadyRunning:
            // The running instance's window comes forward; this one ends.
            ActiveDialogs().BringWindowForward(kWindowTitle);
            return FALSE;
        case InstanceGuard::First: break;
    }
    // The guard is given back however the dialog ends.
    struct Release {
        HANDLE mutex;
        ~Release() { ReleaseInstanceGuard(mutex); }
    } release{mutex};
    CaptureCommandArg(argc, argv);
    CBrellowDlg dialog;
    dialog.DoModal();
    return FALSE;
}

}  // namespace brellow
