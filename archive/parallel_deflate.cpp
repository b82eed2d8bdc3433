/*
 * Cuts each chunk into pieces of kPieceBytes and deflates them on the worker threads and the
 * calling thread together. Compress describes the work as one callable, RunPieces publishes it
 * under the mutex, and TakeAndRun hands out piece numbers until none is left. Workers sleep on a
 * generation count between runs. The output buffers and dictionary_ are used without the lock, so
 * two threads must not call Compress at once.
 */
#include "archive/parallel_deflate.h"

#include <algorithm>

namespace brellow {

ParallelDeflate::ParallelDeflate(unsigned threads) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i) engines_.push_back(MakeDeflateEngine());
    // Starts at 1 because engine 0 belongs to the caller; with one thread, none is started here.
    // All engines are in place first, since a running worker indexes engines_ without the lock.
    for (unsigned i = 1; i < threads; ++i) threads_.emplace_back(&ParallelDeflate::WorkerLoop, this, i);
}

ParallelDeflate::~ParallelDeflate() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool ParallelDeflate::Compress(const BYTE* data, DWORD length, bool last, bool fresh) {
    if (fresh) dictionary_.clear();
    // Rounded up: 2.5 MiB gives three pieces, the last of 512 KiB. An empty chunk still counts as
    // one, so that its piece can carry the end of the stream.
    pieces_ = length == 0 ? 1 : (length + kPieceBytes - 1) / kPieceBytes;
    if (outputs_.size() < pieces_) {
        outputs_.resize(pieces_);
        lengths_.resize(pieces_);
    }
    const std::function<bool(std::size_t, DeflateEngine&)> piece = [&](std::size_t i,
                                                                       DeflateEngine& engine) {
        const DWORD start = static_cast<DWORD>(i) * kPieceBytes;
        const DWORD size = std::min(kPieceBytes, length - start);
        // The window before the piece: inside the chunk, or the kept tail of
        // the chunks before it.
        const BYTE* dictionary = dictionary_.data();
        DWORD dictionaryLength = static_cast<DWORD>(dictionary_.size());
        if (i != 0) {
            dictionaryLength = std::min(kDeflateWindow, start);
            dictionary = data + start - dictionaryLength;
        }
        // Only ever grown: a shorter piece must not cost the next one a fill.
        std::vector<BYTE>& out = outputs_[i];
        if (out.size() < DeflatePieceBound(size)) out.resize(DeflatePieceBound(size));
        return engine.Deflate(dictionary, dictionaryLength, data + start, size,
                              last && i + 1 == pieces_, out.data(),
                              static_cast<DWORD>(out.size()), &lengths_[i]);
    };
    RunPieces(pieces_, piece);
    // Only after the run, because piece 0 reads dictionary_ while it is compressed.
    KeepDictionary(data, length);
    return !failed_;
}

// The stream's last 32 KiB, for the first piece of the next chunk.
void ParallelDeflate::KeepDictionary(const BYTE* data, DWORD length) {
    if (length >= kDeflateWindow) {
        dictionary_.assign(data + length - kDeflateWindow, data + length);
        return;
    }
    dictionary_.insert(dictionary_.end(), data, data + length);
    // 20 KiB kept plus a 20 KiB chunk makes 40 KiB, of which the oldest 8 KiB go.
    if (dictionary_.size() > kDeflateWindow)
        dictionary_.erase(dictionary_.begin(), dictionary_.end() - kDeflateWindow);
}

// The caller works too; it returns once every piece is done.
void ParallelDeflate::RunPieces(std::size_t count,
                                const std::function<bool(std::size_t, DeflateEngine&)>& job) {
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        nextPiece_ = 0;
        jobCount_ = count;
        finished_ = 0;
        failed_ = false;
        ++generation_;
    }
    wake_.notify_all();
    while (TakeAndRun(*engines_[0])) {
    }
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: a worker may still be running the last piece, through a job
    // that lives on Compress's stack.
    done_.wait(lock, [&] { return finished_ == jobCount_; });
    job_ = nullptr;
}

// Runs the next piece, if any is left; false when none was.
bool ParallelDeflate::TakeAndRun(DeflateEngine& engine) {
    std::size_t piece = 0;
    const std::function<bool(std::size_t, DeflateEngine&)>* job = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (job_ == nullptr || nextPiece_ == jobCount_) return false;
        piece = nextPiece_++;
        job = job_;
    }
    bool ok = (*job)(piece, engine);
    {
        std::lock_guard lock(mutex_);
        if (!ok) failed_ = true;
        // Counted after failed_ is set, under the same lock, so whoever sees the full count also
        // sees the failure.
        if (++finished_ == jobCount_) done_.notify_all();
    }
    return true;
}

void ParallelDeflate::WorkerLoop(std::size_t worker) {
    unsigned long seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // A worker that wakes after the run is over finds job_ null, takes nothing and sleeps
            // again.
            wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
        }
        while (TakeAndRun(*engines_[worker])) {
        }
    }
}

}  // namespace brellow
