// "CF -> IMG": checks the image file and the free space, then takes the card
// and starts the backup worker with timer 0.

#include "control/command_steps.h"
#include "control/operation.h"
#include "platform/storage.h"
#include "platform/threads.h"
#include "transfer/state.h"
#include "ui/main_dialog.h"

namespace brellow {
namespace {

// The whole card must fit, whatever the size policy and the compression. A
// free space that cannot be learned counts as none: a backup must not run
// onto a full disk unnoticed.
bool EnoughSpaceForImage() {
    ULONGLONG available = 0;
    return FreeSpaceForImage(g_szImagePath, &available) && available > g_ullDeviceSize;
}

}  // namespace

void CBrellowDlg::OnBackup() {
    if (g_bBackupEnabled == 0) return;
    if (g_nState != 0) return;
    if (UpdateActionButtons() == 0) return;

    ReadImagePath(*this);
    if (g_fileFind.FindFile(g_szImagePath) &&
        ShowMessage(103, kMessageCaption, MB_ICONINFORMATION | MB_YESNO) != IDYES) {
        UpdateActionButtons();
        SetActionButtons(1, g_bRecoveryEnabled);
        return;
    }
    if (!EnoughSpaceForImage()) {
        ShowMessage(123, kErrorCaption, MB_ICONERROR);
        return;
    }
    if (!ImageCanBeCreated(g_szImagePath)) {
        ShowMessage(114, kErrorCaption, MB_ICONERROR);
        return;
    }
    StartBackup();
}

// From here on the operation counts as started: a refusal leaves the program
// busy, and only Exit leads on.
void CBrellowDlg::StartBackup() {
    g_nState = 1;
    LockControls();
    g_bVerify = IsDlgButtonChecked(IDC_VERIFY) == BST_CHECKED ? 1 : 0;

    const DriveTableEntry& drive = SelectedDrive(*this);
    OperationError error = ApplySizePolicy(&g_ullBackupSize);
    if (error == OperationError::None) {
        g_dwStartTime = timeGetTime();
        error = OpenCard(PhysicalDrivePath(drive).c_str());
    }
    if (error == OperationError::None) {
        g_cEjectDrive = drive.letter[0];
        error = StartWorker(IsDlgButtonChecked(IDC_COMPRESS) == BST_CHECKED
                                ? Worker::CompressedBackup
                                : Worker::RawBackup);
        if (error != OperationError::None) ReleaseCard();
    }
    if (error != OperationError::None) {
        ShowRefusal(error, false, g_ullBackupSize);
        return;
    }
    g_nLastPercent = 0;
    SetTimer(kBackupTimer, 1000);
    SetDlgItemText(IDC_STATUS, "Reading...");
    Ui().AnimateOpen(*this, IDC_ANIMATION, IDR_ANIMATION_BACKUP);
    Ui().AnimatePlay(*this, IDC_ANIMATION, 0, -1, -1);
}

}  // namespace brellow
