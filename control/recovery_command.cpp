// "IMG -> CF": the window's face of the recovery. The checks, the card and the
// worker are the operation sequence's; the window asks for the user's
// confirmation in message 111, locks its controls and starts timer 1.
#include <algorithm>

#include "control/command_steps.h"
#include "control/operation.h"
#include "control/operation_sequence.h"
#include "transfer/state.h"
#include "ui/main_dialog.h"

namespace brellow {

void CBrellowDlg::OnRecovery() {
    if (g_bRecoveryEnabled == 0 || g_nState != 0) return;

    ReadImagePath(*this);
    g_windowRequest = WindowRequest(*this, true);
    WindowFace face(*this);
    bool compressed = false;
    OperationError error = PrepareRecovery(face, g_windowRequest, &compressed);
    if (g_nState == kCheckingState) EndChecking(error == OperationError::None);
    // Only Exit stops the pass, and nothing has been written.
    if (error == OperationError::CheckStopped) {
        EndDialog(IDCANCEL);
        return;
    }
    if (error == OperationError::Declined) {
        UpdateActionButtons();
        SetActionButtons(g_bBackupEnabled, 1);
        return;
    }
    if (error != OperationError::None) {
        ShowRefusal(error, true, g_ullRecoverySize);
        return;
    }
    // From here on the controls stay locked, whatever happens.
    error = StartRecovery(face, g_windowRequest, compressed);
    if (error != OperationError::None) {
        ShowRefusal(error, true, g_ullRecoverySize);
        return;
    }
    ShowOperationStarted(true);
}

void CBrellowDlg::BeginChecking() {
    g_nState = kCheckingState;
    statusBeforeChecking_ = GetDlgItemText(IDC_STATUS);
    LockControls();
    SetDlgItemText(IDC_STATUS, "Checking the image...");
}

void CBrellowDlg::ShowChecking(ULONGLONG read, ULONGLONG total) {
    ShowPercent(ProgressPercent(total, total - std::min(read, total)));
}

void CBrellowDlg::EndChecking(bool goingOn) {
    g_nState = 0;
    ShowPercent(0);
    if (goingOn) return;  // the recovery locks the inputs itself
    SetDlgItemText(IDC_STATUS, statusBeforeChecking_);
    UnlockControls();
}

void CBrellowDlg::ShowOperationStarted(bool recovery) {
    g_nLastPercent = 0;
    SetTimer(recovery ? kRecoveryTimer : kBackupTimer, 1000);
    SetDlgItemText(IDC_STATUS, recovery ? "Writing..." : "Reading...");
    Ui().AnimateOpen(*this, IDC_ANIMATION,
                     recovery ? IDR_ANIMATION_RECOVERY : IDR_ANIMATION_BACKUP);
    Ui().AnimatePlay(*this, IDC_ANIMATION, 0, -1, -1);
}

}  // namespace brellow
