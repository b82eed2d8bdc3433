// Copies the card into a raw image: the leading part in 16 MiB chunks, a seek
// over the gap, then the tail.
#include <cstring>

#include "device/volume_control.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {
namespace {

// The image is closed before the failure becomes visible: the timer deletes
// the partial image as soon as it sees the counter at 0.
DWORD EndBackupFailed() {
    FlushFileBuffers(g_hImageFile);
    CloseHandle(g_hImageFile);
    g_bFailed.store(1, std::memory_order_release);
    g_ullReadRemaining.store(0, std::memory_order_release);
    g_hBackupThread.store(nullptr);
    return 0;
}

DWORD EndBackupCannotCreate() {
    UnlockDevice(g_hDevice);
    ShowWorkerMessage(108);
    g_bFailed.store(1, std::memory_order_release);
    g_ullReadRemaining.store(0, std::memory_order_release);
    g_nState.store(4);
    g_hBackupThread.store(nullptr);
    return 0;
}

DWORD EndBackup() {
    FlushFileBuffers(g_hImageFile);
    CloseHandle(g_hImageFile);
    g_hBackupThread.store(nullptr);
    return 0;
}

// The length of the next read, or 0 when the tail is empty and nothing is
// left to read. Past the leading part it skips the gap on the card first.
DWORD NextBackupChunk() {
    ULONGLONG leading = g_ullReadRemaining.load() - g_ullTailBytes - g_ullGapBytes;
    if (leading > kChunkBytes) return kChunkBytes;
    if (leading != 0) return static_cast<DWORD>(leading);
    if (g_ullGapBytes != 0) {
        SetFilePointerEx(g_hDevice, LARGE_INTEGER{static_cast<LONGLONG>(g_ullGapBytes)}, nullptr,
                         FILE_CURRENT);
        g_ullReadRemaining.fetch_sub(g_ullGapBytes, std::memory_order_release);
    }
    return static_cast<DWORD>(g_ullTailBytes);
}

// Reads back what was just written to the image and compares it with what the
// card gave.
bool VerifyImageChunk(DWORD length, DWORD bytesWritten) {
    SetFilePointerEx(g_hImageFile, LARGE_INTEGER{-static_cast<LONGLONG>(bytesWritten)}, nullptr,
                     FILE_CURRENT);
    ClearBuffer(g_bufVerify);
    DWORD bytesReadBack = 0;
    if (!ReadFile(g_hImageFile, g_bufVerify, length, &bytesReadBack, nullptr)) return false;
    return bytesReadBack == length && std::memcmp(g_bufDeviceData, g_bufVerify, length) == 0;
}

}  // namespace

DWORD RawBackupThread(void*) {
    ClearBuffer(g_bufDeviceData);
    ClearBuffer(g_bufVerify);
    g_ullReadRemaining.store(g_ullDeviceSize, std::memory_order_release);
    g_hImageFile = CreateFileA(g_szImagePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) return EndBackupCannotCreate();

    while (g_ullReadRemaining.load() != 0) {
        if (WaitForSingleObject(g_hStopEvent, 0) == WAIT_OBJECT_0) return EndBackupFailed();
        if (g_bSuspend.load() != 1) {
            DWORD length = NextBackupChunk();
            if (length == 0) break;
            // A read that stops short of the planned end means the card ended
            // early or misreported its size; writing on would shift every
            // later byte of the image, so the backup fails instead.
            DWORD bytesRead = 0;
            if (!ReadFile(g_hDevice, g_bufDeviceData, length, &bytesRead, nullptr) ||
                bytesRead != length)
                return EndBackupFailed();
            DWORD bytesWritten = 0;
            if (!WriteFile(g_hImageFile, g_bufDeviceData, length, &bytesWritten, nullptr) ||
                bytesWritten != length)
                return EndBackupFailed();
            if (g_bVerify != 0 && !VerifyImageChunk(length, bytesWritten)) return EndBackupFailed();
            g_ullReadRemaining.fetch_sub(bytesRead, std::memory_order_release);
            ClearBuffer(g_bufDeviceData);
        }
        Sleep(1);
    }
    return EndBackup();
}

}  // namespace brellow
