/*
 * Handles the About command and message boxes built from string resources.
 */
#include "ui/main_dialog.h"

#include "ui/small_dialogs.h"

namespace brellow {

std::string g_strMessage;
CFileFind g_fileFind;

BOOL CBrellowDlg::OnSysCommand(UINT command) {
    // Windows uses the low four bits internally, so 0x0012 also matches 0x0010.
    if ((command & 0xFFF0) != IDM_ABOUT) return FALSE;
    CAboutDlg about;
    about.DoModal();
    return TRUE;
}

int CBrellowDlg::ShowMessage(UINT id, const char* caption, UINT type) {
    LoadString(id, &g_strMessage);
    return MessageBox(g_strMessage, caption, type);
}

}  // namespace brellow
