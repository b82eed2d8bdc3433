// The main window's start and its command table. They name handlers of this
// floor and of device/, so they live here rather than in ui/: the window's
// class is declared below and completed by the floors above it.
#include "ui/main_dialog.h"

#include <cstring>

#include "platform/file_name.h"
#include "platform/threads.h"
#include "transfer/command_options.h"
#include "transfer/state.h"
#include "ui/small_dialogs.h"

namespace brellow {

namespace {
// The seven tooltips, in the order they are registered.
struct Tooltip {
    int control;
    UINT text;
};
constexpr Tooltip kTooltips[] = {
    {IDC_BACKUP, 116}, {IDC_RECOVERY, 117}, {IDC_EXIT, 118},      {IDC_BROWSE, 119},
    {IDC_REFRESH, 120}, {IDC_DRIVE_LIST, 121},   {IDC_FILE_NAME, 122},
};
}  // namespace

BOOL CBrellowDlg::OnInitDialog() {
    std::string about;
    if (LoadString(101, &about) && !about.empty()) {
        Ui().AppendSystemMenu(*this, MF_SEPARATOR, 0, "");
        Ui().AppendSystemMenu(*this, MF_STRING, IDM_ABOUT, about);
    }
    Ui().SetIcon(*this, IDI_APP);
    // A missing text leaves the message text as it was, so that tooltip
    // repeats the one before it.
    for (const Tooltip& tooltip : kTooltips) {
        LoadString(tooltip.text, &g_strMessage);
        Ui().AddTooltip(*this, tooltip.control, g_strMessage);
    }
    CheckDlgButton(IDC_COMPRESS, BST_CHECKED);
    CheckDlgButton(IDC_VERIFY, BST_CHECKED);
    std::memset(g_DriveTable, 0, sizeof g_DriveTable);

    Brellow_Select select;
    if (select.DoModal() == IDCANCEL) {
        OnExit();
        return FALSE;
    }
    if (g_nCardType == 1) {
        SetDlgItemText(IDC_CARD_TYPE, "CFast card");
        Brellow_Attention attention;
        attention.DoModal();
    } else {
        SetDlgItemText(IDC_CARD_TYPE, "SD card");
    }
    ReadCommandOptions();
    SetDlgItemText(IDC_FILE_NAME, DefaultImagePath().c_str());
    Ui().ProgressSetRange(*this, IDC_PROGRESS, 0, 100);
    ShowVersionCaption();
    SetActionButtons(0, 0);
    SetImage(IDC_EXIT, IMAGE_BITMAP, IDB_EXIT);
    SetImage(IDC_BROWSE, IMAGE_ICON, IDI_BROWSE_ACTIVE);
    SetImage(IDC_REFRESH, IMAGE_ICON, IDI_REFRESH_ACTIVE);

    g_osvi = OSVERSIONINFOA{};
    g_osvi.dwOSVersionInfoSize = sizeof g_osvi;
    GetVersionExA(&g_osvi);
    if (g_osvi.dwMajorVersion >= 6) Ui().AllowDropsFromLowerPrivilege(*this);

    BuildDriveList();
    ReadDeviceInformation();
    UpdateActionButtons();

    g_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, kStopEventName);
    ResetEvent(g_hStopEvent);
    Ui().DragAcceptFiles(*this, true);
    return TRUE;
}

void CBrellowDlg::OnCommand(int id, WORD code) {
    static const CommandEntry<CBrellowDlg> kCommands[] = {
        {IDC_BACKUP, BN_CLICKED, &CBrellowDlg::OnBackup},
        {IDC_EXIT, BN_CLICKED, &CBrellowDlg::OnExit},
        {IDC_BROWSE, BN_CLICKED, &CBrellowDlg::OnBrowse},
        {IDC_REFRESH, BN_CLICKED, &CBrellowDlg::OnRefresh},
        {IDC_RECOVERY, BN_CLICKED, &CBrellowDlg::OnRecovery},
        {IDC_DRIVE_LIST, CBN_SELCHANGE, &CBrellowDlg::OnDriveChanged},
        {IDC_DRIVE_LIST, CBN_EDITCHANGE, &CBrellowDlg::OnDriveChanged},
    };
    if (!Dispatch(this, kCommands, id, code)) CDialog::OnCommand(id, code);
}

}  // namespace brellow
