// Copies the card into a raw image: the leading part in 16 MiB chunks, a seek
// over the gap, then the tail.
#include "transfer/backup_steps.h"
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
            if (!WriteImageBlock(g_bufDeviceData, length)) return EndBackupFailed();
            remaining -= bytesRead;
            PublishReadRemaining(remaining);
        }
        Sleep(1);
    }
    return EndBackup();
}

}  // namespace brellow
