// The platform's SHA-256 on the published test vectors, fed whole and in
// pieces, and the checksum line a backup writes beside its image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sha256.h"
#include "transfer/checksum_sidecar.h"

namespace brellow::testing {
namespace {

// Hashes the text in slices of at most `piece` bytes. `piece` must not be 0, or the loop would
// never advance on a non-empty text. An empty text makes no Update call at all, so its digest is
// that of a sum that was never fed.
std::string SumOf(const std::string& text, std::size_t piece) {
    Sha256 sum;
    EXPECT_TRUE(sum.Valid());
    const auto* data = reinterpret_cast<const BYTE*>(text.data());
    for (std::size_t at = 0; at < text.size(); at += piece)
        sum.Update(data + at, std::min(piece, text.size() - at));
    return sum.HexDigest();
}

TEST(Sha256, KnownVectorsWholeAndInPieces) {
    struct Case {
        const char* name;
        std::string message;
        const char* digest;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block's padding.
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // SHA-256 works on 64-byte blocks: 63 shifts every slice against them, 64 matches them
        // exactly, and 1000001 exceeds the longest message, so each one goes in whole.
        for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64},
                                  std::size_t{1000001}}) {
            EXPECT_EQ(SumOf(c.message, piece), c.digest) << c.name << " in pieces of " << piece;
        }
    }
}

// Odd pieces that straddle every block boundary give the one-shot sum.
TEST(Sha256, OddPiecesOfALargeBufferMatchOneUpdate) {
    // 16384 full blocks and one byte more, so the end never falls on a block boundary.
    std::vector<BYTE> buffer(1024 * 1024 + 1);
    std::uint32_t state = 12345;
    for (BYTE& byte : buffer) {
        // The fixed seed and 32-bit wraparound give the same bytes on every run. The top byte is
        // taken because the low bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        byte = static_cast<BYTE>(state >> 24);
    }
    Sha256 whole;
    whole.Update(buffer.data(), buffer.size());
    const std::string expected = whole.HexDigest();
    // An ended sum yields an empty string, and two empty strings would compare equal below.
    ASSERT_EQ(expected.size(), 64u);

    Sha256 pieces;
    const std::size_t sizes[] = {1, 3, 61, 65, 127, 4093, 65537};
    std::size_t at = 0;
    for (std::size_t i = 0; at < buffer.size(); ++i) {
        // One round of sizes adds up to 69887 bytes. After 15 rounds 272 bytes are left: 1, 3, 61,
        // 65 and 127 take 257, and the 4093 is cut to the last 15.
        const std::size_t piece = std::min(sizes[i % std::size(sizes)], buffer.size() - at);
        pieces.Update(buffer.data() + at, piece);
        at += piece;
    }
    EXPECT_EQ(pieces.HexDigest(), expected);
    // A different last byte is a different sum.
    buffer.back() ^= 1;
    // A new object is needed, since HexDigest ends the sum it is called on.
    Sha256 changed;
    changed.Update(buffer.data(), buffer.size());
    EXPECT_NE(changed.HexDigest(), expected);
}

TEST(Sha256, AnEndedSumGivesNoSecondDigest) {
    Sha256 sum;
    EXPECT_EQ(sum.HexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_FALSE(sum.Valid());
    sum.Update(reinterpret_cast<const BYTE*>("abc"), 3);
    EXPECT_EQ(sum.HexDigest(), "");
}

// A backslash, line feed or carriage return in the name is escaped, and the whole line then starts
// with a backslash to mark that.
TEST(Sha256Sidecar, LinesAsSha256sumWritesThem) {
    const std::string hex(64, 'a');
    struct Case {
        const char* name;
        std::string fileName;
        std::string line;
    } cases[] = {
        {"plain", "card.img", hex + "  card.img\n"},
        {"spaces and UTF-8 stand as they are", "my card \xE3\x82\xAB.img",
         hex + "  my card \xE3\x82\xAB.img\n"},
        {"backslash", "a\\b.img", "\\" + hex + "  a\\\\b.img\n"},
        {"line feed", "a\nb.img", "\\" + hex + "  a\\nb.img\n"},
        {"carriage return", "a\rb.img", "\\" + hex + "  a\\rb.img\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Sha256SidecarLine(hex, c.fileName), c.line) << c.name;
    EXPECT_EQ(Sha256SidecarPath("D:\\cards\\camera.img"), "D:\\cards\\camera.img.sha256");
}

}  // namespace
}  // namespace brellow::testing
