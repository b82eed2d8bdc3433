// Copies the card into a compressed image: the same walk over the card as the
// raw backup, through a raw deflate stream at level 1 made on all cores,
// laid down as a ZIP archive of one entry. Each chunk is a piece of the
// stream that inflates on its own, and the archive records the pieces, so a
// recovery can inflate them on all cores too. The card's bytes are summed on a
// thread of their own on the way; the archive's sum needs one read of the
// finished file, because its local header is patched after the data and a
// SHA-256 takes bytes in file order only.

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "archive/compressed_workers.h"
#include "archive/parallel_deflate.h"
#include "archive/piece_record.h"
#include "archive/zip_container.h"
#include "transfer/backup_steps.h"
#include "transfer/image_publish.h"
#include "transfer/state.h"

namespace brellow {
namespace {

class CompressedBackup {
public:
    explicit CompressedBackup(Job& job) : job_(job) {}
    DWORD Run();

private:
    bool Start();
    Outcome Transfer();
    void Read(Chunk& chunk);
    void Deflate(Chunk& chunk);
    Outcome Write(const Chunk& chunk);
    void RecordPiece(const Chunk& chunk, DWORD packedLength);
    DWORD Complete();

    Job& job_;
    std::unique_ptr<ParallelDeflate> deflate_;
    Sha256 cardSum_;
    BackupSums sums_;
    ZipHeaderRecord record_{};
    const CardLayout layout_ = CardLayout::OfBackup();
    // A card too large for the record gets none, and its stream is primed
    // across chunks as before.
    const bool recordPieces_ = layout_.ImageLength() / kChunkBytes + 2 <= kMaxPieces;
    PieceRecord pieces_;
    CardReader reader_{job_, layout_};
    ULONGLONG compressedBytes_ = 0;
    Outcome outcome_ = Outcome::Ended;
};

bool CompressedBackup::Start() {
    ULONGLONG planned = layout_.ImageLength();
    if (!BeginArchive(&record_, planned, ChooseZip64(g_ullDeviceSize, planned),
                      DosTimestampNow(), g_szImagePath))
        return false;
    deflate_ = std::make_unique<ParallelDeflate>();
    return true;
}

// The first stage: the card's next chunk, its own CRC-32 (the piece's) joined
// to the entry's. Past the leading part the walk skips the gap; an empty
// tail leaves only the stream's final block to write.
void CompressedBackup::Read(Chunk& chunk) {
    reader_.Next(chunk);
    if (chunk.failure != Outcome::Going) return;
    chunk.crc32 = EntryCrc32(0, chunk.Data(), chunk.length);
    record_.crc32 = static_cast<DWORD>(crc32_combine(record_.crc32, chunk.crc32, chunk.length));
}

// The second stage: the chunk deflated on all cores, its pieces joined in
// the stream's order.
void CompressedBackup::Deflate(Chunk& chunk) {
    chunk.packed.clear();
    if (!deflate_->Compress(chunk.Data(), chunk.length, chunk.last, recordPieces_)) {
        chunk.failure = Outcome::ImageFailed;
        return;
    }
    // Room for the whole chunk first: the buffer then keeps its size from
    // chunk to chunk instead of growing piece by piece.
    std::size_t total = 0;
    for (std::size_t piece = 0; piece < deflate_->Pieces(); ++piece)
        total += deflate_->OutputLength(piece);
    chunk.packed.reserve(std::max<std::size_t>(total, DeflatePieceBound(kChunkBytes)));
    for (std::size_t piece = 0; piece < deflate_->Pieces(); ++piece)
        chunk.packed.insert(chunk.packed.end(), deflate_->Output(piece),
                            deflate_->Output(piece) + deflate_->OutputLength(piece));
}

Outcome CompressedBackup::Write(const Chunk& chunk) {
    const DWORD length = static_cast<DWORD>(chunk.packed.size());
    Outcome outcome = WriteBackupChunk(job_, chunk, chunk.packed.data(), length);
    if (outcome == Outcome::Going) {
        compressedBytes_ += length;
        if (recordPieces_) RecordPiece(chunk, length);
    }
    return outcome;
}

// An empty last chunk's final block ends the piece before it.
void CompressedBackup::RecordPiece(const Chunk& chunk, DWORD packedLength) {
    std::vector<Piece>& pieces = pieces_.pieces;
    if (chunk.length == 0 && !pieces.empty())
        pieces.back().packedLength += packedLength;
    else
        pieces.push_back({chunk.length, packedLength, chunk.crc32});
}

// The chunks until the stream has ended, a failure or a stop. The pipeline
// is gone, its reads of the card finished, when this returns.
Outcome CompressedBackup::Transfer() {
    if (!cardSum_.Valid()) return Outcome::ImageFailed;
    // One buffer more for the sum's stage, so that it never holds up a read.
    ChunkPipeline pipeline(job_, {[this](Chunk& chunk) { Read(chunk); }, SumStage(cardSum_),
                            [this](Chunk& chunk) { Deflate(chunk); }},
                           ChunkPipeline::kDepth + 1);
    if (!pipeline.Ready()) return Outcome::ImageFailed;
    const Outcome outcome = RunChunks(pipeline, [this](Chunk& chunk) { return Write(chunk); });
    if (outcome == Outcome::Ended) sums_.card = cardSum_.HexDigest();
    return outcome;
}

// Closes the archive over whatever was written, so even a stopped image is a
// well-formed archive until it is deleted; the counter reads 0 only once the
// file is closed. The archive records the layout the card was read by, so a
// recovery can put the tail back where it came from.
DWORD CompressedBackup::Complete() {
    deflate_.reset();
    const LayoutRecord layoutRecord = BackupLayoutRecord();
    const PieceRecord* pieces = outcome_ == Outcome::Ended && recordPieces_ ? &pieces_ : nullptr;
    if (!FinishArchive(&record_, compressedBytes_, &layoutRecord, pieces) &&
        outcome_ == Outcome::Ended)
        outcome_ = Outcome::ImageFailed;
    if (outcome_ == Outcome::Ended) outcome_ = SumWrittenImage(job_, &sums_.image);
    return EndBackupRun(job_, outcome_, sums_);
}

DWORD CompressedBackup::Run() {
    ClearBuffer(job_.readBack);
    g_ullReadRemaining.store(layout_.CardSize(), std::memory_order_release);
    if (!CreateImage(job_)) return EndBackupCannotCreate(job_);
    outcome_ = Start() ? Transfer() : Outcome::ImageFailed;
    return Complete();
}

}  // namespace

DWORD CompressedBackupThread(void* parameter) {
    // The record is large; it lives on the heap, not on the stack.
    auto backup = std::make_unique<CompressedBackup>(*static_cast<Job*>(parameter));
    return backup->Run();
}

}  // namespace brellow
