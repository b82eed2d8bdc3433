/*
 * Forms the window's side of the backup and recovery commands. It gathers a request from the
 * dialog's controls, answers the operation sequence's questions with message boxes, and turns an
 * OperationError into the text the user reads. The texts are filled from shared globals such as
 * g_ullWriteTotal and g_windowRequest, so those must hold the current operation's values before a
 * question or refusal is shown.
 */
#include "control/command_steps.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "control/card_names.h"
#include "device/drive_list.h"
#include "ui/main_dialog.h"

namespace brellow {

// RefusalText names the held card from this request, so it is set before the operation is
// prepared.
OperationRequest g_windowRequest;

bool WindowFace::ConfirmReplaceImage() {
    return dialog_.ShowMessage(103, kMessageCaption, MB_ICONINFORMATION | MB_YESNO) == IDYES;
}

// Message 111 names the target drive and the amount the image will write.
bool WindowFace::ConfirmRecovery() {
    const DriveTableEntry& drive = SelectedDrive(dialog_);
    std::string capacity = FormatCapacity(g_ullWriteTotal);
    std::string driveText = DriveText(drive);
    LoadString(111, &g_strMessage);
    char text[260] = {};
    // Cut to 259 characters plus the NUL when the drive text is long.
    std::snprintf(text, sizeof text, g_strMessage.c_str(), driveText.c_str(), capacity.c_str());
    return dialog_.MessageBox(text, kMessageCaption, MB_ICONINFORMATION | MB_YESNO) == IDYES;
}

bool WindowFace::ConfirmStraightLayout() {
    return dialog_.ShowMessage(kStraightLayoutQuestion, kMessageCaption,
                               MB_ICONINFORMATION | MB_YESNO) == IDYES;
}

// A call with read at 0 switches the display to checking. Messages are pumped on each call so that
// an Exit pressed during the pass is seen here; the false result then stops it.
bool WindowFace::CheckingImage(ULONGLONG read, ULONGLONG total) {
    if (read == 0) dialog_.BeginChecking();
    dialog_.ShowChecking(read, total);
    ActiveDialogs().PumpMessages(dialog_);
    return !dialog_.ExitRequested();
}

void WindowFace::Committed() { dialog_.LockControls(); }

// Any card type other than 1 reads as an SD card, and a size mode other than 1 or 2 adds nothing.
std::string RecordedSetting(const LayoutRecord& record) {
    std::string setting = record.cardType == 1 ? "CFast card" : "SD card";
    if (record.sizeMode == 1) setting += ", MODE=ALL";
    if (record.sizeMode == 2) setting += ", SIZE=" + std::to_string(record.specifiedSize);
    return setting;
}

OperationRequest WindowRequest(CDialog& dialog, bool recovery) {
    const DriveTableEntry& drive = SelectedDrive(dialog);
    OperationRequest request;
    request.operation = WindowKind(recovery);
    request.devicePath = PhysicalDrivePath(drive);
    const char digit = drive.number[0];
    // The empty entry of an unselected row starts with NUL and gives -1, for which no device name
    // is looked up.
    request.disk = digit >= '0' && digit <= '9' ? digit - '0' : -1;
    request.letter = drive.letter[0];
    request.verify = dialog.IsDlgButtonChecked(IDC_VERIFY) == BST_CHECKED;
    request.compress = dialog.IsDlgButtonChecked(IDC_COMPRESS) == BST_CHECKED;
    return request;
}

void ReadImagePath(CDialog& dialog) {
    CopyPathText(g_szImagePath, dialog.GetDlgItemText(IDC_FILE_NAME));
}

const DriveTableEntry& SelectedDrive(CDialog& dialog) {
    // Static, because the function returns a reference that must outlive the call.
    static const DriveTableEntry kNoDrive{};
    int row = ActiveDialogs().ComboGetCurSel(dialog, IDC_DRIVE_LIST);
    // No selection gives a negative row. The table size is cast to int so that the comparison
    // stays signed.
    if (row < 0 || row >= static_cast<int>(std::size(g_DriveTable))) return kNoDrive;
    return g_DriveTable[row];
}

std::string PhysicalDrivePath(const DriveTableEntry& drive) {
    // An empty entry leaves the path without a number, so it names no disk.
    return std::string("\\\\.\\PhysicalDrive") + drive.number;
}

void ShowWorkerMessageBox(unsigned messageId) {
    // The worker's own text: g_strMessage belongs to the user-interface thread.
    std::string text;
    LoadString(messageId, &text);
    ActiveDialogs().MessageBox(nullptr, text, kErrorCaption, MB_ICONERROR);
}

std::string ChecksumMismatchText() {
    std::string format;
    LoadString(kChecksumMessage, &format);
    char text[520] = {};
    // The arguments go in as the file's sum, the expected sum, then the source of the expected
    // one; the text in each language must take them in this order.
    std::snprintf(text, sizeof text, format.c_str(), ShownJob().imageSha256, ShownJob().expectedSha256,
                  ExpectedSumSource().c_str());
    return text;
}

// Picks the message by error, then fills in the values that message takes. Each branch must match
// its format's arguments in number, order and type, so a changed text needs its branch changed
// too.
std::string RefusalText(OperationError error, bool recovery, ULONGLONG size) {
    Refusal refusal = RefusalOf(error, recovery);
    std::string format;
    std::string hint = error == OperationError::ImageNotInLayout ? LayoutHint() : "";
    // A layout hint replaces message 132 with 133, which takes the hint as an additional first
    // argument.
    LoadString(hint.empty() ? refusal.message : kLayoutHintMessage, &format);
    char text[520] = {};
    // Compared by message, not by error, because a size off the sector grid and one below the tail
    // share this text.
    if (refusal.message == kInvalidSizeMessage) {
        std::snprintf(text, sizeof text, format.c_str(), static_cast<unsigned long long>(size));
    } else if (refusal.message == kDriveTooSmallMessage) {
        std::snprintf(text, sizeof text, format.c_str(), static_cast<unsigned long long>(size),
                      static_cast<unsigned long long>(g_ullDeviceSize));
    } else if (error == OperationError::ImageNotInLayout && hint.empty()) {
        std::snprintf(text, sizeof text, format.c_str(),
                      static_cast<unsigned long long>(g_ullWriteTotal),
                      static_cast<unsigned long long>(g_ullRecoverySize));
    } else if (error == OperationError::CardHeldByAnotherRun) {
        // Only the window words this refusal with 136; the command line names
        // the card in its own text.
        std::snprintf(text, sizeof text, format.c_str(), CardNameText(g_windowRequest).c_str());
    } else if (error == OperationError::ChecksumMismatch) {
        // Loads its own format, so the one loaded above is not used here.
        return ChecksumMismatchText();
    } else if (error == OperationError::FormatNotReadable) {
        std::snprintf(text, sizeof text, format.c_str(), ImageFormatName(ExaminedImageFormat()));
    } else if (error == OperationError::LayoutNotAsRecorded && ExaminedLayoutRecord() != nullptr) {
        std::snprintf(text, sizeof text, format.c_str(),
                      RecordedSetting(*ExaminedLayoutRecord()).c_str());
    } else if (error == OperationError::ImageNotInLayout) {
        std::snprintf(text, sizeof text, format.c_str(), hint.c_str(),
                      static_cast<unsigned long long>(g_ullWriteTotal),
                      static_cast<unsigned long long>(g_ullRecoverySize));
    } else {
        // The text is returned as loaded, without formatting and without the 519-character limit
        // of the other branches.
        return format;
    }
    return text;
}

// The size matters only to messages 126 and 140; other refusals ignore it. Setting g_strMessage is
// fit for the user-interface thread only.
void CBrellowDlg::ShowRefusal(OperationError error, bool recovery, ULONGLONG size) {
    g_strMessage = RefusalText(error, recovery, size);
    MessageBox(g_strMessage, RefusalOf(error, recovery).caption, RefusalOf(error, recovery).type);
}

}  // namespace brellow
