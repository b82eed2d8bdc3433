// The image file's name: typed, browsed for, or dropped on the window.
#include <cstring>

#include "transfer/state.h"
#include "ui/main_dialog.h"

namespace brellow {

void CBrellowDlg::OnBrowse() {
    if (g_nState != 0) return;
    std::string path;
    if (Ui().OpenFileDialog(this, "bin( *.bin )|*.bin|img( *.img )|*.img|all( *.* )|*.*||",
                            "*.bin", OFN_CREATEPROMPT | OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT,
                            &path))
        SetDlgItemText(IDC_FILE_NAME, path);
}

void CBrellowDlg::OnDropFiles(const std::vector<std::string>& paths) {
    if (g_nState != 0 || paths.empty()) return;
    // The first item only, cut to the path limit.
    SetDlgItemText(IDC_FILE_NAME, CutToPathLimit(paths.front()));
}

}  // namespace brellow
