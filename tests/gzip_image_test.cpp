// gzip images made here by zlib, written onto a virtual card by the command
// line: every build reads gzip, the Windows programs too. Each row asserts the
// exit status, the words and the card afterwards.
#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "gzip_maker.h"

namespace brellow::testing {
namespace {

// Packs a raw image into gzip bytes, good or damaged as the row's maker decides, and runs the
// recovery command with them against an attached virtual card. The card's contents are saved
// before the run and compared afterwards, so the bytes on the card count as well as the status and
// the message. The image is 16 MiB shorter than the card and the two fill patterns use different
// salts, which lets the test tell written bytes from kept ones.
constexpr ULONGLONG kCard = 40 * MiB;
constexpr ULONGLONG kImage = 24 * MiB;
constexpr BYTE kImageSalt = 0x5A;
constexpr BYTE kOldSalt = 0x33;

std::vector<BYTE> Joined(std::vector<BYTE> a, const std::vector<BYTE>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct GzipCase {
    const char* name;
    std::vector<BYTE> (*make)(const std::vector<BYTE>& image);
    bool written;  // false: refused as damaged, the card untouched
};

void PrintTo(const GzipCase& c, std::ostream* out) { *out << c.name; }

class GzipImage : public Cli, public ::testing::WithParamInterface<GzipCase> {};

TEST_P(GzipImage, IsWrittenExactlyOrNotAtAll) {
    const GzipCase& c = GetParam();
    AttachCard(kCard, "E", 1);
    FillPattern(CardFile(1), 0, kCard, kOldSalt);
    const std::vector<BYTE> before = ReadBytes(CardFile(1), 0, kCard);
    FillPattern(Path("image.raw"), 0, kImage, kImageSalt);
    const std::vector<BYTE> image = ReadBytes(Path("image.raw"), 0, kImage);
    WriteBytes(Path("image.bin"), 0, c.make(image));

    // SIZE is the unpacked length in bytes, 25165824, not the length of the gzip file.
    const int status = Run({"--disk=1", Recover(), "--yes", "--card=cfast",
                            "SIZE=" + std::to_string(kImage)});
    const std::vector<BYTE> after = ReadBytes(CardFile(1), 0, kCard);
    if (c.written) {
        EXPECT_EQ(status, kExitOk) << said_;
        EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin()));
        // The 16 MiB behind the image must keep the card's old bytes.
        EXPECT_TRUE(std::equal(after.begin() + kImage, after.end(), before.begin() + kImage));
    } else {
        EXPECT_EQ(status, kExitRefused) << said_;
        EXPECT_NE(said_.find("The image file is damaged."), std::string::npos) << said_;
        // Most damaged rows go wrong only in the file's last bytes, so a run that wrote while
        // still checking would fail here.
        EXPECT_TRUE(after == before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Members, GzipImage,
    ::testing::Values(
        GzipCase{"OneMember", [](const std::vector<BYTE>& i) { return GzipMember(i); }, true},
        GzipCase{"TwoMembers",
                 [](const std::vector<BYTE>& i) {
                     // The split falls at 12 MiB; each member's checksum and length cover its own
                     // half only.
                     const auto half = i.begin() + static_cast<std::ptrdiff_t>(i.size() / 2);
                     return Joined(GzipMember({i.begin(), half}), GzipMember({half, i.end()}));
                 },
                 true},
        // As a tool that writes whole sectors leaves it.
        GzipCase{"PaddedToWholeSectors",
                 [](const std::vector<BYTE>& i) {
                     std::vector<BYTE> gz = GzipMember(i);
                     // Adds 1 to 512 zeros: 1000 bytes become 1024, and 1024 become 1536, so there
                     // is padding in every case.
                     gz.resize((gz.size() / 512 + 1) * 512, 0);
                     return gz;
                 },
                 true},
        GzipCase{"CutShort",
                 [](const std::vector<BYTE>& i) {
                     std::vector<BYTE> gz = GzipMember(i);
                     // Only the last byte of the length field is lost; the compressed data is
                     // still whole.
                     gz.resize(gz.size() - 1);
                     return gz;
                 },
                 false},
        GzipCase{"TrailingGarbage",
                 [](const std::vector<BYTE>& i) { return Joined(GzipMember(i), {'x', 'y', 'z'}); },
                 false},
        GzipCase{"ZerosThenGarbage",
                 [](const std::vector<BYTE>& i) {
                     // Zeros alone pass as padding, but not with other bytes after them, even the
                     // first two of a gzip header.
                     return Joined(GzipMember(i), {0, 0, 0, 0x1F, 0x8B});
                 },
                 false},
        GzipCase{"HeaderCrcFlipped",
                 [](const std::vector<BYTE>& i) {
                     std::vector<BYTE> gz = GzipMember(i);
                     // 10 fixed header bytes plus 9 for the name and its NUL give index 19.
                     gz[10 + sizeof "card.img"] ^= 0xFF;  // the FHCRC after the name
                     return gz;
                 },
                 false},
        GzipCase{"DataCrcFlipped",
                 [](const std::vector<BYTE>& i) {
                     std::vector<BYTE> gz = GzipMember(i);
                     // The trailer is 8 bytes, checksum first, so this is the checksum's lowest
                     // byte.
                     gz[gz.size() - 8] ^= 0xFF;
                     return gz;
                 },
                 false},
        GzipCase{"LengthFlipped",
                 [](const std::vector<BYTE>& i) {
                     std::vector<BYTE> gz = GzipMember(i);
                     // The length is little-endian, so this is its top byte: 0x01800000 (24 MiB)
                     // becomes 0x00800000 (8 MiB).
                     gz[gz.size() - 1] ^= 0x01;
                     return gz;
                 },
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellow::testing
