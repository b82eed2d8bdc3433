// zstd through libzstd: frames and skippable frames, each frame's content
// checksum checked where the frame carries one.
// The frame header reader is in the library's advanced interface.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "archive/stream_decoder.h"
#include "transfer/handle_steps.h"

namespace brellow {
namespace {

class ZstdFrame : public MemberDecoder {
public:
    ~ZstdFrame() override { ZSTD_freeDCtx(context_); }

    bool Restart() override {
        if (context_ == nullptr) context_ = ZSTD_createDCtx();
        return context_ != nullptr &&
               !ZSTD_isError(ZSTD_DCtx_reset(context_, ZSTD_reset_session_only));
    }

    InflateStep Step(const BYTE** in, DWORD* inLeft, BYTE** out, DWORD* outLeft) override {
        ZSTD_inBuffer input{*in, *inLeft, 0};
        ZSTD_outBuffer output{*out, *outLeft, 0};
        const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
        *in += input.pos;
        *inLeft -= static_cast<DWORD>(input.pos);
        *out += output.pos;
        *outLeft -= static_cast<DWORD>(output.pos);
        if (ZSTD_isError(result)) return InflateStep::Damaged;
        // 0: the frame is decoded, checked and all of it given out.
        if (result == 0) return InflateStep::Ended;
        return input.pos == 0 && output.pos == 0 ? InflateStep::Stalled
                                                 : ProgressStep(*inLeft, *outLeft);
    }

private:
    ZSTD_DCtx* context_ = nullptr;
};

// The frames' own sizes: each frame's header, then its blocks' 3-byte
// headers, stepped over one by one. Known only when every frame gives its
// content size and the frames end exactly where the file (or its zero
// padding) does.
bool FramesLength(HANDLE file, ULONGLONG fileLength, ULONGLONG* length) {
    ULONGLONG at = 0;
    ULONGLONG total = 0;
    BYTE header[ZSTD_FRAMEHEADERSIZE_MAX] = {};
    while (at < fileLength) {
        const DWORD want = fileLength - at < sizeof header ? static_cast<DWORD>(fileLength - at)
                                                           : static_cast<DWORD>(sizeof header);
        DWORD got = 0;
        if (!SeekTo(file, at) || !ReadFile(file, header, want, &got, nullptr) || got != want)
            return false;
        if (header[0] == 0) break;  // padding; the decode checks that it is all zeros
        ZSTD_frameHeader frame{};
        if (ZSTD_getFrameHeader(&frame, header, got) != 0) return false;
        if (frame.frameType == ZSTD_skippableFrame) {
            at += frame.headerSize + frame.frameContentSize;
            continue;
        }
        if (frame.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) return false;
        total += frame.frameContentSize;
        at += frame.headerSize;
        for (bool last = false; !last;) {
            BYTE block[3];
            if (!SeekTo(file, at) || !ReadFile(file, block, 3, &got, nullptr) || got != 3)
                return false;
            const DWORD value = block[0] | block[1] << 8 | block[2] << 16;
            last = (value & 1) != 0;
            const DWORD type = (value >> 1) & 3;
            if (type == 3) return false;  // reserved
            at += 3 + (type == 1 ? 1 : value >> 3);  // an RLE block stores one byte
        }
        if (frame.checksumFlag) at += 4;
    }
    if (at > fileLength) return false;
    *length = total;
    return true;
}

class ZstdStream : public StreamDecoder {
public:
    ZstdStream() : joined_(JoinMembers(std::make_unique<ZstdFrame>())) {}
    InflateStep Decode(const BYTE** in, DWORD* inLeft, bool final, BYTE** out,
                       DWORD* outLeft) override {
        return joined_->Decode(in, inLeft, final, out, outLeft);
    }
    bool RecordedLength(HANDLE file, ULONGLONG fileLength, ULONGLONG* length) override {
        return FramesLength(file, fileLength, length);
    }

private:
    std::unique_ptr<StreamDecoder> joined_;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeZstdDecoder() { return std::make_unique<ZstdStream>(); }

}  // namespace brellow
