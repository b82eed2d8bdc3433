// Writes a raw image onto the card. The first 16 MiB go last, so an
// interrupted recovery leaves a card that does not boot rather than one that
// boots half-written. The image is read a chunk ahead of the card's writes.
#include "transfer/card_layout.h"
#include "transfer/chunk_pipeline.h"
#include "transfer/handle_steps.h"
#include "transfer/image_checksum.h"
#include "transfer/recovery_steps.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {
namespace {

// The image's chunks in the order the layout writes them: a pass that only
// steps over the first 16 MiB, the lead and the tail from 16 MiB on, then
// the first 16 MiB.
// With a sum expected, the file is summed in its own order: the first 16 MiB
// are read once more on the pass that steps over them, and must read the same
// when they come again at the end.
class RawImageSource {
public:
    RawImageSource(const CardLayout& layout, ImageChecksum& checksum)
        : layout_(layout), checksum_(checksum) {}

    void operator()(Chunk& chunk) {
        const ULONGLONG total = layout_.ImageLength();
        if (!headSkipped_) {
            chunk.head = HeadPass::Skip;
            chunk.remaining = total - CardLayout::kHeadBytes;
            headSkipped_ = true;
            if (checksum_.Active()) SumHead(chunk, &headSum_);
            return;
        }
        const CardSpan write = layout_.RecoveryWrite(offset_);
        Read(chunk, write);
        if (write.piece == CardPiece::Head) {
            chunk.head = HeadPass::Write;
            chunk.last = true;
            std::string again;
            if (checksum_.Active() && chunk.failure == Outcome::Going && SumHead(chunk, &again) &&
                again != headSum_)
                chunk.failure = Outcome::ImageFailed;
            return;
        }
        checksum_.Update(chunk.Data(), chunk.length);
        offset_ += write.length;
        // The counter goes straight from the tail's value to 16 MiB, never
        // through 0, which would tell the timer the recovery is over.
        chunk.remaining = offset_ == total ? CardLayout::kHeadBytes : total - offset_;
    }

private:
    // A seek that fails leaves the image's position unknown, and a read that
    // stops short means the file changed since the command measured it:
    // either would put wrong bytes on the card.
    void Read(Chunk& chunk, const CardSpan& span) {
        chunk.offset = span.imageOffset;
        chunk.length = span.length;
        if (!ReadExactlyAt(g_hImageFile, span.imageOffset, chunk.Data(), span.length, &position_))
            chunk.failure = Outcome::ImageFailed;
    }

    // The first 16 MiB into the chunk, and their own sum; the first time
    // they also go into the file's sum.
    bool SumHead(Chunk& chunk, std::string* sum) {
        Read(chunk, {CardPiece::Head, 0, 0, CardLayout::kHeadBytes});
        if (chunk.failure != Outcome::Going) return false;
        if (headSum_.empty()) checksum_.Update(chunk.Data(), chunk.length);
        Sha256 head;
        head.Update(chunk.Data(), chunk.length);
        *sum = head.HexDigest();
        return true;
    }

    CardLayout layout_;
    ImageChecksum& checksum_;
    std::string headSum_;
    bool headSkipped_ = false;
    ULONGLONG offset_ = CardLayout::kHeadBytes;  // the image bytes before it are on the card
    ULONGLONG position_ = 0;                     // the image's position
};

// One chunk onto the card where the layout puts it; the first 16 MiB only
// when the file's sum is the one expected of it.
Outcome WriteCardChunk(Job& job, const CardLayout& layout, const Chunk& chunk,
                       ImageChecksum& checksum) {
    if (chunk.head == HeadPass::Write) {
        if (!checksum.Matches()) return Outcome::ImageFailed;
        return WriteHeadToCard(job, chunk.Data()) ? Outcome::Going : Outcome::CardFailed;
    }
    if (chunk.head == HeadPass::Skip) {
        PublishWriteRemaining(chunk.remaining);
        return Outcome::Going;
    }
    if (!WriteChunkToCard(job, chunk.Data(), layout.Place(chunk.offset, chunk.offset + chunk.length)))
        return Outcome::CardFailed;
    PublishWriteRemaining(chunk.remaining);
    return Outcome::Going;
}

// The pipeline is gone, its reads of the image finished, when this returns.
Outcome CopyImageToCard(Job& job) {
    const CardLayout layout = CardLayout::OfRecovery();
    // The command refuses such an image; without the head and the tail apart
    // nothing could be written last.
    if (!layout.FitsHeadLast()) return Outcome::ImageFailed;
    ImageChecksum checksum(job);
    ChunkPipeline pipeline(job, {RawImageSource(layout, checksum)});
    if (!pipeline.Ready()) return Outcome::CardFailed;
    return RunChunks(pipeline,
                     [&](Chunk& chunk) { return WriteCardChunk(job, layout, chunk, checksum); });
}

}  // namespace

DWORD RawRecoveryThread(void* parameter) {
    Job& job = *static_cast<Job*>(parameter);
    ClearBuffer(job.readBack);
    g_ullWriteRemaining.store(g_ullWriteTotal, std::memory_order_release);
    // Shared with other readers, so one image can feed several runs at once.
    g_hImageFile =
        CreateFileA(g_szImagePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) return EndRecoveryCannotOpen(job);
    return EndRecoveryRun(job, CopyImageToCard(job));
}

}  // namespace brellow
