// The pictures and flags of the command buttons, and the lock-down of the
// inputs once an operation has started.
#include "transfer/state.h"
#include "ui/main_dialog.h"

namespace brellow {

void CBrellowDlg::SetActionButtons(int backup, int recovery) {
    if (backup == 0 || backup == 1) {
        SetImage(IDC_BACKUP, IMAGE_BITMAP, backup == 1 ? IDB_BACKUP_ACTIVE : IDB_BACKUP_INACTIVE);
        g_bBackupEnabled = static_cast<signed char>(backup);
    }
    if (recovery == 0 || recovery == 1) {
        SetImage(IDC_RECOVERY, IMAGE_BITMAP,
                 recovery == 1 ? IDB_RECOVERY_ACTIVE : IDB_RECOVERY_INACTIVE);
        g_bRecoveryEnabled = static_cast<signed char>(recovery);
    }
}

int CBrellowDlg::UpdateActionButtons() {
    if (Ui().ComboGetCurSel(*this, IDC_DRIVE_LIST) == CB_ERR) {
        SetActionButtons(0, 0);
        return 0;
    }
    SetActionButtons(1, g_bRecoveryEnabled);
    return 1;
}

// Once an operation has started nothing undoes it: the program is
// single-shot. Only a check of an image that the recovery then does not
// follow gives the inputs back.
void CBrellowDlg::LockControls() {
    SetActionButtons(0, 0);
    SetImage(IDC_BROWSE, IMAGE_ICON, IDI_BROWSE_INACTIVE);
    SetImage(IDC_REFRESH, IMAGE_ICON, IDI_REFRESH_INACTIVE);
    EnableInputs(false);
}

void CBrellowDlg::UnlockControls() {
    SetImage(IDC_BROWSE, IMAGE_ICON, IDI_BROWSE_ACTIVE);
    SetImage(IDC_REFRESH, IMAGE_ICON, IDI_REFRESH_ACTIVE);
    EnableInputs(true);
    UpdateActionButtons();
    SetActionButtons(g_bBackupEnabled, 1);
}

void CBrellowDlg::EnableInputs(bool enable) {
    for (int id : {IDC_FILE_NAME, IDC_DRIVE_LIST, IDC_COMPRESS, IDC_VERIFY, IDC_CARD_TYPE})
        EnableItem(id, enable);
}

}  // namespace brellow
