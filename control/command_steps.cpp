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

std::string RefusalText(OperationError error, bool recovery, ULONGLONG size) {
    Refusal refusal = RefusalOf(error, recovery);
    std::string format;
    std::string hint = error == OperationError::ImageNotInLayout ? LayoutHint() : "";
    LoadString(hint.empty() ? refusal.message : kLayoutHintMessage, &format);
    char text[520] = {};
    if (refusal.message == kInvalidSizeMessage) {
        std::snprintf(text, sizeof text, format.c_str(), static_cast<unsigned long long>(size));
    } else if (error == OperationError::ImageNotInLayout && hint.empty()) {
        std::snprintf(text, sizeof text, format.c_str(),
                      static_cast<unsigned long long>(g_ullWriteTotal),
                      static_cast<unsigned long long>(g_ullRecoverySize));
    } else if (error == OperationError::ImageNotInLayout) {
        std::snprintf(text, sizeof text, format.c_str(), hint.c_str(),
                      static_cast<unsigned long long>(g_ullWriteTotal),
                      static_cast<unsigned long long>(g_ullRecoverySize));
    } else {
        return format;
    }
    return text;
}

void CBrellowDlg::ShowRefusal(OperationError error, bool recovery, ULONGLONG size) {
    g_strMessage = RefusalText(error, recovery, size);
    MessageBox(g_strMessage, RefusalOf(error, recovery).caption, RefusalOf(error, recovery).type);
}

}  // namespace brellow
