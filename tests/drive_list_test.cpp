// The candidate drives: which letters are scanned and excluded, which disks
// get rows, in which order and with which text, and the refresh button.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "device/drive_list.h"
#include "platform/drive_serial.h"
#include "sim_fixture.h"
#include "ui_fixture.h"

namespace brellow::testing {
namespace {

using Rows = std::vector<std::string>;

// ScanLogicalDrives ----------------------------------------------------------

struct ScanCase {
    const char* name;
    // Letters in the order the roots are added, which need not be alphabetical: FCDE must still
    // come out as CDEF.
    std::string roots;
    std::string currentDirectory;
    std::string candidates;
    std::string excluded;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

class ScanLogicalDrivesTest : public SimWorld, public ::testing::WithParamInterface<ScanCase> {};

// The candidates keep the excluded letters too. Exclusion is only reported in the second list, so
// whoever uses the result has to compare the two.
TEST_P(ScanLogicalDrivesTest, ListsEveryDriveAndExcludesSystemAndCurrentOnes) {
    const ScanCase& c = GetParam();
    for (char letter : c.roots) sim_.AddRoot(letter, DRIVE_FIXED);
    sim_.SetCurrentDirectory(c.currentDirectory);
    // Both buffers start as zeroes, so the conversions to text below end after the last letter
    // written.
    char candidates[kLetterListBytes] = {};
    char excluded[kLetterListBytes] = {};
    ScanLogicalDrives(candidates, excluded);
    EXPECT_EQ(std::string(candidates), c.candidates);
    EXPECT_EQ(std::string(excluded), c.excluded);
}

// The excluded list holds C, if that drive exists, then the first character of the current
// directory unless it is C again: D:\images gives CD, C:\work gives a single C. The character is
// taken as it stands, so e:\x adds a small e, and a share path adds its leading backslash.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanLogicalDrivesTest,
    ::testing::Values(
        ScanCase{"CurrentOnAnotherDrive", "FCDE", "D:\\images", "CDEF", "CD"},
        ScanCase{"CurrentOnC", "CDE", "C:\\work", "CDE", "C"},
        ScanCase{"LowerCaseCurrentLetter", "CE", "e:\\x", "CE", "Ce"},
        ScanCase{"NoCDrive", "DE", "E:\\", "DE", "E"},
        ScanCase{"CurrentOnAShare", "CD", "\\\\server\\share", "CD", "C\\"}),
    [](const auto& info) { return std::string(info.param.name); });

// BuildDriveList -------------------------------------------------------------

struct CardSetup {
    int disk;
    // Each character is one volume of the disk, so "FE" makes two. An empty string makes a disk
    // without any letter, which is listed as Unknown.
    std::string letters;
    sim::Geometry geometry = sim::Geometry::Extended;
    // With 2, the volume is not matched to its disk: the disk is then listed as Unknown although
    // the volume has a letter.
    int volumeExtents = 1;
};

class DriveListWorld : public UiWorld {
protected:
    sim::VirtualCard* Attach(const CardSetup& setup, ULONGLONG size = 64 * MiB) {
        sim::CardConfig config;
        config.backingFile = CardFile(setup.disk).string();
        config.size = size;
        config.letters = setup.letters;
        config.geometry = setup.geometry;
        config.volumeExtents = setup.volumeExtents;
        sim::VirtualCard* card = sim_.AttachCard(setup.disk, config);
        EXPECT_NE(card, nullptr);
        return card;
    }

    // The rows the user sees once the program has started.
    Rows RowsAtStart() {
        // The steps are queued first and played by RunProgram, so the cards must be attached
        // before this is called. The control can still be read after the dialog has ended.
        ChooseCard(false);
        ThenExit();
        RunProgram();
        return MainControl(IDC_DRIVE_LIST).rows;
    }

    // Rows and selection, read inside a step.
    static Rows RowsNow(headless::HeadlessDialogs& ui) { return ui.Top().controls[IDC_DRIVE_LIST].rows; }
};

struct RowsCase {
    const char* name;
    std::vector<CardSetup> cards;
    std::string currentDirectory;
    Rows rows;
};

void PrintTo(const RowsCase& c, std::ostream* out) { *out << c.name; }

class DriveListRows : public DriveListWorld, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(DriveListRows, OffersTheCandidateDrives) {
    const RowsCase& c = GetParam();
    for (const CardSetup& card : c.cards) Attach(card);
    sim_.SetCurrentDirectory(c.currentDirectory);
    EXPECT_EQ(RowsAtStart(), c.rows);
}

// Letters are taken alphabetically, and an excluded one ends the rows of its disk. With volumes E
// and G and G excluded, E is already listed and stays; with D and G and D excluded, nothing of
// that disk is listed, while disk 2 still is. The comparison is exact, so a current directory on a
// small e does not exclude E. Disk 9 is the last one examined. A disk that answers neither
// geometry request gets no row, but one that answers only the older request does.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriveListRows,
    ::testing::Values(
        RowsCase{"RowText", {{1, "E"}}, "C:\\work", {"E Drive    (Disk 1) "}},
        RowsCase{"DiskOfTheCDriveGetsNoRow", {{0, "C"}, {1, "E"}}, "C:\\work",
                 {"E Drive    (Disk 1) "}},
        RowsCase{"DiskOfTheCurrentDirectoryGetsNoRow", {{0, "C"}, {1, "E"}, {2, "F"}},
                 "F:\\work", {"E Drive    (Disk 1) "}},
        RowsCase{"RowsBeforeTheExcludedVolumeStay", {{1, "EG"}}, "G:\\work",
                 {"E Drive    (Disk 1) "}},
        RowsCase{"RowsAfterTheExcludedVolumeAreNotAdded", {{1, "DG"}, {2, "H"}}, "D:\\work",
                 {"H Drive    (Disk 2) "}},
        RowsCase{"LowerCaseCurrentDirectoryExcludesNothing", {{1, "E"}}, "e:\\work",
                 {"E Drive    (Disk 1) "}},
        RowsCase{"TwoVolumesOfOneDisk", {{1, "FE"}}, "C:\\work",
                 {"E Drive    (Disk 1) ", "F Drive    (Disk 1) "}},
        RowsCase{"LetteredRowsAlphabeticallyThenUnknownByDisk",
                 {{1, ""}, {2, "H"}, {3, ""}, {4, "E"}}, "C:\\work",
                 {"E Drive    (Disk 4) ", "H Drive    (Disk 2) ", "Unknown (Disk 1) ",
                  "Unknown (Disk 3) "}},
        RowsCase{"DisksFromTenOnAreNotExamined", {{10, "E"}, {9, "F"}}, "C:\\work",
                 {"F Drive    (Disk 9) "}},
        RowsCase{"DiskWithoutGeometryGetsNoRow",
                 {{1, "E", sim::Geometry::None}, {2, "F", sim::Geometry::LegacyOnly}}, "C:\\work",
                 {"F Drive    (Disk 2) "}},
        RowsCase{"VolumeOfTwoExtentsIsPassedOver", {{1, "E", sim::Geometry::Extended, 2}},
                 "C:\\work", {"Unknown (Disk 1) "}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriveListWorld, TableEntriesMatchTheRows) {
    // Attached in the order 2, 1 and without a letter on disk 1, so neither the order of attaching
    // nor the disk number explains the row order: the lettered row goes first.
    Attach({2, "H"});
    Attach({1, ""});
    EXPECT_EQ(RowsAtStart(), (Rows{"H Drive    (Disk 2) ", "Unknown (Disk 1) "}));
    EXPECT_STREQ(g_DriveTable[0].number, "2");
    EXPECT_STREQ(g_DriveTable[0].letter, "H");
    EXPECT_STREQ(g_DriveTable[1].number, "1");
    // A disk without a letter carries the character 127 instead, which is greater than any letter.
    // Code that reads the table must not take it for a drive letter.
    EXPECT_EQ(g_DriveTable[1].letter[0], 127);
    EXPECT_EQ(g_DriveTable[1].letter[1], '\0');
    // The entry after the last row is zero throughout, so old contents cannot be mistaken for a
    // further drive.
    const DriveTableEntry zero{};
    EXPECT_EQ(std::memcmp(&g_DriveTable[2], &zero, sizeof zero), 0);
}

TEST_F(DriveListWorld, FirstRowIsSelectedAndBothCommandsOffered) {
    Attach({1, "E"});
    RowsAtStart();
    // Building the list also selects its first row and offers both commands, without any action by
    // the user.
    EXPECT_EQ(MainControl(IDC_DRIVE_LIST).selection, 0);
    EXPECT_EQ(g_bRecoveryEnabled, 1);
    EXPECT_EQ(g_bBackupEnabled, 1);
    EXPECT_EQ(MainControl(IDC_BACKUP).imageId, IDB_BACKUP_ACTIVE);
    EXPECT_EQ(MainControl(IDC_RECOVERY).imageId, IDB_RECOVERY_ACTIVE);
}

// Ten rows fit the table; the disks examined after it is full are not offered,
// whatever their letters.
TEST_F(DriveListWorld, StopsAtTenRows) {
    // Five volumes on each of the first two disks fill the ten rows exactly. A on disk 3 would
    // come first alphabetically, so its absence shows that the limit applies while disks are
    // examined, before the rows are put in order.
    Attach({1, "DEFGH"});
    Attach({2, "IJKLM"});
    Attach({3, "A"});
    Attach({4, ""});
    Rows rows = RowsAtStart();
    // Fatal, because front and back below need a list that is not empty.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.front(), "D Drive    (Disk 1) ");
    EXPECT_EQ(rows.back(), "M Drive    (Disk 2) ");
    for (const std::string& row : rows) {
        EXPECT_EQ(row.find("Disk 3"), std::string::npos) << row;
        EXPECT_EQ(row.find("Disk 4"), std::string::npos) << row;
    }
}

TEST_F(DriveListWorld, RefreshRebuildsWhileIdle) {
    Attach({1, "E"});
    sim::VirtualCard* second = Attach({2, "F"}, 128 * MiB);
    ChooseCard(false);
    Then([&](headless::HeadlessDialogs& ui) {
        ASSERT_EQ(RowsNow(ui).size(), 2u);
        // One card goes and another comes, so a refresh that only added rows, or only dropped
        // them, would fail the comparison below.
        second->Remove();
        Attach({3, "G"});
        ui.Click(IDC_REFRESH);
        EXPECT_EQ(RowsNow(ui), (Rows{"E Drive    (Disk 1) ", "G Drive    (Disk 3) "}));
        EXPECT_EQ(ui.Top().controls[IDC_DRIVE_LIST].selection, 0);
        EXPECT_EQ(ui.Top().controls[IDC_DRIVE_SIZE].text, "64.00MB");
        // The table must be rebuilt together with the rows, since a row's index is also its index
        // in the table. A stale entry would still say disk 2 here.
        EXPECT_STREQ(g_DriveTable[1].number, "3");
    });
    ThenExit();
    RunProgram();
}

TEST_F(DriveListWorld, RefreshOfAnEmptyListOffersNothing) {
    sim::VirtualCard* card = Attach({1, "E"});
    ChooseCard(false);
    Then([&](headless::HeadlessDialogs& ui) {
        // Shows that the size was there before the refresh, so the empty text checked after the
        // run was cleared by it.
        ASSERT_EQ(ui.Top().controls[IDC_DRIVE_SIZE].text, "64.00MB");
        card->Remove();
        ui.Click(IDC_REFRESH);
    });
    ThenExit();
    RunProgram();
    EXPECT_TRUE(MainControl(IDC_DRIVE_LIST).rows.empty());
    // An empty list has no selection, which reads as CB_ERR and not as row 0. Code that uses the
    // selection as a table index must check for it first.
    EXPECT_EQ(MainControl(IDC_DRIVE_LIST).selection, CB_ERR);
    EXPECT_EQ(MainControl(IDC_DRIVE_SIZE).text, "");
    EXPECT_EQ(g_bBackupEnabled, 0);
    EXPECT_EQ(g_bRecoveryEnabled, 0);
    EXPECT_EQ(MainControl(IDC_BACKUP).imageId, IDB_BACKUP_INACTIVE);
    EXPECT_EQ(MainControl(IDC_RECOVERY).imageId, IDB_RECOVERY_INACTIVE);
    // The removed card's entry must be gone as well, not just its row.
    const DriveTableEntry zero{};
    EXPECT_EQ(std::memcmp(&g_DriveTable[0], &zero, sizeof zero), 0);
}

TEST_F(DriveListWorld, RefreshAfterAnOperationDoesNothing) {
    Attach({1, "E"});
    ChooseCard(false);
    Then([&](headless::HeadlessDialogs& ui) {
        // 4 is the state in which a finished backup leaves the program. Setting it directly saves
        // running an operation.
        g_nState = 4;
        // D would come before E, so a rebuild would change the first row and the first table
        // entry, and both are checked.
        Attach({2, "D"});
        ui.Click(IDC_REFRESH);
        EXPECT_EQ(RowsNow(ui), (Rows{"E Drive    (Disk 1) "}));
        EXPECT_STREQ(g_DriveTable[0].letter, "E");
        EXPECT_EQ(ui.Top().controls[IDC_DRIVE_SIZE].text, "64.00MB");
    });
    ThenExit();
    RunProgram();
}

// Serial numbers out of the systems' answers -----------------------------------

// SCSI's unit serial number page as /sys/block/X/device/vpd_pg80 holds it.
TEST(DriveSerial, FromTheScsiSerialPage) {
    using Page = std::vector<unsigned char>;
    // Builds the four header bytes and the text after them. The page code is in byte 1 and the
    // length in byte 3, so a serial passed here must stay below 256 characters.
    auto page = [](const std::string& serial, unsigned char code = 0x80) {
        Page bytes{0x00, code, 0x00, static_cast<unsigned char>(serial.size())};
        bytes.insert(bytes.end(), serial.begin(), serial.end());
        return bytes;
    };
    // Blanks and NULs around the serial are dropped, and a text that is blank, binary or empty
    // gives an empty serial. So does an answer that cannot be relied on: a page code other than
    // 0x80, fewer than the four header bytes, or a stated length beyond the data, such as 0x20
    // (32) with only two bytes following. The NUL-padded text passes its length of 8, because the
    // string would otherwise end at the first NUL.
    struct Case {
        const char* name;
        Page bytes;
        const char* serial;
    } cases[] = {
        {"a card reader's", page("000000000819"), "000000000819"},
        {"padded with blanks", page("    WD-WCC4E1234567"), "WD-WCC4E1234567"},
        {"padded with NULs", page(std::string("AA12\0\0\0\0", 8)), "AA12"},
        {"empty", page(""), ""},
        {"only blanks", page("        "), ""},
        {"binary", page("\x01\x02\xff"), ""},
        {"another page", page("000000000819", 0x83), ""},
        {"longer than the answer", Page{0x00, 0x80, 0x00, 0x20, 'A', 'B'}, ""},
        {"no header", Page{0x00, 0x80}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SerialFromVpdPage(c.bytes.data(), c.bytes.size()), c.serial) << c.name;
}

// STORAGE_DEVICE_DESCRIPTOR: a fixed part of 36 bytes, then the texts its
// offsets point to.
std::vector<unsigned char> Descriptor(unsigned serialOffset, const std::string& texts) {
    std::vector<unsigned char> bytes(36, 0);
    // Writes the value with its lowest byte first, as the descriptor stores it on Windows. It
    // needs the fixed part to exist already, since it indexes into it.
    auto put32 = [&bytes](std::size_t at, unsigned value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    put32(0, 1);                                                // Version
    // The stated size covers the fixed part and the texts together, so it always agrees with the
    // bytes returned. The broken cases come from the offset or from a shorter buffer.
    put32(4, static_cast<unsigned>(36 + texts.size()));        // Size
    bytes[8] = 0x00;                                            // DeviceType: direct access
    bytes[10] = 1;                                              // RemovableMedia
    put32(12, 36);                                              // VendorIdOffset
    // Counted from the start of the descriptor and not from the texts, so callers add 36 for a
    // position inside them.
    put32(24, serialOffset);                                    // SerialNumberOffset
    put32(28, 7);                                               // BusType: USB
    bytes.insert(bytes.end(), texts.begin(), texts.end());
    return bytes;
}

TEST(DriveSerial, FromTheStorageDeviceDescriptor) {
    // The length is given because the text contains NULs. The serial starts at 23, after the 8
    // bytes of "Generic" and the 15 of "STORAGE DEVICE" with their NULs, which makes its offset
    // 59.
    const std::string texts("Generic\0STORAGE DEVICE\0 000000000819 \0", 37);
    // Offset 0 means there is no serial. Offset 500 lies past the 73 bytes of the answer and
    // offset 8 inside the fixed part, so neither may be followed. A text that runs to the end of
    // the answer without a NUL ends there, as ABC does. The 20-byte answer stops before the offset
    // field at 24, which must not be read then.
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* serial;
    } cases[] = {
        {"a card reader's", Descriptor(36 + 23, texts), "000000000819"},
        {"none (offset 0)", Descriptor(0, texts), ""},
        {"an offset past the answer", Descriptor(500, texts), ""},
        {"an offset inside the fixed part", Descriptor(8, texts), ""},
        {"a text without its end", Descriptor(36 + 8, std::string("Generic\0ABC", 11)), "ABC"},
        {"cut before the offset field", std::vector<unsigned char>(20, 0), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SerialFromDeviceDescriptor(c.bytes.data(), c.bytes.size()), c.serial) << c.name;
}

}  // namespace
}  // namespace brellow::testing
