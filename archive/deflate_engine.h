// Raw deflate of one piece of a stream, behind one small interface with an
// engine chosen by the build: zlib everywhere, Intel's ISA-L where it is
// found (x86_64: Debian's package on Linux, built from its source for
// Windows). Pieces deflated apart, each primed with the 32 KiB before it and
// ended on a byte boundary, join into one standard stream.
#pragma once

#include <memory>

#include "platform/win32_types.h"

namespace brellow {

inline constexpr DWORD kDeflateWindow = 32 * 1024;

class DeflateEngine {
public:
    virtual ~DeflateEngine() = default;
    // Deflates `length` bytes at level 1, primed with `dictionary` (the bytes
    // before them in the stream, at most 32 KiB). Ends with a sync flush, or
    // with the stream's final block when `last`. Writes at most `capacity`
    // bytes to `out`; false on any failure.
    virtual bool Deflate(const BYTE* dictionary, DWORD dictionaryLength, const BYTE* data,
                         DWORD length, bool last, BYTE* out, DWORD capacity, DWORD* written) = 0;
};

// A new engine of the build's kind; one per thread.
std::unique_ptr<DeflateEngine> MakeDeflateEngine();

// The name of the build's engine, for benchmarks: "zlib" or "isa-l".
const char* DeflateEngineName();

// Room enough for any piece of `length` bytes, whatever the engine.
DWORD DeflatePieceBound(DWORD length);

// The entry's CRC-32 (the ZIP and gzip one) carried on over `length` more
// bytes, as zlib's crc32 does, by the engine's fastest code.
DWORD EntryCrc32(DWORD crc, const BYTE* data, DWORD length);

// Raw inflate of one stream, in steps. Each step takes input from *in and
// gives output to *out, moving both on. The 32 KiB of output before *out
// must be the stream's latest output (the matches reach back into them).
enum class InflateStep { Going, Stalled, Ended, Damaged };
class InflateEngine {
public:
    virtual ~InflateEngine() = default;
    virtual InflateStep Inflate(const BYTE** in, DWORD* inLeft, BYTE** out, DWORD* outLeft) = 0;
};

// A new inflater of the build's kind; one that could not be set up reports
// its first step as Damaged.
std::unique_ptr<InflateEngine> MakeInflateEngine();

}  // namespace brellow
