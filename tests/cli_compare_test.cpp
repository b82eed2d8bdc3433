// --compare end to end over virtual cards: a card laid against the image a
// backup made of it, before and after bytes of it change. The card is only
// ever read.
#include <nlohmann/json.hpp>

#include <sstream>

#include "cli_fixture.h"

namespace brellow::testing {
namespace {

using nlohmann::json;

constexpr ULONGLONG kCardBytes = 40 * MiB;

struct CompareCase {
    const char* name;
    std::vector<std::string> layout;   // the card type and size arguments
    bool compress;
    std::vector<ULONGLONG> changed;    // card offsets flipped after the backup
    ULONGLONG firstDifference;         // when any changed
    ULONGLONG differingChunks;
};

class CliCompare : public Cli, public ::testing::WithParamInterface<CompareCase> {
protected:
    int Compare(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "--compare=" + Path("image.bin").string());
        ResetOperationState();
        ::testing::internal::CaptureStdout();
        const int status = Run(arguments);
        out_ = ::testing::internal::GetCapturedStdout();
        return status;
    }

    json LastJson() const {
        std::istringstream in(out_);
        std::string last;
        for (std::string line; std::getline(in, line);) last = line;
        return json::parse(last);
    }

    void Flip(ULONGLONG offset) {
        std::vector<BYTE> byte = ReadBytes(CardFile(1), offset, 1);
        byte[0] ^= 0x5a;
        WriteBytes(CardFile(1), offset, byte);
    }

    std::string out_;
};

TEST_P(CliCompare, FindsEveryChangedByteAndWritesNothing) {
    const CompareCase& c = GetParam();
    sim::VirtualCard* card = AttachCard(kCardBytes, "E", 1);
    FillPattern(CardFile(1), 0, kCardBytes, 21);
    std::vector<std::string> backup{"--disk=1", Image()};
    if (c.compress) backup.push_back("--compress");
    backup.insert(backup.end(), c.layout.begin(), c.layout.end());
    ASSERT_EQ(Run(backup), kExitOk) << said_;

    std::vector<std::string> compare{"--disk=1", "--progress=json"};
    compare.insert(compare.end(), c.layout.begin(), c.layout.end());
    ASSERT_EQ(Compare(compare), kExitOk) << said_;
    EXPECT_NE(said_.find("The card holds the image."), std::string::npos) << said_;
    EXPECT_EQ(LastJson()["equal"], true) << out_;
    EXPECT_TRUE(LastJson()["firstDifference"].is_null()) << out_;

    for (ULONGLONG offset : c.changed) Flip(offset);
    const std::vector<BYTE> before = ReadBytes(CardFile(1), 0, kCardBytes);
    const int status = Compare(compare);
    EXPECT_EQ(ReadBytes(CardFile(1), 0, kCardBytes), before);
    EXPECT_TRUE(card->Writes().empty());
    // Opened as a backup opens its card: for reading only where the system
    // locks a card through such a handle.
    EXPECT_EQ(card->OpenedForWriting(), CardAccess(JobKind::Compare) != GENERIC_READ);
    if (c.differingChunks == 0) {
        EXPECT_EQ(status, kExitOk) << said_;
        return;
    }
    EXPECT_EQ(status, kExitFailed) << said_;
    EXPECT_NE(said_.find("first at byte " + std::to_string(c.firstDifference) + " "),
              std::string::npos)
        << said_;
    EXPECT_NE(said_.find(std::to_string(c.differingChunks) + " of the card's 16 MiB chunks differ"),
              std::string::npos)
        << said_;
    const json result = LastJson();
    EXPECT_EQ(result["result"], "differs") << out_;
    EXPECT_EQ(result["status"], kExitFailed);
    EXPECT_EQ(result["equal"], false);
    EXPECT_EQ(result["firstDifference"], c.firstDifference);
    EXPECT_EQ(result["differingChunks"], c.differingChunks);
}

INSTANTIATE_TEST_SUITE_P(
    Images, CliCompare,
    ::testing::Values(
        CompareCase{"RawWholeCardOneByte", {"MODE=ALL"}, false, {20 * MiB + 123}, 20 * MiB + 123, 1},
        // The first 16 MiB come last in the pass, and still count first.
        CompareCase{"RawHeadAndBody", {"MODE=ALL"}, false, {33 * MiB, 5}, 5, 2},
        CompareCase{"ZipWholeCard", {"MODE=ALL"}, true, {17 * MiB, 17 * MiB + 9}, 17 * MiB, 1},
        // The SD layout keeps the card's last sector at the card's end.
        CompareCase{"SdTailSector", {"--card=sd", "SIZE=25165824"}, false, {kCardBytes - 7},
                    kCardBytes - 7, 1},
        CompareCase{"ZipSdTailAndLead", {"--card=sd", "SIZE=25165824"}, true,
                    {kCardBytes - 512, 24 * MiB - 513}, 24 * MiB - 513, 2},
        // Bytes no image of this layout holds (the gap) are not its business.
        CompareCase{"SdGapIsNotCompared", {"--card=sd", "SIZE=25165824"}, false, {30 * MiB}, 0, 0},
        CompareCase{"RawUnchanged", {"MODE=ALL"}, false, {}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliCompare, UnreadableCardOrImageFailsAndWritesNothing) {
    sim::VirtualCard* card = AttachCard(kCardBytes, "E", 1);
    FillPattern(CardFile(1), 0, kCardBytes, 22);
    ASSERT_EQ(Run({"--disk=1", Image(), "MODE=ALL"}), kExitOk) << said_;
    const std::vector<BYTE> before = ReadBytes(CardFile(1), 0, kCardBytes);

    // A sum the file does not have: the image is at fault, and nothing is
    // said of the card.
    EXPECT_EQ(Compare({"--disk=1", "MODE=ALL", "--progress=json",
                       "--sha256=" + std::string(64, 'a')}),
              kExitFailed)
        << said_;
    EXPECT_NE(said_.find("Image Error."), std::string::npos) << said_;
    EXPECT_NE(said_.find("does not match its checksum"), std::string::npos) << said_;
    EXPECT_FALSE(LastJson().contains("firstDifference")) << out_;

    card->Faults().Fail(sim::Io::Read, 25 * MiB, -1);
    EXPECT_EQ(Compare({"--disk=1", "MODE=ALL", "--progress=json"}), kExitFailed) << said_;
    EXPECT_NE(said_.find("Read Error."), std::string::npos) << said_;
    EXPECT_EQ(LastJson()["result"], "failed") << out_;
    EXPECT_FALSE(LastJson().contains("firstDifference")) << out_;

    EXPECT_EQ(ReadBytes(CardFile(1), 0, kCardBytes), before);
    EXPECT_TRUE(card->Writes().empty());
}

}  // namespace
}  // namespace brellow::testing
