// Writes a compressed image onto the card: the entry is inflated block by
// block and laid out as a raw recovery lays out its image, with the first
// 16 MiB held back and written last.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

#include "archive/compressed_workers.h"
#include "archive/deflate_engine.h"
#include "transfer/recovery_steps.h"
#include "transfer/state.h"

namespace brellow {
namespace {

// A heap buffer of 16 MiB (and more), aligned so that it can go to the card
// directly.
struct ChunkBuffer {
    static constexpr std::align_val_t kAlignment{4096};
    explicit ChunkBuffer(DWORD bytes = kChunkBytes)
        : data(new (kAlignment, std::nothrow) BYTE[bytes]), size(bytes) {}
    ~ChunkBuffer() { operator delete[](data, kAlignment); }
    BYTE* data;
    DWORD size;
};

// The inflated output: each 16 MiB block follows the 32 KiB before it, which
// the stream's matches may reach back into.
constexpr DWORD kOutputBytes = kDeflateWindow + kChunkBytes;

// How the passes end: the stream whole and matching its CRC-32, or why not.
enum class Outcome { Going, Ended, Stopped, CardFailed, ImageDamaged };

class CompressedRecovery {
public:
    DWORD Run();

private:
    bool Start();
    Outcome Transfer();
    Outcome Pass();
    InflateStep Decode();
    InflateStep Copy();
    void NextBlock();
    bool ReadCompressed();
    Outcome HandleBlock(bool streamEnded);
    bool WritePart(const BYTE* data, DWORD length);
    DWORD End(Outcome outcome);

    std::unique_ptr<InflateEngine> inflater_;
    bool stored_ = false;
    const BYTE* in_ = nullptr;
    DWORD inLeft_ = 0;
    std::unique_ptr<ChunkBuffer> output_;
    BYTE* block_ = nullptr;  // the 16 MiB block within output_
    BYTE* out_ = nullptr;
    DWORD outLeft_ = 0;
    std::unique_ptr<ChunkBuffer> heldBack_;
    std::unique_ptr<ChunkBuffer> heldBackReadBack_;
    bool taken_ = false;
    ULONGLONG compressedLeft_ = 0;
    ULONGLONG remaining_ = 0;
    ULONGLONG blockOffset_ = 0;  // image offset of the next output block
    uLong crc_ = 0;
};

bool CompressedRecovery::Start() {
    SetFilePointerEx(g_hImageFile, LARGE_INTEGER{g_llArchiveDataOffset}, nullptr, FILE_BEGIN);
    block_ = output_->data + kDeflateWindow;
    out_ = block_;
    outLeft_ = kChunkBytes;
    stored_ = g_nArchiveMethod == 0;
    if (!stored_) inflater_ = MakeInflateEngine();
    return true;
}

// The next block starts where the last began, with the last 32 KiB of output
// kept before it.
void CompressedRecovery::NextBlock() {
    std::memmove(output_->data, block_ + kChunkBytes - kDeflateWindow, kDeflateWindow);
    out_ = block_;
    outLeft_ = kChunkBytes;
}

// The next piece of the entry. A file that ends before the entry does is
// truncated: reading on would never give the stream its input.
bool CompressedRecovery::ReadCompressed() {
    DWORD length = compressedLeft_ < kChunkBytes ? static_cast<DWORD>(compressedLeft_) : kChunkBytes;
    DWORD bytesRead = 0;
    if (!ReadFile(g_hImageFile, g_bufFileData, length, &bytesRead, nullptr) || bytesRead != length)
        return false;
    compressedLeft_ -= bytesRead;
    in_ = g_bufFileData;
    inLeft_ = bytesRead;
    return true;
}

// A stored entry is its own output; it ends with its input.
InflateStep CompressedRecovery::Copy() {
    DWORD length = inLeft_ < outLeft_ ? inLeft_ : outLeft_;
    std::memcpy(out_, in_, length);
    in_ += length;
    inLeft_ -= length;
    out_ += length;
    outLeft_ -= length;
    if (inLeft_ == 0 && compressedLeft_ == 0) return InflateStep::Ended;
    return length == 0 ? InflateStep::Stalled : InflateStep::Going;
}

InflateStep CompressedRecovery::Decode() {
    return stored_ ? Copy() : inflater_->Inflate(&in_, &inLeft_, &out_, &outLeft_);
}

bool CompressedRecovery::WritePart(const BYTE* data, DWORD length) {
    if (!WriteToCard(data, length)) return false;
    if (g_bVerify != 0 && !VerifyOnCard(data, length, g_bufVerify)) return false;
    remaining_ -= length;
    PublishWriteRemaining(remaining_);
    return true;
}

// An output block of L bytes at image offset P: the first is held back; the
// others go to the card, split at U - T where the tail jumps over the gap.
Outcome CompressedRecovery::HandleBlock(bool streamEnded) {
    const ULONGLONG total = g_ullWriteTotal;
    const DWORD length = kChunkBytes - outLeft_;
    // Nothing beyond the entry's size reaches the card, and an entry that
    // ends early is not laid down as if it were whole.
    if (length > total - blockOffset_ || (streamEnded && blockOffset_ + length != total))
        return Outcome::ImageDamaged;
    crc_ = crc32(crc_, block_, length);
    const ULONGLONG leadEnd = total - g_ullTailBytes;
    const DWORD lead = blockOffset_ >= leadEnd ? 0
                       : leadEnd - blockOffset_ < length
                           ? static_cast<DWORD>(leadEnd - blockOffset_)
                           : length;
    if (!taken_) {
        // The image's first 16 MiB: the recovery command refuses images too
        // short to give a whole first block of the leading part.
        if (length != kChunkBytes || lead != length) return Outcome::ImageDamaged;
        std::memcpy(heldBack_->data, block_, kChunkBytes);
        SetFilePointer(g_hDevice, static_cast<LONG>(kChunkBytes), nullptr, FILE_CURRENT);
        taken_ = true;
    } else if (lead != 0 && !WritePart(block_, lead)) {
        return Outcome::CardFailed;
    }
    if (lead != length) {
        if (g_ullGapBytes != 0)
            SetFilePointerEx(g_hDevice, LARGE_INTEGER{static_cast<LONGLONG>(g_ullGapBytes)},
                             nullptr, FILE_CURRENT);
        if (!WritePart(block_ + lead, length - lead)) return Outcome::CardFailed;
    }
    NextBlock();
    blockOffset_ += length;
    return Outcome::Going;
}

// One pass that is not suspended: input when the stream wants it, one step
// of the stream, and a full (or the last) block handed on.
Outcome CompressedRecovery::Pass() {
    if (inLeft_ == 0 && compressedLeft_ != 0 && !ReadCompressed()) return Outcome::ImageDamaged;
    InflateStep step = Decode();
    bool ended = step == InflateStep::Ended;
    bool full = outLeft_ == 0;
    if (ended || full) {
        Outcome block = HandleBlock(ended);
        if (block != Outcome::Going) return block;
    }
    // A damaged entry can still inflate; its CRC-32 tells.
    if (ended) return crc_ == g_dwArchiveCrc32 ? Outcome::Ended : Outcome::ImageDamaged;
    bool starved = step == InflateStep::Stalled && !full && inLeft_ == 0 && compressedLeft_ == 0;
    if (starved || step == InflateStep::Damaged) return Outcome::ImageDamaged;
    return Outcome::Going;
}

Outcome CompressedRecovery::Transfer() {
    for (;;) {
        if (WaitForSingleObject(g_hStopEvent, 0) == WAIT_OBJECT_0) return Outcome::Stopped;
        if (g_bSuspend.load() != 1) {
            Outcome outcome = Pass();
            if (outcome != Outcome::Going) return outcome;
        }
        Sleep(1);
    }
}

// The held-back first 16 MiB go to the card only when the whole entry came
// out as its header promised: after a failure or a stop the card keeps its
// old first 16 MiB, as a raw recovery leaves it.
DWORD CompressedRecovery::End(Outcome outcome) {
    inflater_.reset();
    if (outcome == Outcome::Ended && !WriteHeadToCard(heldBack_->data, heldBackReadBack_->data))
        outcome = Outcome::CardFailed;
    heldBack_.reset();
    heldBackReadBack_.reset();
    output_.reset();
    switch (outcome) {
        case Outcome::Ended: return EndRecoveryRun(false);
        case Outcome::Stopped: return EndRecoveryRun(true, FailureCause::Stop);
        case Outcome::ImageDamaged: return EndRecoveryRun(true, FailureCause::Image);
        default: return EndRecoveryRun(true, FailureCause::Card);
    }
}

DWORD CompressedRecovery::Run() {
    remaining_ = g_ullWriteTotal;
    g_ullWriteRemaining.store(remaining_, std::memory_order_release);
    compressedLeft_ = g_ullArchiveSize;
    heldBack_ = std::make_unique<ChunkBuffer>();
    heldBackReadBack_ = std::make_unique<ChunkBuffer>();
    output_ = std::make_unique<ChunkBuffer>(kOutputBytes);
    if (heldBack_->data == nullptr || heldBackReadBack_->data == nullptr ||
        output_->data == nullptr) {
        g_bFailed.store(1, std::memory_order_release);
        g_ullWriteRemaining.store(0, std::memory_order_release);
        g_hRecoveryThread.store(nullptr);
        return 0;
    }
    ClearBuffer(g_bufFileData);
    ClearBuffer(g_bufVerify);
    std::memset(output_->data, 0, kOutputBytes);
    std::memset(heldBack_->data, 0, kChunkBytes);
    std::memset(heldBackReadBack_->data, 0, kChunkBytes);
    g_hImageFile = CreateFileA(g_szImagePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) {
        heldBack_.reset();
        heldBackReadBack_.reset();
        return EndRecoveryCannotOpen();
    }
    return End(Start() ? Transfer() : Outcome::CardFailed);
}

}  // namespace

DWORD CompressedRecoveryThread(void*) {
    auto recovery = std::make_unique<CompressedRecovery>();
    return recovery->Run();
}

}  // namespace brellow
