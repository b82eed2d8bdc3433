// Writes a raw image onto the card. The first 16 MiB go last, so an
// interrupted recovery leaves a card that does not boot rather than one that
// boots half-written. The image is read a chunk ahead of the card's writes.
#include "transfer/chunk_pipeline.h"
#include "transfer/recovery_steps.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {
namespace {

// The image's chunks in the order they go to the card: a pass over the first
// 16 MiB, the body and the tail from 16 MiB on, then the first 16 MiB.
class RawImageSource {
public:
    void operator()(Chunk& chunk) {
        const ULONGLONG total = g_ullWriteTotal;
        if (!headSkipped_) {
            SetFilePointer(g_hImageFile, kChunkBytes, nullptr, FILE_BEGIN);
            chunk.head = HeadPass::Skip;
            chunk.remaining = total - kChunkBytes;
            headSkipped_ = true;
            return;
        }
        if (offset_ == total) {
            SetFilePointer(g_hImageFile, 0, nullptr, FILE_BEGIN);
            chunk.head = HeadPass::Write;
            chunk.last = true;
            Read(chunk, 0, kChunkBytes);
            return;
        }
        Read(chunk, offset_, NextLength(total));
        offset_ += chunk.length;
        // The counter goes straight from the tail's value to 16 MiB, never
        // through 0, which would tell the timer the recovery is over.
        chunk.remaining = offset_ == total ? kChunkBytes : total - offset_;
    }

private:
    // The leading part in 16 MiB chunks, then the tail.
    DWORD NextLength(ULONGLONG total) const {
        const ULONGLONG leadEnd = total - g_ullTailBytes;
        const ULONGLONG left = offset_ < leadEnd ? leadEnd - offset_ : total - offset_;
        return left > kChunkBytes ? kChunkBytes : static_cast<DWORD>(left);
    }

    // An image read that stops short means the file changed since the command
    // measured it; writing the padding would put wrong bytes on the card.
    static void Read(Chunk& chunk, ULONGLONG offset, DWORD length) {
        DWORD bytesRead = 0;
        chunk.offset = offset;
        chunk.length = length;
        if (!ReadFile(g_hImageFile, chunk.Data(), length, &bytesRead, nullptr) ||
            bytesRead != length)
            chunk.failure = Outcome::ImageFailed;
    }

    bool headSkipped_ = false;
    ULONGLONG offset_ = kChunkBytes;
};

// One chunk onto the card at the card's current position; the tail's first
// chunk lands past the gap.
Outcome WriteCardChunk(const Chunk& chunk) {
    if (chunk.head == HeadPass::Write)
        return WriteHeadToCard(chunk.Data()) ? Outcome::Going : Outcome::CardFailed;
    if (chunk.head == HeadPass::Skip) {
        SetFilePointer(g_hDevice, static_cast<LONG>(kChunkBytes), nullptr, FILE_CURRENT);
        PublishWriteRemaining(chunk.remaining);
        return Outcome::Going;
    }
    if (g_ullGapBytes != 0 && chunk.offset == g_ullWriteTotal - g_ullTailBytes)
        SetFilePointerEx(g_hDevice, LARGE_INTEGER{static_cast<LONGLONG>(g_ullGapBytes)}, nullptr,
                         FILE_CURRENT);
    if (!WriteChunkToCard(chunk.Data(), chunk.length)) return Outcome::CardFailed;
    PublishWriteRemaining(chunk.remaining);
    return Outcome::Going;
}

// The pipeline is gone, its reads of the image finished, when this returns.
Outcome CopyImageToCard() {
    ChunkPipeline pipeline({RawImageSource()});
    if (!pipeline.Ready()) return Outcome::CardFailed;
    return RunChunks(pipeline, WriteCardChunk);
}

}  // namespace

DWORD RawRecoveryThread(void*) {
    ClearBuffer(g_bufVerify);
    g_ullWriteRemaining.store(g_ullWriteTotal, std::memory_order_release);
    g_hImageFile = CreateFileA(g_szImagePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) return EndRecoveryCannotOpen();
    return EndRecoveryRun(CopyImageToCard());
}

}  // namespace brellow
