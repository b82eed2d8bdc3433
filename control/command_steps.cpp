#include "control/command_steps.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "ui/main_dialog.h"

namespace brellow {

void ReadImagePath(CDialog& dialog) {
    CopyPathText(g_szImagePath, dialog.GetDlgItemText(IDC_FILE_NAME));
}

const DriveTableEntry& SelectedDrive(CDialog& dialog) {
    static const DriveTableEntry kNoDrive{};
    int row = ActiveDialogs().ComboGetCurSel(dialog, IDC_DRIVE_LIST);
    if (row < 0 || row >= static_cast<int>(std::size(g_DriveTable))) return kNoDrive;
    return g_DriveTable[row];
}

std::string PhysicalDrivePath(const DriveTableEntry& drive) {
    return std::string("\\\\.\\PhysicalDrive") + drive.number;
}

void ShowWorkerMessageBox(unsigned messageId) {
    // The worker's own text: g_strMessage belongs to the user-interface thread.
    std::string text;
    LoadString(messageId, &text);
    ActiveDialogs().MessageBox(nullptr, text, kErrorCaption, MB_ICONERROR);
}

void CBrellowDlg::ShowRefusal(OperationError error, bool recovery, ULONGLONG size) {
    Refusal refusal = RefusalOf(error, recovery);
    LoadString(refusal.message, &g_strMessage);
    if (refusal.message == kInvalidSizeMessage) {
        char text[260] = {};
        std::snprintf(text, sizeof text, g_strMessage.c_str(),
                      static_cast<unsigned long long>(size));
        g_strMessage = text;
    }
    MessageBox(g_strMessage, refusal.caption, refusal.type);
}

}  // namespace brellow
