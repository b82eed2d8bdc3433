// Steps that the backup and the recovery command of the window share, and how
// the window words a refusal of the shared operation steps.
#pragma once

#include <string>

#include "control/operation.h"
#include "control/operation_sequence.h"
#include "platform/dialog.h"
#include "transfer/state.h"

namespace brellow {

inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kMessageCaption[] = "Message";

// A numbered text with its caption and icon. Refusals that have no text of
// their own borrow the nearest one, so every sentence the user sees exists in
// both languages.
struct Refusal {
    UINT message;
    const char* caption;
    UINT type;
};

// Another run of the program holds the card; the text names the card.
inline constexpr UINT kCardHeldMessage = 136;
// The image file's SHA-256 is not the one expected; the text names both.
inline constexpr UINT kChecksumMessage = 138;
// The size policy copies more than the card holds; the text names both sizes.
inline constexpr UINT kDriveTooSmallMessage = 140;

// Message 138 with the file's sum and the expected one.
std::string ChecksumMismatchText();

constexpr Refusal RefusalOf(OperationError error, bool recovery) {
    const Refusal failed{recovery ? 109u : 108u, kErrorCaption, MB_ICONERROR};
    switch (error) {
        case OperationError::None:
        case OperationError::Declined:
        case OperationError::CheckStopped: break;
        // The window's list offers only cards it has measured and may write;
        // these reach it only through a card that changed since.
        case OperationError::NotADisk:
        case OperationError::CardNotProtectable:
        case OperationError::CardCannotBeMeasured:
        case OperationError::CardGeometryUnknown: return failed;
        case OperationError::ProtectedDisk:
        case OperationError::ImageOnCardDrive: return {124, kMessageCaption, MB_ICONINFORMATION};
        case OperationError::ImageNotFound: return {112, kErrorCaption, MB_ICONERROR};
        // A name that is no file: nothing to read, nothing a backup may replace.
        case OperationError::ImageIsFolder:
        case OperationError::ImageNotAFile:
            return {recovery ? 112u : 114u, kErrorCaption, MB_ICONERROR};
        case OperationError::ImageFolderMissing: return {114, kErrorCaption, MB_ICONERROR};
        // A free space that cannot be learned counts as none: a backup must
        // not run onto a full disk unnoticed.
        case OperationError::FreeSpaceUnknown:
        case OperationError::NotEnoughSpace: return {123, kErrorCaption, MB_ICONERROR};
        case OperationError::ImageCannotBeCreated: return {114, kErrorCaption, MB_ICONERROR};
        // A size below the tail is as invalid as one off the sector grid; 126
        // shows the size the user gave.
        case OperationError::SizeNotSectorMultiple:
        case OperationError::SizeBelowTail: return {126, kErrorCaption, MB_ICONERROR};
        // The card type's size (or SIZE=) is more than the card holds: neither
        // the file (114) nor the image (113) is at fault.
        case OperationError::SizeTooLarge: return {kDriveTooSmallMessage, kErrorCaption, MB_ICONERROR};
        case OperationError::ImageTooLarge: return {113, kErrorCaption, MB_ICONERROR};
        // Shorter than 16 MiB plus the tail is no image of a card at all.
        case OperationError::ImageTooShort: return {125, kErrorCaption, MB_ICONERROR};
        // The image is not one that can go onto this card as it is.
        case OperationError::ImageNotInLayout: return {132, kErrorCaption, MB_ICONERROR};
        case OperationError::ImageDamaged:
        case OperationError::ImageLengthNotAsRecorded:
        case OperationError::ImageIsPartial:
        case OperationError::SumListUnreadable: return {130, kErrorCaption, MB_ICONERROR};
        case OperationError::ArchiveNotSupported:
        case OperationError::ImageIsContainer: return {131, kErrorCaption, MB_ICONERROR};
        case OperationError::LayoutNotAsRecorded: return {134, kErrorCaption, MB_ICONERROR};
        case OperationError::FormatNotReadable: return {137, kErrorCaption, MB_ICONERROR};
        case OperationError::ChecksumMismatch: return {kChecksumMessage, kErrorCaption, MB_ICONERROR};
        case OperationError::CannotOpenCard: return failed;
        case OperationError::CardInUse: return {115, kMessageCaption, MB_ICONINFORMATION};
        case OperationError::CardHeldByAnotherRun:
            return {kCardHeldMessage, kMessageCaption, MB_ICONINFORMATION};
        case OperationError::CardGuardFailed: return failed;
        case OperationError::VolumeUnavailable: return {109, kMessageCaption, MB_ICONINFORMATION};
        // No worker means no operation: reported as the failure it is.
        case OperationError::WorkerNotStarted: return failed;
    }
    return {0, kErrorCaption, MB_ICONERROR};
}

// Message 126 carries the size it refuses.
inline constexpr UINT kInvalidSizeMessage = 126;
// A recovery's image found damaged while it was written.
inline constexpr UINT kImageDamagedMessage = 130;
// The layout refusal that names the start-up option which would fit.
inline constexpr UINT kLayoutHintMessage = 133;
// The question before an image without a record, as long as an SD card's
// default backup, is written in a straight line.
inline constexpr UINT kStraightLayoutQuestion = 135;

// The setting an image's layout record was made with, as the window names
// it: "SD card", "CFast card, MODE=ALL", "SD card, SIZE=<bytes>".
std::string RecordedSetting(const LayoutRecord& record);

// The text of a refusal as the user reads it: 126 with the size it refuses,
// the layout refusal with the image's size, the card's size for it, and the
// start-up option that would fit where there is one (133 instead of 132).
std::string RefusalText(OperationError error, bool recovery, ULONGLONG size);

// Clears g_szImagePath and reads the "File Name" edit box into it, cut to
// the path limit.
void ReadImagePath(CDialog& dialog);

// The drive-table entry of the selected row of the drive combo box; an empty
// entry (which opens no card) when no row is selected.
const DriveTableEntry& SelectedDrive(CDialog& dialog);

// "\\.\PhysicalDrive" followed by the entry's drive number.
std::string PhysicalDrivePath(const DriveTableEntry& drive);

class CBrellowDlg;

// The window's answers to the operation sequence's questions, in its boxes.
class WindowFace : public OperationFace {
public:
    explicit WindowFace(CBrellowDlg& dialog) : dialog_(dialog) {}
    bool ConfirmReplaceImage() override;
    bool ConfirmRecovery() override;
    // The window refuses (message 123): it has no place for a warning.
    bool AcceptLowSpace(ULONGLONG, ULONGLONG) override { return false; }
    bool ConfirmStraightLayout() override;
    // The status line and the progress bar show the pass, which stops when
    // the user exits.
    bool CheckingImage(ULONGLONG read, ULONGLONG total) override;
    void Committed() override;

private:
    CBrellowDlg& dialog_;
};

// The window's one operation, from its command to its completion or stop:
// the selected row's card and what the check boxes said.
extern OperationRequest g_windowRequest;
OperationRequest WindowRequest(CDialog& dialog, bool recovery);

// The one message box a worker shows itself, for an image file it cannot
// create or open: on the worker's own thread, owned by no window.
void ShowWorkerMessageBox(unsigned messageId);

}  // namespace brellow
