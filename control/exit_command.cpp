// Exit: the only way the window ends. A running operation is paused while the
// user is asked, and on Yes stopped, its card released and ejected, and a
// partial backup image discarded.
#include "control/command_steps.h"
#include "control/operation_sequence.h"
#include "transfer/state.h"
#include "ui/main_dialog.h"

namespace brellow {

void CBrellowDlg::OnExit() {
    g_bSuspend = 1;
    Ui().AnimateStop(*this, IDC_ANIMATION);
    signed char state = g_nState;
    if (state == kCheckingState) {
        // The check runs beneath this handler: it stops when it next looks,
        // and the recovery then ends the window.
        if (ShowMessage(107, kMessageCaption, MB_ICONINFORMATION | MB_YESNO) == IDYES)
            exitRequested_ = true;
        g_bSuspend = 0;
        return;
    }
    if (state == 1 || state == 2) {
        bool recovery = state == 2;
        // A command that gave up after it started left no worker: nothing
        // runs, so there is nothing to ask about stopping.
        if (WorkerStarted() &&
            ShowMessage(recovery ? 107 : 106, kMessageCaption, MB_ICONINFORMATION | MB_YESNO) !=
                IDYES) {
            g_bSuspend = 0;
            Ui().AnimatePlay(*this, IDC_ANIMATION, -1, -1, -1);
            return;
        }
        const OperationEnd end = StopOperation(g_windowRequest);
        KillTimer(recovery ? kRecoveryTimer : kBackupTimer);
        CleanUpAfter(end, g_windowRequest);
    }
    EndDialog(IDCANCEL);
}

}  // namespace brellow
