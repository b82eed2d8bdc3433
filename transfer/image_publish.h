// How a finished backup becomes the image: the file written beside it is
// renamed over the image's name, and its sidecars follow it: the SHA-256 sum
// of every image, and the layout record of a raw one.
#pragma once

#include <string>

#include "transfer/job.h"
#include "transfer/layout_record.h"

namespace brellow {

// The layout the running backup copies the card in (the card type, the size
// mode, the card's and the image's lengths, the tail).
LayoutRecord BackupLayoutRecord();

// The record's own file beside the partial image, renamed with it.
std::string PartialSidecarPath(const char* partialPath);
// The checksum's own file beside the partial image, renamed with it. Its
// name is no longer than the record's, whose length the backup checked.
std::string PartialChecksumPath(const char* partialPath);

// The job's partial file, flushed and closed, renamed over g_szImagePath with its
// sidecars: the checksum file (`sha256Hex`, the sum of the image file's
// bytes) and, with a `sidecar`, the layout record. The sidecars take their
// places first and the image last; any failure puts the old sidecars back, so
// an image never stands beside a record of another layout or a sum of other
// bytes. False (with the job's imageError) when the old image is still in place.
bool PublishImage(Job& job, const LayoutRecord* sidecar, const std::string& sha256Hex);

// A sidecar of the old image that a failed publication could not put back
// (vanishingly rare: its folder refused a file it had just taken); empty
// when the old image has all its own.
const std::string& SidecarLeftChanged();

}  // namespace brellow
