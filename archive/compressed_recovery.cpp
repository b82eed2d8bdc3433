// Writes a compressed image onto the card: the entry is inflated block by
// block on a thread of its own and laid out as a raw recovery lays out its
// image, with the first 16 MiB held back and written last.

#include <cstring>
#include <memory>

#include "archive/compressed_workers.h"
#include "archive/deflate_engine.h"
#include "transfer/card_layout.h"
#include "transfer/chunk_pipeline.h"
#include "transfer/handle_steps.h"
#include "transfer/recovery_steps.h"
#include "transfer/state.h"

namespace brellow {
namespace {

static_assert(Chunk::kHistoryBytes == kDeflateWindow);

// The entry is read in pieces small enough for the system's read-ahead to
// fetch the next one while this one inflates.
constexpr DWORD kInputBytes = 1024 * 1024;

// The pipeline's source: the entry's output in 16 MiB blocks, each following
// the 32 KiB before it, which the stream's matches may reach back into.
class EntrySource {
public:
    Outcome Start();
    void operator()(Chunk& chunk);

private:
    InflateStep Decode(BYTE** out, DWORD* outLeft);
    InflateStep Copy(BYTE** out, DWORD* outLeft);
    bool ReadCompressed();

    std::unique_ptr<InflateEngine> inflater_;
    std::unique_ptr<ChunkBuffer> input_;
    BYTE history_[kDeflateWindow] = {};
    bool stored_ = false;
    const BYTE* in_ = nullptr;
    DWORD inLeft_ = 0;
    ULONGLONG compressedLeft_ = 0;
    ULONGLONG blockOffset_ = 0;  // image offset of the next output block
};

// Going when the entry can be read from its first byte on.
Outcome EntrySource::Start() {
    input_ = std::make_unique<ChunkBuffer>(kInputBytes);
    if (input_->data == nullptr) return Outcome::CardFailed;
    compressedLeft_ = g_ullArchiveSize;
    stored_ = g_nArchiveMethod == 0;
    if (!stored_) inflater_ = MakeInflateEngine();
    if (!SeekTo(g_hImageFile, static_cast<ULONGLONG>(g_llArchiveDataOffset)))
        return Outcome::ImageFailed;
    return Outcome::Going;
}

// The next piece of the entry. A file that ends before the entry does is
// truncated: reading on would never give the stream its input.
bool EntrySource::ReadCompressed() {
    DWORD length = compressedLeft_ < kInputBytes ? static_cast<DWORD>(compressedLeft_) : kInputBytes;
    DWORD bytesRead = 0;
    if (!ReadFile(g_hImageFile, input_->data, length, &bytesRead, nullptr) || bytesRead != length)
        return false;
    compressedLeft_ -= bytesRead;
    in_ = input_->data;
    inLeft_ = bytesRead;
    return true;
}

// A stored entry is its own output; it ends with its input.
InflateStep EntrySource::Copy(BYTE** out, DWORD* outLeft) {
    DWORD length = inLeft_ < *outLeft ? inLeft_ : *outLeft;
    std::memcpy(*out, in_, length);
    in_ += length;
    inLeft_ -= length;
    *out += length;
    *outLeft -= length;
    if (inLeft_ == 0 && compressedLeft_ == 0) return InflateStep::Ended;
    return length == 0 ? InflateStep::Stalled : InflateStep::Going;
}

InflateStep EntrySource::Decode(BYTE** out, DWORD* outLeft) {
    return stored_ ? Copy(out, outLeft) : inflater_->Inflate(&in_, &inLeft_, out, outLeft);
}

// One block: input when the stream wants it, steps of the stream until the
// block is full or the stream has ended. A damaged or starved stream fails
// the block, and nothing of it reaches the card.
void EntrySource::operator()(Chunk& chunk) {
    std::memcpy(chunk.Data() - kDeflateWindow, history_, kDeflateWindow);
    BYTE* out = chunk.Data();
    DWORD outLeft = kChunkBytes;
    for (;;) {
        if (inLeft_ == 0 && compressedLeft_ != 0 && !ReadCompressed()) break;
        InflateStep step = Decode(&out, &outLeft);
        if (step == InflateStep::Ended || outLeft == 0) {
            chunk.offset = blockOffset_;
            chunk.length = kChunkBytes - outLeft;
            chunk.last = step == InflateStep::Ended;
            std::memcpy(history_, out - kDeflateWindow, kDeflateWindow);
            blockOffset_ += chunk.length;
            return;
        }
        bool starved = step == InflateStep::Stalled && inLeft_ == 0 && compressedLeft_ == 0;
        if (starved || step == InflateStep::Damaged) break;
    }
    chunk.failure = Outcome::ImageFailed;
}

// The worker's side: each block checked against the entry's size and
// CRC-32, the first held back, the others written.
class CompressedRecovery {
public:
    DWORD Run();

private:
    Outcome Transfer();
    Outcome HandleBlock(const Chunk& chunk);
    bool WritePart(const BYTE* data, const CardSpan& span);
    DWORD End(Outcome outcome);

    const CardLayout layout_ = CardLayout::OfRecovery();
    std::unique_ptr<ChunkBuffer> heldBack_;
    bool taken_ = false;
    ULONGLONG remaining_ = 0;
    DWORD crc_ = 0;
};

bool CompressedRecovery::WritePart(const BYTE* data, const CardSpan& span) {
    if (!WriteChunkToCard(data, span)) return false;
    remaining_ -= span.length;
    PublishWriteRemaining(remaining_);
    return true;
}

// An output block: the first is held back; the others go to the card piece
// by piece, where the layout puts them: a block that holds the lead's end
// goes on past the gap with its tail.
Outcome CompressedRecovery::HandleBlock(const Chunk& chunk) {
    const ULONGLONG total = layout_.ImageLength();
    const ULONGLONG end = chunk.offset + chunk.length;
    // Nothing beyond the entry's size reaches the card, and an entry that
    // ends early is not laid down as if it were whole.
    if (chunk.length > total - chunk.offset || (chunk.last && end != total))
        return Outcome::ImageFailed;
    ULONGLONG at = chunk.offset;
    if (!taken_) {
        // The image's first 16 MiB: the recovery command refuses images too
        // short to give a whole first block of the leading part.
        const CardSpan head = CardLayout::HeadWrite();
        if (chunk.length != head.length || layout_.Place(at, end).length != head.length)
            return Outcome::ImageFailed;
        std::memcpy(heldBack_->data, chunk.Data(), head.length);
        taken_ = true;
        at = end;
    }
    while (at < end) {
        const CardSpan part = layout_.Place(at, end);
        if (!WritePart(chunk.Data() + (at - chunk.offset), part)) return Outcome::CardFailed;
        at += part.length;
    }
    // A damaged entry can still inflate; its CRC-32 tells.
    if (chunk.last && crc_ != g_dwArchiveCrc32) return Outcome::ImageFailed;
    return Outcome::Going;
}

// The pipeline is gone, its reads of the image finished, when this returns.
Outcome CompressedRecovery::Transfer() {
    // The command refuses such an image; without the head and the tail apart
    // nothing could be written last.
    if (!layout_.FitsHeadLast()) return Outcome::ImageFailed;
    EntrySource source;
    if (Outcome started = source.Start(); started != Outcome::Going) return started;
    // The CRC-32 runs beside the inflate and the card's writes; the worker
    // compares it once the last block has passed through.
    ChunkPipeline pipeline({std::ref(source), [this](Chunk& chunk) {
                                crc_ = EntryCrc32(crc_, chunk.Data(), chunk.length);
                            }});
    if (!pipeline.Ready()) return Outcome::CardFailed;
    return RunChunks(pipeline, [this](Chunk& chunk) { return HandleBlock(chunk); });
}

// The held-back first 16 MiB go to the card only when the whole entry came
// out as its header promised: after a failure or a stop the card keeps its
// old first 16 MiB, as a raw recovery leaves it.
DWORD CompressedRecovery::End(Outcome outcome) {
    if (outcome == Outcome::Ended && !WriteHeadToCard(heldBack_->data))
        outcome = Outcome::CardFailed;
    heldBack_.reset();
    return EndRecoveryRun(outcome);
}

DWORD CompressedRecovery::Run() {
    remaining_ = layout_.ImageLength();
    g_ullWriteRemaining.store(remaining_, std::memory_order_release);
    // Filled whole from the first block before it is ever written.
    heldBack_ = std::make_unique<ChunkBuffer>();
    if (heldBack_->data == nullptr) {
        g_bFailed.store(1, std::memory_order_release);
        g_ullWriteRemaining.store(0, std::memory_order_release);
        g_hRecoveryThread.store(nullptr);
        return 0;
    }
    ClearBuffer(g_bufVerify);
    g_hImageFile = CreateFileA(g_szImagePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) {
        heldBack_.reset();
        return EndRecoveryCannotOpen();
    }
    return End(Transfer());
}

}  // namespace

DWORD CompressedRecoveryThread(void*) {
    auto recovery = std::make_unique<CompressedRecovery>();
    return recovery->Run();
}

}  // namespace brellow
