// zstd through libzstd: frames and skippable frames, each frame's content
// checksum checked where the frame carries one.
#include <zstd.h>

#include "archive/stream_decoder.h"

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

}  // namespace

std::unique_ptr<StreamDecoder> MakeZstdDecoder() {
    return JoinMembers(std::make_unique<ZstdFrame>());
}

}  // namespace brellow
