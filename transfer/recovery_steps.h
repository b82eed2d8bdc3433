// The steps the raw and the compressed recovery share: card writes with their
// retries and read-back, and the end of a recovery whose image cannot be opened.
#pragma once

#include "platform/win32_types.h"
#include "transfer/card_layout.h"
#include "transfer/chunk_pipeline.h"
#include "transfer/state.h"

namespace brellow {

// Writes the span's bytes from `data` to its place on the card: up to ten
// attempts, 300 ms apart, each from that place; then, when the job verifies,
// reads them back into the job's readBack and compares. A seek that fails ends the
// write before anything goes to a wrong place.
// A compare job writes nothing: it reads the span's place on the card and
// notes in the job where the card holds other bytes (CompareWithCard).
bool WriteChunkToCard(Job& job, const BYTE* data, const CardSpan& span);

// The card's bytes where the span lies, against `data`. A difference is a
// finding, noted in the job; only a read that fails returns false.
bool CompareWithCard(Job& job, const BYTE* data, const CardSpan& span);

// The recovery's last pass: the head (the image's first 16 MiB) written at
// offset 0 and, when asked, read back. The job's headWrite tells how far it got.
bool WriteHeadToCard(Job& job, const BYTE* data);

// Mirrors the worker's count into g_ullWriteRemaining while it is not 0.
void PublishWriteRemaining(ULONGLONG remaining);

// The end of every recovery whose image was opened, by how its transfer
// ended: after a good run the card is flushed (a failed flush fails the run),
// the image is closed, a failure is made visible with its cause, then the
// counter reads 0.
DWORD EndRecoveryRun(Job& job, Outcome outcome);

// The image file cannot be opened: the volume and the card are unlocked, the
// worker's own message 109 is shown, and the operation is finished as failed.
DWORD EndRecoveryCannotOpen(Job& job);

}  // namespace brellow
