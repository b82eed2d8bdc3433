// Inflates the recorded pieces of one of our own archives on all cores: each
// worker takes its next piece in turn, inflates it from its own handle on the file
// into a buffer of its own, and checks it against the record (all of its
// compressed bytes taken, exactly its output, its CRC-32, the stream's end
// in the last piece and nowhere else). The pieces come out in order, each as
// one chunk, by swapping buffers with the caller's chunk: nothing is copied.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/piece_record.h"
#include "transfer/chunk_pipeline.h"

namespace brellow {

class PieceInflate {
public:
    // The entry's deflate data begins at `dataStart` in the file at `path`.
    // `workers` 0: one per core, at most kMostWorkers.
    PieceInflate(LPCSTR path, ULONGLONG dataStart, PieceRecord record, unsigned workers = 0);
    ~PieceInflate();
    PieceInflate(const PieceInflate&) = delete;
    PieceInflate& operator=(const PieceInflate&) = delete;

    // False when a worker's buffer could not be had; nothing runs then.
    bool Ready() const { return ready_; }

    // The next piece into `chunk` (its data, offset, length, last and the
    // CRC-32 its output was checked against). False
    // when that piece did not check out or could not be read: nothing of it
    // is in the chunk, and FailedAt() says where its output would begin.
    bool Next(Chunk& chunk);
    ULONGLONG FailedAt() const { return failedAt_; }

    // Every worker holds a 16 MiB buffer; the ring's memory stays bounded.
    static constexpr unsigned kMostWorkers = 4;

private:
    enum class SlotState { Free, Working, Good, Bad };
    struct Slot {
        explicit Slot(DWORD bytes) : buffer(bytes) {}
        ChunkBuffer buffer;
        SlotState state = SlotState::Free;
    };

    void WorkerLoop(std::size_t worker);
    // `input`: the worker's buffer of 1 MiB for the compressed bytes.
    bool InflatePiece(HANDLE file, std::size_t piece, BYTE* input, BYTE* out);

    std::string path_;
    ULONGLONG dataStart_;
    PieceRecord record_;
    std::vector<ULONGLONG> packedOffsets_;  // of each piece, from dataStart_
    std::vector<ULONGLONG> outputOffsets_;  // of each piece in the image
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable moved_;
    std::size_t taken_ = 0;  // the next piece the caller takes
    ULONGLONG failedAt_ = 0;
    bool ready_ = false;
    bool quit_ = false;
};

}  // namespace brellow
