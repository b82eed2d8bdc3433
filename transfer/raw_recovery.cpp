// Writes a raw image onto the card. The first 16 MiB go last, so an
// interrupted recovery leaves a card that does not boot rather than one that
// boots half-written. The image is read a chunk ahead of the card's writes.
#include "transfer/card_layout.h"
#include "transfer/chunk_pipeline.h"
#include "transfer/handle_steps.h"
#include "transfer/recovery_steps.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {
namespace {

// The image's chunks in the order the layout writes them: a pass that only
// steps over the first 16 MiB, the lead and the tail from 16 MiB on, then
// the first 16 MiB.
class RawImageSource {
public:
    explicit RawImageSource(const CardLayout& layout) : layout_(layout) {}

    void operator()(Chunk& chunk) {
        const ULONGLONG total = layout_.ImageLength();
        if (!headSkipped_) {
            chunk.head = HeadPass::Skip;
            chunk.remaining = total - CardLayout::kHeadBytes;
            headSkipped_ = true;
            return;
        }
        const CardSpan write = layout_.RecoveryWrite(offset_);
        Read(chunk, write);
        if (write.piece == CardPiece::Head) {
            chunk.head = HeadPass::Write;
            chunk.last = true;
            return;
        }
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

    CardLayout layout_;
    bool headSkipped_ = false;
    ULONGLONG offset_ = CardLayout::kHeadBytes;  // the image bytes before it are on the card
    ULONGLONG position_ = 0;                     // the image's position
};

// One chunk onto the card where the layout puts it.
Outcome WriteCardChunk(const CardLayout& layout, const Chunk& chunk) {
    if (chunk.head == HeadPass::Write)
        return WriteHeadToCard(chunk.Data()) ? Outcome::Going : Outcome::CardFailed;
    if (chunk.head == HeadPass::Skip) {
        PublishWriteRemaining(chunk.remaining);
        return Outcome::Going;
    }
    if (!WriteChunkToCard(chunk.Data(), layout.Place(chunk.offset, chunk.offset + chunk.length)))
        return Outcome::CardFailed;
    PublishWriteRemaining(chunk.remaining);
    return Outcome::Going;
}

// The pipeline is gone, its reads of the image finished, when this returns.
Outcome CopyImageToCard() {
    const CardLayout layout = CardLayout::OfRecovery();
    // The command refuses such an image; without the head and the tail apart
    // nothing could be written last.
    if (!layout.FitsHeadLast()) return Outcome::ImageFailed;
    ChunkPipeline pipeline({RawImageSource(layout)});
    if (!pipeline.Ready()) return Outcome::CardFailed;
    return RunChunks(pipeline, [&layout](Chunk& chunk) { return WriteCardChunk(layout, chunk); });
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
