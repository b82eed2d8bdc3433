// The size of the selected drive, kept for the commands and shown beside
// "Drive Size".
#include <cstdio>

#include "device/device_size.h"
#include "device/drive_list.h"
#include "transfer/state.h"
#include "ui/main_dialog.h"

namespace brellow {

// Works in whole KiB, so a remainder below 1024 bytes is dropped before the unit is chosen. Each
// larger unit starts once the next smaller one would reach 1024. For 32,000,000,000 bytes k is
// 31,250,000: too small for TB, but over 1024 MB, so it is divided by 1048576 and gives "29.80GB".
std::string FormatCapacity(ULONGLONG bytes) {
    const double k = static_cast<double>(bytes / 1024);
    char text[260];
    if (k / 1048576.0 >= 1024.0)
        std::snprintf(text, sizeof text, "%.2fTB", k / 1073741824.0);
    else if (k / 1024.0 >= 1024.0)
        std::snprintf(text, sizeof text, "%.2fGB", k / 1048576.0);
    else
        std::snprintf(text, sizeof text, "%.2fMB", k / 1024.0);
    return text;
}

// Every failure keeps g_ullDeviceSize as it was.
void CBrellowDlg::ReadDeviceInformation() {
    // Both texts are emptied first, so a return without a selected row or without a drive that
    // opens leaves no earlier drive's size on show.
    SetDlgItemText(IDC_STATUS, "");
    SetDlgItemText(IDC_DRIVE_SIZE, "");
    int row = Ui().ComboGetCurSel(*this, IDC_DRIVE_LIST);
    if (row == CB_ERR) return;
    char path[260];
    std::snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%s", g_DriveTable[row].number);
    ULONGLONG size = 0;
    // The size goes into a local and reaches the shared g_ullDeviceSize only under Ok.
    switch (MeasureDevice(path, g_osvi, &size)) {
        case DeviceSizeResult::CannotOpen:
            return;
        case DeviceSizeResult::InUse:
            LoadString(115, &g_strMessage);
            MessageBox(g_strMessage, "Message", MB_ICONINFORMATION);
            return;
        case DeviceSizeResult::NoGeometry:
            SetDlgItemText(IDC_STATUS, "Failed to read the device information.");
            return;
        case DeviceSizeResult::Ok:
            g_ullDeviceSize = size;
            SetDlgItemText(IDC_DRIVE_SIZE, FormatCapacity(size));
            return;
    }
}

}  // namespace brellow
