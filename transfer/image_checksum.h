// The image file's SHA-256 as a recovery reads it, against the sum expected
// for it. The first 16 MiB go to the card only when the two agree.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "platform/sha256.h"
#include "transfer/job.h"

namespace brellow {

class ImageChecksum {
public:
    // Sums only when the job expects a sum (its expectedSha256 not empty).
    explicit ImageChecksum(Job& job);
    bool Active() const { return sum_ != nullptr; }
    void Update(const BYTE* data, std::size_t length);
    // The file's bytes from `offset` up to `end` (or its end); false when
    // they cannot be read, or `stop` was set before the last.
    bool UpdateFrom(HANDLE file, ULONGLONG offset, ULONGLONG end = ~0ull,
                    const std::atomic<bool>* stop = nullptr);
    // True when no sum is expected or the file's sum is the expected one. A
    // mismatch is recorded for the texts that name both sums:
    // the job's imageSha256 holds the file's and its checksumMismatch is set.
    bool Matches();

private:
    Job& job_;
    std::unique_ptr<Sha256> sum_;
};

// The file's bytes from `offset` to its end, summed on a thread of its own
// through a handle of its own, while the transfer reads the file out of
// order. Nothing runs when no sum is expected.
class ChecksumAlongside {
public:
    ChecksumAlongside(ImageChecksum& checksum, LPCSTR path, ULONGLONG offset);
    // A transfer that ends early stops the reading.
    ~ChecksumAlongside();
    ChecksumAlongside(const ChecksumAlongside&) = delete;
    ChecksumAlongside& operator=(const ChecksumAlongside&) = delete;
    // Waits for the last byte; false when the file could not be read whole.
    bool Finish();

private:
    std::atomic<bool> stop_{false};
    bool summed_ = true;
    std::thread thread_;
};

}  // namespace brellow
