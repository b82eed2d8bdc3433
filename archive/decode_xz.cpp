// xz through liblzma's threaded decoder: several blocks and streams, the
// index, stream padding, and every block's check (CRC-32, CRC-64 or
// SHA-256, as the file declares) are liblzma's own.
#include <lzma.h>

#include "archive/stream_decoder.h"

namespace brellow {
namespace {

// Room for the threads' blocks; beyond it liblzma decodes on one thread.
constexpr uint64_t kThreadMemory = 160ull * 1024 * 1024;

class XzStream : public StreamDecoder {
public:
    XzStream() {
        lzma_mt options{};
        // A check this build could not verify is refused, never skipped.
        options.flags = LZMA_CONCATENATED | LZMA_TELL_UNSUPPORTED_CHECK;
        const uint32_t threads = lzma_cputhreads();
        options.threads = threads == 0 ? 1 : threads;
        options.memlimit_threading = kThreadMemory;
        options.memlimit_stop = UINT64_MAX;
        ready_ = lzma_stream_decoder_mt(&stream_, &options) == LZMA_OK;
    }
    ~XzStream() override { lzma_end(&stream_); }

    InflateStep Decode(const BYTE** in, DWORD* inLeft, bool final, BYTE** out,
                       DWORD* outLeft) override {
        if (!ready_) return InflateStep::Damaged;
        stream_.next_in = *in;
        stream_.avail_in = *inLeft;
        stream_.next_out = *out;
        stream_.avail_out = *outLeft;
        const lzma_ret result = lzma_code(&stream_, final ? LZMA_FINISH : LZMA_RUN);
        const DWORD produced = *outLeft - static_cast<DWORD>(stream_.avail_out);
        const DWORD consumed = *inLeft - static_cast<DWORD>(stream_.avail_in);
        *in += consumed;
        *inLeft -= consumed;
        *out += produced;
        *outLeft -= produced;
        switch (result) {
            case LZMA_STREAM_END: return InflateStep::Ended;
            // With the file's last bytes in, liblzma may still have output to give.
            case LZMA_OK: return final ? InflateStep::Going : ProgressStep(*inLeft, *outLeft);
            // No progress: more input is needed, or (finishing) the file ended early.
            case LZMA_BUF_ERROR: return final ? InflateStep::Damaged : InflateStep::Stalled;
            default: return InflateStep::Damaged;
        }
    }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeXzDecoder() { return std::make_unique<XzStream>(); }

}  // namespace brellow
