// The program's one window, and the state that only the user-interface
// thread touches.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/file_find.h"
#include "res/resource_ids.h"

namespace brellow {

enum class OperationError;

// Not resources: the About entry of the system menu and the two timers.
enum : UINT {
    IDM_ABOUT = 0x0010,
    kBackupTimer = 0,
    kRecoveryTimer = 1,
};

// The user-interface thread's message text and file finder.
extern std::string g_strMessage;
extern CFileFind g_fileFind;

class CBrellowDlg : public CDialog {
public:
    CBrellowDlg() : CDialog(IDD_MAIN) {}

    BOOL OnInitDialog() override;
    void OnOK() override {}      // Enter does nothing
    void OnCancel() override {}  // Esc does nothing
    void OnCommand(int id, WORD code) override;
    void OnTimer(UINT id) override;
    BOOL OnSysCommand(UINT command) override;
    void OnDropFiles(const std::vector<std::string>& paths) override;
    BOOL OnHelpInfo() override { return TRUE; }  // F1 shows no help

    // The commands.
    void OnBackup();
    void OnRecovery();
    void OnExit();
    void OnBrowse();
    void OnRefresh();
    void OnDriveChanged();

    // Operations the handlers share.
    void ShowVersionCaption();
    void BuildDriveList();
    void ReadDeviceInformation();
    void SetActionButtons(int backup, int recovery);
    int UpdateActionButtons();
    // The inputs of an operation that has started: pictures and enabled state.
    void LockControls();

    // A compressed image is checked whole on this thread before a recovery is
    // asked for: the inputs wait meanwhile, the window stays drawn, and Exit
    // may stop the pass.
    void BeginChecking();
    void ShowChecking(ULONGLONG read, ULONGLONG total);
    bool ExitRequested() const { return exitRequested_; }

    // Loads the text into g_strMessage and shows it; the user's answer.
    int ShowMessage(UINT id, const char* caption, UINT type);

private:
    void ShowRefusal(OperationError error, bool recovery, ULONGLONG size);
    // Timer, status text and animation of an operation that has started.
    void ShowOperationStarted(bool recovery);
    void ShowProgress(bool recovery, ULONGLONG remaining);
    void ShowPercent(int percent);
    // The pass is over: back to idle, with the inputs back unless the
    // recovery goes on.
    void EndChecking(bool goingOn);
    void UnlockControls();
    void EnableInputs(bool enable);
    void CompleteBackup();
    void CompleteRecovery();
    void FinishOperation();

    bool exitRequested_ = false;
    std::string statusBeforeChecking_;
};

}  // namespace brellow
