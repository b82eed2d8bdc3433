// The layout record inside a compressed image: a private block in the extra
// field of the entry's central directory header. Readers skip blocks whose id
// they do not know, so the archive stays what every tool reads; the local
// header is left as it was, because its length is fixed before the data.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/win32_types.h"
#include "transfer/layout_record.h"

namespace brellow {

// An id outside the ones the format and the well-known tools use: "bl".
inline constexpr WORD kLayoutBlockId = 0x6C62;
// Version, card type, size mode (a byte each), then the four sizes (8 bytes each).
inline constexpr WORD kLayoutBlockDataSize = 3 + 4 * 8;
inline constexpr WORD kLayoutBlockLength = 4 + kLayoutBlockDataSize;  // with id and size

// The block, id and size included, every field little-endian.
std::vector<BYTE> LayoutExtraBlock(const LayoutRecord& record);

// The data of the first block with `id` among an extra field's blocks.
// False when there is none, or the blocks run past the field before it.
bool FindExtraBlock(const BYTE* extra, std::size_t length, WORD id, const BYTE** data,
                    std::size_t* size);

// The layout block among an extra field's blocks. False when there is none,
// when the blocks run past the field before it is found, or when it is of
// another version or size or its values are not consistent: a record that
// cannot be trusted is no record.
bool FindLayoutExtraBlock(const BYTE* extra, std::size_t length, LayoutRecord* record);

}  // namespace brellow
