/*
 * Runs the card-type and attention dialogs and fills in the main window's version text. Button
 * clicks go through a command table to handlers that end the dialog; the card choice is left in
 * g_nCardType for later size decisions.
 */
#include "ui/small_dialogs.h"

#include "platform/storage_provider.h"
#include "transfer/state.h"

namespace brellow {

BOOL Brellow_Select::OnInitDialog() {
    SetImage(IDC_CFAST, IMAGE_BITMAP, IDB_CFAST_CARD);
    SetImage(IDC_SD, IMAGE_BITMAP, IDB_SD_CARD);
    CheckDlgButton(IDC_CFAST, BST_CHECKED);  // CFast is the default
    // Set at once to agree with the checked button. Cancel does not touch it, so it stays 1 even
    // if SD was picked first.
    g_nCardType = 1;
    return TRUE;
}

void Brellow_Select::OnCommand(int id, WORD code) {
    static const CommandEntry<Brellow_Select> kCommands[] = {
        {IDC_SELECT_OK, BN_CLICKED, &Brellow_Select::OnSelectOk},
        {IDC_SELECT_CANCEL, BN_CLICKED, &Brellow_Select::OnSelectCancel},
    };
    if (!Dispatch(this, kCommands, id, code)) CDialog::OnCommand(id, code);
}

void Brellow_Select::OnSelectOk() {
    g_nCardType = IsDlgButtonChecked(IDC_CFAST) != BST_UNCHECKED ? 1 : 0;
    // The base class is named explicitly because this class's own OnOK is empty and would leave
    // the dialog open.
    CDialog::OnOK();
}

void Brellow_Select::OnSelectCancel() { CDialog::OnCancel(); }

unsigned AttentionTextId() {
    // HORM and hibernation files are Windows' words; elsewhere the warning
    // says the same of a hibernated system without them.
    return NativeStorage().NamesDrivesByDevice() ? IDS_ATTENTION_DEVICE_NAMES : IDS_ATTENTION;
}

BOOL Brellow_Attention::OnInitDialog() {
    std::string warning;
    LoadString(AttentionTextId(), &warning);
    SetDlgItemText(IDC_ATTENTION_TEXT, warning);
    return TRUE;
}

void Brellow_Attention::OnCommand(int id, WORD code) {
    static const CommandEntry<Brellow_Attention> kCommands[] = {
        {IDC_ATTENTION_OK, BN_CLICKED, &Brellow_Attention::OnAttentionOk},
    };
    if (!Dispatch(this, kCommands, id, code)) CDialog::OnCommand(id, code);
}

void Brellow_Attention::OnAttentionOk() { CDialog::OnOK(); }

void CBrellowDlg::ShowVersionCaption() {
    std::string version = Ui().ProductVersion();
    // Without a version the control keeps the text it already has.
    if (version.empty()) return;
    SetDlgItemText(IDC_VERSION, " Version " + version);
}

}  // namespace brellow
