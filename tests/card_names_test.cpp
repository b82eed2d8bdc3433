// The program's own messages name a card as the system does: Windows by its
// drive letter and disk number, Linux by its device (a virtual card: its
// file). The virtual world is told which words to use, so both are tried on
// every system; tests/linux tries the real devices.
#include "cli_fixture.h"
#include "control/card_guard.h"
#include "operation_fixture.h"

namespace brellow::testing {
namespace {

constexpr char kCardOne[] = "\\\\.\\PhysicalDrive1";
// Stands for the path of card 1's file, which each test makes anew.
constexpr char kCardFile[] = "<card file>";

struct WindowNames {
    const char* name;
    bool byDevice;
    const char* letters;       // the card's volumes
    const char* confirmation;  // the drive text of message 111
    const char* held;          // the card in message 136
};

class WindowCardNames : public OperationWorld, public ::testing::WithParamInterface<WindowNames> {
protected:
    std::string Named(const char* text) const {
        return std::string(text) == kCardFile ? CardFile().string() : text;
    }

    void ThenRefusedAsHeld(const std::string& card) {
        ThenAnswer("The drive " + card + " is in use by another run of this program.\nExecute it "
                   "again when that run has finished.",
                   "Message", MB_ICONINFORMATION, IDOK);
    }
};

// A declined recovery, then one refused because another run holds the card:
// both boxes name the card, and the card is untouched.
TEST_P(WindowCardNames, ConfirmationAndRefusalNameTheCard) {
    const WindowNames& row = GetParam();
    sim_.SetNamesByDevice(row.byDevice);
    {
        sim::VirtualCard* card = AttachCard(kCardSize, row.letters);
        FillImagedParts(1);
        const std::vector<BYTE> before = ReadBytes(CardFile(), 0, kCardSize);
        const std::filesystem::path image = Path("image.bin");
        FillPattern(image, 0, kImageSize, 4);
        HANDLE other = nullptr;
        ThenPrepare(image, row.letters[0] == '\0' ? 127 : row.letters[0]);
        ThenUncheckCompress();
        ThenClick(IDC_RECOVERY);
        ThenConfirmRecovery(IDNO, Named(row.confirmation));
        Then([&](headless::HeadlessDialogs&) {
            ASSERT_EQ(AcquireCardGuard(kCardOne, &other), InstanceGuard::First);
        });
        // Held by another run: refused before the question.
        ThenClick(IDC_RECOVERY);
        ThenRefusedAsHeld(Named(row.held));
        Then([&](headless::HeadlessDialogs&) { ReleaseInstanceGuard(other); });
        ThenExit();
        RunProgram({kSize32MiB});
        EXPECT_TRUE(card->Writes().empty());
        EXPECT_EQ(ReadBytes(CardFile(), 0, kCardSize), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowCardNames,
    ::testing::Values(WindowNames{"LetterInWindowsWords", false, "E", "E", "E: (Disk 1)"},
                      WindowNames{"NoLetterInWindowsWords", false, "", "Unkown", "(Disk 1)"},
                      WindowNames{"LetterByDevice", true, "E", kCardFile, kCardFile},
                      WindowNames{"NoLetterByDevice", true, "", kCardFile, kCardFile}),
    [](const auto& info) { return std::string(info.param.name); });

struct CliNames {
    const char* name;
    bool byDevice;
    const char* card;  // the switch that names the card
    const char* said;  // the card in the messages
};

class CliCardNames : public Cli, public ::testing::WithParamInterface<CliNames> {
protected:
    std::string Named(const char* text) const {
        return std::string(text) == kCardFile ? CardFile(1).string() : text;
    }
};

// A run refused because another holds the card, then a recovery: the
// refusal and the confirmation line name the card the same way.
TEST_P(CliCardNames, RefusalAndConfirmationNameTheCard) {
    const CliNames& row = GetParam();
    sim_.SetNamesByDevice(row.byDevice);
    sim::VirtualCard* card = AttachCard(40 * MiB, "E", 1);
    FillPattern(Path("image.bin"), 0, 40 * MiB, 9);
    const std::string said = Named(row.said);
    HANDLE held = nullptr;
    ASSERT_EQ(AcquireCardGuard(kCardOne, &held), InstanceGuard::First);
    EXPECT_EQ(Run({row.card, Recover(), "--yes", "MODE=ALL"}), kExitRefused);
    ReleaseInstanceGuard(held);
    EXPECT_NE(said_.find("The card " + said + " is in use by another run of this program;"),
              std::string::npos) << said_;
    EXPECT_TRUE(card->Writes().empty());

    ResetOperationState();
    EXPECT_EQ(Run({row.card, Recover(), "--yes", "MODE=ALL"}), kExitOk) << said_;
    EXPECT_NE(said_.find("Data will be recovered in " + said + " (41943040 bytes"), std::string::npos)
        << said_;
    EXPECT_EQ(ReadBytes(CardFile(1), 0, 40 * MiB), ReadBytes(Path("image.bin"), 0, 40 * MiB));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliCardNames,
    ::testing::Values(CliNames{"DiskInWindowsWords", false, "--disk=1", kCardOne},
                      CliNames{"DiskByDevice", true, "--disk=1", kCardFile},
                      // A path the user gave is said as given, in either words.
                      CliNames{"PathInWindowsWords", false, "--device=\\\\.\\PhysicalDrive1", kCardOne},
                      CliNames{"PathByDevice", true, "--device=\\\\.\\PhysicalDrive1", kCardOne}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellow::testing
