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

// The image is flushed and closed before the counter reads 0, so a success is
// only reported for an image that is complete on its disk, and a failed
// flush is reported as the failure it is.
DWORD EndBackup() {
    BOOL flushed = FlushFileBuffers(g_hImageFile);
    BOOL closed = CloseHandle(g_hImageFile);
    if (!flushed || !closed) g_bFailed.store(1, std::memory_order_release);
    g_ullReadRemaining.store(0, std::memory_order_release);
    g_hBackupThread.store(nullptr);
    return 0;
}

// The counter the timer watches follows the worker's own count, but only the
// worker's end makes it 0.
void Publish(ULONGLONG remaining) {
    if (remaining != 0) g_ullReadRemaining.store(remaining, std::memory_order_release);
}

// The length of the next read, or 0 when the tail is empty and nothing is
// left to read. Past the leading part it skips the gap on the card first.
DWORD NextBackupChunk(ULONGLONG* remaining) {
    ULONGLONG leading = *remaining - g_ullTailBytes - g_ullGapBytes;
    if (leading > kChunkBytes) return kChunkBytes;
    if (leading != 0) return static_cast<DWORD>(leading);
    if (g_ullGapBytes != 0) {
        SetFilePointerEx(g_hDevice, LARGE_INTEGER{static_cast<LONGLONG>(g_ullGapBytes)}, nullptr,
                         FILE_CURRENT);
        *remaining -= g_ullGapBytes;
        Publish(*remaining);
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
    ULONGLONG remaining = g_ullDeviceSize;
    g_ullReadRemaining.store(remaining, std::memory_order_release);
    g_hImageFile = CreateFileA(g_szImagePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) return EndBackupCannotCreate();

    while (remaining != 0) {
        if (WaitForSingleObject(g_hStopEvent, 0) == WAIT_OBJECT_0) return EndBackupFailed();
        if (g_bSuspend.load() != 1) {
            DWORD length = NextBackupChunk(&remaining);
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
            remaining -= bytesRead;
            Publish(remaining);
            ClearBuffer(g_bufDeviceData);
        }
        Sleep(1);
    }
    return EndBackup();
}

}  // namespace brellow
