// What an image file really is. A container or a compressed stream written
// raw onto a card leaves a card that holds an archive instead of a disk, so
// such files are recognised by their own marks before anything is written.
#pragma once

#include <cstddef>

#include "platform/storage.h"

namespace brellow {

enum class ImageFormat { Raw, Zip, Tar, Gzip, Xz, Zstd, Bzip2, SevenZip };

// The bytes the classification looks at: the head at the file's start and
// the tail at its end (the whole file when it is shorter).
inline constexpr std::size_t kImageHeadBytes = 512;
inline constexpr std::size_t kImageTailBytes = 0xFFFF + 22;  // the longest ZIP end record

// Pure: classifies by the file's first bytes (head, up to kImageHeadBytes,
// fewer for a short file), its last bytes (tail, up to kImageTailBytes) and
// its length. Raw when no format's marks are there.
ImageFormat ClassifyImage(const BYTE* head, std::size_t headLength, const BYTE* tail,
                          std::size_t tailLength, ULONGLONG fileLength);

// Reads the head and tail through the storage services and classifies them;
// Raw when the file cannot be read (the caller's own open then says why).
ImageFormat DetectImageFormat(LPCSTR path);

// Pure: whether a file of this format carries a check of its content of its
// own, from its first bytes: a ZIP entry's, gzip's and bzip2's CRCs always;
// an xz stream unless its check is none; a zstd frame only with its content
// checksum (the first frame after any skippable ones within `head`); a raw
// image never. What cannot be told counts as no check.
bool HeadCarriesContentCheck(ImageFormat format, const BYTE* head, std::size_t headLength);

// Reads the file's first bytes for HeadCarriesContentCheck.
bool FormatChecksContent(LPCSTR path, ImageFormat format);

// The format's name for messages: "ZIP", "tar", "gzip", "xz", "zstd",
// "bzip2", "7z"; "raw" for Raw.
const char* ImageFormatName(ImageFormat format);

}  // namespace brellow
