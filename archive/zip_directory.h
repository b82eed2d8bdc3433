// The reader's look at the rest of an archive: the central directory header
// of its entry and the end records that lead to it.
#pragma once

#include <vector>

#include "archive/piece_record.h"
#include "archive/zip_container.h"
#include "transfer/layout_record.h"

namespace brellow {

// Little-endian value of `width` bytes.
ULONGLONG LeValue(const BYTE* bytes, int width);

// The bytes at `offset`, as many as the file holds up to `length`; empty when
// a seek or read fails.
std::vector<BYTE> ReadAt(HANDLE file, ULONGLONG offset, DWORD length);

// The sizes an extra field's ZIP64 block (id 1) holds for the fields marked
// 0xFFFFFFFF, in the format's order. False when a marked field has no value
// there, or the field's blocks do not add up.
struct Zip64Fields {
    ULONGLONG uncompressed;
    ULONGLONG compressed;
    ULONGLONG localOffset;
};
bool TakeZip64Fields(const std::vector<BYTE>& extra, bool markedUncompressed,
                     bool markedCompressed, bool markedOffset, Zip64Fields* fields);

// The entry as the central directory describes it.
struct CentralEntry {
    WORD flags;
    WORD method;
    DWORD crc32;
    ULONGLONG compressedSize;
    ULONGLONG uncompressedSize;
    ULONGLONG localHeaderOffset;
    bool hasLayout;  // the extra field holds a consistent layout block
    LayoutRecord layout;
    bool hasPieces;  // the extra field holds a piece block (not yet checked against the sizes)
    PieceRecord pieces;
};

// The central directory header at `offset`: Usable, or Damaged when it is not
// one or cannot be read whole. A damaged layout block is left out, never
// makes the header unusable.
ZipImage ReadCentralHeader(HANDLE file, ULONGLONG offset, CentralEntry* entry);

// The end records of a file of `fileSize` bytes: where the central directory
// starts. Unsupported for more or fewer than one entry or a split archive;
// Damaged when no end record is found.
ZipImage ReadEndRecords(HANDLE file, ULONGLONG fileSize, ULONGLONG* directoryOffset);

}  // namespace brellow
