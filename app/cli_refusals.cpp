#include "app/cli_refusals.h"

#include "archive/image_format.h"
#include "control/card_names.h"
#include "control/command_steps.h"
#include "control/operation.h"
#include "transfer/state.h"

namespace brellow {

std::string Bytes(ULONGLONG value) {
    return std::to_string(static_cast<unsigned long long>(value)) + " bytes";
}

namespace {

// What an operation does with the policy's bytes, and with the card.
struct OperationVerbs {
    const char* policy;
    const char* card;
};
OperationVerbs Verbs(JobKind operation) {
    switch (operation) {
        case JobKind::Recovery: return {"writes", "write onto"};
        case JobKind::Compare: return {"compares", "compare with"};
        case JobKind::Backup: break;
    }
    return {"copies", "copy"};
}

// The card type and size arguments an image's layout record was made with.
std::string RecordedOptions(const LayoutRecord& record) {
    std::string options = record.cardType == 1 ? "--card=cfast" : "--card=sd";
    if (record.sizeMode == 1) options += " MODE=ALL";
    if (record.sizeMode == 2) options += " SIZE=" + std::to_string(record.specifiedSize);
    return options;
}

// What the size policy in force copies, as the user would name it.
std::string PolicyName() {
    if (g_nSizeMode == 2) return "SIZE=" + std::to_string(g_ullSpecifiedSize);
    return g_nCardType == 1 ? "the CFast card's default size" : "the SD card's default size";
}

// The texts that name the image file.
std::string ImageRefusalText(OperationError error, const OperationRequest& request) {
    const std::string image = g_szImagePath;
    switch (error) {
        case OperationError::ImageIsFolder:
            return ReadsImage(request.operation) ? image + " is a folder, not an image file."
                                    : image + " is a folder; give the path of the image file.";
        case OperationError::ImageNotAFile:
            return image + " is not a regular file (a device, a pipe, a socket or a device "
                           "name): an image is a file; nothing was done.";
        case OperationError::ImageFolderMissing:
            return "The folder " + ImageFolder(g_szImagePath) + " does not exist; nothing was done.";
        case OperationError::ImageIsContainer:
            return image + " is a " + ImageFormatName(ExaminedImageFormat()) +
                   " file, not a disk image: this program writes raw images, ZIP archives "
                   "of one image, and gzip, xz, zstd or bzip2 files of one image. Unpack it "
                   "first; nothing was written.";
        case OperationError::SumListUnreadable:
            return "The SHA-256 for " + image + " cannot be read: " + ExpectedSumProblem() +
                   ". Mend or remove that file, or give --sha256=HEX; nothing was written.";
        case OperationError::ImageTooShort:
            return image + " is " + Bytes(g_ullWriteTotal) + ": too short to be the image of a "
                           "card, which holds the card's first 16 MiB apart; nothing was written.";
        case OperationError::ImageIsPartial:
            return image + " is the unfinished file of a backup that did not end, not an image; "
                           "nothing was written.";
        case OperationError::ImageLengthNotAsRecorded:
            return image + " is " + Bytes(g_ullWriteTotal) + " long, but its layout record " +
                   LayoutSidecarPath(g_szImagePath) + " gives " +
                   Bytes(ExaminedRecordedLength()) +
                   ": the image was cut short or replaced. Nothing was written.";
        case OperationError::ChecksumMismatch:
            return "The image file is damaged: " + ChecksumMismatchLine() + " Nothing was written.";
        case OperationError::FormatNotReadable:
            return std::string("This image is compressed with ") +
                   ImageFormatName(ExaminedImageFormat()) +
                   ", which this program cannot read. Decompress it first (" +
                   ImageFormatName(ExaminedImageFormat()) + " -d); nothing was written.";
        case OperationError::ImageCannotBeCreated:
            if (ShownJob().partialPath[0] == '\0')
                return "The image cannot be created: no free name for the file written beside " +
                       image + " before it replaces it (" + image + ".partial and on).";
            return "The image cannot be created: the file " + std::string(ShownJob().partialPath) +
                   ", written before it replaces " + image + ", cannot be created there.";
        case OperationError::LayoutNotAsRecorded:
            return image + " was backed up as " + RecordedSetting(*ExaminedLayoutRecord()) +
                   " (its layout record): its last sector belongs elsewhere on the card under "
                   "this setting. Recover it with " + RecordedOptions(*ExaminedLayoutRecord()) +
                   "; nothing was written.";
        default: return std::string();
    }
}

}  // namespace

std::string ChecksumMismatchLine() {
    return std::string("its SHA-256 is ") + ShownJob().imageSha256 + ", but " + ExpectedSumSource() +
           " gives " + ShownJob().expectedSha256 + ".";
}

// The command line's own words where the window's have no text, or name
// the card as the system does (CardNameText).
std::string CliRefusalText(OperationError error, const OperationRequest& request,
                           ULONGLONG policySize) {
    const std::string card = CardNameText(request);
    if (std::string text = ImageRefusalText(error, request); !text.empty()) return text;
    switch (error) {
        case OperationError::NotADisk:
            return card + " is not a disk: --device takes a block device (/dev/sdX, a loop "
                          "device); for a file, use --vcard=file=PATH.";
        case OperationError::CardNotProtectable:
            return "The card " + card + " is not one of the drives this program lists (--list); "
                   "nothing was done.";
        case OperationError::ProtectedDisk:
            return "The card " + card + " is the system disk or holds the current directory; "
                   "nothing was done.";
        case OperationError::CardCannotBeMeasured: return "The card " + card + " cannot be opened.";
        case OperationError::CardGeometryUnknown: return "Failed to read the device information.";
        // The window's 115 tells the user to quit the window; here the
        // card is what is held.
        case OperationError::CardInUse:
            return "The card " + card + " is in use: a mounted file system or another program "
                   "holds it. Unmount it or end that program, and run again; nothing was done.";
        case OperationError::CardHeldByAnotherRun:
            return "The card " + card + " is in use by another run of this program; nothing was "
                   "done.";
        case OperationError::CardGuardFailed:
            return "The card " + card + " cannot be guarded against a second run.";
        case OperationError::FreeSpaceUnknown:
            return "The free space for the image cannot be determined.";
        case OperationError::NotEnoughSpace: {
            ULONGLONG available = 0;
            FreeSpaceForImage(g_szImagePath, &available);
            return "Not enough free space where the image goes: " + Bytes(available) +
                   " free, " + Bytes(BackupSpaceBound()) + " needed; nothing was done.";
        }
        case OperationError::SizeTooLarge: {
            // The size policy is at fault, not the image: say which setting
            // would take this image.
            const std::string hint = ReadsImage(request.operation) ? LayoutHint() : std::string();
            return "The card holds " + Bytes(g_ullDeviceSize) + ", fewer than the " +
                   Bytes(policySize) + " " + PolicyName() +
                   " " + Verbs(request.operation).policy + ". Give MODE=ALL to " +
                   Verbs(request.operation).card + " the whole card, or SIZE=<bytes>" +
                   (hint.empty() ? std::string()
                                 : " (this image of " + Bytes(g_ullWriteTotal) + " fits with " +
                                       hint + ")") +
                   "; nothing was done.";
        }
        case OperationError::ImageOnCardDrive:
            return LoadStringText(124) + std::string(" The image lies on the card itself.");
        default: break;
    }
    return RefusalText(error, ReadsImage(request.operation), policySize);
}

}  // namespace brellow
