// The steps the raw and the compressed backup share: the walk over the card
// and the image writes with their read-back.
#pragma once

#include <string>

#include "platform/sha256.h"
#include "platform/win32_types.h"
#include "transfer/card_layout.h"
#include "transfer/chunk_pipeline.h"
#include "transfer/job.h"
#include "transfer/layout_record.h"

namespace brellow {

// The backup's source: the card's pieces in the layout's order, a chunk at a
// time, each with the count left once it is written.
class CardReader {
public:
    CardReader(const Job& job, const CardLayout& layout) : device_(job.device), layout_(layout) {}
    // The next chunk into `chunk`. A seek over the gap that fails leaves the
    // card's position unknown, and a read that stops short of the planned end
    // means the card ended early or misreported its size; reading or writing
    // on would shift every later byte of the image, so the chunk fails.
    void Next(Chunk& chunk);

private:
    HANDLE device_;
    CardLayout layout_;
    ULONGLONG imageOffset_ = 0;
    ULONGLONG cardPosition_ = 0;  // the command hands the card over at 0
};

// Mirrors the worker's count into g_ullReadRemaining while it is not 0; only
// the worker's end, after its image is closed, makes the shared counter 0.
void PublishReadRemaining(ULONGLONG remaining);

// Creates (or empties) the image for the backup and, when the job verifies,
// opens it a second time without buffering, so that every read-back comes
// from the medium: the kernel or the cache manager writes the range back
// before it reads around it. Without that second handle the read-back goes
// through the image's own. False when the image cannot be created.
bool CreateImage(Job& job);

// The read-back reads whole blocks of this size around what was written.
inline constexpr ULONGLONG kReadBackBlock = 4096;

// Writes `length` bytes to the image and, when the job verifies, reads them
// back and compares them. A short write is a failure.
bool WriteImageBlock(Job& job, const BYTE* data, DWORD length);

// The backup's last step for each chunk: its bytes (`data`, `length`: the
// card's, or their deflated form) into the image, then the count published.
Outcome WriteBackupChunk(Job& job, const Chunk& chunk, const BYTE* data, DWORD length);

// A pipeline stage that adds each chunk's bytes to `sum`, in the order of
// the chunks. It runs on a thread of its own, beside the card's reads.
ChunkPipeline::Stage SumStage(Sha256& sum);

// The SHA-256 of the image as it lies in its file, read from its start
// through g_hImageFile. Only for an image written out of order (an archive
// whose local header is patched after its data), whose sum no stage can
// take in file order. Obeys the stop and the suspend; Ended with *hex set,
// Stopped, or ImageFailed.
Outcome SumWrittenImage(Job& job, std::string* hex);

// What a backup learned of its bytes on the way: the SHA-256 of the image
// file as written, and of the card's bytes it holds.
struct BackupSums {
    std::string image;
    std::string card;
};

// The end of every backup whose image was created, by how its transfer
// ended: the image is flushed and closed and, when whole, renamed over the
// image's name with its checksum file beside it (and its layout record, when
// `sidecar` is given), then a failure (including a flush, close or rename
// that fails, or a sum that is missing) is made visible with its cause, and
// only then the counter reads 0, because the face cleans up as soon as it
// sees 0. A success publishes the sums in the job's imageSha256 and cardSha256.
DWORD EndBackupRun(Job& job, Outcome outcome, const BackupSums& sums,
                   const LayoutRecord* sidecar = nullptr);

// The image file cannot be created: the card's lock is released, the
// worker's own message 108 is shown, and the operation is finished as failed.
DWORD EndBackupCannotCreate(Job& job);

}  // namespace brellow
