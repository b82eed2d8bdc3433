// Moves a transfer's chunks through stages that run side by side. The source
// (a read of the card or the image, and for an archive its deflate or inflate)
// runs ahead on threads of its own over a small ring of 16 MiB buffers, while
// the worker thread writes, verifies, counts and obeys stop and suspend, one
// chunk at a time and in order. Only the worker thread touches the
// destination, so its writes keep the chunks' order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "platform/win32_types.h"
#include "transfer/job.h"
#include "transfer/state.h"

namespace brellow {

// A heap buffer of 16 MiB (or more), aligned so that it can go to the card
// and the image directly, and on large pages where the system has them.
struct ChunkBuffer {
    static constexpr std::align_val_t kAlignment{kLargePageBytes};
    explicit ChunkBuffer(DWORD bytes = kChunkBytes)
        : data(new (kAlignment, std::nothrow) BYTE[bytes]), size(bytes) {
        if (data != nullptr) AdviseLargePages(data, bytes);
    }
    ~ChunkBuffer() { operator delete[](data, kAlignment); }
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;
    BYTE* data;
    DWORD size;
};

// How a transfer goes on or ends. A stage that fails marks its chunk; the
// worker ends there, after every chunk before it was written.
enum class Outcome { Going, Ended, Stopped, CardFailed, ImageFailed };

// How a transfer that did not end well is reported.
inline FailureCause CauseOf(Outcome outcome) {
    return outcome == Outcome::Stopped       ? FailureCause::Stop
           : outcome == Outcome::ImageFailed ? FailureCause::Image
                                             : FailureCause::Card;
}

// A recovery passes over the card's first 16 MiB first and writes them last.
enum class HeadPass { None, Skip, Write };

struct Chunk {
    // Room before the data for the 32 KiB of a stream that precede it, which
    // an inflater's matches reach back into.
    static constexpr DWORD kHistoryBytes = 32 * 1024;

    Chunk() : buffer(kHistoryBytes + kChunkBytes) {}
    BYTE* Data() const { return buffer.data + kHistoryBytes; }
    void Reset();

    ChunkBuffer buffer;
    DWORD length = 0;          // bytes of data
    ULONGLONG offset = 0;      // where the data lies in the image
    ULONGLONG remaining = 0;   // the worker's count once the chunk is written
    bool last = false;         // the source has nothing after it
    HeadPass head = HeadPass::None;
    Outcome failure = Outcome::Going;
    DWORD crc32 = 0;           // the data's own CRC-32, where a stage keeps one
    std::vector<BYTE> packed;  // a stage's output of another length: deflated pieces
};

class ChunkPipeline {
public:
    using Stage = std::function<void(Chunk&)>;
    // stages[0] fills a chunk from the source and marks the last; each later
    // stage works on what the one before it passed on. The source reads
    // nothing while the transfer is suspended or stopped.
    // The job's stop and suspend hold the source and the worker.
    ChunkPipeline(const Job& job, std::vector<Stage> stages, std::size_t depth = kDepth);
    ~ChunkPipeline();
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // False when the ring could not be allocated; nothing runs then.
    bool Ready() const { return ready_; }
    // The next chunk in order, or nullptr when none came within `waitMs`.
    Chunk* Next(DWORD waitMs);
    // Gives a chunk the worker has finished with back to the source.
    void Release(Chunk* chunk);
    const Job& Owner() const { return job_; }

    // Three buffers: one being read, one being written, one waiting between.
    static constexpr std::size_t kDepth = 3;

private:
    void RunStage(std::size_t stage);
    bool WaitToRead();

    const Job& job_;
    std::vector<Stage> stages_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    // [0] free buffers, [i] chunks waiting for stage i, [stages] for the worker.
    std::vector<std::deque<Chunk*>> queues_;
    std::mutex mutex_;
    std::condition_variable moved_;
    std::vector<std::thread> threads_;
    bool ready_ = false;
    bool quit_ = false;
};

// The worker's side of every transfer: until the last chunk, a failure or a
// stop, each chunk goes through `write` on this thread, with a pause of 1 ms
// between chunks and none while suspended. The stop is checked before every
// chunk.
Outcome RunChunks(ChunkPipeline& pipeline, const std::function<Outcome(Chunk&)>& write);

}  // namespace brellow
