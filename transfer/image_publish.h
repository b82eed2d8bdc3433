// How a finished backup becomes the image: the file written beside it is
// renamed over the image's name, and a raw image gets its layout record.
#pragma once

#include <string>

#include "transfer/layout_record.h"

namespace brellow {

// The layout the running backup copies the card in (the card type, the size
// mode, the card's and the image's lengths, the tail).
LayoutRecord BackupLayoutRecord();

// The record's own file beside the partial image, renamed with it.
std::string PartialSidecarPath(const char* partialPath);

// g_szPartialPath, flushed and closed, renamed over g_szImagePath; with a
// `sidecar`, its record is written first beside the partial file and renamed
// after the image, so the image never stands beside a record of another
// layout. False (with g_dwImageError) when the old image is still in place,
// or the record could not follow the image.
bool PublishImage(const LayoutRecord* sidecar);

}  // namespace brellow
