#include "archive/byte_spread.h"

#include <cmath>

namespace brellow {

bool LooksIncompressible(const BYTE* data, DWORD length) {
    if (length != kJudgedBlockBytes) return false;
    // Four tables, so that runs of one value do not wait on one counter.
    DWORD counts[4][256] = {};
    for (DWORD i = 0; i < length; i += 4) {
        ++counts[0][data[i]];
        ++counts[1][data[i + 1]];
        ++counts[2][data[i + 2]];
        ++counts[3][data[i + 3]];
    }
    // The byte-by-byte entropy, in bits a byte: log2(n) - sum(c log2 c) / n.
    double weighted = 0;
    for (int value = 0; value < 256; ++value) {
        const DWORD count = counts[0][value] + counts[1][value] + counts[2][value] + counts[3][value];
        if (count != 0) weighted += count * std::log2(static_cast<double>(count));
    }
    const double bitsPerByte = std::log2(static_cast<double>(length)) - weighted / length;
    return bitsPerByte >= 7.92;
}

}  // namespace brellow
