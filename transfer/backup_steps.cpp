#include "transfer/backup_steps.h"

#include <algorithm>
#include <cstring>

#include "transfer/handle_steps.h"
#include "transfer/image_publish.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {

void PublishReadRemaining(ULONGLONG remaining) {
    if (remaining != 0) g_ullReadRemaining.store(remaining, std::memory_order_release);
}

namespace {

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

void CardReader::Next(Chunk& chunk) {
    const CardSpan read = layout_.BackupRead(imageOffset_);
    if (read.length != 0 &&
        !ReadExactlyAt(g_hDevice, read.cardOffset, chunk.Data(), read.length, &cardPosition_)) {
        chunk.failure = Outcome::CardFailed;
        return;
    }
    imageOffset_ += read.length;
    chunk.offset = read.imageOffset;
    chunk.length = read.length;
    chunk.remaining = layout_.CardLeftAfter(read);
    chunk.last = chunk.remaining == 0;
}

Outcome WriteBackupChunk(const Chunk& chunk, const BYTE* data, DWORD length) {
    if (length != 0 && !WriteImageBlock(data, length)) {
        g_dwImageError.store(GetLastError());
        return Outcome::ImageFailed;
    }
    PublishReadRemaining(chunk.remaining);
    return Outcome::Going;
}

ChunkPipeline::Stage SumStage(Sha256& sum) {
    return [&sum](Chunk& chunk) { sum.Update(chunk.Data(), chunk.length); };
}

Outcome SumWrittenImage(std::string* hex) {
    Sha256 sum;
    if (!sum.Valid() ||
        !SetFilePointerEx(g_hImageFile, LARGE_INTEGER{0}, nullptr, FILE_BEGIN))
        return Outcome::ImageFailed;
    for (;;) {
        if (WaitForSingleObject(g_hStopEvent, 0) == WAIT_OBJECT_0) return Outcome::Stopped;
        if (g_bSuspend.load() == 1) {
            Sleep(1);
            continue;
        }
        DWORD got = 0;
        if (!ReadFile(g_hImageFile, g_bufVerify, kChunkBytes, &got, nullptr)) {
            g_dwImageError.store(GetLastError());
            return Outcome::ImageFailed;
        }
        if (got == 0) break;
        sum.Update(g_bufVerify, got);
    }
    *hex = sum.HexDigest();
    return hex->empty() ? Outcome::ImageFailed : Outcome::Ended;
}

bool CreateImage() {
    // A new file only: whatever lies under that name is not this run's.
    g_hImageFile = CreateFileA(g_szPartialPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, CREATE_NEW, 0, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) return false;
    g_bPartialCreated.store(1);
    if (g_bVerify != 0)
        g_hImageReadBack = CreateFileA(g_szPartialPath, GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_NO_BUFFERING, nullptr);
    return true;
}

bool WriteImageBlock(const BYTE* data, DWORD length) {
    // Where the block goes, for its read-back; an image whose position is
    // unknown takes no block.
    LARGE_INTEGER start{0};
    if (!SetFilePointerEx(g_hImageFile, LARGE_INTEGER{0}, &start, FILE_CURRENT)) return false;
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

namespace {

void CopySum(char (&target)[65], const std::string& hex) {
    std::memset(target, 0, sizeof target);
    if (hex.size() < sizeof target) std::memcpy(target, hex.data(), hex.size());
}

}  // namespace

DWORD EndBackupRun(Outcome outcome, const BackupSums& sums, const LayoutRecord* sidecar) {
    if (g_hImageReadBack != INVALID_HANDLE_VALUE) CloseHandle(g_hImageReadBack);
    g_hImageReadBack = INVALID_HANDLE_VALUE;
    BOOL flushed = FlushFileBuffers(g_hImageFile);
    if (!flushed) g_dwImageError.store(GetLastError());
    BOOL closed = CloseHandle(g_hImageFile);
    if (outcome == Outcome::Ended && (!flushed || !closed)) outcome = Outcome::ImageFailed;
    // Without its sum the image is not published: it would stand unchecked.
    if (outcome == Outcome::Ended && (sums.image.empty() || !PublishImage(sidecar, sums.image)))
        outcome = Outcome::ImageFailed;
    CopySum(g_szImageSha256, outcome == Outcome::Ended ? sums.image : std::string());
    CopySum(g_szCardSha256, outcome == Outcome::Ended ? sums.card : std::string());
    if (outcome != Outcome::Ended) {
        g_nFailureCause.store(CauseOf(outcome));
        g_bFailed.store(1, std::memory_order_release);
    }
    g_ullReadRemaining.store(0, std::memory_order_release);
    g_hBackupThread.store(nullptr);
    return 0;
}

DWORD EndBackupCannotCreate() {
    ReleaseVolumeLock(g_hDevice);
    ShowWorkerMessage(108);
    g_bFailed.store(1, std::memory_order_release);
    g_ullReadRemaining.store(0, std::memory_order_release);
    g_nState.store(4);
    g_hBackupThread.store(nullptr);
    return 0;
}

}  // namespace brellow
