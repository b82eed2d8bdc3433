#include "transfer/recovery_steps.h"

#include <cstring>

#include "transfer/handle_steps.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {
namespace {
inline constexpr int kWriteAttempts = 10;
inline constexpr DWORD kWriteRetryPauseMs = 300;

// Up to ten attempts, 300 ms apart, each from the span's place: a failed
// attempt may have moved the position.
bool WriteToCard(const BYTE* data, const CardSpan& span) {
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (!SeekTo(g_hDevice, span.cardOffset)) return false;
        DWORD bytesWritten = 0;
        if (WriteFile(g_hDevice, data, span.length, &bytesWritten, nullptr) &&
            bytesWritten == span.length)
            return true;
        Sleep(kWriteRetryPauseMs);
    }
    return false;
}

// Reads back the bytes just written and compares.
bool VerifyOnCard(const BYTE* data, const CardSpan& span, BYTE* readBack) {
    if (!SeekTo(g_hDevice, span.cardOffset)) return false;
    DWORD bytesReadBack = 0;
    if (!ReadFile(g_hDevice, readBack, span.length, &bytesReadBack, nullptr)) return false;
    return bytesReadBack == span.length && std::memcmp(data, readBack, span.length) == 0;
}

}  // namespace

bool WriteChunkToCard(const BYTE* data, const CardSpan& span) {
    if (!WriteToCard(data, span)) return false;
    return g_bVerify == 0 || VerifyOnCard(data, span, g_bufVerify);
}

bool WriteHeadToCard(const BYTE* data) {
    // The head makes the card usable, so everything after it must be on the
    // card first, not in a cache of its own that may write in another order.
    if (!FlushFileBuffers(g_hDevice)) return false;
    g_nHeadWrite.store(HeadWrite::Started);
    if (!WriteChunkToCard(data, CardLayout::HeadWrite())) return false;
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
    CloseHandle(g_hImageFile);
    if (outcome != Outcome::Ended) {
        g_nFailureCause.store(CauseOf(outcome));
        g_bFailed.store(1, std::memory_order_release);
    }
    g_ullWriteRemaining.store(0, std::memory_order_release);
    g_hRecoveryThread.store(nullptr);
    return 0;
}

DWORD EndRecoveryCannotOpen() {
    if (g_hVolume != INVALID_HANDLE_VALUE) ReleaseVolumeLock(g_hVolume);
    ReleaseVolumeLock(g_hDevice);
    ShowWorkerMessage(109);
    g_nState.store(4);
    // The image is at fault, not the card: no write was made.
    g_nFailureCause.store(FailureCause::ImageUnopened);
    g_bFailed.store(1, std::memory_order_release);
    g_ullWriteRemaining.store(0, std::memory_order_release);
    g_hRecoveryThread.store(nullptr);
    return 0;
}

}  // namespace brellow
