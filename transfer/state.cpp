/*
 * Holds the storage behind the state shared by window, timer and worker, plus the one static
 * read-back buffer. The initial values here and the assignments in ResetOperationState form two
 * copies of one list, so a change to either must be matched in the other.
 */
#include "transfer/state.h"

#include <cstring>

#include "platform/memory.h"

namespace brellow {

std::atomic<signed char> g_nState{0};
std::atomic<int> g_bFailed{0};
std::atomic<int> g_bSuspend{0};
HANDLE g_hStopEvent = nullptr;
std::atomic<HANDLE> g_hBackupThread{nullptr};
DWORD g_dwBackupThreadId = 0;
std::atomic<HANDLE> g_hRecoveryThread{nullptr};
DWORD g_dwRecoveryThreadId = 0;
DWORD g_dwStartTime = 0;
int g_nLastPercent = 0;
int g_bVerify = 1;

ULONGLONG g_ullDeviceSize = 0;
std::atomic<ULONGLONG> g_ullReadRemaining{0};
std::atomic<ULONGLONG> g_ullWriteRemaining{0};
ULONGLONG g_ullWriteTotal = 0;
ULONGLONG g_ullArchiveSize = 0;
LONGLONG g_llArchiveDataOffset = 0;
ULONGLONG g_ullBackupSize = 0;
ULONGLONG g_ullRecoverySize = 0;
ULONGLONG g_ullGapBytes = 0;
ULONGLONG g_ullTailBytes = 0;
ULONGLONG g_ullSpecifiedSize = 0;
int g_nSizeMode = 0;

// The device and volume start at INVALID_HANDLE_VALUE but the image file starts at null, so a test
// for "not open" must suit the variable.
HANDLE g_hDevice = INVALID_HANDLE_VALUE;
HANDLE g_hVolume = INVALID_HANDLE_VALUE;
HANDLE g_hImageFile = nullptr;
char g_szImagePath[kPathBytes] = {};
char g_cEjectDrive = 0;
DriveTableEntry g_DriveTable[10] = {};
signed char g_nCardType = 0;
signed char g_bBackupEnabled = 1;
signed char g_bRecoveryEnabled = 1;
DWORD g_dwBytesReturned = 0;
char g_szCommandArg[kPathBytes] = {};
OSVERSIONINFOA g_osvi = {};

namespace {
// Alignment to 4096 suits uncached reads on both 512-byte and 4096-byte sectors.
alignas(4096) BYTE s_verify[kBufferBytes];
// Every verified chunk is read into it, so it too goes on large pages where
// the system has them.
[[maybe_unused]] const bool s_verifyAdvised = (AdviseLargePages(s_verify, sizeof s_verify), true);
}  // namespace

BYTE* const g_bufVerify = s_verify;

// Writes 16,777,217 bytes, so a buffer of exactly kChunkBytes would be overrun by one.
void ClearBuffer(BYTE* buffer) { std::memset(buffer, 0, kBufferBytes); }

// Call only while no worker runs: the plain variables are written without synchronization, and a
// live worker's counters would change under it. Handles are forgotten here, not closed, so close
// them first.
void ResetOperationState() {
    g_nState = 0;
    g_bFailed = 0;
    g_bSuspend = 0;
    g_hStopEvent = nullptr;
    g_hBackupThread = nullptr;
    g_dwBackupThreadId = 0;
    g_hRecoveryThread = nullptr;
    g_dwRecoveryThreadId = 0;
    g_dwStartTime = 0;
    g_nLastPercent = 0;
    g_bVerify = 1;
    g_ullDeviceSize = 0;
    g_ullReadRemaining = 0;
    g_ullWriteRemaining = 0;
    g_ullWriteTotal = 0;
    g_ullArchiveSize = 0;
    g_llArchiveDataOffset = 0;
    g_ullBackupSize = 0;
    g_ullRecoverySize = 0;
    g_ullGapBytes = 0;
    g_ullTailBytes = 0;
    g_ullSpecifiedSize = 0;
    g_nSizeMode = 0;
    g_hDevice = INVALID_HANDLE_VALUE;
    g_hVolume = INVALID_HANDLE_VALUE;
    g_hImageFile = nullptr;
    std::memset(g_szImagePath, 0, sizeof g_szImagePath);
    g_cEjectDrive = 0;
    std::memset(g_DriveTable, 0, sizeof g_DriveTable);
    g_nCardType = 0;
    g_bBackupEnabled = 1;
    g_bRecoveryEnabled = 1;
    g_dwBytesReturned = 0;
    std::memset(g_szCommandArg, 0, sizeof g_szCommandArg);
    g_osvi = {};
    ShownJob().Reset();
}

}  // namespace brellow
