// Starting, watching and ending one operation: the steps that the window and
// the command line share. Each returns what went wrong as a value; the face
// that called it turns that into its message.
#pragma once

#include <functional>
#include <string>

#include "archive/image_format.h"
#include "platform/storage.h"
#include "transfer/job.h"
#include "transfer/layout_record.h"
#include "transfer/path_limit.h"
#include "transfer/size_policy.h"

namespace brellow {

enum class OperationError {
    None,
    Declined,               // the user answered No; nothing was done
    NotADisk,               // a path that names no disk
    CardNotProtectable,     // not one of the numbered drives: nothing proves it is a card
    ProtectedDisk,          // the system disk, or the disk of the current directory
    CardCannotBeMeasured,   // the card cannot be opened to learn its size
    CardGeometryUnknown,    // "Failed to read the device information."
    ImageNotFound,          // message 112
    ImageIsFolder,          // a recovery's image path names a folder (112 in the window)
    ImageNotAFile,          // a device, a pipe, a socket or a device name: never an image
    ImageFolderMissing,     // the backup's folder does not exist (123 in the window)
    ImageOnCardDrive,       // message 124
    FreeSpaceUnknown,       // message 123 in the window
    NotEnoughSpace,         // message 123
    ImageCannotBeCreated,   // message 114
    SizeNotSectorMultiple,  // message 126
    SizeBelowTail,          // the leading part would be negative
    SizeTooLarge,           // message 114 (backup) or 113 (recovery)
    ImageTooLarge,          // message 113
    ImageTooShort,          // shorter than the first 16 MiB plus the tail
    ImageNotInLayout,       // message 132 or 133: the image does not fit the card's layout
    ImageDamaged,           // message 130
    ImageLengthNotAsRecorded,  // a raw image whose layout record gives another length (130)
    ImageIsPartial,         // a backup's unfinished file, never an image (130)
    ArchiveNotSupported,    // message 131
    ImageIsContainer,       // a tar or 7z file: never written raw (131 in the window)
    FormatNotReadable,      // message 137: compressed in a format this build has no library for
    CheckStopped,           // the user stopped the checking pass; the card was not touched
    ChecksumMismatch,       // message 138: the image file's SHA-256 is not the one expected
    SumListUnreadable,      // a sum file beside the image speaks of it but cannot be read (130)
    LayoutNotAsRecorded,    // message 134: the image's record places it otherwise
    CannotOpenCard,         // message 108 (backup) or 109 (recovery)
    CardInUse,              // message 115
    CardHeldByAnotherRun,   // message 136: another run of the program has the card
    CardGuardFailed,        // the card's guard cannot be made
    VolumeUnavailable,      // message 109
    WorkerNotStarted,
};

// The size policy the start-up options and the card type give the card in
// g_ullDeviceSize, unchecked.
PolicySize PolicyInForce();

// The size policy for the card in g_ullDeviceSize, then the device layout:
// writes the size to *size (g_ullBackupSize or g_ullRecoverySize), and
// g_ullGapBytes and g_ullTailBytes.
OperationError ApplySizePolicy(ULONGLONG* size);

// The access a card is opened with: a backup and a compare only read the
// card, where the system can lock a card through a handle that only reads.
DWORD CardAccess(JobKind kind);

// The window's two operations as kinds of job.
inline JobKind WindowKind(bool recovery) { return recovery ? JobKind::Recovery : JobKind::Backup; }

// Opens "\\.\PhysicalDriveN" (or another device path) into g_hDevice and locks it.
OperationError OpenCard(LPCSTR devicePath, DWORD access = GENERIC_READ | GENERIC_WRITE);

// Takes the volume of a drive letter away from the file system for a
// recovery: opened into g_hVolume, locked and dismounted.
OperationError TakeVolume(char driveLetter);

// Whether g_szImagePath is a compressed image, by its content alone, and the
// number of bytes it writes: sets g_ullWriteTotal (the entry's size, or the
// file's length for a raw image), g_ullArchiveSize, g_llArchiveDataOffset,
// and the shown job's archiveCrc32 and archiveMethod. A file that begins as an archive
// but cannot be used is refused: ImageDamaged or ArchiveNotSupported.
// The image's layout record, from the archive or the raw image's sidecar,
// is kept for the recovery (ExaminedLayoutRecord); a file that holds a tar,
// 7z or compressed stream, or an archive whose first bytes are damaged, is
// never taken as a raw image: ImageIsContainer or ImageDamaged.
// A gzip or bzip2 file (an xz or zstd file too, unless its own records give
// its length) is decoded whole first (the checking pass),
// `checking` asked between its blocks (false stops it: CheckStopped); its
// length is then the decoded length, and a damaged one is ImageDamaged, one
// this build has no library for FormatNotReadable.
using ImageCheckProgress = std::function<bool(ULONGLONG read, ULONGLONG total)>;
OperationError ExamineImage(ULONGLONG fileLength, bool* compressed,
                            const ImageCheckProgress& checking = {});

// Where a SHA-256 is expected (the shown job's expectedSha256) and the checking pass has
// not summed the file already, the whole file is summed now, before the card
// is opened for writing: ChecksumMismatch, CheckStopped, or ImageDamaged when
// it cannot be read whole.
OperationError CheckImageSum(const ImageCheckProgress& checking);

// The layout record ExamineImage found for the image, or nullptr: none, or
// one that describes an image of another length.
const LayoutRecord* ExaminedLayoutRecord();

// The length the examined image's record gives, whatever the image's own; 0
// without a record.
ULONGLONG ExaminedRecordedLength();

// What ExamineImage took the image's content for.
ImageFormat ExaminedImageFormat();

// The image length W must fit on the card...
OperationError CheckRecoveryImage(ULONGLONG imageLength);
// ...and, once the layout is known, be laid out as a backup of it would be:
// whole sectors, holding the first 16 MiB and the tail, and as long as the
// policy size when the layout has a tail (its last sector goes to the card's
// end), else no longer than the policy size.
OperationError CheckImageFitsLayout(ULONGLONG imageLength, ULONGLONG policySize);

// The start-up option under which g_ullWriteTotal would fit the card in
// g_ullDeviceSize ("MODE=ALL" or "SIZE=<bytes>"), or empty when none would
// or it is the option in force.
std::string LayoutHint();

enum class Worker { RawBackup, RawRecovery, CompressedBackup, CompressedRecovery };

// The shown job made a job of `kind` on the card the window's names hold
// (g_hDevice, g_hVolume, g_bufVerify, g_bVerify, the stop event and the
// suspend flag), ready for its worker.
Job& ShownJobOnWindowCard(JobKind kind);

// Creates the worker thread for the shown job, made a job of `kind` (a
// recovery's worker serves a compare); g_hBackupThread or g_hRecoveryThread holds it
// until the worker ends. *thread keeps the handle for a caller that waits for
// the worker's very end.
OperationError StartWorker(Worker worker, JobKind kind, HANDLE* thread = nullptr);

// Closes the handle of a worker that has ended, and forgets it where the
// shared state still names it.
void CloseWorker(HANDLE worker);

// The counter of the running operation. Read before g_bFailed (DecideEnd):
// a zero counter comes with the worker's final verdict.
ULONGLONG ReadRemaining(JobKind kind);

// Percent done, 0 to 100; a total below 1000 bytes counts as done.
int ProgressPercent(ULONGLONG total, ULONGLONG remaining);

// Unlocks and closes g_hVolume (when open) and g_hDevice.
void ReleaseCard();

// A stop at the user's request: the counter goes to 0, the worker is told to
// stop and waited for; after that it touches nothing shared.
void StopWorker(JobKind kind);
// StopWorker, then ReleaseCard.
void StopOperation(JobKind kind);

// The root that stands for where the image goes: the image path's first three
// characters when they are a root, else the current directory's.
void ImageRoot(LPCSTR imagePath, char root[4]);

// The folder that holds the image: the path up to its last separator, or
// "." for a bare file name.
std::string ImageFolder(LPCSTR imagePath);

// Free space where the image goes: its root's (ImageRoot); where that is no
// root (Linux paths) the image's own folder answers. false when nothing does.
bool FreeSpaceForImage(LPCSTR imagePath, ULONGLONG* available);

// Whether the backup worker will be able to create its file at `path`, a
// name no file has: it is created and removed again.
bool ImageCanBeCreated(LPCSTR path);

// Picks the name the backup writes before it renames the file over the
// image: "IMAGE.partial", or "IMAGE.partial2" and on when an earlier run left
// one there (never this run's to delete), with no layout record's file
// under its name either. False when none is free or fits the system.
bool ChoosePartialPath(LPCSTR imagePath, char (&partial)[kPathBytes]);

// Whether the path has the name ChoosePartialPath gives a backup's unfinished
// file: "NAME.partial" or "NAME.partialN".
bool IsPartialPath(const std::string& path);

// Readies the open card in g_hDevice for a recovery: a CFast card loses its
// partition layout, and the write cache goes off, so that what the worker
// verifies is what the card holds.
void PrepareCardForWriting();

}  // namespace brellow
