/*
 * Holds the one installed dialog backend, which the dialogs' calls go through, and supplies the
 * default command routing and the text lookup.
 */
#include "platform/dialog.h"

#include <atomic>

namespace brellow {
namespace {
std::atomic<DialogBackend*> g_dialogBackend{nullptr};
}

// UseDialogs must have installed a backend before the first call; LoadString alone does without
// one.
DialogBackend& ActiveDialogs() { return *g_dialogBackend.load(); }

void UseDialogs(DialogBackend* backend) { g_dialogBackend.store(backend); }

void CDialog::OnCommand(int id, WORD code) {
    if (code != BN_CLICKED) return;
    if (id == IDOK) OnOK();
    if (id == IDCANCEL) OnCancel();
}

bool LoadString(UINT id, std::string* target) {
    // Without a window (the command line) the texts are the English ones.
    DialogBackend* backend = g_dialogBackend.load();
    const char* text =
        LoadStringText(id, backend != nullptr ? backend->UiLanguage() : Language::English);
    if (text == nullptr) return false;
    *target = text;
    return true;
}

}  // namespace brellow
