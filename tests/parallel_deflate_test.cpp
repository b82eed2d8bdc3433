// Pieces deflated apart join into one raw deflate stream: cut at every
// awkward place, on one thread or several, it inflates to the input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "archive/byte_spread.h"
#include "archive/parallel_deflate.h"

namespace brellow::testing {
namespace {

constexpr DWORD MiB = 1024 * 1024;

// Random bytes, text, and copies of earlier stretches, so that matches reach
// back across piece and chunk boundaries.
std::vector<BYTE> Mixed(std::size_t size) {
    std::mt19937 random(7);
    std::vector<BYTE> data;
    data.reserve(size);
    while (data.size() < size) {
        switch (random() % 3) {
            case 0:
                for (int i = 0; i < 3000; ++i) data.push_back(static_cast<BYTE>(random()));
                break;
            case 1:
                for (const char* c = "sector of the sample card "; *c != '\0'; ++c)
                    data.push_back(static_cast<BYTE>(*c));
                break;
            default:
                if (data.size() > 40000) {
                    std::size_t from = data.size() - 1 - random() % 32000;
                    for (int i = 0; i < 2000; ++i) data.push_back(data[from + i]);
                }
        }
    }
    data.resize(size);
    return data;
}

std::vector<BYTE> Inflate(const std::vector<BYTE>& stream, std::size_t expected, bool* ended) {
    std::vector<BYTE> out(expected + 1);
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    *ended = inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

struct CutCase {
    const char* name;
    std::vector<DWORD> chunks;  // lengths in the stream's order; the last ends it
};

TEST(ParallelDeflate, JoinedPiecesInflateToTheInput) {
    const CutCase cases[] = {
        {"one piece", {MiB}},
        {"one byte past a piece", {MiB + 1}},
        {"whole chunks then a sector", {16 * MiB, 16 * MiB, 512}},
        {"a chunk then the final block alone", {16 * MiB, 0}},
        {"tiny chunks first", {100, 200, 3 * MiB}},
        {"a piece short of three, then one byte", {3 * MiB - 1, 1}},
        {"one byte", {1}},
    };
    for (unsigned threads : {1u, 2u, 3u}) {
        for (const CutCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            std::size_t total = 0;
            for (DWORD length : c.chunks) total += length;
            const std::vector<BYTE> input = Mixed(total);
            ParallelDeflate deflate(threads);
            std::vector<BYTE> stream;
            std::size_t at = 0;
            for (std::size_t i = 0; i < c.chunks.size(); ++i) {
                ASSERT_TRUE(deflate.Compress(input.data() + at, c.chunks[i],
                                             i + 1 == c.chunks.size()));
                for (std::size_t p = 0; p < deflate.Pieces(); ++p)
                    stream.insert(stream.end(), deflate.Output(p),
                                  deflate.Output(p) + deflate.OutputLength(p));
                at += c.chunks[i];
            }
            bool ended = false;
            EXPECT_TRUE(Inflate(stream, total, &ended) == input);
            EXPECT_TRUE(ended);
        }
    }
}

std::vector<BYTE> RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<BYTE> data(size);
    for (BYTE& byte : data) byte = static_cast<BYTE>(random());
    return data;
}

std::vector<BYTE> Text(std::size_t size) {
    std::vector<BYTE> data;
    for (int line = 0; data.size() < size; ++line) {
        const std::string text = "line " + std::to_string(line) + " of a configuration file\n";
        data.insert(data.end(), text.begin(), text.end());
    }
    data.resize(size);
    return data;
}

// Words drawn from a small vocabulary: text a deflate shrinks to a third,
// into bytes spread as evenly as a compressed file's.
std::vector<BYTE> Words(std::size_t size) {
    std::mt19937 random(9);
    std::vector<std::string> vocabulary(300);
    for (std::string& word : vocabulary)
        for (std::size_t letters = 2 + random() % 8; word.size() < letters;)
            word.push_back(static_cast<char>('a' + random() % 26));
    std::vector<BYTE> data;
    while (data.size() < size) {
        const std::string& word = vocabulary[random() % vocabulary.size()];
        data.insert(data.end(), word.begin(), word.end());
        data.push_back(' ');
    }
    data.resize(size);
    return data;
}

// zlib's own deflate of `data` at level 6: bytes already compressed.
std::vector<BYTE> Deflated(const std::vector<BYTE>& data) {
    std::vector<BYTE> out(compressBound(static_cast<uLong>(data.size())));
    uLongf length = static_cast<uLongf>(out.size());
    compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), 6);
    out.resize(length);
    return out;
}

// Blocks that do not compress are stored and the rest deflated, the level
// changing inside pieces and across them; the stream is still the input.
TEST(ParallelDeflate, StoredAndDeflatedBlocksJoinIntoTheInput) {
    const DWORD block = kJudgedBlockBytes;
    std::vector<BYTE> input;
    auto append = [&input](const std::vector<BYTE>& part) {
        input.insert(input.end(), part.begin(), part.end());
    };
    append(RandomBytes(block, 1));
    append(Text(block));
    append(RandomBytes(3 * block, 2));
    append(std::vector<BYTE>(block, 0));
    append(Deflated(Words(20 * block)));
    append(Text(15 * block + 100));  // across the first piece's end
    append(RandomBytes(20 * block, 3));
    append(RandomBytes(1000, 4));    // a rest shorter than a block
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ParallelDeflate deflate(threads);
        std::vector<BYTE> stream;
        const DWORD half = static_cast<DWORD>(input.size() / 2 + 333);
        for (bool last : {false, true}) {
            const DWORD at = last ? half : 0;
            const DWORD length = last ? static_cast<DWORD>(input.size()) - half : half;
            ASSERT_TRUE(deflate.Compress(input.data() + at, length, last));
            for (std::size_t p = 0; p < deflate.Pieces(); ++p)
                stream.insert(stream.end(), deflate.Output(p),
                              deflate.Output(p) + deflate.OutputLength(p));
        }
        bool ended = false;
        EXPECT_TRUE(Inflate(stream, input.size(), &ended) == input);
        EXPECT_TRUE(ended);
    }
}

// What is stored unjudged by a deflate: blocks of spread-out bytes only.
TEST(LooksIncompressible, SpreadBytesOnly) {
    const DWORD block = kJudgedBlockBytes;
    std::vector<BYTE> halfRandom = RandomBytes(block, 5);
    std::fill(halfRandom.begin() + block / 2, halfRandom.end(), BYTE{0});
    std::vector<BYTE> sevenBits = RandomBytes(block, 6);
    for (BYTE& byte : sevenBits) byte &= 0x7f;
    const std::vector<BYTE> deflated = Deflated(Words(20 * block));
    struct Case {
        const char* name;
        std::vector<BYTE> data;
        bool stored;
    };
    const Case cases[] = {
        {"random", RandomBytes(block, 7), true},
        {"already deflated", std::vector<BYTE>(deflated.begin(), deflated.begin() + block), true},
        {"text", Text(block), false},
        {"zeros", std::vector<BYTE>(block, 0), false},
        {"half random, half zeros", halfRandom, false},
        {"random in seven bits", sevenBits, false},
        {"random, shorter than a block", RandomBytes(block - 1, 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LooksIncompressible(c.data.data(), static_cast<DWORD>(c.data.size())), c.stored);
    }
}

// The pieces cost little: the joined stream stays within a few bytes per
// piece of the same engine's one deflate of the whole.
TEST(ParallelDeflate, StreamIsAsSmallAsOneDeflate) {
    const std::vector<BYTE> input = Mixed(8 * MiB);
    ParallelDeflate deflate(2);
    ASSERT_TRUE(deflate.Compress(input.data(), static_cast<DWORD>(input.size()), true));
    std::size_t joined = 0;
    for (std::size_t p = 0; p < deflate.Pieces(); ++p) joined += deflate.OutputLength(p);
    std::vector<BYTE> out(DeflatePieceBound(static_cast<DWORD>(input.size())));
    DWORD single = 0;
    ASSERT_TRUE(MakeDeflateEngine()->Deflate(nullptr, 0, input.data(),
                                             static_cast<DWORD>(input.size()), true, out.data(),
                                             static_cast<DWORD>(out.size()), &single));
    EXPECT_LT(joined, single + single / 100) << DeflateEngineName();
}

// The engine's CRC-32, carried on piece by piece, is zlib's over the whole,
// wherever the pieces are cut (its fast paths take 16, 64 and more bytes).
TEST(EntryCrc32, CarriedOverPiecesIsZlibsOverTheWhole) {
    const std::vector<BYTE> data = RandomBytes(3 * 1024 * 1024 + 77, 11);
    const uLong whole = crc32(0, data.data(), static_cast<uInt>(data.size()));
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                            std::size_t{63}, std::size_t{4096}, std::size_t{1024 * 1024 + 5},
                            data.size() - 1, data.size()}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        DWORD crc = EntryCrc32(0, data.data(), static_cast<DWORD>(cut));
        EXPECT_EQ(crc, crc32(0, data.data(), static_cast<uInt>(cut)));
        crc = EntryCrc32(crc, data.data() + cut, static_cast<DWORD>(data.size() - cut));
        EXPECT_EQ(crc, whole);
    }
}

}  // namespace
}  // namespace brellow::testing
