/*
 * Feeds image bytes into one running SHA-256, from memory through Update or from a file through
 * UpdateFrom, and compares the digest in Matches. ChecksumAlongside runs UpdateFrom on a second
 * thread; nothing here locks the sum, so Finish has to return before another thread updates it or
 * calls Matches. When no sum is expected, the calls do nothing and report success.
 */
#include "transfer/image_checksum.h"

#include <cstring>
#include <string>

#include "platform/unique_handle.h"
#include "transfer/chunk_pipeline.h"
#include "transfer/handle_steps.h"
#include "transfer/state.h"

namespace brellow {

ImageChecksum::ImageChecksum(Job& job) : job_(job) {
    job_.checksumMismatch.store(0);
    if (job_.expectedSha256[0] != '\0') sum_ = std::make_unique<Sha256>();
}

void ImageChecksum::Update(const BYTE* data, std::size_t length) {
    if (sum_ != nullptr) sum_->Update(data, length);
}

bool ImageChecksum::UpdateFrom(HANDLE file, ULONGLONG offset, ULONGLONG end,
                               const std::atomic<bool>* stop) {
    if (sum_ == nullptr) return true;
    constexpr DWORD kPiece = 1024 * 1024;
    ChunkBuffer buffer(kPiece);
    if (buffer.data == nullptr || !SeekTo(file, offset)) return false;
    while (offset < end) {
        if (stop != nullptr && stop->load()) return false;
        const DWORD want = end - offset < kPiece ? static_cast<DWORD>(end - offset) : kPiece;
        DWORD bytesRead = 0;
        if (!ReadFile(file, buffer.data, want, &bytesRead, nullptr)) return false;
        // The file has ended: fine for an open end, but a file shorter than a given `end` counts
        // as unreadable.
        if (bytesRead == 0) return end == ~0ull;
        sum_->Update(buffer.data, bytesRead);
        offset += bytesRead;
    }
    return true;
}

ChecksumAlongside::ChecksumAlongside(ImageChecksum& checksum, LPCSTR path, ULONGLONG offset) {
    if (!checksum.Active()) return;
    std::string name(path);
    // The thread holds its own copy of the path but only borrows `checksum`, which must outlive
    // this object.
    thread_ = std::thread([this, &checksum, name, offset] {
        UniqueHandle file(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        summed_ = file.Valid() && checksum.UpdateFrom(file.Get(), offset, ~0ull, &stop_);
    });
}

ChecksumAlongside::~ChecksumAlongside() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

bool ChecksumAlongside::Finish() {
    if (thread_.joinable()) thread_.join();
    return summed_;
}

bool ImageChecksum::Matches() {
    if (sum_ == nullptr) return true;
    // A sum that is not valid gives an empty text and so counts as a mismatch.
    const std::string hex = sum_->Valid() ? sum_->HexDigest() : std::string();
    if (!hex.empty() && hex == job_.expectedSha256) return true;
    std::strncpy(job_.imageSha256, hex.c_str(), sizeof job_.imageSha256 - 1);
    // Set after the text, so that whoever sees the flag finds the file's sum already there.
    job_.checksumMismatch.store(1);
    return false;
}

}  // namespace brellow
