// gzip members made by zlib in the test, as a download would hold them.
#pragma once

#include <zlib.h>

#include <vector>

#include <gtest/gtest.h>

#include "platform/win32_types.h"

namespace brellow::testing {

// One gzip member of `data`, with a file name in its header.
inline std::vector<BYTE> GzipMember(const std::vector<BYTE>& data) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    gz_header header{};
    char name[] = "card.img";
    header.name = reinterpret_cast<Bytef*>(name);
    header.hcrc = 1;
    deflateSetHeader(&stream, &header);
    std::vector<BYTE> out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace brellow::testing
