// The checksum a backup leaves beside its image, and the sums of its JSON
// result line, through the command line over virtual cards. The real
// sha256sum reads these files in tests/linux/cli_checksum_test.sh.
#include <nlohmann/json.hpp>

#include <sstream>

#include "cli_fixture.h"
#include "transfer/checksum_sidecar.h"

namespace brellow::testing {
namespace {

using nlohmann::json;

constexpr ULONGLONG kCard = 40 * MiB;

std::filesystem::path Utf8Path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class BackupChecksum : public Cli {
protected:
    // The run with its JSON lines on standard output; the last one.
    json RunForResult(std::vector<std::string> arguments) {
        arguments.push_back("--progress=json");
        ::testing::internal::CaptureStdout();
        status_ = Run(arguments);
        std::istringstream out(::testing::internal::GetCapturedStdout());
        std::string line, last;
        while (std::getline(out, line)) last = line;
        EXPECT_TRUE(json::accept(last)) << last;
        return json::accept(last) ? json::parse(last) : json();
    }

    std::string Text(const std::filesystem::path& file) {
        const std::vector<BYTE> bytes = ReadBytes(file, 0, 4096);
        return std::string(bytes.begin(), bytes.end());
    }

    int status_ = -1;
};

struct SumCase {
    const char* name;
    bool compress;
    const char* card;
    const char* size;
    ULONGLONG leading;  // card bytes at the start of the image
    ULONGLONG tail;     // card bytes at the end of the card
};

void PrintTo(const SumCase& c, std::ostream* out) { *out << c.name; }

class BackupSums : public BackupChecksum, public ::testing::WithParamInterface<SumCase> {};

// The sidecar names the image's file and holds the sum of its bytes as they
// lie in the file, archive headers and patches included; the JSON line
// gives the same sum, and the sum of the card's bytes the image holds.
TEST_P(BackupSums, SidecarAndResultLineHoldTheFilesSum) {
    const SumCase& c = GetParam();
    AttachCard(kCard, "E", 1);
    FillPattern(CardFile(1), 0, kCard, 17);
    std::vector<std::string> arguments{"--disk=1", Image(), c.card, c.size};
    if (c.compress) arguments.push_back("--compress");

    const json result = RunForResult(arguments);
    ASSERT_EQ(status_, kExitOk) << said_;
    const std::string imageSum = FileSha256(Path("image.bin"));
    ASSERT_EQ(imageSum.size(), 64u);
    EXPECT_EQ(Text(Path("image.bin.sha256")), imageSum + "  image.bin\n");
    EXPECT_EQ(result.value("sha256", ""), imageSum) << result;

    // The card's bytes in the image's order: the leading part, then the tail.
    Sha256 card;
    for (const ULONGLONG offset : {ULONGLONG{0}, kCard - c.tail}) {
        const std::vector<BYTE> bytes =
            ReadBytes(CardFile(1), offset, offset == 0 ? c.leading : c.tail);
        card.Update(bytes.data(), bytes.size());
    }
    EXPECT_EQ(result.value("cardSha256", ""), card.HexDigest()) << result;
    if (!c.compress) {
        EXPECT_EQ(result.value("cardSha256", ""), imageSum);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BackupSums,
    ::testing::Values(
        SumCase{"RawSdWithTail", false, "--card=sd", "SIZE=25165824", 24 * MiB - 512, 512},
        SumCase{"RawWholeCard", false, "--card=sd", "MODE=ALL", kCard, 0},
        SumCase{"CompressedSdWithTail", true, "--card=sd", "SIZE=25165824", 24 * MiB - 512, 512},
        SumCase{"CompressedCFast", true, "--card=cfast", "SIZE=25165824", 24 * MiB, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Spaces and a Japanese name stand in the line as they are, in UTF-8, and
// only the file's name: the folder is not part of it.
TEST_F(BackupChecksum, NamesTheImageWithoutItsFolder) {
    AttachCard(kCard, "E", 1);
    FillPattern(CardFile(1), 0, kCard, 5);
    const std::string name = "my card \xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89.img";
    std::filesystem::create_directory(Path("images"));
    const std::filesystem::path image = Path("images") / Utf8Path(name);
    ASSERT_EQ(Run({"--disk=1", "--backup=" + Utf8Of(image), "MODE=ALL"}), kExitOk) << said_;
    EXPECT_EQ(Text(Path("images") / Utf8Path(name + ".sha256")),
              FileSha256(image) + "  " + name + "\n");
}

// A checksum file that cannot be written beside the partial image fails the
// backup before the image is replaced: the old image and its sum stay, and
// the result line carries no sum.
// A sum's partial file left by a killed run is another run's: the backup
// writes beside the image under the next free name and leaves it alone.
TEST_F(BackupChecksum, ALeftoverPartialSumIsLeftAlone) {
    AttachCard(kCard, "E", 1);
    FillPattern(CardFile(1), 0, kCard, 5);
    FillPattern(Path("image.bin"), 0, 1 * MiB, 9);
    const std::string oldSum = std::string(64, 'e') + "  image.bin\n";
    { std::ofstream(Path("image.bin.sha256"), std::ios::binary) << oldSum; }
    std::filesystem::create_directory(Path("image.bin.partial.sum"));

    const json result =
        RunForResult({"--disk=1", Image(), "--overwrite", "--card=cfast", "MODE=ALL"});
    EXPECT_EQ(status_, kExitOk) << said_;
    EXPECT_EQ(std::filesystem::file_size(Path("image.bin")), kCard);
    EXPECT_EQ(Text(Path("image.bin.sha256")), result["sha256"].get<std::string>() + "  image.bin\n");
    EXPECT_TRUE(std::filesystem::is_directory(Path("image.bin.partial.sum")));
    for (const char* left : {"image.bin.partial", "image.bin.partial2", "image.bin.partial2.sum",
                             "image.bin.partial2.json"})
        EXPECT_FALSE(std::filesystem::exists(Path(left))) << left;
}

}  // namespace
}  // namespace brellow::testing
