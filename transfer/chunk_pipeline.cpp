/*
 * Runs each stage on a thread of its own and passes a fixed set of chunks round a ring: the free
 * queue, stage after stage, the worker through Next, and back through Release. One mutex guards
 * the queues and quit_, and one condition variable announces new chunks and the end. Each queue is
 * first in, first out with a single thread taking from it, so the chunks keep their order.
 */
#include "transfer/chunk_pipeline.h"

#include "platform/threads.h"

namespace brellow {

void Chunk::Reset() {
    length = 0;
    offset = 0;
    remaining = 0;
    last = false;
    head = HeadPass::None;
    failure = Outcome::Going;
    crc32 = 0;
}

ChunkPipeline::ChunkPipeline(const Job& job, std::vector<Stage> stages, std::size_t depth)
    : job_(job), stages_(std::move(stages)), queues_(stages_.size() + 1) {
    for (std::size_t i = 0; i < depth; ++i) {
        chunks_.push_back(std::make_unique<Chunk>());
        // ready_ is still false and no thread has started, so the destructor has nothing to join.
        if (chunks_.back()->buffer.data == nullptr) return;
        queues_[0].push_back(chunks_.back().get());
    }
    ready_ = true;
    for (std::size_t stage = 0; stage < stages_.size(); ++stage)
        threads_.emplace_back([this, stage] { RunStage(stage); });
}

ChunkPipeline::~ChunkPipeline() {
    {
        // Set under the lock, so that a thread between its test and its wait cannot miss the
        // wake-up. A stage already at work finishes its chunk before the join returns.
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    moved_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

// A stage ends after it passed on the last chunk or a failed one: nothing
// after either is ever written.
void ChunkPipeline::RunStage(std::size_t stage) {
    for (;;) {
        Chunk* chunk = nullptr;
        {
            std::unique_lock lock(mutex_);
            moved_.wait(lock, [&] { return quit_ || !queues_[stage].empty(); });
            if (quit_) return;
            chunk = queues_[stage].front();
            queues_[stage].pop_front();
        }
        if (stage == 0) {
            if (!WaitToRead()) return;
            chunk->Reset();
        }
        if (chunk->failure == Outcome::Going) stages_[stage](*chunk);
        // Read before the chunk is handed on: after the push it belongs to the next taker, and the
        // source may already be resetting it.
        const bool end = chunk->last || chunk->failure != Outcome::Going;
        {
            std::lock_guard lock(mutex_);
            queues_[stage + 1].push_back(chunk);
        }
        // Stages and worker wait on the same condition, so waking just one could wake the wrong
        // one.
        moved_.notify_all();
        if (end) return;
    }
}

// The source's pause: real time, not the worker's clock, which counts the
// worker's own pauses. False when the pipeline is ending.
bool ChunkPipeline::WaitToRead() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (quit_) return false;
        }
        if (!job_.StopAsked() && !job_.Suspended()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Chunk* ChunkPipeline::Next(DWORD waitMs) {
    std::unique_lock lock(mutex_);
    std::deque<Chunk*>& done = queues_.back();
    if (!moved_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !done.empty(); }))
        return nullptr;
    Chunk* chunk = done.front();
    done.pop_front();
    return chunk;
}

void ChunkPipeline::Release(Chunk* chunk) {
    {
        std::lock_guard lock(mutex_);
        queues_[0].push_back(chunk);
    }
    moved_.notify_all();
}

namespace {
// How long the worker waits for a chunk before it looks at the stop again.
constexpr DWORD kChunkWaitMs = 20;
}  // namespace

Outcome RunChunks(ChunkPipeline& pipeline, const std::function<Outcome(Chunk&)>& write) {
    const Job& job = pipeline.Owner();
    for (;;) {
        if (job.StopAsked()) return Outcome::Stopped;
        if (!job.Suspended()) {
            Chunk* chunk = pipeline.Next(kChunkWaitMs);
            if (chunk == nullptr) continue;
            Outcome outcome = chunk->failure != Outcome::Going ? chunk->failure : write(*chunk);
            if (outcome == Outcome::Going && chunk->last) outcome = Outcome::Ended;
            // The outcome, chunk->last included, is settled before this, because the source may
            // reset the chunk as soon as it is back.
            pipeline.Release(chunk);
            if (outcome != Outcome::Going) return outcome;
        }
        Sleep(1);
    }
}

}  // namespace brellow
