#include "transfer/recovery_steps.h"

#include <algorithm>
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
bool WriteToCard(HANDLE device, const BYTE* data, const CardSpan& span) {
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (!SeekTo(device, span.cardOffset)) return false;
        DWORD bytesWritten = 0;
        if (WriteFile(device, data, span.length, &bytesWritten, nullptr) &&
            bytesWritten == span.length)
            return true;
        Sleep(kWriteRetryPauseMs);
    }
    return false;
}

// The card's bytes at the span's place, whole, into `buffer`.
bool ReadSpanFromCard(HANDLE device, const CardSpan& span, BYTE* buffer) {
    DWORD bytesRead = 0;
    return SeekTo(device, span.cardOffset) &&
           ReadFile(device, buffer, span.length, &bytesRead, nullptr) && bytesRead == span.length;
}

// Reads back the bytes just written and compares.
bool VerifyOnCard(HANDLE device, const BYTE* data, const CardSpan& span, BYTE* readBack) {
    return ReadSpanFromCard(device, span, readBack) &&
           std::memcmp(data, readBack, span.length) == 0;
}

}  // namespace

bool WriteChunkToCard(Job& job, const BYTE* data, const CardSpan& span) {
    if (!WritesCard(job.kind)) return CompareWithCard(job, data, span);
    if (!WriteToCard(job.device, data, span)) return false;
    return !job.verify || VerifyOnCard(job.device, data, span, job.readBack);
}

bool CompareWithCard(Job& job, const BYTE* data, const CardSpan& span) {
    if (!ReadSpanFromCard(job.device, span, job.readBack)) return false;
    if (std::memcmp(data, job.readBack, span.length) == 0) return true;
    // Each 16 MiB chunk of the card the span touches, on its own.
    for (DWORD at = 0; at < span.length;) {
        const ULONGLONG cardAt = span.cardOffset + at;
        const DWORD piece = static_cast<DWORD>(
            std::min<ULONGLONG>(kChunkBytes - cardAt % kChunkBytes, span.length - at));
        const auto differs = std::mismatch(data + at, data + at + piece, job.readBack + at);
        if (differs.first != data + at + piece) job.NoteDifference(cardAt + (differs.first - (data + at)));
        at += piece;
    }
    return true;
}

bool WriteHeadToCard(Job& job, const BYTE* data) {
    if (!WritesCard(job.kind)) return CompareWithCard(job, data, CardLayout::HeadWrite());
    // The head makes the card usable, so everything after it must be on the
    // card first, not in a cache of its own that may write in another order.
    if (!FlushFileBuffers(job.device)) return false;
    job.headWrite.store(HeadWrite::Started);
    if (!WriteChunkToCard(job, data, CardLayout::HeadWrite())) return false;
    job.headWrite.store(HeadWrite::Done);
    return true;
}

void PublishWriteRemaining(ULONGLONG remaining) {
    if (remaining != 0) g_ullWriteRemaining.store(remaining, std::memory_order_release);
}

DWORD EndRecoveryRun(Job& job, Outcome outcome) {
    // A card that keeps writes in a cache of its own holds them only after a
    // flush; success is reported for what the card holds.
    if (outcome == Outcome::Ended && WritesCard(job.kind) && !FlushFileBuffers(job.device))
        outcome = Outcome::CardFailed;
    CloseHandle(g_hImageFile);
    return EndWorker(job, outcome == Outcome::Ended ? std::nullopt : std::optional(CauseOf(outcome)));
}

DWORD EndRecoveryCannotOpen(Job& job) {
    if (job.volume != INVALID_HANDLE_VALUE) ReleaseVolumeLock(job.volume);
    ReleaseVolumeLock(job.device);
    ShowWorkerMessage(109);
    g_nState.store(4);
    // The image is at fault, not the card: no write was made.
    return EndWorker(job, FailureCause::ImageUnopened);
}

}  // namespace brellow
