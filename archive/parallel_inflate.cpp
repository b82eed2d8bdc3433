#include "archive/parallel_inflate.h"

#include <algorithm>
#include <utility>

#include "archive/deflate_engine.h"
#include "platform/unique_handle.h"
#include "transfer/handle_steps.h"

namespace brellow {
namespace {

// Small reads, so the system's read-ahead fetches the next while one inflates.
constexpr DWORD kInputBytes = 1024 * 1024;

}  // namespace

PieceInflate::PieceInflate(LPCSTR path, ULONGLONG dataStart, PieceRecord record, unsigned workers)
    : path_(path), dataStart_(dataStart), record_(std::move(record)) {
    ULONGLONG packed = 0;
    ULONGLONG output = 0;
    for (const Piece& piece : record_.pieces) {
        packedOffsets_.push_back(packed);
        outputOffsets_.push_back(output);
        packed += piece.packedLength;
        output += piece.outputLength;
    }
    if (workers == 0) workers = std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers);
    for (unsigned i = 0; i < workers; ++i) {
        slots_.push_back(std::make_unique<Slot>(Chunk::kHistoryBytes + kChunkBytes));
        if (slots_.back()->buffer.data == nullptr) return;
    }
    ready_ = true;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        threads_.emplace_back(&PieceInflate::WorkerLoop, this, i);
}

PieceInflate::~PieceInflate() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    moved_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

// Worker w takes pieces w, w + n, w + 2n, ... of n workers, each only once
// the caller has taken the one before from its buffer: it runs at most one
// piece ahead, and the caller knows where each piece is.
void PieceInflate::WorkerLoop(std::size_t worker) {
    Slot& slot = *slots_[worker];
    UniqueHandle file(CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ChunkBuffer input(kInputBytes);
    for (std::size_t piece = worker; piece < record_.pieces.size(); piece += slots_.size()) {
        {
            std::unique_lock lock(mutex_);
            moved_.wait(lock, [&] { return quit_ || slot.state == SlotState::Free; });
            if (quit_) return;
            slot.state = SlotState::Working;
        }
        const bool good = file.Valid() && input.data != nullptr &&
                          InflatePiece(file.Get(), piece, input.data,
                                       slot.buffer.data + Chunk::kHistoryBytes);
        {
            std::lock_guard lock(mutex_);
            slot.state = good ? SlotState::Good : SlotState::Bad;
        }
        moved_.notify_all();
    }
}

// The piece alone, from a fresh inflater: a record that cuts the stream
// anywhere but where the backup began a piece fails here, before any of its
// output is used.
bool PieceInflate::InflatePiece(HANDLE file, std::size_t piece, BYTE* input, BYTE* out) {
    const Piece& recorded = record_.pieces[piece];
    const bool last = piece + 1 == record_.pieces.size();
    if (!SeekTo(file, dataStart_ + packedOffsets_[piece])) return false;
    std::unique_ptr<InflateEngine> inflater = MakeInflateEngine();
    DWORD left = recorded.packedLength;  // compressed bytes not yet read
    const BYTE* in = input;
    DWORD inLeft = 0;
    BYTE* next = out;
    DWORD outLeft = recorded.outputLength;
    InflateStep step = InflateStep::Going;
    for (;;) {
        if (inLeft == 0 && left != 0) {
            const DWORD length = std::min(left, kInputBytes);
            DWORD got = 0;
            if (!ReadFile(file, input, length, &got, nullptr) || got != length) return false;
            left -= length;
            in = input;
            inLeft = length;
        }
        step = inflater->Inflate(&in, &inLeft, &next, &outLeft);
        if (step == InflateStep::Damaged) return false;
        if (step == InflateStep::Ended) break;
        // No progress: the piece's input is used up, or its output is full
        // with input left over, which the checks below refuse.
        if (step == InflateStep::Stalled && (inLeft != 0 || left == 0)) break;
    }
    return inLeft == 0 && left == 0 && outLeft == 0 && (step == InflateStep::Ended) == last &&
           EntryCrc32(0, out, recorded.outputLength) == recorded.crc32;
}

bool PieceInflate::Next(Chunk& chunk) {
    const std::size_t piece = taken_;
    Slot& slot = *slots_[piece % slots_.size()];
    {
        std::unique_lock lock(mutex_);
        moved_.wait(lock, [&] {
            return slot.state == SlotState::Good || slot.state == SlotState::Bad;
        });
        if (slot.state == SlotState::Bad) {
            // Nothing from here on is taken from the record.
            failedAt_ = outputOffsets_[piece];
            quit_ = true;
            moved_.notify_all();
            return false;
        }
        std::swap(chunk.buffer.data, slot.buffer.data);
        slot.state = SlotState::Free;
    }
    moved_.notify_all();
    ++taken_;
    chunk.offset = outputOffsets_[piece];
    chunk.length = record_.pieces[piece].outputLength;
    chunk.crc32 = record_.pieces[piece].crc32;  // what the output was checked against
    chunk.last = taken_ == record_.pieces.size();
    return true;
}

}  // namespace brellow
