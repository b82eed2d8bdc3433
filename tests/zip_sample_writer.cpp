// Writes a sample archive as the compressed backup does, for the independent
// readers in zip_tools_test.sh:
//   brellow_zip_sample_writer [--zip64] IMAGE SAMPLE BYTES
// IMAGE gets the archive, SAMPLE the uncompressed bytes it holds.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archive/zip_container.h"
#include "transfer/state.h"

namespace brellow {
namespace {

// Text that shrinks, alternating with noise that does not.
std::vector<BYTE> Sample(std::size_t length) {
    std::vector<BYTE> bytes(length);
    // A fixed start value makes the sample the same for the same length.
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < length; ++i) {
        noise = noise * 1103515245u + 12345u;
        // Blocks of 65536 bytes alternate, text first. The noise is taken from the top byte
        // because the low bits of such a generator repeat after short periods.
        bytes[i] = (i / 65536) % 2 ? static_cast<BYTE>(noise >> 24) : "sample card "[i % 12];
    }
    return bytes;
}

bool Put(const void* data, std::size_t length) {
    DWORD done = 0;
    // A write that succeeds but stores fewer bytes counts as a failure too.
    return WriteFile(g_hImageFile, data, static_cast<DWORD>(length), &done, nullptr) &&
           done == length;
}

// Raw deflate with the backup's settings; returns the compressed byte count.
bool Deflate(const std::vector<BYTE>& input, ULONGLONG* compressed) {
    z_stream stream{};
    // Negative window bits select raw deflate without the zlib header and trailer, which is what a
    // ZIP entry holds.
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::vector<BYTE> out(1 << 20);
    const std::size_t step = 1 << 20;
    bool ok = true;
    for (std::size_t at = 0; ok; at += step) {
        // 2.5 MiB of input goes in as 1, 1 and 0.5 MiB. Empty input is last at once, so the stream
        // is still finished properly.
        bool last = at + step >= input.size();
        stream.next_in = const_cast<BYTE*>(input.data()) + at;
        stream.avail_in = static_cast<uInt>(last ? input.size() - at : step);
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            // Z_BUF_ERROR is no failure here: it can follow when the previous call filled the
            // buffer exactly and nothing was left to do.
            ok = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH) != Z_STREAM_ERROR;
            ok = ok && Put(out.data(), out.size() - stream.avail_out);
        } while (ok && stream.avail_out == 0);
        if (last) break;
    }
    *compressed = stream.total_out;
    deflateEnd(&stream);
    return ok;
}

int Run(bool zip64, const char* image, const char* samplePath, std::size_t length) {
    std::vector<BYTE> sample = Sample(length);
    // The temporary stream is closed at the end of this statement, so the sample is complete
    // before the archive is begun.
    std::ofstream(samplePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(sample.data()), static_cast<std::streamsize>(length));
    g_hImageFile = CreateFileA(image, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) return 1;
    ZipHeaderRecord record{};
    ULONGLONG compressed = 0;
    bool ok = BeginArchive(&record, length, zip64, DosTimestampNow(), image);
    ok = ok && Deflate(sample, &compressed);
    // The CRC covers the uncompressed bytes and must be in the record before FinishArchive gets
    // it.
    record.crc32 = static_cast<DWORD>(crc32(0, sample.data(), static_cast<uInt>(length)));
    ok = ok && FinishArchive(&record, compressed);
    // CloseHandle stands first so that it runs even after a failure.
    ok = CloseHandle(g_hImageFile) && ok;
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace brellow

int main(int argc, char** argv) {
    bool zip64 = argc == 5 && std::strcmp(argv[1], "--zip64") == 0;
    // The bool counts as 0 or 1: four arguments without the option, five with it. Five without
    // "--zip64" in front are refused.
    if (argc != 4 + zip64) {
        std::fprintf(stderr, "usage: %s [--zip64] IMAGE SAMPLE BYTES\n", argv[0]);
        return 2;
    }
    char** args = argv + 1 + zip64;
    return brellow::Run(zip64, args[0], args[1], std::strtoull(args[2], nullptr, 10));
}
