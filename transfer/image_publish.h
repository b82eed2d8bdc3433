// How a finished backup becomes the image: the file written beside it is
// renamed over the image's name, and its sidecars follow it: the SHA-256 sum
// of every image, and the layout record of a raw one.
#pragma once

#include <string>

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

// g_szPartialPath, flushed and closed, renamed over g_szImagePath. Its
// sidecars are written first beside the partial file and renamed after the
// image: the checksum file (`sha256Hex`, the sum of the image file's bytes)
// and, with a `sidecar`, the layout record. The image thus never stands
// beside a record of another layout or a sum of other bytes, unless a rename
// after its own fails; that is reported. False (with g_dwImageError) when
// the old image is still in place, or a sidecar could not follow the image.
bool PublishImage(const LayoutRecord* sidecar, const std::string& sha256Hex);

}  // namespace brellow
