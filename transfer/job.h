// One card's operation as a value: what it is, the image it reads or writes,
// and how it ended. A worker is given its job and reports through it; the
// window and the command line show the one job they started.
#pragma once

#include <atomic>
#include <string>

#include "platform/storage.h"
#include "transfer/path_limit.h"

namespace brellow {

// A backup reads the card into an image; a recovery writes an image onto
// the card; a compare reads both and writes neither.
enum class JobKind { Backup, Recovery, Compare };

// A recovery and a compare read an image and lay it on the card the same
// way; only the recovery writes.
inline bool ReadsImage(JobKind kind) { return kind != JobKind::Backup; }
inline bool WritesCard(JobKind kind) { return kind == JobKind::Recovery; }

// How an operation failed, published by its worker before g_bFailed, so
// that the face that reports a recovery can tell the user what is on the card.
enum class FailureCause : int {
    Card,   // a read, write, seek or read-back of the card failed
    Image,  // the image failed: damaged (a short read, bad data, a wrong CRC),
            // or it could not be written, sought or read back
    Stop,   // the user stopped the operation
    ImageUnopened,  // the recovery's image file could not be opened: none of it was read
};

// The card's first 16 MiB go last: whether that last pass has begun, and
// whether it was written and verified whole.
enum class HeadWrite : int { NotStarted, Started, Done };

// Everything is written before the worker starts, or by the worker before
// its counter reads 0 (the hand-over of state.h), except where an atomic says
// that someone else reads it while the worker runs.
struct Job {
    JobKind kind = JobKind::Backup;

    // The card: its physical disk and, when a recovery took it, its volume,
    // both open and locked before the worker starts; and the buffer its
    // read-backs and compares read into (16 MiB and one byte, aligned).
    HANDLE device = INVALID_HANDLE_VALUE;
    HANDLE volume = INVALID_HANDLE_VALUE;
    BYTE* readBack = nullptr;
    // Whether each chunk written is read back and compared.
    bool verify = true;

    // How the worker is told to stop (an event that stays set) and to pause
    // (1 while suspended); neither is ever owned by the job.
    HANDLE stopEvent = nullptr;
    const std::atomic<int>* suspend = nullptr;
    bool StopAsked() const;
    bool Suspended() const { return suspend != nullptr && suspend->load() == 1; }

    // A backup writes a file of its own beside the image and renames it over
    // the image only once it is whole, so a failure, a stop or a killed
    // process never costs the old image and never leaves a partial one
    // under its name.
    char partialPath[kPathBytes] = {};
    // Whether this run's backup created partialPath: the only file the
    // program may delete after a backup that did not finish.
    std::atomic<int> partialCreated{0};
    // A backup's second handle on its image, for read-backs that bypass the
    // cache; INVALID_HANDLE_VALUE when there is none.
    HANDLE imageReadBack = INVALID_HANDLE_VALUE;

    // A ZIP image's entry: its CRC-32 from the local header, which the
    // compressed recovery checks against what it inflated, and its method
    // (8 deflated, 0 stored).
    DWORD archiveCrc32 = 0;
    int archiveMethod = 8;

    // The SHA-256 (64 lowercase hex digits) the image file of a recovery
    // must have ("" when none is known), and whether the file read had
    // another (its sum then in imageSha256).
    char expectedSha256[65] = {};
    std::atomic<int> checksumMismatch{0};
    // The SHA-256 of the image file a backup published, and of the card's
    // bytes it holds; empty unless the backup succeeded.
    char imageSha256[65] = {};
    char cardSha256[65] = {};

    // How it ended: the cause of a failure, how far the card's first 16 MiB
    // got, and the system's error of the image's failed write, flush or
    // rename (for the texts that name it, such as a full destination).
    std::atomic<FailureCause> failureCause{FailureCause::Card};
    std::atomic<HeadWrite> headWrite{HeadWrite::NotStarted};
    std::atomic<DWORD> imageError{0};

    // A compare's findings: the card offset of the first byte that is not
    // the image's, and how many of the card's 16 MiB chunks hold such bytes.
    static constexpr ULONGLONG kNoDifference = ~0ull;
    ULONGLONG firstDifference = kNoDifference;
    ULONGLONG differingChunks = 0;
    ULONGLONG lastDifferingChunk = kNoDifference;
    // Records a difference at `cardOffset`; the chunks come in order, and
    // the first 16 MiB (chunk 0) last.
    void NoteDifference(ULONGLONG cardOffset);

    // Back to a job that has not begun.
    void Reset();
};

// The job the window and the command line show: the one they start, stop
// and report. Workers never reach for it; they are given theirs.
Job& ShownJob();

}  // namespace brellow
