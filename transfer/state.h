// The state shared by the window, the progress timer and the one worker
// thread. There are no locks: each variable has one writer at a time, and the
// hand-over follows two rules:
//  - everything a worker reads is written before the worker is created;
//  - a worker stores g_bFailed before the store that makes its remaining-byte
//    counter 0 (release), and readers load the counter before g_bFailed
//    (acquire), so a zero counter always comes with the final failure flag.
#pragma once

#include <atomic>

#include "platform/storage.h"
#include "platform/threads.h"
#include "transfer/path_limit.h"

namespace brellow {

// Operation control.
extern std::atomic<signed char> g_nState;  // 0 idle, 1 backup, 2 recovery, 3 checking an image, 4 finished
inline constexpr signed char kCheckingState = 3;
extern std::atomic<int> g_bFailed;
extern std::atomic<int> g_bSuspend;
extern HANDLE g_hStopEvent;
extern std::atomic<HANDLE> g_hBackupThread;
extern DWORD g_dwBackupThreadId;
extern std::atomic<HANDLE> g_hRecoveryThread;
extern DWORD g_dwRecoveryThreadId;
extern DWORD g_dwStartTime;
extern int g_nLastPercent;
extern int g_bVerify;

// How an operation failed, published by its worker before g_bFailed, so
// that the face that reports a recovery can tell the user what is on the card.
enum class FailureCause : int {
    Card,   // a read, write, seek or read-back of the card failed
    Image,  // the image failed: damaged (a short read, bad data, a wrong CRC),
            // or it could not be written, sought or read back
    Stop,   // the user stopped the operation
    ImageUnopened,  // the recovery's image file could not be opened: none of it was read
};
extern std::atomic<FailureCause> g_nFailureCause;
// The card's first 16 MiB go last: whether that last pass has begun, and
// whether it was written and verified whole.
enum class HeadWrite : int { NotStarted, Started, Done };
extern std::atomic<HeadWrite> g_nHeadWrite;

// Transfer counters (bytes).
extern ULONGLONG g_ullDeviceSize;
extern std::atomic<ULONGLONG> g_ullReadRemaining;
extern std::atomic<ULONGLONG> g_ullWriteRemaining;
extern ULONGLONG g_ullWriteTotal;
extern ULONGLONG g_ullArchiveSize;
extern LONGLONG g_llArchiveDataOffset;
// The entry's CRC-32 from the local header, which the compressed recovery
// checks against what it inflated.
extern DWORD g_dwArchiveCrc32;
// The entry's method: 8 deflated, 0 stored.
extern int g_nArchiveMethod;
extern ULONGLONG g_ullBackupSize;
extern ULONGLONG g_ullRecoverySize;
extern ULONGLONG g_ullGapBytes;
extern ULONGLONG g_ullTailBytes;
extern ULONGLONG g_ullSpecifiedSize;
extern int g_nSizeMode;  // 0 card-type default, 1 whole device, 2 given size

// Devices, files and selection.
extern HANDLE g_hDevice;
extern HANDLE g_hVolume;
extern HANDLE g_hImageFile;
// A backup's second handle on its image, for read-backs that bypass the
// cache; INVALID_HANDLE_VALUE when there is none.
extern HANDLE g_hImageReadBack;
extern char g_szImagePath[kPathBytes];  // UTF-8, at most 259 UTF-16 units (path_limit.h)
// A backup writes a file of its own beside the image and renames it over the
// image only once it is whole, so a failure, a stop or a killed process
// never costs the old image and never leaves a partial one under its name.
extern char g_szPartialPath[kPathBytes];
// Whether this run's backup created g_szPartialPath: the only file the
// program may delete after a backup that did not finish.
extern std::atomic<int> g_bPartialCreated;
// The system's error of the image's failed write, flush or rename, for the
// texts that name it (a full destination).
extern std::atomic<DWORD> g_dwImageError;
// The SHA-256 (64 lowercase hex digits) of the image file a backup published,
// and of the card's bytes it holds; empty unless the last backup succeeded.
// Written by the worker before its counter reads 0.
extern char g_szImageSha256[65];
extern char g_szCardSha256[65];
// The SHA-256 the image file of a recovery must have ("" when none is
// known), and whether the file read had another (its sum then in
// g_szImageSha256).
extern char g_szExpectedSha256[65];
extern std::atomic<int> g_bChecksumMismatch;
extern char g_cEjectDrive;  // drive letter, or 127 for none
struct DriveTableEntry {
    char number[2];  // the physical drive number as one digit and a NUL
    char letter[2];  // the drive letter, or 127, and a NUL
};
static_assert(sizeof(DriveTableEntry) == 4);
extern DriveTableEntry g_DriveTable[10];
extern signed char g_nCardType;  // 1 CFast card; anything else an SD card
extern signed char g_bBackupEnabled;
extern signed char g_bRecoveryEnabled;
extern DWORD g_dwBytesReturned;
extern char g_szCommandArg[kPathBytes];
extern OSVERSIONINFOA g_osvi;

// The read-back buffer: 16 MiB and one byte, allocated once for the process.
// Aligned so that it can take reads that bypass the cache. The data itself
// moves through the chunk pipeline's ring (chunk_pipeline.h).
inline constexpr DWORD kChunkBytes = 0x1000000;       // 16 MiB, the unit of every transfer
inline constexpr DWORD kBufferBytes = kChunkBytes + 1;
extern BYTE* const g_bufVerify;

// Clears a transfer buffer in full. A worker clears its read-back buffer
// when it starts; its loop does not clear it again, because every read must
// return the whole length it asked for (anything shorter fails the
// transfer), so no stale byte can reach a compare.
void ClearBuffer(BYTE* buffer);

// Puts every variable back to its initial value: for tests, and for a
// command-line run that performs more than one operation.
void ResetOperationState();

}  // namespace brellow
