/*
 * Checks ejecting, locking, the mapping between letters and disks, and the measuring of a device
 * against simulated cards and drives. The tests attach a card or add a drive root, set up refusals
 * or a lock held elsewhere, call the function and then compare its result. Where the result alone
 * does not tell enough, they also look at captured standard output, at the time slept, or at the
 * state of the simulated volume. The clock only records sleeps, so the retry loops run at once.
 * Ejecting and measuring are driven by tables of cases.
 */
#include "device/device_size.h"
#include "device/disk_volumes.h"
#include "device/volume_control.h"
#include "sim_fixture.h"

namespace brellow::testing {
namespace {

class VolumeControl : public SimWorld {};

// One eject attempt. The setup runs after card E has been attached, so it can change that card or
// add another root. It is a plain function pointer, so the lambdas in the table cannot capture
// anything.
struct EjectCase {
    const char* name;
    void (*setup)(sim::SimStorage& sim);
    char letter;
    // 0 only for a drive type that cannot be ejected. A refused lock, dismount or eject still
    // gives 1, so the output is what tells those cases apart.
    int result;
    const char* output;
    DWORD openAccess;  // 0: the volume is not opened
};

class SafeEject : public VolumeControl, public ::testing::WithParamInterface<EjectCase> {};

TEST_P(SafeEject, ResultAndDiagnosticLines) {
    const EjectCase& c = GetParam();
    ASSERT_NE(AttachCard(40 * MiB, "E"), nullptr);
    c.setup(sim_);

    ::testing::internal::CaptureStdout();
    // The capture starts after the setup, so only lines printed by the eject itself are compared.
    int result = SafeEjectDrive(c.letter);
    std::string output = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output, c.output);
    // Cases with 0 have no volume worth looking up: the drive is missing or of a type that is
    // turned away before opening.
    if (c.openAccess != 0) {
        sim::VirtualVolume* volume = sim_.Volume(c.letter);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->LastOpenAccess(), c.openAccess);
        EXPECT_FALSE(volume->Locked());  // closing the handle ends the lock
    }
}

// The eject needs lock, dismount and eject in turn. Failing at one of the first two prints
// nothing, while a refused eject changes the line to "can be safely removed". The CD-ROM is the
// one drive opened for reading only.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeEject,
    ::testing::Values(
        EjectCase{"RemovableCard", [](sim::SimStorage&) {}, 'E', 1,
                  "Media in Drive E has been ejected safely.\n", GENERIC_READ | GENERIC_WRITE},
        EjectCase{"EjectRefused", [](sim::SimStorage& sim) { sim.Volume('E')->RefuseEject(); },
                  'E', 1, "Media in Drive E can be safely removed.\n",
                  GENERIC_READ | GENERIC_WRITE},
        EjectCase{"HeldByAnotherProcess",
                  [](sim::SimStorage& sim) { sim.Volume('E')->HoldLockElsewhere(-1); }, 'E', 1,
                  "", GENERIC_READ | GENERIC_WRITE},
        EjectCase{"DismountRefused",
                  [](sim::SimStorage& sim) { sim.Volume('E')->RefuseDismount(); }, 'E', 1, "",
                  GENERIC_READ | GENERIC_WRITE},
        EjectCase{"CdRom", [](sim::SimStorage& sim) { sim.AddRoot('R', DRIVE_CDROM); }, 'R', 1,
                  "Media in Drive R has been ejected safely.\n", GENERIC_READ},
        EjectCase{"FixedDisk", [](sim::SimStorage& sim) { sim.AddRoot('D', DRIVE_FIXED); }, 'D',
                  1, "Media in Drive D has been ejected safely.\n", GENERIC_READ | GENERIC_WRITE},
        EjectCase{"NetworkDrive", [](sim::SimStorage& sim) { sim.AddRoot('Z', DRIVE_REMOTE); },
                  'Z', 0, "Cannot eject. Drive type is incorrect.\n", 0},
        EjectCase{"RamDisk", [](sim::SimStorage& sim) { sim.AddRoot('M', DRIVE_RAMDISK); }, 'M',
                  0, "Cannot eject. Drive type is incorrect.\n", 0},
        EjectCase{"NoSuchDrive", [](sim::SimStorage&) {}, 'Q', 0,
                  "Cannot eject. Drive type is incorrect.\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the system names drives by device, its users know no letter: the
// lines name the volume as the system does.
TEST_F(VolumeControl, EjectLinesNameTheVolumeAsTheSystemDoes) {
    sim::VirtualCard* card = AttachCard(40 * MiB, "E");
    ASSERT_NE(card, nullptr);
    sim_.SetNamesByDevice(true);
    const std::string file = card->Config().backingFile;
    // The accepted eject has to come first, because RefuseEject is not undone between the rounds.
    for (bool refused : {false, true}) {
        if (refused) sim_.Volume('E')->RefuseEject();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(SafeEjectDrive('E'), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Media in " + file +
                      (refused ? " can be safely removed.\n" : " has been ejected safely.\n"));
    }
}

TEST_F(VolumeControl, VolumeThatCannotBeOpenedPrintsTheError) {
    sim::VirtualCard* card = AttachCard(40 * MiB, "E");
    // With the card gone the open fails with error 2, the system's "file not found", and the
    // caller gets INVALID_HANDLE_VALUE along with the printed line.
    card->Remove();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(OpenDriveVolume('E'), INVALID_HANDLE_VALUE);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error 2: CreateFile\n");
}

TEST_F(VolumeControl, LockRetriesTwentyTimesHalfASecondApart) {
    sim::VirtualCard* card = AttachCard(40 * MiB, "E");
    OpenDevice();
    DWORD returned = 0;
    // Drops a lock the device may hold from OpenDevice, so that LockDevice below has to obtain it
    // itself.
    DeviceIoControl(g_hDevice, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);

    // Nineteen refusals mean that the twentieth attempt succeeds, after 19 sleeps of 500 ms, or
    // 9,500 ms.
    card->HoldLockElsewhere(19);
    EXPECT_EQ(LockDevice(g_hDevice), 1);
    EXPECT_EQ(clock_.Slept(), 19u * 500u);
    UnlockDevice(g_hDevice);
    EXPECT_FALSE(card->Locked());

    // -1 keeps the lock held for good, so LockDevice gives up. Slept() adds up over the whole
    // test, hence 9,500 ms from before plus 20 sleeps of 500 ms, 19,500 ms in all.
    card->HoldLockElsewhere(-1);
    EXPECT_EQ(LockDevice(g_hDevice), 0);
    EXPECT_EQ(clock_.Slept(), 19u * 500u + 20u * 500u);  // about 10 s, none of it real
    CloseDevice();
}

TEST_F(VolumeControl, DiskOfAVolume) {
    ASSERT_NE(AttachCard(40 * MiB, "EG", 1), nullptr);
    ASSERT_NE(AttachCard(40 * MiB, "", 2), nullptr);
    // A volume with two extents cannot be tied to a single disk, so H must give -1 although its
    // card is attached as disk 3.
    sim::CardConfig spanning;
    spanning.backingFile = Path("card3.bin").string();
    spanning.size = MiB;
    spanning.letters = "H";
    spanning.volumeExtents = 2;
    ASSERT_NE(sim_.AttachCard(3, spanning), nullptr);

    EXPECT_EQ(DiskNumberOfVolume('E'), 1);
    EXPECT_EQ(DiskNumberOfVolume('G'), 1);
    EXPECT_EQ(DiskNumberOfVolume('H'), -1);  // more than one extent never matches
    EXPECT_EQ(DiskNumberOfVolume('Q'), -1);
    // Disk 1 carries both E and G, and the first is returned. Disk 2 was attached without letters,
    // and 127 is the answer for that.
    EXPECT_EQ(FirstLetterOfDisk(1), 'E');
    EXPECT_EQ(FirstLetterOfDisk(2), 127);
}

struct SizeCase {
    const char* name;
    sim::Geometry geometry;
    ULONGLONG extra;     // readable bytes past the older geometry's product
    DWORD major, minor;  // system version
    DeviceSizeResult result;
    bool expectCardSize;  // else the older geometry's product
};

class MeasureDeviceTable : public VolumeControl, public ::testing::WithParamInterface<SizeCase> {};

// The older geometry counts whole cylinders only. Here that is 8,225,280 * 4 = 32,901,120 bytes;
// with 51,200 extra bytes the card really has 32,952,320. The table says which of the two sizes
// must come out.
TEST_P(MeasureDeviceTable, SizeFromTheGeometryAnswers) {
    const SizeCase& c = GetParam();
    const ULONGLONG product = 8225280ull * 4;  // 4 cylinders of 255 heads and 63 sectors
    sim::CardConfig config;
    config.backingFile = Path("card1.bin").string();
    config.size = product + c.extra;
    config.geometry = c.geometry;
    ASSERT_NE(sim_.AttachCard(1, config), nullptr);
    OSVERSIONINFOA osvi{sizeof(OSVERSIONINFOA), c.major, c.minor, 0, 2, {}};

    // An arbitrary value that no measurement gives, so the check below can tell that a failure
    // leaves the caller's variable untouched.
    ULONGLONG size = 7;
    EXPECT_EQ(MeasureDevice("\\\\.\\PhysicalDrive1", osvi, &size), c.result);
    if (c.result != DeviceSizeResult::Ok) {
        EXPECT_EQ(size, 7u);
        return;
    }
    EXPECT_EQ(size, c.expectCardSize ? config.size : product);
}

// The probe for bytes past the geometry runs on 5.1, 6.1 and 10.0, whose minor numbers are below
// 2, but not on 6.2 and 6.3. It finds up to 262,144 extra bytes; one sector more, 262,656, and the
// plain product is returned instead of a partial count.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureDeviceTable,
    ::testing::Values(
        SizeCase{"Extended", sim::Geometry::Extended, 51200, 10, 0, DeviceSizeResult::Ok, true},
        // Each version number is tested alone, so 10.0 probes as the oldest do.
        SizeCase{"LegacyProbedOnTen", sim::Geometry::LegacyOnly, 51200, 10, 0,
                 DeviceSizeResult::Ok, true},
        SizeCase{"LegacyNotProbedOnEightOne", sim::Geometry::LegacyOnly, 51200, 6, 3,
                 DeviceSizeResult::Ok, false},
        SizeCase{"LegacyProbedOnXp", sim::Geometry::LegacyOnly, 51200, 5, 1,
                 DeviceSizeResult::Ok, true},
        SizeCase{"LegacyProbedOnSeven", sim::Geometry::LegacyOnly, 51200, 6, 1,
                 DeviceSizeResult::Ok, true},
        SizeCase{"LegacyNotProbedOnEight", sim::Geometry::LegacyOnly, 51200, 6, 2,
                 DeviceSizeResult::Ok, false},
        SizeCase{"ProbeOverTheLimitGivesNothing", sim::Geometry::LegacyOnly, 262144 + 512, 5, 1,
                 DeviceSizeResult::Ok, false},
        SizeCase{"ProbeAtTheLimit", sim::Geometry::LegacyOnly, 262144, 5, 1,
                 DeviceSizeResult::Ok, true},
        SizeCase{"NoGeometry", sim::Geometry::None, 0, 10, 0, DeviceSizeResult::NoGeometry,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VolumeControl, MeasureReportsACardInUseAndAMissingOne) {
    sim::VirtualCard* card = AttachCard(40 * MiB, "E");
    card->HoldLockElsewhere(-1);
    OSVERSIONINFOA osvi{sizeof(OSVERSIONINFOA), 10, 0, 0, 2, {}};
    ULONGLONG size = 0;
    EXPECT_EQ(MeasureDevice("\\\\.\\PhysicalDrive1", osvi, &size), DeviceSizeResult::InUse);
    // Measuring waits as long for the lock as LockDevice does: 20 sleeps of 500 ms.
    EXPECT_EQ(clock_.Slept(), 10000u);
    EXPECT_EQ(MeasureDevice("\\\\.\\PhysicalDrive4", osvi, &size), DeviceSizeResult::CannotOpen);
    // 0 ends the other holder's lock, so the same call now succeeds. Measuring must not leave a
    // lock of its own behind.
    card->HoldLockElsewhere(0);
    EXPECT_EQ(MeasureDevice("\\\\.\\PhysicalDrive1", osvi, &size), DeviceSizeResult::Ok);
    EXPECT_EQ(size, 40 * MiB);
    EXPECT_FALSE(card->Locked());
}

}  // namespace
}  // namespace brellow::testing
