/*
 * Puts a job back to its starting values, polls its stop event, tallies a compare's differences
 * and holds the one job shared through ShownJob.
 */
#include "transfer/job.h"

#include <cstring>

#include "platform/threads.h"

namespace brellow {

// Handles and the buffer pointer are only overwritten here, not closed or freed.
void Job::Reset() {
    kind = JobKind::Backup;
    device = INVALID_HANDLE_VALUE;
    volume = INVALID_HANDLE_VALUE;
    readBack = nullptr;
    verify = true;
    stopEvent = nullptr;
    suspend = nullptr;
    std::memset(partialPath, 0, sizeof partialPath);
    partialCreated = 0;
    imageReadBack = INVALID_HANDLE_VALUE;
    archiveCrc32 = 0;
    archiveMethod = 8;
    std::memset(expectedSha256, 0, sizeof expectedSha256);
    checksumMismatch = 0;
    std::memset(imageSha256, 0, sizeof imageSha256);
    std::memset(cardSha256, 0, sizeof cardSha256);
    failureCause = FailureCause::Card;
    headWrite = HeadWrite::NotStarted;
    imageError = 0;
    firstDifference = kNoDifference;
    differingChunks = 0;
    lastDifferingChunk = kNoDifference;
}

bool Job::StopAsked() const {
    // The zero timeout makes this a poll that returns at once; a job without an event never
    // reports a stop.
    return stopEvent != nullptr && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0;
}

void Job::NoteDifference(ULONGLONG cardOffset) {
    // A minimum, not the first call's value, because chunk 0 comes last with the lowest offsets.
    if (cardOffset < firstDifference) firstDifference = cardOffset;
    const ULONGLONG chunk = cardOffset >> 24;
    // Only the latest chunk is remembered, so a chunk counts once only if its differences arrive
    // together: 0x2000005 and 0x2FFFFFF both give chunk 2.
    if (chunk == lastDifferingChunk) return;
    lastDifferingChunk = chunk;
    ++differingChunks;
}

Job& ShownJob() {
    static Job job;
    return job;
}

}  // namespace brellow
