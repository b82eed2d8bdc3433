// The one-second timer of a running operation: the percentage while the
// worker's counter runs down, and the completion once it reads 0.
#include <cstdio>

#include "control/command_steps.h"
#include "control/elapsed_time.h"
#include "control/operation.h"
#include "control/operation_sequence.h"
#include "platform/storage.h"
#include "platform/threads.h"
#include "transfer/state.h"
#include "ui/main_dialog.h"

namespace brellow {

void CBrellowDlg::OnTimer(UINT id) {
    if (id == kBackupTimer || id == kRecoveryTimer) {
        bool recovery = id == kRecoveryTimer;
        // The counter first, the verdict after it.
        const ULONGLONG remaining = ReadRemaining(WindowKind(recovery));
        if (remaining != 0)
            ShowProgress(recovery, remaining);
        else if (recovery)
            CompleteRecovery();
        else
            CompleteBackup();
    }
    CDialog::OnTimer(id);
}

void CBrellowDlg::ShowProgress(bool recovery, ULONGLONG remaining) {
    ShowPercent(ProgressPercent(recovery ? g_ullWriteTotal : g_ullDeviceSize, remaining));
}

// The controls change only with the percentage.
void CBrellowDlg::ShowPercent(int percent) {
    if (percent == g_nLastPercent) return;
    Ui().ProgressSetPos(*this, IDC_PROGRESS, percent);
    SetDlgItemInt(IDC_PERCENT, percent);
    g_nLastPercent = percent;
}

void CBrellowDlg::CompleteBackup() {
    KillTimer(kBackupTimer);
    const OperationEnd end = DecideEnd(JobKind::Backup);
    if (end.kind == OperationEnd::Kind::Failed) {
        SetDlgItemText(IDC_STATUS, "Read Error.");
        g_nState = 4;
        ShowMessage(108, kErrorCaption, MB_ICONERROR);
    } else if (g_bSuspend == 0) {
        // With Exit's question open the window shows the paused operation
        // until the user has answered.
        Ui().ProgressSetPos(*this, IDC_PROGRESS, 100);
        SetDlgItemInt(IDC_PERCENT, 100);
        SetDlgItemText(IDC_STATUS, "Reading is completed.");
    }
    CleanUpAfter(end, g_windowRequest);
    FinishOperation();
}

void CBrellowDlg::CompleteRecovery() {
    KillTimer(kRecoveryTimer);
    const OperationEnd end = DecideEnd(JobKind::Recovery);
    if (end.kind == OperationEnd::Kind::Failed) {
        g_nState = 4;
        bool damaged = end.cause == FailureCause::Image;
        // An image that could not be opened is no write error either; its
        // worker has shown message 109 already, and the completion shows it
        // as every failed recovery does.
        bool imageSide = damaged || end.cause == FailureCause::ImageUnopened;
        SetDlgItemText(IDC_STATUS, imageSide ? "Image Error." : "Write Error.");
        if (damaged && ShownJob().checksumMismatch.load() == 1)
            MessageBox(ChecksumMismatchText(), kErrorCaption, MB_ICONERROR);
        else
            ShowMessage(damaged ? kImageDamagedMessage : 109, kErrorCaption, MB_ICONERROR);
    } else {
        Ui().ProgressSetPos(*this, IDC_PROGRESS, 100);
        SetDlgItemInt(IDC_PERCENT, 100);
        SetDlgItemText(IDC_STATUS, "Writing is completed.");
    }
    CleanUpAfter(end, g_windowRequest);
    FinishOperation();
}

// What every completion ends with, once the card is released and ejected:
// the request to quit with the elapsed time.
void CBrellowDlg::FinishOperation() {
    if (g_bSuspend == 0) {
        Ui().AnimatePlay(*this, IDC_ANIMATION, 0, 0, 0);
        Ui().AnimateOpen(*this, IDC_ANIMATION, 0);
    }
    LoadString(110, &g_strMessage);
    g_nState = 4;
    DWORD elapsed = ElapsedMilliseconds(g_dwStartTime, timeGetTime());
    std::string elapsedText = ElapsedTimeText(elapsed);
    char text[260] = {};
    std::snprintf(text, sizeof text, g_strMessage.c_str(), elapsedText.c_str());
    MessageBox(text, kMessageCaption, MB_ICONINFORMATION);
}

}  // namespace brellow
