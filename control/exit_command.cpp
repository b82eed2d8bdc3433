// Exit: the only way the window ends. A running operation is paused while the
// user is asked, and on Yes stopped, its card released and ejected, and a
// partial backup image discarded.
#include "control/command_steps.h"
#include "control/operation.h"
#include "device/volume_control.h"
#include "platform/storage.h"
#include "transfer/state.h"
#include "ui/main_dialog.h"

namespace brellow {
namespace {

// A stopped card is handed back to the user at once: removal allowed and the
// media ejected through the physical disk, before its locks are undone.
void EjectStoppedCard() {
    if (g_hDevice == INVALID_HANDLE_VALUE) return;
    SetMediaRemoval(g_hDevice, 0);
    EjectMedia(g_hDevice);
}

}  // namespace

void CBrellowDlg::OnExit() {
    g_bSuspend = 1;
    Ui().AnimateStop(*this, IDC_ANIMATION);
    signed char state = g_nState;
    if (state == 1 || state == 2) {
        bool recovery = state == 2;
        if (ShowMessage(recovery ? 107 : 106, kMessageCaption, MB_ICONINFORMATION | MB_YESNO) !=
            IDYES) {
            g_bSuspend = 0;
            Ui().AnimatePlay(*this, IDC_ANIMATION, -1, -1, -1);
            return;
        }
        StopWorker(recovery);
        EjectStoppedCard();
        ReleaseCard();
        KillTimer(recovery ? kRecoveryTimer : kBackupTimer);
        // The worker has closed the image; a partial backup is of no use.
        if (!recovery) DeleteFileA(g_szImagePath);
    }
    EndDialog(IDCANCEL);
}

}  // namespace brellow
