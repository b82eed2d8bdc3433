// The command line refuses every card and image the window refuses, before it
// opens anything for writing: the system disk, the disk of the current
// directory, and an image on the card's own drive.
#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "control/operation.h"

namespace brellow::testing {
namespace {

struct CardRefusal {
    const char* name;
    std::string letters;           // the card's volumes
    std::string currentDirectory;  // empty: the host's own
    std::string image;             // empty: an image in the test's folder
    bool recovery;
    const char* said;
    // The card was measured, which locks it for a moment, before the refusal.
    bool measured;
};

class CliCardRefusal : public Cli, public ::testing::WithParamInterface<CardRefusal> {};

constexpr char kProtected[] = "is the system disk or holds the current directory";
constexpr char kSameDrive[] = "Cannot select the same drive.";

TEST_P(CliCardRefusal, RefusesAndLeavesTheCardUntouched) {
    const CardRefusal& row = GetParam();
    sim::VirtualCard* card = AttachCard(40 * MiB, row.letters, 1);
    ASSERT_NE(card, nullptr);
    FillPattern(CardFile(1), 0, 40 * MiB, 5);
    const std::vector<BYTE> before = ReadBytes(CardFile(1), 0, 40 * MiB);
    if (!row.currentDirectory.empty()) sim_.SetCurrentDirectory(row.currentDirectory);
    std::string image = row.image.empty() ? Path("image.bin").string() : row.image;
    if (row.recovery) FillPattern(Path("image.bin"), 0, 40 * MiB, 9);
    // The card's own file, by its name or through a link to it.
    if (image == "<card>") image = CardFile(1).string();
    if (image == "<link to card>") {
        std::filesystem::remove(Path("image.bin"));
        // Wine and some Windows accounts make no links; the test says so.
        std::error_code error;
        std::filesystem::create_symlink(CardFile(1), Path("image.bin"), error);
        if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
        image = Path("image.bin").string();
    }

    // No question stops either: a recovery takes --yes, a backup --overwrite.
    std::vector<std::string> arguments{"--disk=1", row.recovery ? "--yes" : "--overwrite",
                                       "MODE=ALL"};
    arguments.push_back((row.recovery ? "--recover=" : "--backup=") + image);
    EXPECT_EQ(Run(arguments), kExitRefused);
    EXPECT_NE(said_.find(row.said), std::string::npos) << said_;

    // A backup measures its card through a handle that only reads, where the
    // system can lock it so.
    EXPECT_EQ(card->OpenedForWriting(), row.measured && CardAccess(WindowKind(row.recovery)) != GENERIC_READ);
    EXPECT_TRUE(card->Writes().empty());
    EXPECT_FALSE(card->Locked());
    EXPECT_EQ(ReadBytes(CardFile(1), 0, 40 * MiB), before);
    for (char letter : row.letters) EXPECT_FALSE(sim_.Volume(letter)->Dismounted()) << letter;
    if (!row.recovery && row.image.empty()) {
        EXPECT_FALSE(std::filesystem::exists(Path("image.bin")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliCardRefusal,
    ::testing::Values(
        CardRefusal{"BackupOfTheSystemDisk", "C", "", "", false, kProtected, false},
        CardRefusal{"RecoveryOntoTheSystemDisk", "C", "", "", true, kProtected, false},
        CardRefusal{"RecoveryOntoADiskWithTheSystemVolume", "FC", "", "", true, kProtected, false},
        CardRefusal{"BackupOfTheCurrentDirectorysDisk", "E", "E:\\work", "", false, kProtected, false},
        CardRefusal{"RecoveryOntoTheCurrentDirectorysDisk", "E", "e:\\work", "", true,
                    kProtected, false},
        CardRefusal{"BackupIntoAnImageOnTheCard", "E", "", "E:\\image.bin", false, kSameDrive, true},
        CardRefusal{"BackupIntoAnImageOnTheCardsOtherVolume", "EF", "", "F:\\image.bin", false,
                    kSameDrive, true},
        CardRefusal{"BackupOverTheCardsOwnFile", "E", "", "<card>", false, kSameDrive, true},
        CardRefusal{"RecoveryFromTheCardsOwnFileThroughALink", "E", "", "<link to card>", true,
                    kSameDrive, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A number that no row of the list has is refused by name before any disk is
// opened for writing: the list never offers the system disk, so a number
// cannot reach it either.
TEST_F(Cli, DiskNumberOutsideTheListIsRefused) {
    sim::VirtualCard* system = AttachCard(40 * MiB, "C", 0);
    sim::VirtualCard* card = AttachCard(40 * MiB, "E", 1);
    for (const char* disk : {"--disk=0", "--disk=7"}) {
        for (const char* action : {"--backup=", "--recover="}) {
            SCOPED_TRACE(std::string(disk) + " " + action);
            FillPattern(Path("image.bin"), 0, 40 * MiB, 9);
            const bool recovery = std::string(action) == "--recover=";
            EXPECT_EQ(Run({disk, recovery ? "--yes" : "--overwrite", "MODE=ALL",
                           action + Path("image.bin").string()}),
                      kExitRefused);
            EXPECT_TRUE(said_.find("is the system disk") != std::string::npos ||
                        said_.find("is not one of the drives this program lists") !=
                            std::string::npos)
                << said_;
        }
    }
    EXPECT_FALSE(system->OpenedForWriting());
    EXPECT_FALSE(card->OpenedForWriting());
}

// A card on a disk the system does not number is no card the program can prove.
TEST_F(Cli, DeviceOfNoNumberedDriveIsRefused) {
    sim::VirtualCard* card = AttachCard(40 * MiB, "E", 1);
    EXPECT_EQ(Run({"--device=\\\\.\\PhysicalDrive", "--backup=" + Path("image.bin").string(),
                   "MODE=ALL"}),
              kExitRefused);
    EXPECT_FALSE(card->OpenedForWriting());
    EXPECT_FALSE(std::filesystem::exists(Path("image.bin")));
}

// The same card named by its disk's device path is guarded the same way.
TEST_F(Cli, ProtectedDiskNamedByItsDevicePathIsRefused) {
    sim::VirtualCard* card = AttachCard(40 * MiB, "C", 1);
    EXPECT_EQ(Run({"--device=\\\\.\\PhysicalDrive1", "--backup=" + Path("image.bin").string(),
                   "MODE=ALL"}),
              kExitRefused);
    EXPECT_NE(said_.find(kProtected), std::string::npos) << said_;
    EXPECT_FALSE(card->OpenedForWriting());
}

}  // namespace
}  // namespace brellow::testing
