// "CF -> IMG": the window's face of the backup. The checks, the card and the
// worker are the operation sequence's; the window asks its questions in boxes,
// locks its controls and starts timer 0.
#include "control/command_steps.h"
#include "control/operation_sequence.h"
#include "transfer/state.h"
#include "ui/main_dialog.h"

namespace brellow {

void CBrellowDlg::OnBackup() {
    if (g_bBackupEnabled == 0) return;
    if (g_nState != 0) return;
    if (UpdateActionButtons() == 0) return;

    ReadImagePath(*this);
    g_windowRequest = WindowRequest(*this, false);
    WindowFace face(*this);
    OperationError error = PrepareBackup(face, g_windowRequest);
    if (error == OperationError::Declined) {
        UpdateActionButtons();
        SetActionButtons(1, g_bRecoveryEnabled);
        return;
    }
    // From the start on a refusal leaves the program busy, and only Exit leads on.
    if (error == OperationError::None) error = StartBackup(face, g_windowRequest);
    if (error != OperationError::None) {
        ShowRefusal(error, false, g_ullBackupSize);
        return;
    }
    ShowOperationStarted(false);
}

}  // namespace brellow
