/*
 * Writes the piece record as an extra-field block, reads it back and tests it against an entry's
 * sizes. FindPieceExtraBlock checks only the block's own shape; PieceRecordFits compares the
 * lengths with the entry, so a record that was read still has to pass it before use.
 */
#include "archive/piece_record.h"

#include "archive/zip_directory.h"
#include "archive/zip_layout.h"
#include "transfer/state.h"

namespace brellow {
namespace {

void AppendLe(std::vector<BYTE>* bytes, ULONGLONG value, int width) {
    for (int i = 0; i < width; ++i) bytes->push_back(static_cast<BYTE>(value >> (8 * i)));
}

}  // namespace

std::vector<BYTE> PieceExtraBlock(const PieceRecord& record) {
    const std::size_t count = record.pieces.size();
    if (count == 0 || count > kMaxPieces) return {};
    std::vector<BYTE> block;
    block.reserve(4 + kPieceHeaderBytes + count * kPieceEntryBytes);
    AppendLe(&block, kPieceBlockId, 2);
    // The size leaves out the 4 bytes of id and size. At 5000 pieces it is 5 + 60000 = 60005,
    // which still fits the 2-byte field.
    AppendLe(&block, kPieceHeaderBytes + count * kPieceEntryBytes, 2);
    AppendLe(&block, kPieceRecordVersion, 1);
    AppendLe(&block, count, 4);
    for (const Piece& piece : record.pieces) {
        AppendLe(&block, piece.outputLength, 4);
        AppendLe(&block, piece.packedLength, 4);
        AppendLe(&block, piece.crc32, 4);
    }
    return block;
}

bool FindPieceExtraBlock(const BYTE* extra, std::size_t length, PieceRecord* record) {
    const BYTE* data = nullptr;
    std::size_t size = 0;
    if (!FindExtraBlock(extra, length, kPieceBlockId, &data, &size) || size < kPieceHeaderBytes ||
        data[0] != kPieceRecordVersion)
        return false;
    const ULONGLONG count = LeValue(data + 1, 4);
    // Two pieces need exactly 5 + 24 = 29 bytes. The exact match is also what lets the loop below
    // stop on data + size without stepping past it.
    if (count == 0 || count > kMaxPieces || size != kPieceHeaderBytes + count * kPieceEntryBytes)
        return false;
    record->pieces.clear();
    for (const BYTE* at = data + kPieceHeaderBytes; at != data + size; at += kPieceEntryBytes)
        record->pieces.push_back({static_cast<DWORD>(LeValue(at, 4)),
                                  static_cast<DWORD>(LeValue(at + 4, 4)),
                                  static_cast<DWORD>(LeValue(at + 8, 4))});
    return true;
}

bool PieceRecordFits(const PieceRecord& record, ULONGLONG packedSize, ULONGLONG imageSize) {
    const std::vector<Piece>& pieces = record.pieces;
    if (pieces.empty()) return false;
    if (pieces.size() > 1 && pieces.front().outputLength != kChunkBytes) return false;
    // Summed in 64 bits, since 256 pieces of 16 MiB already reach 4 GiB.
    ULONGLONG packed = 0;
    ULONGLONG output = 0;
    for (const Piece& piece : pieces) {
        if (piece.outputLength == 0 || piece.outputLength > kChunkBytes || piece.packedLength == 0)
            return false;
        packed += piece.packedLength;
        output += piece.outputLength;
    }
    return packed == packedSize && output == imageSize;
}

}  // namespace brellow
