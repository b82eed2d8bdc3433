// The size of the selected drive: how it is measured, how it is shown, and
// what the user sees when the drive cannot be measured.
#include <ostream>
#include <string>
#include <vector>

#include "device/drive_list.h"
#include "sim_fixture.h"
#include "ui_fixture.h"

namespace brellow::testing {
namespace {

// The unit is chosen on the exact byte count, before the value is shortened to two decimals.
// 1073741823 is one byte short of 1 GB, so it stays in MB and shows as 1024.00MB; one byte more
// gives 1.00GB. 1024.00GB and 1.00TB part in the same way. MB is the smallest unit, so 1023 bytes
// show as 0.00MB.
TEST(FormatCapacityTest, PicksTheUnitOnExactValues) {
    struct Case {
        ULONGLONG bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.00MB"},
        {1023, "0.00MB"},
        {524288, "0.50MB"},
        {1073741823, "1024.00MB"},
        {1073741824, "1.00GB"},
        {16012804096, "14.91GB"},
        {1099511627775, "1024.00GB"},
        {1099511627776, "1.00TB"},
        {3 * 1099511627776ull + 549755813888ull, "3.50TB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatCapacity(c.bytes), c.text) << c.bytes;
}

class DeviceInformationWorld : public UiWorld {
protected:
    sim::VirtualCard* Attach(int disk, const std::string& letters, ULONGLONG size,
                             sim::Geometry geometry = sim::Geometry::Extended) {
        sim::CardConfig config;
        config.backingFile = CardFile(disk).string();
        config.size = size;
        config.letters = letters;
        config.geometry = geometry;
        sim::VirtualCard* card = sim_.AttachCard(disk, config);
        // A fatal assertion needs a function returning void, so a failed attach is only recorded
        // here and the null pointer still reaches the caller.
        EXPECT_NE(card, nullptr);
        return card;
    }

    // Returns a reference, so a step can set a control's state as well as read it. It takes
    // whichever dialog is on top, so the main window has to be there.
    static headless::Control& Now(headless::HeadlessDialogs& ui, int id) {
        return ui.Top().controls[id];
    }
};

// The older geometry's product: 3 cylinders of 255 tracks of 63 sectors.
constexpr ULONGLONG kLegacyProduct = 3ull * 255 * 63 * 512;

struct SizeCase {
    const char* name;
    sim::Geometry geometry;
    DWORD major;
    DWORD minor;
    // cardSize is what the simulated card holds, size is what the program must measure. They
    // differ where measuring stops short of the card's end.
    ULONGLONG cardSize;
    ULONGLONG size;
    const char* text;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class DeviceSize : public DeviceInformationWorld,
                   public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DeviceSize, IsMeasuredAndShown) {
    const SizeCase& c = GetParam();
    sim_.SetVersion(c.major, c.minor);
    Attach(1, "E", c.cardSize, c.geometry);
    ChooseCard(false);
    ThenExit();
    RunProgram();
    // The global keeps exact bytes while the control shows a shortened text, so both are checked.
    // The empty status line shows that using the older geometry does not count as a failure.
    EXPECT_EQ(g_ullDeviceSize, c.size);
    EXPECT_EQ(MainControl(IDC_DRIVE_SIZE).text, c.text);
    EXPECT_EQ(MainControl(IDC_STATUS).text, "");
}

constexpr auto kLegacy = sim::Geometry::LegacyOnly;
// The legacy cards run past the cylinder product of 24675840 bytes. With 65536 bytes more,
// versions 6.2 and 6.3 report the bare product, while 5.1, 6.1 and 10.0 probe and find the rest.
// Probing covers 262144 bytes, or 512 sectors; with one sector more, 262656, the result is the
// bare product again and not the limit. The case names become test names, so they must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceSize,
    ::testing::Values(
        SizeCase{"Extended", sim::Geometry::Extended, 10, 0, 16012804096, 16012804096, "14.91GB"},
        SizeCase{"LegacyOn62NoProbe", kLegacy, 6, 2, kLegacyProduct + 65536, kLegacyProduct,
                 "23.53MB"},
        SizeCase{"LegacyOn63NoProbe", kLegacy, 6, 3, kLegacyProduct + 65536, kLegacyProduct,
                 "23.53MB"},
        SizeCase{"LegacyOn51Probes", kLegacy, 5, 1, kLegacyProduct + 65536,
                 kLegacyProduct + 65536, "23.59MB"},
        SizeCase{"LegacyOn61Probes", kLegacy, 6, 1, kLegacyProduct + 65536,
                 kLegacyProduct + 65536, "23.59MB"},
        SizeCase{"LegacyOn100Probes", kLegacy, 10, 0, kLegacyProduct + 65536,
                 kLegacyProduct + 65536, "23.59MB"},
        SizeCase{"ProbeUpToTheLimit", kLegacy, 5, 1, kLegacyProduct + 262144,
                 kLegacyProduct + 262144, "23.78MB"},
        SizeCase{"ProbeBeyondTheLimitGivesNothing", kLegacy, 5, 1, kLegacyProduct + 262656,
                 kLegacyProduct, "23.53MB"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LockCase {
    const char* name;
    // The number of lock attempts that fail before the card becomes free.
    int heldAttempts;
    bool message;
    const char* sizeText;
    ULONGLONG deviceSize;
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

class DeviceLock : public DeviceInformationWorld,
                   public ::testing::WithParamInterface<LockCase> {};

TEST_P(DeviceLock, GivesUpAfterTwentyAttempts) {
    const LockCase& c = GetParam();
    Attach(1, "E", 64 * MiB)->HoldLockElsewhere(c.heldAttempts);
    // A marker that no measurement of this card can give. If it is still there after the run,
    // giving up has left the global alone, although the size text is empty.
    g_ullDeviceSize = 777;
    ChooseCard(false);
    if (c.message)
        ThenAnswer("Specified drive is being used.\nQuit the application, and execute it again.",
                   "Message", MB_ICONINFORMATION, IDOK);
    ThenExit();
    RunProgram();
    EXPECT_EQ(ui_.boxes.size(), c.message ? 1u : 0u);
    // Each failed attempt costs a wait of 500 on the simulated clock, the last one included: 20
    // failures add up to 10000, 19 to 9500. Any other wait during the run would break this sum.
    EXPECT_EQ(clock_.Slept(), 500ull * c.heldAttempts);
    EXPECT_EQ(MainControl(IDC_DRIVE_SIZE).text, c.sizeText);
    EXPECT_EQ(g_ullDeviceSize, c.deviceSize);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceLock,
    ::testing::Values(LockCase{"HeldForAllAttempts", 20, true, "", 777},
                      LockCase{"FreeAtTheLastAttempt", 19, false, "64.00MB", 64 * MiB}),
    [](const auto& info) { return std::string(info.param.name); });

// A card swapped in the reader for one that does not answer either geometry
// request: the list still shows the old row, the new card cannot be measured.
TEST_F(DeviceInformationWorld, NoGeometryIsReportedOnTheStatusLine) {
    Attach(1, "E", 64 * MiB);
    ChooseCard(false);
    // The step runs inside RunProgram and captures by reference, so the locals it uses must live
    // until that returns. A failed ASSERT ends this step only, not the test.
    Then([&](headless::HeadlessDialogs& ui) {
        // The text must be filled first, or finding it empty further down would prove nothing.
        ASSERT_EQ(Now(ui, IDC_DRIVE_SIZE).text, "64.00MB");
        sim::VirtualCard* silent = Attach(1, "E", 128 * MiB, sim::Geometry::None);
        // Selecting the same row again is enough to start a new measurement.
        ui.SelectRow(IDC_DRIVE_LIST, 0);
        EXPECT_EQ(Now(ui, IDC_STATUS).text, "Failed to read the device information.");
        EXPECT_EQ(Now(ui, IDC_DRIVE_SIZE).text, "");
        EXPECT_FALSE(silent->Locked());
    });
    ThenExit();
    RunProgram();
    // The failed reading leaves the first card's size in the global, so the global alone does not
    // tell whether the current card was measured.
    EXPECT_EQ(g_ullDeviceSize, 64 * MiB);
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(DeviceInformationWorld, CardThatCannotBeOpenedClearsTheTexts) {
    sim::VirtualCard* card = Attach(1, "E", 64 * MiB);
    ChooseCard(false);
    Then([&](headless::HeadlessDialogs& ui) {
        ASSERT_EQ(Now(ui, IDC_DRIVE_SIZE).text, "64.00MB");
        // The row outlives the card, so the selection below meets a drive that can no longer be
        // opened. Unlike a missing geometry, this leaves the status line empty as well.
        card->Remove();
        ui.SelectRow(IDC_DRIVE_LIST, 0);
        EXPECT_EQ(Now(ui, IDC_DRIVE_SIZE).text, "");
        EXPECT_EQ(Now(ui, IDC_STATUS).text, "");
    });
    ThenExit();
    RunProgram();
    EXPECT_EQ(g_ullDeviceSize, 64 * MiB);
    EXPECT_TRUE(ui_.boxes.empty());
}

// Both notifications of the combo box re-read the size and set the buttons.
TEST_F(DeviceInformationWorld, SelectionChangeRereadsAndUpdatesTheButtons) {
    Attach(1, "E", 64 * MiB);
    Attach(2, "F", 128 * MiB);
    ChooseCard(false);
    Then([&](headless::HeadlessDialogs& ui) {
        auto* dialog = static_cast<CBrellowDlg*>(ui.Top().dialog);
        // Puts the buttons into another state first, so that the active backup image below can
        // only come from the selection change.
        dialog->SetActionButtons(0, 1);
        ui.SelectRow(IDC_DRIVE_LIST, 1);
        EXPECT_EQ(Now(ui, IDC_DRIVE_SIZE).text, "128.00MB");
        EXPECT_EQ(g_ullDeviceSize, 128 * MiB);
        EXPECT_EQ(Now(ui, IDC_BACKUP).imageId, IDB_BACKUP_ACTIVE);
        EXPECT_EQ(g_bBackupEnabled, 1);

        dialog->SetActionButtons(0, 1);
        // Writing the field sends no notification, so the new size can only come from the
        // OnCommand call after it. The selection has to be set first, because the handler measures
        // the row selected at that moment.
        Now(ui, IDC_DRIVE_LIST).selection = 0;
        dialog->OnCommand(IDC_DRIVE_LIST, CBN_EDITCHANGE);
        EXPECT_EQ(Now(ui, IDC_DRIVE_SIZE).text, "64.00MB");
        EXPECT_EQ(g_ullDeviceSize, 64 * MiB);
        EXPECT_EQ(Now(ui, IDC_BACKUP).imageId, IDB_BACKUP_ACTIVE);
    });
    ThenExit();
    RunProgram();
}

}  // namespace
}  // namespace brellow::testing
