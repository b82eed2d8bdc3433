// The zlib engine: one stream per thread, reset for every piece.
#include <zlib.h>

#include <algorithm>

#include "archive/byte_spread.h"
#include "archive/deflate_engine.h"

namespace brellow {
namespace {

class ZlibEngine : public DeflateEngine {
public:
    ZlibEngine() { ready_ = deflateInit2(&stream_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~ZlibEngine() override {
        if (ready_) deflateEnd(&stream_);
    }

    // Block by block: level 1, or level 0 (stored) where the bytes do not
    // compress. zlib ends a block where the level changes, one stream still;
    // asked for the level it has, it does nothing.
    bool Deflate(const BYTE* dictionary, DWORD dictionaryLength, const BYTE* data, DWORD length,
                 bool last, BYTE* out, DWORD capacity, DWORD* written) override {
        *written = 0;
        if (!ready_ || deflateReset(&stream_) != Z_OK ||
            deflateParams(&stream_, 1, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        if (dictionaryLength != 0 &&
            deflateSetDictionary(&stream_, dictionary, dictionaryLength) != Z_OK)
            return false;
        stream_.next_out = out;
        stream_.avail_out = capacity;
        for (DWORD at = 0; at < length;) {
            const DWORD block = std::min(kJudgedBlockBytes, length - at);
            const int level = LooksIncompressible(data + at, block) ? 0 : 1;
            if (deflateParams(&stream_, level, Z_DEFAULT_STRATEGY) != Z_OK) return false;
            stream_.next_in = const_cast<Bytef*>(data + at);
            stream_.avail_in = block;
            if (deflate(&stream_, Z_NO_FLUSH) != Z_OK || stream_.avail_in != 0) return false;
            at += block;
        }
        const int result = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
        *written = capacity - stream_.avail_out;
        // The flush complete: room was left over.
        return last ? result == Z_STREAM_END : result == Z_OK && stream_.avail_out != 0;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

class ZlibInflater : public InflateEngine {
public:
    ZlibInflater() { ready_ = inflateInit2(&stream_, -15) == Z_OK; }
    ~ZlibInflater() override {
        if (ready_) inflateEnd(&stream_);
    }

    InflateStep Inflate(const BYTE** in, DWORD* inLeft, BYTE** out, DWORD* outLeft) override {
        if (!ready_) return InflateStep::Damaged;
        stream_.next_in = const_cast<Bytef*>(*in);
        stream_.avail_in = *inLeft;
        stream_.next_out = *out;
        stream_.avail_out = *outLeft;
        int result = inflate(&stream_, Z_SYNC_FLUSH);
        *in = stream_.next_in;
        *inLeft = stream_.avail_in;
        *out = stream_.next_out;
        *outLeft = stream_.avail_out;
        switch (result) {
            case Z_OK: return InflateStep::Going;
            case Z_BUF_ERROR: return InflateStep::Stalled;
            case Z_STREAM_END: return InflateStep::Ended;
            default: return InflateStep::Damaged;
        }
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<DeflateEngine> MakeDeflateEngine() { return std::make_unique<ZlibEngine>(); }

std::unique_ptr<InflateEngine> MakeInflateEngine() { return std::make_unique<ZlibInflater>(); }

const char* DeflateEngineName() { return "zlib"; }

DWORD EntryCrc32(DWORD crc, const BYTE* data, DWORD length) {
    return static_cast<DWORD>(crc32(crc, data, length));
}

// zlib's own bound for a stream, plus the sync flush's empty stored block and
// the final block's bits.
DWORD DeflatePieceBound(DWORD length) {
    return length + length / 1000 + (length >> 12) + (length >> 14) + (length >> 25) + 64;
}

}  // namespace brellow
