// Copies the card into a raw image: the leading part in 16 MiB chunks, a seek
// over the gap, then the tail. The card is read a chunk ahead of the image's
// writes, and summed on a thread of its own meanwhile: a raw image's bytes
// are the card's, in the same order.
#include "transfer/backup_steps.h"
#include "transfer/image_publish.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {
namespace {

// The pipeline is gone, its reads of the card finished, when this returns.
Outcome CopyCardToImage(Job& job, BackupSums* sums) {
    Sha256 sum;
    if (!sum.Valid()) return Outcome::ImageFailed;
    CardReader reader(job, CardLayout::OfBackup());
    Outcome outcome = Outcome::ImageFailed;
    {
        // One buffer more for the sum's stage, so that it never holds up a read.
        ChunkPipeline pipeline(job, {[&reader](Chunk& chunk) { reader.Next(chunk); }, SumStage(sum)},
                               ChunkPipeline::kDepth + 1);
        if (!pipeline.Ready()) return Outcome::ImageFailed;
        outcome = RunChunks(pipeline, [&job](Chunk& chunk) {
            return WriteBackupChunk(job, chunk, chunk.Data(), chunk.length);
        });
    }
    if (outcome == Outcome::Ended) sums->image = sums->card = sum.HexDigest();
    return outcome;
}

}  // namespace

DWORD RawBackupThread(void* parameter) {
    Job& job = *static_cast<Job*>(parameter);
    ClearBuffer(job.readBack);
    g_ullReadRemaining.store(g_ullDeviceSize, std::memory_order_release);
    if (!CreateImage(job)) return EndBackupCannotCreate(job);
    BackupSums sums;
    const Outcome outcome = CopyCardToImage(job, &sums);
    // A raw image carries no record of where its bytes sat on the card.
    const LayoutRecord record = BackupLayoutRecord();
    return EndBackupRun(job, outcome, sums, &record);
}

}  // namespace brellow
