// Drive numbering and drive letters on captured /sys and mountinfo samples.
#include "platform/linux/disk_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/system_disks.h"
#include "temp_dir.h"

namespace brellow::native {
namespace {

// A name that starts with "loop" makes the disk a loop device, and an attached one. A test that
// wants a detached loop device has to clear the flag afterwards. The check reads disk.name because
// the parameter has already been moved from.
DiskInfo Disk(std::string name, std::string dev, std::vector<PartitionInfo> partitions = {}) {
    DiskInfo disk;
    disk.name = std::move(name);
    disk.dev = std::move(dev);
    disk.loop = disk.name.rfind("loop", 0) == 0;
    disk.attached = disk.loop;
    disk.partitions = std::move(partitions);
    return disk;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> Names(const std::vector<DiskInfo>& disks) {
    std::vector<std::string> names;
    for (const DiskInfo& disk : disks) names.push_back(disk.name);
    return names;
}

// letter -> device name, in letter order.
std::vector<std::pair<char, std::string>> Letters(const std::vector<Volume>& volumes) {
    std::vector<std::pair<char, std::string>> letters;
    for (const Volume& volume : volumes) letters.emplace_back(volume.letter, volume.name);
    return letters;
}

// A run of digits counts as one number, so sda2 comes before sda10 although '1' sorts before '2'.
// A name that is the start of another comes first. loop07 and loop7 have equal values, so neither
// is less for its leading zero, and a name is never less than itself, as std::sort requires.
TEST(NaturalLess, ComparesDigitRunsByValue) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"sda", "sdb", true},        {"sdb", "vda", true},         {"sda2", "sda10", true},
        {"sda10", "sda2", false},    {"nvme2n1", "nvme10n1", true}, {"sda", "sda1", true},
        {"sda1", "sda", false},      {"sda", "sda", false},        {"loop07", "loop7", false},
        {"mmcblk0p9", "mmcblk0p10", true},
    };
    for (const Case& c : cases) EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// From thirteen entries seven remain. RAM disks, device-mapper, md and optical devices are
// dropped, and so is the loop device with nothing attached. loop0 goes to the end although its
// name sorts before mmcblk0, so attaching an image doesn't renumber the real disks.
TEST(PhysicalDrives, KeepsWholeDisksInStableOrderWithLoopDevicesLast) {
    DiskInfo detached = Disk("loop1", "7:1");
    detached.attached = false;
    std::vector<DiskInfo> listing = {
        Disk("vda", "252:0"),      Disk("loop0", "7:0"),    detached,
        Disk("sdb", "8:16"),       Disk("ram0", "1:0"),     Disk("zram0", "253:0"),
        Disk("nvme10n1", "259:5"), Disk("sda", "8:0"),      Disk("nvme2n1", "259:0"),
        Disk("dm-0", "254:0"),     Disk("sr0", "11:0"),     Disk("mmcblk0", "179:0"),
        Disk("md127", "9:127"),
    };
    EXPECT_EQ(Names(PhysicalDrives(listing)),
              (std::vector<std::string>{"mmcblk0", "nvme2n1", "nvme10n1", "sda", "sdb", "vda",
                                        "loop0"}));
}

// Being removable outweighs the name, so sdc comes before nvme0n1. Within each group the natural
// order still holds, and the loop device stays behind both groups.
TEST(PhysicalDrives, PutsRemovableDisksFirst) {
    DiskInfo reader = Disk("sdc", "8:32");
    reader.removable = true;
    DiskInfo card = Disk("mmcblk0", "179:0");
    card.removable = true;
    std::vector<DiskInfo> listing = {Disk("sda", "8:0"), reader, Disk("loop0", "7:0"),
                                     Disk("nvme0n1", "259:0"), card};
    EXPECT_EQ(Names(PhysicalDrives(listing)),
              (std::vector<std::string>{"mmcblk0", "sdc", "nvme0n1", "sda", "loop0"}));
}

TEST(PhysicalDrives, OrdersPartitionsNumerically) {
    std::vector<DiskInfo> listing = {
        Disk("sda", "8:0", {{"sda10", "8:10"}, {"sda2", "8:2"}, {"sda1", "8:1"}})};
    std::vector<DiskInfo> drives = PhysicalDrives(listing);
    // Must be an ASSERT: the lines below index the partitions, and a shorter list would be read
    // past its end.
    ASSERT_EQ(drives[0].partitions.size(), 3u);
    EXPECT_EQ(drives[0].partitions[0].name, "sda1");
    EXPECT_EQ(drives[0].partitions[1].name, "sda2");
    EXPECT_EQ(drives[0].partitions[2].name, "sda10");
}

// The first line carries two optional tags before the lone dash and the last carries none, so the
// file system type can't be found by counting fields; the dash marks it. The kernel writes a space
// in a path as the octal escape \040. The malformed line is passed over without losing the one
// after it, which has no newline at its end.
TEST(ParseMountinfo, ReadsFieldsAroundOptionalTagsAndDecodesEscapes) {
    const char* text =
        "31 22 8:17 / /media/user/CARD\\040A rw,nosuid shared:6 master:2 - vfat /dev/sdb1 rw\n"
        "not a mountinfo line\n"
        "23 22 0:5 / /proc rw,nosuid - proc proc rw";
    std::vector<MountEntry> mounts = ParseMountinfo(text);
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].dev, "8:17");
    EXPECT_EQ(mounts[0].root, "/");
    EXPECT_EQ(mounts[0].mountPoint, "/media/user/CARD A");
    EXPECT_EQ(mounts[0].fsType, "vfat");
    EXPECT_EQ(mounts[0].source, "/dev/sdb1");
    EXPECT_EQ(mounts[1].mountPoint, "/proc");
}

// A workstation: root on vda2, the EFI partition, a card in a reader, an
// image mounted through a loop device, bind mounts and virtual file systems.
const char kWorkstation[] =
    "22 1 252:2 / / rw,relatime shared:1 - ext4 /dev/vda2 rw\n"
    "23 22 0:5 / /proc rw,nosuid - proc proc rw\n"
    "24 22 0:21 / /sys rw - sysfs sysfs rw\n"
    "30 22 252:1 / /boot/efi rw shared:5 - vfat /dev/vda1 rw\n"
    "31 22 8:17 / /media/user/CARD rw,nosuid shared:6 - vfat /dev/sdb1 rw\n"
    "32 22 7:3 / /mnt/image rw - ext2 /dev/loop3 rw\n"
    "33 22 252:2 /home/user/share /srv/share rw - ext4 /dev/vda2 rw\n"
    "34 22 8:17 /DCIM /mnt/dcim rw - vfat /dev/sdb1 rw\n"
    "35 22 0:40 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "36 22 8:1 /export /mnt/export rw - ext4 /dev/sda1 rw\n"
    "37 22 8:17 / /mnt/card-again rw - vfat /dev/sdb1 rw\n";

// PhysicalDrives sorts these, so the indices in the tests follow the sorted order and not the
// order written here: 0 is sda, 1 sdb, 2 vda and 3 loop3.
std::vector<DiskInfo> WorkstationDrives() {
    return PhysicalDrives({
        Disk("vda", "252:0", {{"vda1", "252:1"}, {"vda2", "252:2"}}),
        Disk("sda", "8:0", {{"sda1", "8:1"}}),
        Disk("sdb", "8:16", {{"sdb1", "8:17"}}),
        Disk("loop3", "7:3"),
    });
}

// The root takes C wherever its drive stands. The others get letters from D in the order of the
// drives, not of the mounts: sdb1 comes before vda1 although /boot/efi is listed first. A mount
// whose root field isn't "/" shows only a part of a file system and earns no letter by itself.
TEST(AssignLetters, RootIsCOthersFollowDriveOrder) {
    std::vector<DiskInfo> drives = WorkstationDrives();
    std::vector<Volume> volumes = AssignLetters(ParseMountinfo(kWorkstation), drives);
    // sda1 is seen only through a bind mount; sdb1 gets one letter for three mounts.
    EXPECT_EQ(Letters(volumes), (std::vector<std::pair<char, std::string>>{
                                    {'C', "vda2"}, {'D', "sdb1"}, {'E', "vda1"}, {'F', "loop3"}}));
    ASSERT_EQ(volumes.size(), 4u);
    // A volume's disk is an index into the same list of drives that was passed to AssignLetters,
    // so the two must be kept together. The partition is counted from 0, and -1 stands for the
    // whole disk.
    EXPECT_EQ(drives[volumes[1].disk].name, "sdb");
    EXPECT_EQ(volumes[1].partition, 0);
    EXPECT_EQ(volumes[3].partition, -1);  // the loop device is mounted whole
}

// The root lies directly on the disk, without partitions. The disk gets C and no second letter, so
// the next volume is D.
TEST(AssignLetters, DriveWhoseOnlyVolumeIsTheRootGetsC) {
    const char* text =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "40 27 254:17 / /mnt/data rw - ext4 /dev/vdb1 rw\n";
    std::vector<DiskInfo> drives =
        PhysicalDrives({Disk("vda", "254:0"), Disk("vdb", "254:16", {{"vdb1", "254:17"}})});
    EXPECT_EQ(Letters(AssignLetters(ParseMountinfo(text), drives)),
              (std::vector<std::pair<char, std::string>>{{'C', "vda"}, {'D', "vdb1"}}));
}

// The root's device 0:50 belongs to no drive, as in a container. C isn't passed on to the next
// volume: the card starts at D.
TEST(AssignLetters, RootOutsideTheDrivesLeavesCFree) {
    const char* text =
        "1 0 0:50 / / rw - overlay overlay rw\n"
        "40 1 8:1 / /mnt/card rw - vfat /dev/sda1 rw\n";
    std::vector<DiskInfo> drives = PhysicalDrives({Disk("sda", "8:0", {{"sda1", "8:1"}})});
    EXPECT_EQ(Letters(AssignLetters(ParseMountinfo(text), drives)),
              (std::vector<std::pair<char, std::string>>{{'D', "sda1"}}));
}

// Root on LVM on an encrypted partition of nvme0n1: the disk under the stack
// holds "/", so its partition is C and the disk is never a candidate.
TEST(AssignLetters, RootOnAStackedDeviceGivesCToThePartitionUnderIt) {
    const char* text =
        "27 1 254:1 / / rw - ext4 /dev/mapper/vg-root rw\n"
        "28 27 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw\n"
        "29 27 254:2 / /home rw - ext4 /dev/mapper/vg-home rw\n"
        "40 27 8:17 / /media/card rw - vfat /dev/sdb1 rw\n";
    // The list holds only real disks. The device-mapper devices appear solely as the mounts'
    // numbers, and the table below leads from them to a partition.
    std::vector<DiskInfo> drives = PhysicalDrives(
        {Disk("nvme0n1", "259:0", {{"nvme0n1p1", "259:1"}, {"nvme0n1p2", "259:2"}}),
         Disk("sdb", "8:16", {{"sdb1", "8:17"}})});
    // Each entry names a device and the devices it stands on directly. Longer paths come from
    // following the entries one after another.
    const std::vector<StackedDevice> stacked = {
        {"254:0", {"259:2"}},  // the opened encryption of nvme0n1p2
        {"254:1", {"254:0"}},  // the root volume on it
        {"254:2", {"254:0"}},
    };
    // The walk goes from 254:1 to 254:0 to 259:2 and ends there, because nothing is listed beneath
    // the partition. A device that isn't in the table is its own answer.
    EXPECT_EQ(UnderlyingDevice("254:1", stacked), "259:2");
    EXPECT_EQ(UnderlyingDevice("8:17", stacked), "8:17");
    // nvme0n1p2 is never mounted itself and gets C only through the stack. /home leads down to the
    // same partition and therefore adds no letter.
    std::vector<Volume> volumes = AssignLetters(ParseMountinfo(text), drives, stacked);
    EXPECT_EQ(Letters(volumes), (std::vector<std::pair<char, std::string>>{
                                    {'C', "nvme0n1p2"}, {'D', "nvme0n1p1"}, {'E', "sdb1"}}));
    // Without the stack the system disk would have no C and be offered.
    EXPECT_EQ(Letters(AssignLetters(ParseMountinfo(text), drives)),
              (std::vector<std::pair<char, std::string>>{{'D', "nvme0n1p1"}, {'E', "sdb1"}}));

    struct Case {
        const char* dev;
        std::optional<char> letter;
    };
    // The answer depends on the disk and not just on the exact device: 8:16 has no volume of its
    // own, but its partition 8:17 does, so both give E.
    const Case cases[] = {
        {"254:2", 'C'},         // /home on the stack: the system disk
        {"8:17", 'E'},          // the card's own volume
        {"8:16", 'E'},          // the card's disk: a volume of the same disk
        {"0:50", std::nullopt}  // tmpfs: no drive
    };
    for (const Case& c : cases)
        EXPECT_EQ(DriveLetterOfDevice(volumes, drives, c.dev, stacked), c.letter) << c.dev;
}

// Thirty mounted disks and no root among them. C stays free, and D to Z makes 23 letters, so seven
// volumes go without one. The names run from vda0 to vdz0 and then from vda1 to vdd1, so no two
// disks share a name.
TEST(AssignLetters, StopsAtZ) {
    std::string text;
    std::vector<DiskInfo> listing;
    for (int i = 0; i < 30; ++i) {
        std::string dev = "8:" + std::to_string(16 * i);
        listing.push_back(Disk("vd" + std::string(1, static_cast<char>('a' + i % 26)) +
                                   std::to_string(i / 26),
                               dev));
        text += std::to_string(100 + i) + " 1 " + dev + " / /mnt/" + std::to_string(i) +
                " rw - ext4 /dev/x rw\n";
    }
    std::vector<Volume> volumes = AssignLetters(ParseMountinfo(text), PhysicalDrives(listing));
    ASSERT_EQ(volumes.size(), 23u);  // D to Z
    EXPECT_EQ(volumes.back().letter, 'Z');
}

// 252:2 is vda2, the second partition of the third drive, which gives disk 2 and partition 1, both
// counted from 0. A disk without a matching partition answers -1, and a device on no drive gives
// an empty result.
TEST(FindDevice, LocatesDisksAndPartitions) {
    std::vector<DiskInfo> drives = WorkstationDrives();  // sda, sdb, vda, loop3
    auto slot = FindDevice(drives, "252:2");
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->disk, 2u);
    EXPECT_EQ(slot->partition, 1);
    slot = FindDevice(drives, "7:3");
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->disk, 3u);
    EXPECT_EQ(slot->partition, -1);
    EXPECT_FALSE(FindDevice(drives, "0:40"));
}

// What a disk, partition or stacked device answers for the device-number
// request: its drive, and 0 for the whole disk or the partition's 1-based place.
TEST(StorageNumberOf, NumbersDisksPartitionsAndDevicesOnThem) {
    // After sorting, mmcblk0 is drive 0, sda drive 1 and loop3 drive 2; dm-0 drops out. The
    // partitions of sda become sda1, sda2 and sda10, and their places in that order are the
    // numbers 1, 2 and 3.
    std::vector<DiskInfo> drives = PhysicalDrives({
        Disk("sda", "8:0", {{"sda10", "8:10"}, {"sda2", "8:2"}, {"sda1", "8:1"}}),
        Disk("mmcblk0", "179:0", {{"mmcblk0p1", "179:1"}}),
        Disk("loop3", "7:3"),
        Disk("dm-0", "254:0"),  // stands on the others: never a drive of its own
    });
    const std::vector<StackedDevice> stacked = {
        {"254:0", {"8:10"}},   // encryption of sda10
        {"254:1", {"254:0"}},  // a volume group's volume on it
        {"254:2", {"7:3"}},    // a linear map of the whole loop device
        {"254:3", {"0:99"}},   // on something that is no drive (a RAM disk)
    };
    struct Case {
        const char* dev;
        std::optional<std::pair<std::size_t, unsigned>> number;
    };
    // The partition is counted differently from FindDevice: there the whole disk is -1 and the
    // first partition 0, here they are 0 and 1. A stacked device answers with the numbers of what
    // it finally stands on, and with nothing if that is no drive.
    const Case cases[] = {
        {"8:0", std::pair{1u, 0u}},  // mmcblk0 comes first by name
        {"8:1", std::pair{1u, 1u}},
        {"8:2", std::pair{1u, 2u}},
        {"8:10", std::pair{1u, 3u}},  // the third in natural order, whatever its name says
        {"179:0", std::pair{0u, 0u}},
        {"179:1", std::pair{0u, 1u}},
        {"7:3", std::pair{2u, 0u}},
        {"254:1", std::pair{1u, 3u}},  // through two levels down to sda10
        {"254:2", std::pair{2u, 0u}},
        {"254:3", std::nullopt},
        {"11:0", std::nullopt},  // an optical drive
    };
    for (const Case& c : cases) {
        std::optional<StorageNumber> number = StorageNumberOf(drives, c.dev, stacked);
        // Checked before either value is read. When both are empty the case has passed, and the
        // next line skips the comparison, which would otherwise read an empty optional.
        ASSERT_EQ(number.has_value(), c.number.has_value()) << c.dev;
        if (!number) continue;
        EXPECT_EQ(number->disk, c.number->first) << c.dev;
        EXPECT_EQ(number->partition, c.number->second) << c.dev;
    }
}

TEST(ParseDevicePath, RecognisesDrivesAndVolumesOnly) {
    using Kind = DevicePath::Kind;
    struct Case {
        const char* path;
        Kind kind;
        unsigned number;
        char letter;
    };
    // Case doesn't matter, forward slashes work as well, and a letter is returned in upper case.
    // The whole path must match: an "x" after the number or a backslash after the colon makes it a
    // plain path. 12345678901 is refused because it is larger than 4294967295, the most a 32-bit
    // unsigned holds. A plain path leaves number and letter at 0.
    const Case cases[] = {
        {R"(\\.\PhysicalDrive0)", Kind::PhysicalDrive, 0, 0},
        {R"(\\.\physicaldrive12)", Kind::PhysicalDrive, 12, 0},
        {"//./PhysicalDrive3", Kind::PhysicalDrive, 3, 0},
        {R"(\\.\e:)", Kind::VolumeLetter, 0, 'E'},
        {R"(\\.\PhysicalDrive)", Kind::Plain, 0, 0},
        {R"(\\.\PhysicalDrive1x)", Kind::Plain, 0, 0},
        {R"(\\.\PhysicalDrive12345678901)", Kind::Plain, 0, 0},
        {R"(\\.\E:\)", Kind::Plain, 0, 0},
        {R"(\\.\1:)", Kind::Plain, 0, 0},
        {R"(\\?\PhysicalDrive0)", Kind::Plain, 0, 0},
        {"/tmp/card.img", Kind::Plain, 0, 0},
    };
    for (const Case& c : cases) {
        DevicePath parsed = ParseDevicePath(c.path);
        EXPECT_EQ(parsed.kind, c.kind) << c.path;
        EXPECT_EQ(parsed.number, c.number) << c.path;
        EXPECT_EQ(parsed.letter, c.letter) << c.path;
    }
}

// Takes a drive root as a user writes it and returns the letter in upper case. Unlike
// ParseDevicePath it accepts no forward slash, and a longer path such as D:\x is not a root.
// Anything refused, the empty string included, gives an empty result.
TEST(DriveRootLetter, AcceptsLetterColonAndOptionalBackslash) {
    EXPECT_EQ(DriveRootLetter("d:\\"), 'D');
    EXPECT_EQ(DriveRootLetter("D:"), 'D');
    for (const char* other : {"D:/", "1:\\", "/", "", "D:\\x", "DD:"}) {
        EXPECT_FALSE(DriveRootLetter(other)) << other;
    }
}

// /dev/disk/by-id as udev makes it: several names a disk, and one a partition.
TEST(PreferredByIdLink, TheReadableLastingNameOfTheWholeDisk) {
    // The order matters for the test: the wwn and eui names stand before the readable ones for sda
    // and nvme0n1 and after it for sdd. Taking simply the first or the last link of a disk would
    // fail.
    const std::vector<ByIdLink> links = {
        {"wwn-0x5000c500a1b2c3d4", "sda"},
        {"ata-ST2000DM008-2FR102_ZFL1ABCD", "sda"},
        {"ata-ST2000DM008-2FR102_ZFL1ABCD-part1", "sda1"},
        {"usb-Generic_STORAGE_DEVICE_000000000819-0:0", "sdb"},
        {"usb-Generic_STORAGE_DEVICE_000000000819-0:1", "sdc"},
        {"usb-Generic_STORAGE_DEVICE_000000000819-0:0-part1", "sdb1"},
        {"nvme-eui.0025388b91b2c3d4", "nvme0n1"},
        {"nvme-Samsung_SSD_970_EVO_S4EWNX0M123456", "nvme0n1"},
        {"nvme-Samsung_SSD_970_EVO_S4EWNX0M123456_1", "nvme0n1"},
        {"mmc-SC32G_0x1a2b3c4d", "mmcblk0"},
        {"scsi-SGeneric_STORAGE_DEVICE_000000000819", "sdd"},
        {"wwn-0x5000000000000001", "sdd"},
        {"dm-name-vg-root", "dm-0"},
    };
    // Targets must match exactly, so sda doesn't pick up the link of sda1, and the two slots of
    // one reader keep their separate names. Where a disk has the same readable name with and
    // without "_1", the one without is expected.
    const std::pair<const char*, const char*> cases[] = {
        {"sda", "ata-ST2000DM008-2FR102_ZFL1ABCD"},
        {"sdb", "usb-Generic_STORAGE_DEVICE_000000000819-0:0"},
        {"sdc", "usb-Generic_STORAGE_DEVICE_000000000819-0:1"},  // the reader's other slot
        {"nvme0n1", "nvme-Samsung_SSD_970_EVO_S4EWNX0M123456"},
        {"mmcblk0", "mmc-SC32G_0x1a2b3c4d"},
        {"sdd", "scsi-SGeneric_STORAGE_DEVICE_000000000819"},
        {"dm-0", "dm-name-vg-root"},
        {"loop0", ""},  // loop devices have none
        {"sda1", "ata-ST2000DM008-2FR102_ZFL1ABCD-part1"},
    };
    for (const auto& [disk, link] : cases) EXPECT_EQ(PreferredByIdLink(links, disk), link) << disk;
    EXPECT_EQ(PreferredByIdLink({}, "sda"), "");
}

TEST(ReadByIdLinks, EachLinkWithTheDeviceItsTargetEndsIn) {
    brellow::testing::TempDir dir;
    // The test never creates the devices these links point to. The reader has to take the name
    // from the end of the link's own text, so "../../sdb" gives "sdb".
    ASSERT_EQ(symlink("../../sdb", (dir / "usb-Card_0123-0:0").c_str()), 0);
    ASSERT_EQ(symlink("../../sdb1", (dir / "usb-Card_0123-0:0-part1").c_str()), 0);
    std::vector<ByIdLink> links = ReadByIdLinks(dir.path());
    // A directory is listed in no guaranteed order. After sorting by name the whole disk's link
    // comes first, because its name is the beginning of the partition's.
    std::sort(links.begin(), links.end(),
              [](const ByIdLink& a, const ByIdLink& b) { return a.name < b.name; });
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].name, "usb-Card_0123-0:0");
    EXPECT_EQ(links[0].target, "sdb");
    EXPECT_EQ(links[1].target, "sdb1");
    // A system without this directory is an ordinary case: the result is an empty list, not an
    // error, and PreferredByIdLink answers an empty list with an empty name.
    EXPECT_TRUE(ReadByIdLinks(dir / "missing").empty());
}

}  // namespace
}  // namespace brellow::native
