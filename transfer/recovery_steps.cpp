#include "transfer/recovery_steps.h"

#include <cstring>

#include "device/volume_control.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {
namespace {
inline constexpr int kWriteAttempts = 10;
inline constexpr DWORD kWriteRetryPauseMs = 300;

// Up to ten attempts, 300 ms apart, each from the chunk's own offset.
bool WriteToCard(const BYTE* data, DWORD length) {
    LARGE_INTEGER start{0};
    SetFilePointerEx(g_hDevice, LARGE_INTEGER{0}, &start, FILE_CURRENT);
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        DWORD bytesWritten = 0;
        if (WriteFile(g_hDevice, data, length, &bytesWritten, nullptr) && bytesWritten == length)
            return true;
        Sleep(kWriteRetryPauseMs);
        // A failed attempt may have moved the position; the next starts afresh.
        SetFilePointerEx(g_hDevice, start, nullptr, FILE_BEGIN);
    }
    return false;
}

// Reads back the bytes just written and compares; the position ends where
// the write left it.
bool VerifyOnCard(const BYTE* data, DWORD length, BYTE* readBack) {
    SetFilePointerEx(g_hDevice, LARGE_INTEGER{-static_cast<LONGLONG>(length)}, nullptr,
                     FILE_CURRENT);
    DWORD bytesReadBack = 0;
    if (!ReadFile(g_hDevice, readBack, length, &bytesReadBack, nullptr)) return false;
    return bytesReadBack == length && std::memcmp(data, readBack, length) == 0;
}

}  // namespace

bool WriteChunkToCard(const BYTE* data, DWORD length) {
    if (!WriteToCard(data, length)) return false;
    return g_bVerify == 0 || VerifyOnCard(data, length, g_bufVerify);
}

bool WriteHeadToCard(const BYTE* data) {
    // The head makes the card usable, so everything after it must be on the
    // card first, not in a cache of its own that may write in another order.
    if (!FlushFileBuffers(g_hDevice)) return false;
    g_nHeadWrite.store(HeadWrite::Started);
    SetFilePointer(g_hDevice, 0, nullptr, FILE_BEGIN);
    if (!WriteChunkToCard(data, kChunkBytes)) return false;
    g_nHeadWrite.store(HeadWrite::Done);
    return true;
}

void PublishWriteRemaining(ULONGLONG remaining) {
    if (remaining != 0) g_ullWriteRemaining.store(remaining, std::memory_order_release);
}

DWORD EndRecoveryRun(Outcome outcome) {
    // A card that keeps writes in a cache of its own holds them only after a
    // flush; success is reported for what the card holds.
    if (outcome == Outcome::Ended && !FlushFileBuffers(g_hDevice)) outcome = Outcome::CardFailed;
    const bool failed = outcome != Outcome::Ended;
    const FailureCause cause = outcome == Outcome::Stopped       ? FailureCause::Stop
                               : outcome == Outcome::ImageFailed ? FailureCause::Image
                                                                 : FailureCause::Card;
    CloseHandle(g_hImageFile);
    if (failed) {
        g_nFailureCause.store(cause);
        g_bFailed.store(1, std::memory_order_release);
    }
    g_ullWriteRemaining.store(0, std::memory_order_release);
    g_hRecoveryThread.store(nullptr);
    return 0;
}

DWORD EndRecoveryCannotOpen() {
    if (g_hVolume != INVALID_HANDLE_VALUE) UnlockDevice(g_hVolume);
    UnlockDevice(g_hDevice);
    ShowWorkerMessage(109);
    g_nState.store(4);
    g_bFailed.store(1, std::memory_order_release);
    g_ullWriteRemaining.store(0, std::memory_order_release);
    g_hRecoveryThread.store(nullptr);
    return 0;
}

}  // namespace brellow
