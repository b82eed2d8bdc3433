// gzip through zlib: each member's header (with its optional fields and
// header CRC), its deflate data, and its CRC-32 and length are checked by
// zlib itself.
#include <zlib.h>

#include "archive/stream_decoder.h"

namespace brellow {
namespace {

class GzipMember : public MemberDecoder {
public:
    ~GzipMember() override {
        if (ready_) inflateEnd(&stream_);
    }

    bool Restart() override {
        if (ready_) return inflateReset(&stream_) == Z_OK;
        // 16 + 15: a gzip wrapper only, with the largest window.
        ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
        return ready_;
    }

    InflateStep Step(const BYTE** in, DWORD* inLeft, BYTE** out, DWORD* outLeft) override {
        stream_.next_in = const_cast<Bytef*>(*in);
        stream_.avail_in = *inLeft;
        stream_.next_out = *out;
        stream_.avail_out = *outLeft;
        const int result = inflate(&stream_, Z_NO_FLUSH);
        *in = stream_.next_in;
        *inLeft = stream_.avail_in;
        *out = stream_.next_out;
        *outLeft = stream_.avail_out;
        switch (result) {
            case Z_STREAM_END: return InflateStep::Ended;
            case Z_OK: return ProgressStep(*inLeft, *outLeft);
            case Z_BUF_ERROR: return InflateStep::Stalled;
            default: return InflateStep::Damaged;
        }
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeGzipDecoder() {
    return JoinMembers(std::make_unique<GzipMember>());
}

}  // namespace brellow
