/*
 * Writes a layout record as a 39-byte ZIP extra block and reads it back. LayoutExtraBlock
 * serialises the fields; FindLayoutExtraBlock walks an extra field through FindExtraBlock and
 * passes the match to DecodeLayout, which fills the caller's record only after the version and
 * consistency checks. The write order and the decoder's offsets must change together.
 */
#include "archive/zip_layout.h"

#include "archive/zip_directory.h"

namespace brellow {
namespace {

// Low byte first: 0x6C62 with width 2 becomes 62 6C.
void AppendLe(std::vector<BYTE>* bytes, ULONGLONG value, int width) {
    for (int i = 0; i < width; ++i) bytes->push_back(static_cast<BYTE>(value >> (8 * i)));
}

// The block's data: the fields in the order LayoutExtraBlock writes them.
bool DecodeLayout(const BYTE* data, LayoutRecord* record) {
    // Reads 35 bytes without a length check, so the caller must compare the block's size first.
    if (data[0] != kLayoutRecordVersion) return false;
    LayoutRecord decoded;
    // The signed cast brings a negative type back: byte 0xFF becomes -1.
    decoded.cardType = static_cast<signed char>(data[1]);
    decoded.sizeMode = data[2];
    decoded.specifiedSize = LeValue(data + 3, 8);
    decoded.cardSize = LeValue(data + 11, 8);
    decoded.imageLength = LeValue(data + 19, 8);
    decoded.tail = LeValue(data + 27, 8);
    if (!LayoutRecordConsistent(decoded)) return false;
    *record = decoded;
    return true;
}

}  // namespace

std::vector<BYTE> LayoutExtraBlock(const LayoutRecord& record) {
    std::vector<BYTE> block;
    block.reserve(kLayoutBlockLength);
    AppendLe(&block, kLayoutBlockId, 2);
    AppendLe(&block, kLayoutBlockDataSize, 2);
    AppendLe(&block, kLayoutRecordVersion, 1);
    AppendLe(&block, static_cast<BYTE>(record.cardType), 1);
    AppendLe(&block, static_cast<BYTE>(record.sizeMode), 1);
    AppendLe(&block, record.specifiedSize, 8);
    AppendLe(&block, record.cardSize, 8);
    AppendLe(&block, record.imageLength, 8);
    AppendLe(&block, record.tail, 8);
    return block;
}

bool FindExtraBlock(const BYTE* extra, std::size_t length, WORD id, const BYTE** data,
                    std::size_t* size) {
    // Fewer than 4 bytes left over are padding some tools leave, not a block.
    for (std::size_t at = 0; at + 4 <= length;) {
        const std::size_t blockSize = LeValue(extra + at + 2, 2);
        // The loop condition keeps at + 4 within length, so this subtraction cannot wrap.
        if (blockSize > length - at - 4) return false;
        if (LeValue(extra + at, 2) == id) {
            *data = extra + at + 4;
            *size = blockSize;
            return true;
        }
        // An empty block still advances by its 4 header bytes, so the loop ends.
        at += 4 + blockSize;
    }
    return false;
}

bool FindLayoutExtraBlock(const BYTE* extra, std::size_t length, LayoutRecord* record) {
    const BYTE* data = nullptr;
    std::size_t size = 0;
    return FindExtraBlock(extra, length, kLayoutBlockId, &data, &size) &&
           size == kLayoutBlockDataSize && DecodeLayout(data, record);
}

}  // namespace brellow
