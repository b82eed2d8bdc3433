// The card-type selection, the attention dialog and the About box.
#pragma once

#include "ui/main_dialog.h"

namespace brellow {

enum : int {
    IDC_SELECT_OK = 1023,
    IDC_CFAST = 1024,
    IDC_SELECT_CANCEL = 1025,
    IDC_SD = 1026,
    IDC_ATTENTION_TEXT = 1027,
    IDC_ATTENTION_OK = 1028,
};
enum : UINT {
    IDB_SD_CARD = 215,
    IDB_CFAST_CARD = 216,
    IDB_WARNING = 218,
};

class Brellow_Select : public CDialog {
public:
    Brellow_Select() : CDialog(IDD_SELECT) {}
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnCommand(int id, WORD code) override;
    BOOL OnHelpInfo() override { return TRUE; }

private:
    void OnSelectOk();
    void OnSelectCancel();
};

class Brellow_Attention : public CDialog {
public:
    Brellow_Attention() : CDialog(IDD_ATTENTION) {}
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnCommand(int id, WORD code) override;
    BOOL OnHelpInfo() override { return TRUE; }

private:
    void OnAttentionOk();
};

// OK, Enter, Esc and the close box all end it.
class CAboutDlg : public CDialog {
public:
    CAboutDlg() : CDialog(IDD_ABOUT) {}
};

}  // namespace brellow
