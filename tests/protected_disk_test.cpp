// Which disk a device path is on, and which disks hold the system's or the
// current directory's volume, on virtual cards.
#include <ostream>
#include <string>
#include <vector>

#include "device/protected_disk.h"
#include "sim_fixture.h"

namespace brellow::testing {
namespace {

struct Card {
    int disk;
    std::string letters;
    int volumeExtents = 1;
};

class ProtectedDiskWorld : public SimWorld {
protected:
    // The cards in the order given; nullptr for one that could not be made.
    std::vector<sim::VirtualCard*> Attach(const std::vector<Card>& cards) {
        std::vector<sim::VirtualCard*> attached;
        for (const Card& card : cards) {
            sim::CardConfig config;
            config.backingFile = CardFile(card.disk).string();
            config.size = 4 * MiB;
            config.letters = card.letters;
            config.volumeExtents = card.volumeExtents;
            attached.push_back(sim_.AttachCard(card.disk, config));
            EXPECT_NE(attached.back(), nullptr) << "card " << card.disk;
        }
        return attached;
    }
};

// DiskNumberOfDevice ---------------------------------------------------------

TEST_F(ProtectedDiskWorld, DiskNumberOfEveryPathOfACard) {
    Attach({{1, "EG"}, {2, "H", 2}});
    sim_.AddRoot('Z', DRIVE_REMOTE);
    MakeFile(Path("image.img"), MiB);
    const std::string image = Path("image.img").string();
    struct Case {
        std::string path;
        int disk;
    };
    const Case cases[] = {
        {"\\\\.\\PhysicalDrive1", 1},
        {"\\\\.\\E:", 1},
        {"\\\\.\\G:", 1},   // the card's second volume
        {"\\\\.\\H:", -1},  // a volume over two disks is on no one disk
        {"\\\\.\\PhysicalDrive7", -1},
        {"\\\\.\\Z:", -1},  // a network drive: no disk behind it
        {"\\\\.\\Q:", -1},
        {image, -1},
        {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(DiskNumberOfDevice(c.path.c_str()), c.disk) << c.path;
}

TEST_F(ProtectedDiskWorld, AsksWithoutWritingOrLocking) {
    sim::VirtualCard* card = Attach({{1, "E"}})[0];
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(DiskNumberOfDevice("\\\\.\\PhysicalDrive1"), 1);
    ASSERT_EQ(DiskNumberOfDevice("\\\\.\\E:"), 1);
    EXPECT_EQ(sim_.Volume('E')->LastOpenAccess(), GENERIC_READ);
    EXPECT_EQ(card->Controls(), std::vector<DWORD>{IOCTL_STORAGE_GET_DEVICE_NUMBER});
    EXPECT_TRUE(card->Writes().empty());
    EXPECT_FALSE(card->Locked());
}

TEST_F(ProtectedDiskWorld, RemovedCardHasNoNumber) {
    sim::VirtualCard* card = Attach({{1, "E"}})[0];
    ASSERT_NE(card, nullptr);
    card->Remove();
    EXPECT_EQ(DiskNumberOfDevice("\\\\.\\PhysicalDrive1"), -1);
    EXPECT_EQ(DiskNumberOfDevice("\\\\.\\E:"), -1);
}

// The disk and its volumes tell their place on it as a disk does on Windows.
TEST_F(ProtectedDiskWorld, PartitionNumbersOfACard) {
    Attach({{3, "FE"}});
    struct Case {
        const char* path;
        DWORD partition;
    };
    const Case cases[] = {{"\\\\.\\PhysicalDrive3", 0}, {"\\\\.\\F:", 1}, {"\\\\.\\e:", 2}};
    for (const Case& c : cases) {
        HANDLE device = CreateFileA(c.path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE) << c.path;
        STORAGE_DEVICE_NUMBER number{};
        DWORD returned = 0;
        EXPECT_TRUE(DeviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                    sizeof number, &returned, nullptr))
            << c.path;
        EXPECT_EQ(returned, sizeof number) << c.path;
        EXPECT_EQ(number.DeviceType, FILE_DEVICE_DISK) << c.path;
        EXPECT_EQ(number.DeviceNumber, 3u) << c.path;
        EXPECT_EQ(number.PartitionNumber, c.partition) << c.path;
        // One byte short of the answer: refused, nothing claimed written.
        EXPECT_FALSE(DeviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                     sizeof number - 1, &returned, nullptr))
            << c.path;
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << c.path;
        CloseHandle(device);
    }
}

// DiskHoldsExcludedVolume ----------------------------------------------------

struct ProtectionCase {
    const char* name;
    std::vector<Card> cards;
    std::string roots;  // letters without a card: a system drive on no known disk, a share
    std::string currentDirectory;
    int disk;
    bool holdsExcluded;
};

void PrintTo(const ProtectionCase& c, std::ostream* out) { *out << c.name; }

class DiskProtection : public ProtectedDiskWorld,
                       public ::testing::WithParamInterface<ProtectionCase> {};

TEST_P(DiskProtection, DisksOfTheSystemAndTheCurrentDirectory) {
    const ProtectionCase& c = GetParam();
    Attach(c.cards);
    for (char root : c.roots) sim_.AddRoot(root, DRIVE_FIXED);
    sim_.SetCurrentDirectory(c.currentDirectory);
    EXPECT_EQ(DiskHoldsExcludedVolume(c.disk), c.holdsExcluded);
}

const std::vector<Card> kThreeCards = {{0, "C"}, {1, "E"}, {2, "F"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, DiskProtection,
    ::testing::Values(
        ProtectionCase{"DiskOfTheCDrive", kThreeCards, "", "F:\\images", 0, true},
        ProtectionCase{"DiskOfTheCurrentDirectory", kThreeCards, "", "F:\\images", 2, true},
        ProtectionCase{"AnotherCard", kThreeCards, "", "F:\\images", 1, false},
        ProtectionCase{"CardWithoutALetter", {{0, "C"}, {4, ""}}, "", "C:\\work", 4, false},
        // The list still offers E of this disk, but the disk is the directory's.
        ProtectionCase{"CurrentDirectoryOnTheSecondVolume", {{1, "EG"}}, "", "G:\\work", 1,
                       true},
        ProtectionCase{"NoCDriveAtAll", {{1, "E"}, {2, "F"}}, "", "F:\\work", 1, false},
        ProtectionCase{"DisksFromTenOnAreProtectedToo", {{12, "C"}}, "", "C:\\work", 12, true},
        // The list still offers E here; the directory is on E all the same.
        ProtectionCase{"LowerCaseCurrentDirectory", kThreeCards, "", "e:\\work", 1, true},
        ProtectionCase{"CurrentDirectoryOnAShare", kThreeCards, "", "\\\\server\\x", 1,
                       false},
        ProtectionCase{"DiskNumberThatNamesNothing", kThreeCards, "", "F:\\images", 7, false},
        // C without a disk counts as disk -1 in the list's scan; -1 is no disk.
        ProtectionCase{"NoDiskEvenWhenTheCDriveHasNone", {{1, "E"}}, "C", "C:\\work", -1,
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellow::testing
