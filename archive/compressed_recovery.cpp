// Writes a compressed image onto the card: the ZIP entry, or the whole gzip,
// xz, zstd or bzip2 file, is decoded block by block on a thread of its own
// and laid out as a raw recovery lays out its image, with the first 16 MiB
// held back and written last. An archive of our own that records its pieces
// is inflated on all cores instead, piece by piece in order.

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "archive/compressed_workers.h"
#include "archive/deflate_engine.h"
#include "archive/image_decoding.h"
#include "archive/parallel_inflate.h"
#include "archive/zip_container.h"
#include "transfer/card_layout.h"
#include "transfer/chunk_pipeline.h"
#include "transfer/handle_steps.h"
#include "transfer/image_checksum.h"
#include "transfer/recovery_steps.h"
#include "transfer/workers.h"
#include "transfer/state.h"

namespace brellow {
namespace {

static_assert(Chunk::kHistoryBytes == kDeflateWindow);

// The pipeline's source: the image's content in 16 MiB blocks, each
// following the 32 KiB before it, which a deflate stream's matches may reach
// back into.
class ImageSource {
public:
    explicit ImageSource(ImageDecoding& decoding) : decoding_(decoding) {}
    void operator()(Chunk& chunk) { Decode(chunk, kChunkBytes); }
    // Decodes the content up to `offset` and drops it, through `chunk`'s
    // buffer; false (the chunk marked failed) when it does not reach there.
    bool Skip(ULONGLONG offset, Chunk& chunk);

private:
    void Decode(Chunk& chunk, DWORD capacity);

    ImageDecoding& decoding_;
    BYTE history_[kDeflateWindow] = {};
    ULONGLONG blockOffset_ = 0;  // image offset of the next output block
};

// One block. A damaged or starved stream fails the block, and nothing of it
// reaches the card.
void ImageSource::Decode(Chunk& chunk, DWORD capacity) {
    std::memcpy(chunk.Data() - kDeflateWindow, history_, kDeflateWindow);
    DWORD produced = 0;
    const InflateStep step = decoding_.Fill(chunk.Data(), capacity, &produced);
    if (step == InflateStep::Damaged) {
        chunk.failure = Outcome::ImageFailed;
        return;
    }
    chunk.offset = blockOffset_;
    chunk.length = produced;
    chunk.last = step == InflateStep::Ended;
    std::memcpy(history_, chunk.Data() + produced - kDeflateWindow, kDeflateWindow);
    blockOffset_ += produced;
}

bool ImageSource::Skip(ULONGLONG offset, Chunk& chunk) {
    while (blockOffset_ < offset) {
        Decode(chunk, static_cast<DWORD>(std::min<ULONGLONG>(kChunkBytes, offset - blockOffset_)));
        if (chunk.failure == Outcome::Going && chunk.last) chunk.failure = Outcome::ImageFailed;
        if (chunk.failure != Outcome::Going) return false;
    }
    return true;
}

// The source of an archive whose piece record fits: the pieces from all
// cores. From a piece that does not check out on, the single stream takes
// over, its content before that piece decoded again and dropped; nothing the
// record says is trusted further, and nothing unchecked was passed on.
class PieceSource {
public:
    PieceSource(PieceInflate* pieces, ImageSource& stream) : pieces_(pieces), stream_(stream) {}
    void operator()(Chunk& chunk) {
        if (pieces_ != nullptr) {
            if (pieces_->Next(chunk)) return;
            const ULONGLONG failedAt = pieces_->FailedAt();
            pieces_ = nullptr;
            if (!stream_.Skip(failedAt, chunk)) return;
        }
        stream_(chunk);
    }

private:
    PieceInflate* pieces_;
    ImageSource& stream_;
};

// The worker's side: each block checked against the entry's size and
// CRC-32, the first held back, the others written.
class CompressedRecovery {
public:
    explicit CompressedRecovery(Job& job) : job_(job), checksum_(job) {}
    DWORD Run();

private:
    Outcome Transfer();
    std::unique_ptr<PieceInflate> RecordedPieces(ULONGLONG start) const;
    void AddToCrc(const Chunk& chunk);
    Outcome HandleBlock(const Chunk& chunk);
    bool WritePart(const BYTE* data, const CardSpan& span);
    DWORD End(Outcome outcome);

    Job& job_;
    const CardLayout layout_ = CardLayout::OfRecovery();
    std::unique_ptr<ChunkBuffer> heldBack_;
    bool taken_ = false;
    ULONGLONG remaining_ = 0;
    const bool entry_ = g_imageFormat == ImageFormat::Zip;
    DWORD crc_ = 0;
    ImageChecksum checksum_;
};

bool CompressedRecovery::WritePart(const BYTE* data, const CardSpan& span) {
    if (!WriteChunkToCard(job_, data, span)) return false;
    remaining_ -= span.length;
    PublishWriteRemaining(remaining_);
    return true;
}

// A piece's CRC-32 was computed from its output as it was checked: it is
// joined to the entry's rather than computed again. 0 is also what a block of
// the single stream carries, whose CRC-32 is computed here.
void CompressedRecovery::AddToCrc(const Chunk& chunk) {
    if (!entry_) return;
    crc_ = chunk.crc32 != 0
               ? static_cast<DWORD>(crc32_combine(crc_, chunk.crc32, chunk.length))
               : EntryCrc32(crc_, chunk.Data(), chunk.length);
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
    // A damaged entry can still inflate; its CRC-32 tells. The other
    // formats' libraries checked their own sums as they decoded.
    if (chunk.last && entry_ && crc_ != job_.archiveCrc32) return Outcome::ImageFailed;
    return Outcome::Going;
}

// The pieces of an archive that records them in a form that fits its entry;
// nullptr for any other image, which is decoded as one stream.
std::unique_ptr<PieceInflate> CompressedRecovery::RecordedPieces(ULONGLONG start) const {
    PieceRecord record;
    if (!entry_ || job_.archiveMethod != kMethodDeflate || !ReadPieceRecord(g_hImageFile, &record) ||
        !PieceRecordFits(record, g_ullArchiveSize, layout_.ImageLength()))
        return nullptr;
    auto pieces = std::make_unique<PieceInflate>(g_szImagePath, start, std::move(record));
    return pieces->Ready() ? std::move(pieces) : nullptr;
}

// The pipeline is gone, its reads of the image finished, when this returns.
Outcome CompressedRecovery::Transfer() {
    // The command refuses such an image; without the head and the tail apart
    // nothing could be written last.
    if (!layout_.FitsHeadLast()) return Outcome::ImageFailed;
    // The file's sum runs over its bytes in order: an archive's headers
    // before its entry, the data as it is read, whatever follows after.
    const ULONGLONG start = static_cast<ULONGLONG>(g_llArchiveDataOffset);
    if (!checksum_.UpdateFrom(g_hImageFile, 0, start)) return Outcome::ImageFailed;
    std::unique_ptr<PieceInflate> pieces = RecordedPieces(start);
    // Pieces inflated apart are read out of order: the file's sum then reads
    // it in order beside them, and the single stream that may take over from
    // them leaves it alone.
    std::optional<ChecksumAlongside> alongside;
    if (pieces != nullptr) alongside.emplace(checksum_, g_szImagePath, start);
    ImageDecoding decoding(g_hImageFile, start, g_ullArchiveSize,
                           entry_ ? MakeEntryDecoder(job_.archiveMethod, g_ullArchiveSize)
                                  : MakeStreamDecoder(g_imageFormat),
                           [this, &alongside](const BYTE* data, DWORD length) {
                               if (!alongside) checksum_.Update(data, length);
                           });
    if (!decoding.Ready()) return Outcome::ImageFailed;
    Outcome outcome = Outcome::Going;
    {
        ImageSource stream(decoding);
        PieceSource source(pieces.get(), stream);
        // The CRC-32 runs beside the inflate and the card's writes; the worker
        // compares it once the last block has passed through.
        ChunkPipeline pipeline(job_, {std::ref(source), [this](Chunk& chunk) { AddToCrc(chunk); }});
        if (!pipeline.Ready()) return Outcome::CardFailed;
        outcome = RunChunks(pipeline, [this](Chunk& chunk) { return HandleBlock(chunk); });
    }
    if (outcome != Outcome::Ended) return outcome;
    const bool summed = alongside ? alongside->Finish()
                                  : checksum_.UpdateFrom(g_hImageFile, start + decoding.BytesRead());
    return summed && checksum_.Matches() ? outcome : Outcome::ImageFailed;
}

// The held-back first 16 MiB go to the card only when the whole entry came
// out as its header promised: after a failure or a stop the card keeps its
// old first 16 MiB, as a raw recovery leaves it.
DWORD CompressedRecovery::End(Outcome outcome) {
    if (outcome == Outcome::Ended && !WriteHeadToCard(job_, heldBack_->data))
        outcome = Outcome::CardFailed;
    heldBack_.reset();
    return EndRecoveryRun(job_, outcome);
}

DWORD CompressedRecovery::Run() {
    remaining_ = layout_.ImageLength();
    g_ullWriteRemaining.store(remaining_, std::memory_order_release);
    // Filled whole from the first block before it is ever written.
    heldBack_ = std::make_unique<ChunkBuffer>();
    if (heldBack_->data == nullptr) return EndWorker(job_, FailureCause::Card);
    ClearBuffer(job_.readBack);
    // Shared with readers only: the piece inflate's workers read it too.
    g_hImageFile =
        CreateFileA(g_szImagePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) {
        heldBack_.reset();
        return EndRecoveryCannotOpen(job_);
    }
    return End(Transfer());
}

}  // namespace

ImageFormat g_imageFormat = ImageFormat::Raw;

DWORD CompressedRecoveryThread(void* parameter) {
    auto recovery = std::make_unique<CompressedRecovery>(*static_cast<Job*>(parameter));
    return recovery->Run();
}

}  // namespace brellow
