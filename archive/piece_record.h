// The piece record of our own compressed images: where the deflate stream
// can be entered afresh. A backup ends every chunk's deflate on a byte
// boundary and starts the next one with an empty window, so each chunk is a
// piece that inflates on its own; the record gives each piece's output
// length, compressed length and CRC-32, so a recovery can inflate the pieces
// on all cores and check each before any of it reaches the card. It is a
// private block in the central directory header's extra field, beside the
// layout block; other readers skip it and read one standard stream.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/win32_types.h"

namespace brellow {

// "bp", outside the ids the format and the well-known tools use.
inline constexpr WORD kPieceBlockId = 0x7062;
inline constexpr BYTE kPieceRecordVersion = 1;
// Version (1 byte) and count (4 bytes), then 12 bytes per piece.
inline constexpr DWORD kPieceHeaderBytes = 5;
inline constexpr DWORD kPieceEntryBytes = 12;
// What fits in an extra field (at most 65535 bytes) beside the other blocks:
// 16 MiB pieces for images up to about 78 GiB. Larger images carry no record
// and inflate on one thread.
inline constexpr std::size_t kMaxPieces = 5000;

struct Piece {
    DWORD outputLength;  // image bytes
    DWORD packedLength;  // deflate bytes
    DWORD crc32;         // of the image bytes
};

struct PieceRecord {
    std::vector<Piece> pieces;
};

// The block, id and size included, every field little-endian; empty when the
// record has no pieces or more than kMaxPieces.
std::vector<BYTE> PieceExtraBlock(const PieceRecord& record);

// The piece block among an extra field's blocks. False when there is none,
// or it is of another version, or its size does not match its count.
bool FindPieceExtraBlock(const BYTE* extra, std::size_t length, PieceRecord* record);

// Whether a record can be trusted to cut an entry of `packedSize` compressed
// and `imageSize` image bytes: every piece gives bytes and takes bytes, at
// most a chunk's worth of output, the first piece a whole chunk (the part a
// recovery holds back) unless it is the only one, and the lengths add up to
// the entry's sizes exactly. Only a record that fits is used; the inflate
// then checks every piece against its lengths and CRC-32.
bool PieceRecordFits(const PieceRecord& record, ULONGLONG packedSize, ULONGLONG imageSize);

}  // namespace brellow
