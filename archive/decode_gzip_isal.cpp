// gzip through ISA-L's inflate, where the build has it (x86_64 Linux): it
// reads each member's header and checks its CRC-32 and length itself, at
// several times zlib's speed.
#include <isa-l/igzip_lib.h>

#include "archive/stream_decoder.h"

namespace brellow {
namespace {

class IsalGzipMember : public MemberDecoder {
public:
    bool Restart() override {
        isal_inflate_init(&state_);
        state_.crc_flag = ISAL_GZIP;
        return true;
    }

    InflateStep Step(const BYTE** in, DWORD* inLeft, BYTE** out, DWORD* outLeft) override {
        if (state_.block_state == ISAL_BLOCK_FINISH) return InflateStep::Ended;
        state_.next_in = const_cast<uint8_t*>(*in);
        state_.avail_in = *inLeft;
        state_.next_out = *out;
        state_.avail_out = *outLeft;
        const DWORD before = *inLeft + *outLeft;
        const int result = isal_inflate(&state_);
        *in = state_.next_in;
        *inLeft = state_.avail_in;
        *out = state_.next_out;
        *outLeft = state_.avail_out;
        if (result < 0 || result == ISAL_NEED_DICT) return InflateStep::Damaged;
        if (state_.block_state == ISAL_BLOCK_FINISH) return InflateStep::Ended;
        return *inLeft + *outLeft == before ? InflateStep::Stalled : InflateStep::Going;
    }

private:
    inflate_state state_{};
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeGzipDecoder() {
    return JoinMembers(std::make_unique<IsalGzipMember>());
}

}  // namespace brellow
