// bzip2 through libbz2, which checks every block's CRC and each stream's
// combined CRC.
#include <bzlib.h>

#include "archive/stream_decoder.h"

namespace brellow {
namespace {

class Bzip2Member : public MemberDecoder {
public:
    ~Bzip2Member() override { End(); }

    // libbz2 has no reset call, so the old decompressor is freed first and the struct zeroed; its
    // null allocator pointers select the library's own malloc and free.
    bool Restart() override {
        End();
        stream_ = bz_stream{};
        ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
        return ready_;
    }

    InflateStep Step(const BYTE** in, DWORD* inLeft, BYTE** out, DWORD* outLeft) override {
        // With no room, nothing can be produced, and used-up input would then read as Stalled
        // although output may still be waiting inside libbz2.
        if (*outLeft == 0) return InflateStep::Going;
        stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(*in));
        stream_.avail_in = *inLeft;
        stream_.next_out = reinterpret_cast<char*>(*out);
        stream_.avail_out = *outLeft;
        const int result = BZ2_bzDecompress(&stream_);
        const DWORD produced = *outLeft - stream_.avail_out;
        *in = reinterpret_cast<const BYTE*>(stream_.next_in);
        *inLeft = stream_.avail_in;
        *out += produced;
        *outLeft = stream_.avail_out;
        if (result == BZ_STREAM_END) return InflateStep::Ended;
        if (result != BZ_OK) return InflateStep::Damaged;
        // bzip2 gives output by whole blocks, so a step may take 500 bytes and yield none:
        // Stalled, a call for more input.
        return produced == 0 && *inLeft == 0 ? InflateStep::Stalled : InflateStep::Going;
    }

private:
    void End() {
        // The flag keeps End harmless before the first Restart, after a failed one and when
        // repeated.
        if (ready_) BZ2_bzDecompressEnd(&stream_);
        ready_ = false;
    }

    bz_stream stream_{};
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeBzip2Decoder() {
    return JoinMembers(std::make_unique<Bzip2Member>());
}

}  // namespace brellow
