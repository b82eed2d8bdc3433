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
#include "transfer/job.h"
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

// Transfer counters (bytes).
extern ULONGLONG g_ullDeviceSize;
extern std::atomic<ULONGLONG> g_ullReadRemaining;
extern std::atomic<ULONGLONG> g_ullWriteRemaining;
extern ULONGLONG g_ullWriteTotal;
extern ULONGLONG g_ullArchiveSize;
extern LONGLONG g_llArchiveDataOffset;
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
extern char g_szImagePath[kPathBytes];  // UTF-8, at most 259 UTF-16 units (path_limit.h)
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
