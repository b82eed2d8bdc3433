// One backup or one recovery, whichever face runs it: the order of its
// checks, the card it takes, how it ended and what is cleaned up after it.
// The window and the command line only answer the questions a face can answer
// and show what the sequence decided.
#pragma once

#include <string>

#include "control/operation.h"
#include "transfer/state.h"

namespace brellow {

struct OperationRequest {
    JobKind operation = JobKind::Backup;
    std::string devicePath;    // the card's physical disk, as the user named it
    int disk = -1;             // its drive number; -1: learned from devicePath
    char letter = 0;           // the volume to take and eject: 127 none, 0 the disk's first
    // A card the user named (the command line), not a row of the window's
    // list: it is checked as the list checks its rows, and measured.
    bool namedByUser = false;
    bool verify = true;
    bool compress = false;     // a backup into a ZIP archive
    bool ejectAtEnd = true;    // the command line leaves the card where it is
    std::string sha256;        // the image file's SHA-256 as the user gave it, lowercase
};

// Where the sum a recovery checks the image file against came from:
// "--sha256" or the file beside the image; empty when there was none.
const std::string& ExpectedSumSource();

// Why the sum file beside the image could not be taken (SumListUnreadable).
const std::string& ExpectedSumProblem();

// What only a face can do: ask the user, and show that the operation is
// under way.
class OperationFace {
public:
    virtual ~OperationFace() = default;
    // The image file exists: may the backup replace it?
    virtual bool ConfirmReplaceImage() = 0;
    // The card is about to be overwritten with g_ullWriteTotal bytes.
    virtual bool ConfirmRecovery() = 0;
    // A compressed backup may need up to `bound` bytes where `available`
    // are free: may it start (and fail cleanly if the space runs out)?
    virtual bool AcceptLowSpace(ULONGLONG available, ULONGLONG bound) = 0;
    // An image without a layout record, as long as an SD card's default
    // backup (whose last sector belongs at the card's end), is about to be
    // written in a straight line.
    virtual bool ConfirmStraightLayout() = 0;
    // The checking pass of a compressed image whose length no record gives:
    // `read` of the file's `total` bytes decoded so far. False stops it.
    virtual bool CheckingImage(ULONGLONG /*read*/, ULONGLONG /*total*/) { return true; }
    // From here the operation counts as started, even if a later step refuses.
    virtual void Committed() {}
    // Something the user should know before a recovery is confirmed (a list of
    // sums passed over, content that nothing checks).
    virtual void Warn(const std::string& /*text*/) {}
};

// The checks before anything is opened for writing, in their order. On None
// the image is known (g_szImagePath, and for a recovery g_ullWriteTotal and
// the archive's record) and the card is measured; *compressed tells a
// recovery which worker reads the image. A backup writes the shown job's partialPath,
// chosen here, and renames it over the image once it is whole.
OperationError PrepareBackup(OperationFace& face, const OperationRequest& request);
OperationError PrepareRecovery(OperationFace& face, const OperationRequest& request,
                               bool* compressed);

// Takes the card and starts the worker; *worker (when asked) is the
// thread's handle, for a face that waits for the worker's very end, valid
// until CleanUpAfter closes it. The size a
// refusal names (message 126 and the layout texts) is in g_ullBackupSize or
// g_ullRecoverySize.
OperationError StartBackup(OperationFace& face, const OperationRequest& request,
                           HANDLE* worker = nullptr);
OperationError StartRecovery(OperationFace& face, const OperationRequest& request,
                             bool compressed, HANDLE* worker = nullptr);

// How an operation ended, decided once for every face.
struct OperationEnd {
    // Differs: a compare that went through and found the card is not the image.
    enum class Kind { Done, Failed, Stopped, Differs };
    Kind kind = Kind::Done;
    JobKind operation = JobKind::Backup;
    FailureCause cause = FailureCause::Card;  // Failed: the card, or the image (damaged, unwritable)
    bool headReached = false;  // a stopped recovery had begun the card's first 16 MiB
};

// The worker has lowered its counter to 0: its verdict.
OperationEnd DecideEnd(JobKind operation);

// A stop at the user's request: the worker is told and waited for. A worker
// that had already finished well keeps its success.
OperationEnd StopOperation(const OperationRequest& request);

// Whether the operation's worker was started and the operation is not yet
// cleaned up after (it may have finished): false after a start that was
// refused, when there is nothing to stop.
bool WorkerStarted();

// After the face has shown the verdict: a backup that did not finish loses
// the partial file it created (the old image, if any, is untouched), the
// card is released (and, when asked, ejected: a stopped card
// through its disk at once), the worker's handle is closed, and the
// operation is over.
void CleanUpAfter(const OperationEnd& end, const OperationRequest& request);

// Whether a recovery under the start-up options in force (g_nCardType,
// g_nSizeMode, g_ullSpecifiedSize) would take the examined image, `length`
// bytes with its layout record, onto a card of `deviceSize` bytes: the
// sequence's own checks of the record, the length, the size policy and the
// layout, without a card. The shared layout state is left as it was.
OperationError CheckImageOnCard(ULONGLONG length, ULONGLONG deviceSize);

// The drive letter of the volume the image lies on, as the card's letters
// are known; 127 when it has none.
char ImageDriveLetter(LPCSTR imagePath);

// What a backup needs free where its image goes: the bytes the size policy
// copies (a compressed image is at most that, plus its few headers).
ULONGLONG BackupSpaceBound();

// The tail the size policy in force gives the card in g_ullDeviceSize; false
// when the policy itself will be refused.
bool PlannedTail(ULONGLONG* tail);

}  // namespace brellow
