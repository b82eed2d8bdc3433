#include "transfer/backup_steps.h"

#include <cstring>

#include "device/volume_control.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {

void PublishReadRemaining(ULONGLONG remaining) {
    if (remaining != 0) g_ullReadRemaining.store(remaining, std::memory_order_release);
}

DWORD NextBackupChunk(ULONGLONG* remaining) {
    ULONGLONG leading = *remaining - g_ullTailBytes - g_ullGapBytes;
    if (leading > kChunkBytes) return kChunkBytes;
    if (leading != 0) return static_cast<DWORD>(leading);
    if (g_ullGapBytes != 0) {
        SetFilePointerEx(g_hDevice, LARGE_INTEGER{static_cast<LONGLONG>(g_ullGapBytes)}, nullptr,
                         FILE_CURRENT);
        *remaining -= g_ullGapBytes;
    }
    return static_cast<DWORD>(g_ullTailBytes);
}

void ReadBackupChunk(Chunk& chunk, ULONGLONG* remaining) {
    DWORD length = NextBackupChunk(remaining);
    DWORD bytesRead = 0;
    if (length != 0 &&
        (!ReadFile(g_hDevice, chunk.Data(), length, &bytesRead, nullptr) || bytesRead != length)) {
        chunk.failure = Outcome::CardFailed;
        return;
    }
    chunk.length = length;
    *remaining -= length;
    chunk.remaining = *remaining;
    chunk.last = *remaining == 0;
}

Outcome WriteBackupChunk(const Chunk& chunk, const BYTE* data, DWORD length) {
    if (length != 0 && !WriteImageBlock(data, length)) return Outcome::ImageFailed;
    PublishReadRemaining(chunk.remaining);
    return Outcome::Going;
}

bool WriteImageBlock(const BYTE* data, DWORD length) {
    DWORD bytesWritten = 0;
    if (!WriteFile(g_hImageFile, data, length, &bytesWritten, nullptr) || bytesWritten != length)
        return false;
    if (g_bVerify == 0) return true;
    SetFilePointerEx(g_hImageFile, LARGE_INTEGER{-static_cast<LONGLONG>(bytesWritten)}, nullptr,
                     FILE_CURRENT);
    // A deflated chunk of data that does not compress is a little longer than
    // the read-back buffer: it is compared in slices.
    for (DWORD done = 0; done < length;) {
        const DWORD slice = length - done < kChunkBytes ? length - done : kChunkBytes;
        DWORD bytesReadBack = 0;
        if (!ReadFile(g_hImageFile, g_bufVerify, slice, &bytesReadBack, nullptr) ||
            bytesReadBack != slice || std::memcmp(data + done, g_bufVerify, slice) != 0)
            return false;
        done += slice;
    }
    return true;
}

DWORD EndBackupRun(bool failed) {
    BOOL flushed = FlushFileBuffers(g_hImageFile);
    BOOL closed = CloseHandle(g_hImageFile);
    if (failed || !flushed || !closed) g_bFailed.store(1, std::memory_order_release);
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

}  // namespace brellow
