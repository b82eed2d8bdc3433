// The ISA-L engine: level 1 of Intel's deflate, several times zlib's speed
// on x86_64, with the same standard output.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <vector>

#include "archive/deflate_engine.h"
#include "archive/stream_decoder.h"

namespace brellow {
namespace {

class IsalEngine : public DeflateEngine {
public:
    IsalEngine() : levelBuffer_(ISAL_DEF_LVL1_DEFAULT) {}

    bool Deflate(const BYTE* dictionary, DWORD dictionaryLength, const BYTE* data, DWORD length,
                 bool last, BYTE* out, DWORD capacity, DWORD* written) override {
        isal_deflate_init(&stream_);
        stream_.level = 1;
        stream_.level_buf = levelBuffer_.data();
        stream_.level_buf_size = static_cast<uint32_t>(levelBuffer_.size());
        stream_.gzip_flag = IGZIP_DEFLATE;
        stream_.flush = SYNC_FLUSH;
        stream_.end_of_stream = last ? 1 : 0;
        if (dictionaryLength != 0 &&
            isal_deflate_set_dict(&stream_, const_cast<uint8_t*>(dictionary), dictionaryLength) !=
                COMP_OK)
            return false;
        stream_.next_in = const_cast<uint8_t*>(data);
        stream_.avail_in = length;
        stream_.next_out = out;
        stream_.avail_out = capacity;
        int result = isal_deflate(&stream_);
        *written = capacity - stream_.avail_out;
        // Everything taken, and the block closed on a byte boundary.
        const int state = stream_.internal_state.state;
        return result == COMP_OK && stream_.avail_in == 0 &&
               (last ? state == ZSTATE_END : state == ZSTATE_NEW_HDR);
    }

private:
    isal_zstream stream_{};
    std::vector<uint8_t> levelBuffer_;
};

// A raw deflate stream, or with ISAL_GZIP one gzip member: its header read
// and its CRC-32 and length checked by ISA-L itself.
class IsalInflater : public InflateEngine {
public:
    explicit IsalInflater(uint32_t wrapper = ISAL_DEFLATE) {
        isal_inflate_init(&state_);
        state_.crc_flag = wrapper;
    }

    InflateStep Inflate(const BYTE** in, DWORD* inLeft, BYTE** out, DWORD* outLeft) override {
        if (state_.block_state == ISAL_BLOCK_FINISH) return InflateStep::Ended;
        state_.next_in = const_cast<uint8_t*>(*in);
        state_.avail_in = *inLeft;
        state_.next_out = *out;
        state_.avail_out = *outLeft;
        const DWORD before = *inLeft + *outLeft;
        int result = isal_inflate(&state_);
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

class IsalGzipMember : public MemberDecoder {
public:
    bool Restart() override {
        member_ = std::make_unique<IsalInflater>(ISAL_GZIP);
        return true;
    }
    InflateStep Step(const BYTE** in, DWORD* inLeft, BYTE** out, DWORD* outLeft) override {
        return member_->Inflate(in, inLeft, out, outLeft);
    }

private:
    std::unique_ptr<IsalInflater> member_;
};

}  // namespace

// gzip images through ISA-L too, at several times zlib's speed.
std::unique_ptr<StreamDecoder> MakeGzipDecoder() {
    return JoinMembers(std::make_unique<IsalGzipMember>());
}

std::unique_ptr<DeflateEngine> MakeDeflateEngine() { return std::make_unique<IsalEngine>(); }

std::unique_ptr<InflateEngine> MakeInflateEngine() { return std::make_unique<IsalInflater>(); }

const char* DeflateEngineName() { return "isa-l"; }

// With carry-less multiplication: many times zlib's table-driven speed.
DWORD EntryCrc32(DWORD crc, const BYTE* data, DWORD length) {
    return crc32_gzip_refl(crc, data, length);
}

// Stored blocks at worst, their headers, the flush and a generous margin.
DWORD DeflatePieceBound(DWORD length) {
    return length + length / 1000 + (length >> 12) + (length >> 14) + (length >> 25) + 1024;
}

}  // namespace brellow
