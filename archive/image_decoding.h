// The one loop that reads a compressed image and decodes it: the recovery's
// source and the checking pass before it both run it, so that what was
// checked is what gets written.
#pragma once

#include <functional>
#include <memory>

#include "archive/stream_decoder.h"
#include "transfer/chunk_pipeline.h"

namespace brellow {

class ImageDecoding {
public:
    // Decodes `length` bytes of `file` from `start` on; `onInput` (when
    // given) sees every byte read, in order.
    ImageDecoding(HANDLE file, ULONGLONG start, ULONGLONG length,
                  std::unique_ptr<StreamDecoder> decoder,
                  std::function<void(const BYTE*, DWORD)> onInput = {});

    // False when the input buffer or the decoder could not be had, or the
    // file cannot be read from `start`.
    bool Ready() const { return ready_; }

    // Decodes into `out` until `capacity` bytes came out (Going) or the
    // stream ended cleanly (Ended); *produced is the count either way.
    // Damaged for a stream that is damaged, cut short or unreadable.
    InflateStep Fill(BYTE* out, DWORD capacity, DWORD* produced);

    // How much of the compressed range has been read.
    ULONGLONG BytesRead() const { return length_ - left_; }

private:
    bool Read();

    HANDLE file_;
    ULONGLONG length_;
    ULONGLONG left_;
    std::unique_ptr<StreamDecoder> decoder_;
    std::function<void(const BYTE*, DWORD)> onInput_;
    std::unique_ptr<ChunkBuffer> input_;
    const BYTE* in_ = nullptr;
    DWORD inLeft_ = 0;
    bool ready_ = false;
};

// A ZIP entry's data as a stream: deflated (method 8) or stored (method 0),
// `length` bytes of it. It ends where the deflate stream ends, or a stored
// entry's bytes do.
std::unique_ptr<StreamDecoder> MakeEntryDecoder(int method, ULONGLONG length);

}  // namespace brellow

namespace brellow {

enum class StreamCheck { Usable, Damaged, Stopped };

// The checking pass of a file whose content length no record gives: the
// whole file decoded once, output counted and dropped, every check of the
// format made. `going(read, total)` is asked between blocks, with the bytes
// of the file read so far; false stops the pass. `onInput` as above.
StreamCheck CheckStream(LPCSTR path, ImageFormat format, ULONGLONG fileLength,
                        ULONGLONG* contentLength,
                        const std::function<bool(ULONGLONG, ULONGLONG)>& going,
                        std::function<void(const BYTE*, DWORD)> onInput = {});

}  // namespace brellow
