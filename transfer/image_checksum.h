// The image file's SHA-256 as a recovery reads it, against the sum expected
// for it. The first 16 MiB go to the card only when the two agree.
#pragma once

#include <memory>

#include "platform/sha256.h"

namespace brellow {

class ImageChecksum {
public:
    // Sums only when a sum is expected (g_szExpectedSha256 not empty).
    ImageChecksum();
    bool Active() const { return sum_ != nullptr; }
    void Update(const BYTE* data, std::size_t length);
    // The file's bytes from `offset` up to `end` (or its end); false when
    // they cannot be read.
    bool UpdateFrom(HANDLE file, ULONGLONG offset, ULONGLONG end = ~0ull);
    // True when no sum is expected or the file's sum is the expected one. A
    // mismatch is recorded for the texts that name both sums:
    // g_szImageSha256 holds the file's and g_bChecksumMismatch is set.
    bool Matches();

private:
    std::unique_ptr<Sha256> sum_;
};

}  // namespace brellow
