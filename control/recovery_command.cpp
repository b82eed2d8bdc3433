// "IMG -> CF": checks the image against the card, asks the user, then takes
// the card away from the file system and starts the recovery worker with
// timer 1.
#include <cctype>
#include <cstdio>
#include <string>

#include "control/command_steps.h"
#include "control/operation.h"
#include "device/drive_list.h"
#include "platform/threads.h"
#include "transfer/state.h"
#include "ui/main_dialog.h"

namespace brellow {
namespace {

// Message 111 names the target drive and the amount the image will write.
bool ConfirmRecovery(CDialog& dialog, const DriveTableEntry& drive) {
    std::string capacity = FormatCapacity(g_ullWriteTotal);
    std::string driveText = drive.letter[0] == 127 ? "Unkown" : drive.letter;
    LoadString(111, &g_strMessage);
    char text[260] = {};
    std::snprintf(text, sizeof text, g_strMessage.c_str(), driveText.c_str(), capacity.c_str());
    return dialog.MessageBox(text, kMessageCaption, MB_ICONINFORMATION | MB_YESNO) == IDYES;
}

// An image on the card's own drive would be overwritten while it is read.
bool ImageOnCardDrive() {
    if (g_cEjectDrive == 127) return false;
    char root[4];
    ImageRoot(g_szImagePath, root);
    return std::toupper(static_cast<unsigned char>(root[0])) ==
           std::toupper(static_cast<unsigned char>(g_cEjectDrive));
}

// The card's volume (when it has a letter) locked and dismounted, then its
// physical disk opened and locked.
OperationError TakeCard(const DriveTableEntry& drive) {
    g_hVolume = INVALID_HANDLE_VALUE;
    if (g_cEjectDrive != 127) {
        OperationError error = TakeVolume(g_cEjectDrive);
        if (error != OperationError::None) return error;
    }
    return OpenCard(PhysicalDrivePath(drive).c_str());
}

}  // namespace

void CBrellowDlg::OnRecovery() {
    if (g_bRecoveryEnabled == 0 || g_nState != 0) return;

    ReadImagePath(*this);
    if (!g_fileFind.FindFile(g_szImagePath)) {
        ShowMessage(112, kErrorCaption, MB_ICONERROR);
        return;
    }
    g_fileFind.FindNextFile();
    bool compressed = false;
    // An archive that cannot be used is refused before the user is asked.
    OperationError examined = ExamineImage(g_fileFind.GetLength(), &compressed);
    if (examined != OperationError::None) {
        ShowRefusal(examined, true, 0);
        return;
    }

    const DriveTableEntry& drive = SelectedDrive(*this);
    if (!ConfirmRecovery(*this, drive)) {
        UpdateActionButtons();
        SetActionButtons(g_bBackupEnabled, 1);
        return;
    }
    OperationError error = CheckRecoveryImage(g_ullWriteTotal);
    if (error != OperationError::None) {
        ShowRefusal(error, true, 0);
        return;
    }
    g_cEjectDrive = drive.letter[0];
    if (ImageOnCardDrive()) {
        ShowMessage(124, kMessageCaption, MB_ICONINFORMATION);
        return;
    }
    StartRecovery(compressed);
}

// From here on the controls stay locked, whatever happens.
void CBrellowDlg::StartRecovery(bool compressed) {
    LockControls();
    g_bVerify = IsDlgButtonChecked(IDC_VERIFY) == BST_CHECKED ? 1 : 0;

    OperationError error = ApplySizePolicy(&g_ullRecoverySize);
    // The image must lie on the card as a backup of it would: the first
    // 16 MiB go last, and an image's last sector may be the card's last.
    if (error == OperationError::None)
        error = CheckImageFitsLayout(g_ullWriteTotal, g_ullRecoverySize);
    if (error == OperationError::None) error = TakeCard(SelectedDrive(*this));
    if (error == OperationError::None) {
        PrepareCardForWriting();
        g_nState = 2;
        g_dwStartTime = timeGetTime();
        error = StartWorker(compressed ? Worker::CompressedRecovery : Worker::RawRecovery);
    }
    if (error != OperationError::None) {
        ReleaseCard();
        ShowRefusal(error, true, g_ullRecoverySize);
        return;
    }
    g_nLastPercent = 0;
    SetTimer(kRecoveryTimer, 1000);
    SetDlgItemText(IDC_STATUS, "Writing...");
    Ui().AnimateOpen(*this, IDC_ANIMATION, IDR_ANIMATION_RECOVERY);
    Ui().AnimatePlay(*this, IDC_ANIMATION, 0, -1, -1);
}

}  // namespace brellow
