/*
 * Reads a range of a compressed image piece by piece and decodes it into the caller's buffers.
 * Fill drives the work: it calls Read when the decoder has used up its input, then hands the
 * decoder what is there. CheckStream runs the same loop over a whole file only to count the
 * output. The file handle is borrowed and its position is set once, in the constructor, so nothing
 * else may move it while the decoding runs.
 */
#include "archive/image_decoding.h"

#include <cstring>

#include "platform/unique_handle.h"
#include "transfer/handle_steps.h"

namespace brellow {
namespace {

// The image is read in pieces small enough for the system's read-ahead to
// fetch the next one while this one decodes.
constexpr DWORD kInputBytes = 1024 * 1024;

class DeflatedEntry : public StreamDecoder {
public:
    InflateStep Decode(const BYTE** in, DWORD* inLeft, bool, BYTE** out,
                       DWORD* outLeft) override {
        return inflater_->Inflate(in, inLeft, out, outLeft);
    }

private:
    std::unique_ptr<InflateEngine> inflater_ = MakeInflateEngine();
};

// A stored entry is its own output; it ends with its input.
class StoredEntry : public StreamDecoder {
public:
    explicit StoredEntry(ULONGLONG length) : left_(length) {}

    InflateStep Decode(const BYTE** in, DWORD* inLeft, bool, BYTE** out,
                       DWORD* outLeft) override {
        const DWORD length = *inLeft < *outLeft ? *inLeft : *outLeft;
        std::memcpy(*out, *in, length);
        *in += length;
        *inLeft -= length;
        *out += length;
        *outLeft -= length;
        left_ -= length;
        // Tested before the stall, so an entry of length 0 ends on its first call, with nothing
        // copied.
        if (left_ == 0) return InflateStep::Ended;
        return length == 0 ? InflateStep::Stalled : InflateStep::Going;
    }

private:
    ULONGLONG left_;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeEntryDecoder(int method, ULONGLONG length) {
    // Every method but 0 is decoded as deflate, where `length` goes unused because the stream
    // marks its own end.
    if (method == 0) return std::make_unique<StoredEntry>(length);
    return std::make_unique<DeflatedEntry>();
}

ImageDecoding::ImageDecoding(HANDLE file, ULONGLONG start, ULONGLONG length,
                             std::unique_ptr<StreamDecoder> decoder,
                             std::function<void(const BYTE*, DWORD)> onInput)
    : file_(file), length_(length), left_(length), decoder_(std::move(decoder)),
      onInput_(std::move(onInput)) {
    input_ = std::make_unique<ChunkBuffer>(kInputBytes);
    ready_ = decoder_ != nullptr && input_->data != nullptr && SeekTo(file_, start);
}

// The next piece of the range. A file that ends before the range does is
// truncated: reading on would never give the stream its input.
bool ImageDecoding::Read() {
    // Compared at full width before the cast, so a range beyond 4 GiB is not cut down. A range of
    // 2.5 MiB is read as 1, 1 and 0.5 MiB.
    const DWORD length = left_ < kInputBytes ? static_cast<DWORD>(left_) : kInputBytes;
    DWORD bytesRead = 0;
    if (!ReadFile(file_, input_->data, length, &bytesRead, nullptr) || bytesRead != length)
        return false;
    // Called before decoding, so it also sees bytes that the decoder may leave unused after the
    // stream's end.
    if (onInput_) onInput_(input_->data, bytesRead);
    left_ -= bytesRead;
    in_ = input_->data;
    inLeft_ = bytesRead;
    return true;
}

InflateStep ImageDecoding::Fill(BYTE* out, DWORD capacity, DWORD* produced) {
    BYTE* next = out;
    DWORD outLeft = capacity;
    InflateStep step = ready_ ? InflateStep::Going : InflateStep::Damaged;
    // Stops as soon as the buffer is full, so a stream may report its end only on the next call,
    // as Ended with 0 bytes produced.
    while (step == InflateStep::Going && outLeft != 0) {
        if (inLeft_ == 0 && left_ != 0 && !Read()) {
            step = InflateStep::Damaged;
            break;
        }
        // `left_` is already lowered by Read, so the decoder is told of the end together with the
        // last piece: for 1.5 MiB, false with the first piece and true with the second.
        step = decoder_->Decode(&in_, &inLeft_, left_ == 0, &next, &outLeft);
        // A stream that wants more than the range holds was cut short.
        if (step == InflateStep::Stalled)
            step = inLeft_ == 0 && left_ == 0 ? InflateStep::Damaged : InflateStep::Going;
    }
    *produced = capacity - outLeft;
    return step;
}

}  // namespace brellow

namespace brellow {

StreamCheck CheckStream(LPCSTR path, ImageFormat format, ULONGLONG fileLength,
                        ULONGLONG* contentLength,
                        const std::function<bool(ULONGLONG, ULONGLONG)>& going,
                        std::function<void(const BYTE*, DWORD)> onInput) {
    UniqueHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
    if (!file.Valid()) return StreamCheck::Damaged;
    ImageDecoding decoding(file.Get(), 0, fileLength, MakeStreamDecoder(format),
                           std::move(onInput));
    ChunkBuffer scratch;
    if (!decoding.Ready() || scratch.data == nullptr) return StreamCheck::Damaged;
    ULONGLONG length = 0;
    for (;;) {
        // Asked before the first block too, with 0 bytes read.
        if (going && !going(decoding.BytesRead(), fileLength)) return StreamCheck::Stopped;
        DWORD produced = 0;
        const InflateStep step = decoding.Fill(scratch.data, kChunkBytes, &produced);
        // Added before the step is judged, since the last bytes can arrive together with Ended.
        // The caller's `contentLength` is set only when the whole stream proves usable.
        length += produced;
        if (step == InflateStep::Damaged) return StreamCheck::Damaged;
        if (step == InflateStep::Ended) break;
    }
    *contentLength = length;
    return StreamCheck::Usable;
}

}  // namespace brellow
