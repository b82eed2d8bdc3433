/*
 * Copies a card into a new image file and turns the result into the worker's exit code.
 * CardReader::Next fills chunks from the card, and WriteBackupChunk appends each to the image and
 * then publishes how much is left to read. CreateImage has to succeed first, because the writing,
 * summing and closing steps all work on g_hImageFile and its current position. EndBackupRun closes
 * that handle and publishes the image only if the run ended well and has a sum.
 */
#include "transfer/backup_steps.h"

#include <algorithm>
#include <cstring>

#include "transfer/handle_steps.h"
#include "transfer/image_publish.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {

void PublishReadRemaining(ULONGLONG remaining) {
    // Zero is not stored, so after the last chunk the previous nonzero count stays in place.
    if (remaining != 0) g_ullReadRemaining.store(remaining, std::memory_order_release);
}

namespace {

// Whether the image holds `length` bytes of `data` at `start`, read through
// `file` in reads of whole `block`s, at most 16 MiB at a time.
bool ImageHolds(HANDLE file, ULONGLONG block, ULONGLONG start, const BYTE* data, DWORD length,
                BYTE* readBack) {
    const ULONGLONG end = start + length;
    // Both ends are widened to whole blocks. With block 4096, start 5000 and length 3000, the read
    // covers 4096 to 8192, and the 3000 bytes from readBack + 904 are compared.
    const ULONGLONG readEnd = (end + block - 1) / block * block;
    for (ULONGLONG at = start / block * block; at < end;) {
        const DWORD want = static_cast<DWORD>(std::min<ULONGLONG>(kChunkBytes, readEnd - at));
        DWORD got = 0;
        if (!SetFilePointerEx(file, LARGE_INTEGER{static_cast<LONGLONG>(at)}, nullptr, FILE_BEGIN) ||
            !ReadFile(file, readBack, want, &got, nullptr))
            return false;
        const ULONGLONG from = std::max(at, start);
        const ULONGLONG to = std::min(at + want, end);
        // A read may come back shorter than `want` where the file ends inside the last block; only
        // the bytes up to `to` have to be there.
        if (at + got < to ||
            std::memcmp(data + (from - start), readBack + (from - at), to - from) != 0)
            return false;
        at += want;
    }
    return true;
}

}  // namespace

void CardReader::Next(Chunk& chunk) {
    const CardSpan read = layout_.BackupRead(imageOffset_);
    // An empty span skips the device but still fills in the chunk. On a failed read only `failure`
    // is set and imageOffset_ stays where it was.
    if (read.length != 0 &&
        !ReadExactlyAt(device_, read.cardOffset, chunk.Data(), read.length, &cardPosition_)) {
        chunk.failure = Outcome::CardFailed;
        return;
    }
    imageOffset_ += read.length;
    chunk.offset = read.imageOffset;
    chunk.length = read.length;
    chunk.remaining = layout_.CardLeftAfter(read);
    chunk.last = chunk.remaining == 0;
}

Outcome WriteBackupChunk(Job& job, const Chunk& chunk, const BYTE* data, DWORD length) {
    if (length != 0 && !WriteImageBlock(job, data, length)) {
        job.imageError.store(GetLastError());
        return Outcome::ImageFailed;
    }
    PublishReadRemaining(chunk.remaining);
    return Outcome::Going;
}

// The stage keeps a reference, so `sum` must outlive the pipeline that runs it.
ChunkPipeline::Stage SumStage(Sha256& sum) {
    return [&sum](Chunk& chunk) { sum.Update(chunk.Data(), chunk.length); };
}

Outcome SumWrittenImage(Job& job, std::string* hex) {
    Sha256 sum;
    if (!sum.Valid() ||
        !SetFilePointerEx(g_hImageFile, LARGE_INTEGER{0}, nullptr, FILE_BEGIN))
        return Outcome::ImageFailed;
    for (;;) {
        // Stop is tested before suspend, so a suspended job can still be stopped.
        if (job.StopAsked()) return Outcome::Stopped;
        if (job.Suspended()) {
            Sleep(1);
            continue;
        }
        DWORD got = 0;
        if (!ReadFile(g_hImageFile, job.readBack, kChunkBytes, &got, nullptr)) {
            job.imageError.store(GetLastError());
            return Outcome::ImageFailed;
        }
        if (got == 0) break;
        sum.Update(job.readBack, got);
    }
    *hex = sum.HexDigest();
    return hex->empty() ? Outcome::ImageFailed : Outcome::Ended;
}

bool CreateImage(Job& job) {
    // A new file only: whatever lies under that name is not this run's.
    g_hImageFile = CreateFileA(job.partialPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, CREATE_NEW, 0, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) return false;
    job.partialCreated.store(1);
    // Failing to open this second handle is not an error, since WriteImageBlock then falls back to
    // g_hImageFile. It must share writing because the first handle is open for it, and being
    // unbuffered it needs the block-aligned reads ImageHolds makes.
    if (job.verify)
        job.imageReadBack = CreateFileA(job.partialPath, GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_NO_BUFFERING, nullptr);
    return true;
}

bool WriteImageBlock(Job& job, const BYTE* data, DWORD length) {
    // Where the block goes, for its read-back; an image whose position is
    // unknown takes no block.
    LARGE_INTEGER start{0};
    // A move of zero bytes from the current position only reports that position.
    if (!SetFilePointerEx(g_hImageFile, LARGE_INTEGER{0}, &start, FILE_CURRENT)) return false;
    DWORD bytesWritten = 0;
    if (!WriteFile(g_hImageFile, data, length, &bytesWritten, nullptr) || bytesWritten != length)
        return false;
    if (!job.verify) return true;
    const auto at = static_cast<ULONGLONG>(start.QuadPart);
    if (job.imageReadBack != INVALID_HANDLE_VALUE)
        return ImageHolds(job.imageReadBack, kReadBackBlock, at, data, length, job.readBack);
    // Without a second handle the read-back goes through the image's own,
    // and ends where the write did.
    return ImageHolds(g_hImageFile, 1, at, data, length, job.readBack);
}

namespace {

void CopySum(char (&target)[65], const std::string& hex) {
    std::memset(target, 0, sizeof target);
    // Up to 64 characters fit with the terminator; a longer string leaves the target empty.
    if (hex.size() < sizeof target) std::memcpy(target, hex.data(), hex.size());
}

}  // namespace

DWORD EndBackupRun(Job& job, Outcome outcome, const BackupSums& sums,
                   const LayoutRecord* sidecar) {
    if (job.imageReadBack != INVALID_HANDLE_VALUE) CloseHandle(job.imageReadBack);
    job.imageReadBack = INVALID_HANDLE_VALUE;
    BOOL flushed = FlushFileBuffers(g_hImageFile);
    if (!flushed) job.imageError.store(GetLastError());
    BOOL closed = CloseHandle(g_hImageFile);
    // Only a successful outcome is downgraded here, so an earlier stop or failure keeps its own
    // cause.
    if (outcome == Outcome::Ended && (!flushed || !closed)) outcome = Outcome::ImageFailed;
    // Without its sum the image is not published: it would stand unchecked.
    if (outcome == Outcome::Ended && (sums.image.empty() || !PublishImage(job, sidecar, sums.image)))
        outcome = Outcome::ImageFailed;
    CopySum(job.imageSha256, outcome == Outcome::Ended ? sums.image : std::string());
    CopySum(job.cardSha256, outcome == Outcome::Ended ? sums.card : std::string());
    return EndWorker(job, outcome == Outcome::Ended ? std::nullopt : std::optional(CauseOf(outcome)));
}

// Ends the run without the flush, close and publish steps of EndBackupRun, and leaves the job's
// sums untouched.
DWORD EndBackupCannotCreate(Job& job) {
    ReleaseVolumeLock(job.device);
    ShowWorkerMessage(108);
    g_nState.store(4);
    // Reported as the window always has: "Read Error." after the worker's own 108.
    return EndWorker(job, FailureCause::Card);
}

}  // namespace brellow
