#include "transfer/backup_steps.h"

#include <algorithm>
#include <cstring>

#include "device/volume_control.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {

void PublishReadRemaining(ULONGLONG remaining) {
    if (remaining != 0) g_ullReadRemaining.store(remaining, std::memory_order_release);
}

namespace {

// The length of the next card read for a backup with `*remaining` card bytes
// still to account for: the leading part in chunks of up to 16 MiB, then, past
// the gap (skipped with one seek and taken off *remaining), the tail. 0 when
// the tail is empty and nothing is left to read.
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

// Whether the image holds `length` bytes of `data` at `start`, read through
// `file` in reads of whole `block`s, at most 16 MiB at a time.
bool ImageHolds(HANDLE file, ULONGLONG block, ULONGLONG start, const BYTE* data, DWORD length) {
    const ULONGLONG end = start + length;
    const ULONGLONG readEnd = (end + block - 1) / block * block;
    for (ULONGLONG at = start / block * block; at < end;) {
        const DWORD want = static_cast<DWORD>(std::min<ULONGLONG>(kChunkBytes, readEnd - at));
        DWORD got = 0;
        if (!SetFilePointerEx(file, LARGE_INTEGER{static_cast<LONGLONG>(at)}, nullptr, FILE_BEGIN) ||
            !ReadFile(file, g_bufVerify, want, &got, nullptr))
            return false;
        const ULONGLONG from = std::max(at, start);
        const ULONGLONG to = std::min(at + want, end);
        if (at + got < to ||
            std::memcmp(data + (from - start), g_bufVerify + (from - at), to - from) != 0)
            return false;
        at += want;
    }
    return true;
}

}  // namespace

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

bool CreateImage() {
    g_hImageFile = CreateFileA(g_szImagePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, CREATE_ALWAYS, 0, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) return false;
    if (g_bVerify != 0)
        g_hImageReadBack = CreateFileA(g_szImagePath, GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_NO_BUFFERING, nullptr);
    return true;
}

bool WriteImageBlock(const BYTE* data, DWORD length) {
    LARGE_INTEGER start{0};
    SetFilePointerEx(g_hImageFile, LARGE_INTEGER{0}, &start, FILE_CURRENT);
    DWORD bytesWritten = 0;
    if (!WriteFile(g_hImageFile, data, length, &bytesWritten, nullptr) || bytesWritten != length)
        return false;
    if (g_bVerify == 0) return true;
    const auto at = static_cast<ULONGLONG>(start.QuadPart);
    if (g_hImageReadBack != INVALID_HANDLE_VALUE)
        return ImageHolds(g_hImageReadBack, kReadBackBlock, at, data, length);
    // Without a second handle the read-back goes through the image's own,
    // and ends where the write did.
    return ImageHolds(g_hImageFile, 1, at, data, length);
}

DWORD EndBackupRun(bool failed) {
    if (g_hImageReadBack != INVALID_HANDLE_VALUE) CloseHandle(g_hImageReadBack);
    g_hImageReadBack = INVALID_HANDLE_VALUE;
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
