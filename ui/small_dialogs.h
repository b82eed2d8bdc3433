// The card-type selection, the attention dialog and the About box.
#pragma once

#include "ui/main_dialog.h"

namespace brellow {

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

// The warning the attention dialog shows: its Windows text, or the same in
// the words of a system that names drives by device.
unsigned AttentionTextId();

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
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
};

}  // namespace brellow
