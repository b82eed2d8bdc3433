// Copies the card into a raw image: the leading part in 16 MiB chunks, a seek
// over the gap, then the tail. The card is read a chunk ahead of the image's
// writes.
#include "transfer/backup_steps.h"
#include "transfer/image_publish.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {
namespace {

// The pipeline is gone, its reads of the card finished, when this returns.
Outcome CopyCardToImage() {
    CardReader reader(CardLayout::OfBackup());
    ChunkPipeline pipeline({[&reader](Chunk& chunk) { reader.Next(chunk); }});
    if (!pipeline.Ready()) return Outcome::ImageFailed;
    return RunChunks(pipeline, [](Chunk& chunk) {
        return WriteBackupChunk(chunk, chunk.Data(), chunk.length);
    });
}

}  // namespace

DWORD RawBackupThread(void*) {
    ClearBuffer(g_bufVerify);
    g_ullReadRemaining.store(g_ullDeviceSize, std::memory_order_release);
    if (!CreateImage()) return EndBackupCannotCreate();
    const Outcome outcome = CopyCardToImage();
    // A raw image carries no record of where its bytes sat on the card.
    const LayoutRecord record = BackupLayoutRecord();
    return EndBackupRun(outcome, &record);
}

}  // namespace brellow
