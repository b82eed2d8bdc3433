// xz through liblzma's threaded decoder: several blocks and streams, the
// index, stream padding, and every block's check (CRC-32, CRC-64 or
// SHA-256, as the file declares) are liblzma's own.
#include <lzma.h>

#include "archive/stream_decoder.h"
#include "transfer/handle_steps.h"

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

    // liblzma's reader of the index: it seeks from the file's end over the
    // streams' footers and indexes, each checked by its CRC-32.
    bool RecordedLength(HANDLE file, ULONGLONG fileLength, ULONGLONG* length) override {
        lzma_stream reader = LZMA_STREAM_INIT;
        lzma_index* index = nullptr;
        if (lzma_file_info_decoder(&reader, &index, UINT64_MAX, fileLength) != LZMA_OK) return false;
        BYTE buffer[64 * 1024];
        bool known = false;
        for (;;) {
            if (reader.avail_in == 0) {
                DWORD bytesRead = 0;
                if (!ReadFile(file, buffer, sizeof buffer, &bytesRead, nullptr) || bytesRead == 0)
                    break;
                reader.next_in = buffer;
                reader.avail_in = bytesRead;
            }
            const lzma_ret result = lzma_code(&reader, LZMA_RUN);
            if (result == LZMA_SEEK_NEEDED) {
                reader.avail_in = 0;
                if (!SeekTo(file, reader.seek_pos)) break;
                continue;
            }
            if (result == LZMA_STREAM_END) {
                *length = lzma_index_uncompressed_size(index);
                known = true;
            }
            if (result != LZMA_OK) break;
        }
        if (index != nullptr) lzma_index_end(index, nullptr);
        lzma_end(&reader);
        return known;
    }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeXzDecoder() { return std::make_unique<XzStream>(); }

}  // namespace brellow
