// The program's one window, and the state that only the user-interface
// thread touches.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/file_find.h"

namespace brellow {

enum class OperationError;

// Control and resource ids of the main dialog.
enum : int {
    IDC_BACKUP = 1000,
    IDC_DRIVE = 1001,
    IDC_EXIT = 1002,
    IDC_FILE_NAME = 1004,
    IDC_BROWSE = 1005,
    IDC_REFRESH = 1006,
    IDC_PROGRESS = 1007,
    IDC_PERCENT = 1008,
    IDC_RECOVERY = 1009,
    IDC_DRIVE_SIZE = 1010,
    IDC_STATUS = 1015,
    IDC_ANIMATION = 1016,
    IDC_VERSION = 1019,
    IDC_COMPRESS = 1020,
    IDC_VERIFY = 1021,
    IDC_BACKUP_LABEL = 1029,
    IDC_CARD_TYPE = 1030,
};
enum : UINT {
    IDD_ABOUT = 100,
    IDD_MAIN = 102,
    IDD_SELECT = 213,
    IDD_ATTENTION = 214,
    IDI_APPLICATION_ICON = 128,
    IDB_BACKUP_ACTIVE = 142,
    IDB_RECOVERY_ACTIVE = 143,
    IDB_BACKUP_INACTIVE = 164,
    IDB_RECOVERY_INACTIVE = 165,
    IDB_EXIT = 210,
    IDI_BROWSE_ACTIVE = 173,
    IDI_BROWSE_INACTIVE = 185,
    IDI_REFRESH_ACTIVE = 190,
    IDI_REFRESH_INACTIVE = 191,
    IDR_ANIMATION_READING = 166,
    IDR_ANIMATION_WRITING = 204,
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

private:
    // Loads the text into g_strMessage and shows it; the user's answer.
    int ShowMessage(UINT id, const char* caption, UINT type);
    void ShowRefusal(OperationError error, bool recovery, ULONGLONG size);
    void StartBackup();
    void StartRecovery(bool compressed);
    void ShowProgress(bool recovery, ULONGLONG remaining);
    void CompleteBackup(bool failed);
    void CompleteRecovery(bool failed);
    void FinishOperation();
};

}  // namespace brellow
