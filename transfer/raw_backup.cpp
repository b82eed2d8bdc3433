// Copies the card into a raw image: the leading part in 16 MiB chunks, a seek
// over the gap, then the tail.
#include "transfer/backup_steps.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {

DWORD RawBackupThread(void*) {
    ClearBuffer(g_bufDeviceData);
    ClearBuffer(g_bufVerify);
    ULONGLONG remaining = g_ullDeviceSize;
    g_ullReadRemaining.store(remaining, std::memory_order_release);
    g_hImageFile = CreateFileA(g_szImagePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) return EndBackupCannotCreate();

    while (remaining != 0) {
        if (WaitForSingleObject(g_hStopEvent, 0) == WAIT_OBJECT_0) return EndBackupRun(true);
        if (g_bSuspend.load() != 1) {
            DWORD length = NextBackupChunk(&remaining);
            if (length == 0) break;
            // A read that stops short of the planned end means the card ended
            // early or misreported its size; writing on would shift every
            // later byte of the image, so the backup fails instead.
            DWORD bytesRead = 0;
            if (!ReadFile(g_hDevice, g_bufDeviceData, length, &bytesRead, nullptr) ||
                bytesRead != length)
                return EndBackupRun(true);
            if (!WriteImageBlock(g_bufDeviceData, length)) return EndBackupRun(true);
            remaining -= bytesRead;
            PublishReadRemaining(remaining);
        }
        Sleep(1);
    }
    return EndBackupRun(false);
}

}  // namespace brellow
