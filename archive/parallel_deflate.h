// Deflates a stream chunk by chunk on all cores: each chunk is cut into
// pieces, every piece primed with the 32 KiB before it and ended on a byte
// boundary, so the pieces' outputs joined in order are one raw deflate
// stream that any inflater reads. A chunk begun afresh is primed with
// nothing, so an inflater can enter the stream there.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/deflate_engine.h"

namespace brellow {

class ParallelDeflate {
public:
    // `threads` 0: one per core.
    explicit ParallelDeflate(unsigned threads = 0);
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // The next `length` bytes of the stream; `last` ends it (an empty last
    // chunk gives the final block alone); `fresh`: no match reaches back
    // before them. False when a piece fails.
    bool Compress(const BYTE* data, DWORD length, bool last, bool fresh = false);

    // The chunk's output, piece by piece, in the stream's order.
    std::size_t Pieces() const { return pieces_; }
    const BYTE* Output(std::size_t piece) const { return outputs_[piece].data(); }
    DWORD OutputLength(std::size_t piece) const { return lengths_[piece]; }

    static constexpr DWORD kPieceBytes = 1024 * 1024;

private:
    void RunPieces(std::size_t count, const std::function<bool(std::size_t, DeflateEngine&)>& job);
    void WorkerLoop(std::size_t worker);
    bool TakeAndRun(DeflateEngine& engine);
    void KeepDictionary(const BYTE* data, DWORD length);

    std::vector<std::unique_ptr<DeflateEngine>> engines_;  // [0] is the caller's
    std::vector<std::thread> threads_;
    std::vector<std::vector<BYTE>> outputs_;
    std::vector<DWORD> lengths_;
    std::vector<BYTE> dictionary_;  // the last 32 KiB before the chunk
    std::size_t pieces_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<bool(std::size_t, DeflateEngine&)>* job_ = nullptr;
    std::size_t nextPiece_ = 0;
    std::size_t jobCount_ = 0;
    std::size_t finished_ = 0;
    unsigned long generation_ = 0;
    bool failed_ = false;
    bool quit_ = false;
};

}  // namespace brellow
