// Drive numbering and drive letters from captured system listings.
#include "platform/linux/disk_layout.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace brellow::native {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Callers pass the index of a digit, so the run holds at least one character and NaturalLess moves
// forward by its size.
std::string_view DigitRun(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && IsDigit(text[end])) ++end;
    return text.substr(from, end - from);
}

// -1, 0, 1 by numeric value, whatever the leading zeros.
int CompareNumbers(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    // With the leading zeros gone, more digits mean a larger number, and equal lengths compare as
    // text. Nothing is converted, so a run of any length cannot overflow: "007" against "12"
    // becomes "7" against "12", and the shorter one is less.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Devices that are whole disks to the kernel but never cards or drives a user
// would pick: RAM and compressed-RAM disks, device-mapper and software RAID
// (they stand on other disks), optical and floppy drives.
bool IsExcludedFamily(std::string_view name) {
    // Loop devices are not listed here, because PhysicalDrives keeps those that are attached and
    // drops the rest.
    static constexpr std::array<std::string_view, 6> kPrefixes = {"ram", "zram", "dm-",
                                                                  "md",  "sr",   "fd"};
    return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                       [&](std::string_view prefix) { return StartsWith(name, prefix); });
}

// Mountinfo writes a space in a path as "\040", which gives 0 * 64 + 4 * 8 + 0 = 32. The first
// digit stops at 3 so that the value fits a byte. A backslash that starts no such escape is copied
// as it stands.
std::string DecodeOctalEscapes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool escape = text[i] == '\\' && i + 3 < text.size();
        if (escape && text[i + 1] >= '0' && text[i + 1] <= '3' && IsDigit(text[i + 2]) &&
            IsDigit(text[i + 3])) {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                     (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Runs of spaces yield no empty fields. The views point into the line, so its text must outlive
// them.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// The line is split before its paths are decoded, or a space in a mount point would shift the
// fields after it. A varying number of optional fields stands before the "-", so type and source
// are counted from there: in "25 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" the separator is field
// 7, the type 8 and the source 9.
std::optional<MountEntry> ParseMountLine(std::string_view line) {
    std::vector<std::string_view> fields = SplitFields(line);
    auto separator = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 6 || separator == fields.end() || fields.end() - separator < 3 ||
        separator - fields.begin() < 6) {
        return std::nullopt;
    }
    MountEntry entry;
    entry.dev = std::string(fields[2]);
    entry.root = DecodeOctalEscapes(fields[3]);
    entry.mountPoint = DecodeOctalEscapes(fields[4]);
    entry.fsType = std::string(separator[1]);
    entry.source = DecodeOctalEscapes(separator[2]);
    return entry;
}

// The device of the top-most mount on "/", whatever subtree it shows.
std::optional<std::string> RootDevice(const std::vector<MountEntry>& mounts) {
    // Each match overwrites the one before, so this relies on the entries keeping the order of the
    // listing.
    std::optional<std::string> dev;
    for (const MountEntry& entry : mounts) {
        if (entry.mountPoint == "/") dev = entry.dev;
    }
    return dev;
}

// A bind mount of a subdirectory shows a root such as "/photos" and does not count; one mount of
// the full file system is enough.
bool IsMountedWhole(const std::vector<MountEntry>& mounts, const std::string& dev) {
    return std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry& entry) {
        return entry.dev == dev && entry.root == "/";
    });
}

// The slot must come from this same list of drives, as its indexes are not checked. The letter is
// left to the caller.
Volume MakeVolume(const std::vector<DiskInfo>& drives, DriveSlot slot) {
    Volume volume;
    volume.disk = slot.disk;
    volume.partition = slot.partition;
    const DiskInfo& disk = drives[slot.disk];
    const bool whole = slot.partition < 0;
    volume.name = whole ? disk.name : disk.partitions[slot.partition].name;
    volume.dev = whole ? disk.dev : disk.partitions[slot.partition].dev;
    return volume;
}

}  // namespace

// Orders "sda2" before "sda10": the letters match, then the runs "2" and "10" compare as numbers.
// The two positions advance separately because equal numbers can differ in length, as "01" and "1"
// do.
bool NaturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::string_view x = DigitRun(a, i), y = DigitRun(b, j);
            if (int order = CompareNumbers(x, y); order != 0) return order < 0;
            i += x.size();
            j += y.size();
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // At least one name is used up here, so a name that is the start of the other comes first:
    // "sda" before "sda1".
    return a.size() - i < b.size() - j;
}

// The order made here is the numbering: a disk's index in the result is its drive number, and a
// partition's index plus one is its partition number. Lookups must therefore use a list that has
// been through this function.
std::vector<DiskInfo> PhysicalDrives(std::vector<DiskInfo> all) {
    std::erase_if(all, [](const DiskInfo& disk) {
        return IsExcludedFamily(disk.name) || (disk.loop && !disk.attached);
    });
    for (DiskInfo& disk : all) {
        std::sort(disk.partitions.begin(), disk.partitions.end(),
                  [](const PartitionInfo& x, const PartitionInfo& y) {
                      return NaturalLess(x.name, y.name);
                  });
    }
    // An earlier key settles the order before a later one is looked at: attached loop devices go
    // last, removable disks first, then names decide. A fixed "sda", a removable "sdb" and "loop0"
    // become sdb, sda, loop0.
    std::sort(all.begin(), all.end(), [](const DiskInfo& x, const DiskInfo& y) {
        if (x.loop != y.loop) return y.loop;
        if (x.removable != y.removable) return x.removable;
        return NaturalLess(x.name, y.name);
    });
    return all;
}

// Lines that do not parse, blank ones included, are dropped without failing the rest, and a last
// line without its newline is still read.
std::vector<MountEntry> ParseMountinfo(std::string_view text) {
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (auto entry = ParseMountLine(line)) entries.push_back(std::move(*entry));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return entries;
}

// A partition of -1 means the disk itself.
std::optional<DriveSlot> FindDevice(const std::vector<DiskInfo>& drives, std::string_view dev) {
    for (std::size_t d = 0; d < drives.size(); ++d) {
        if (drives[d].dev == dev) return DriveSlot{d, -1};
        const auto& parts = drives[d].partitions;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            if (parts[p].dev == dev) return DriveSlot{d, static_cast<int>(p)};
        }
    }
    return std::nullopt;
}

// Adding one turns the -1 of a whole disk into 0 and the first partition into 1. The number counts
// positions in the sorted list, so on a disk with just sda1 and sda5, sda5 is 2.
std::optional<StorageNumber> StorageNumberOf(const std::vector<DiskInfo>& drives,
                                             const std::string& dev,
                                             const std::vector<StackedDevice>& stacked) {
    std::optional<DriveSlot> slot = FindDevice(drives, UnderlyingDevice(dev, stacked));
    if (!slot) return std::nullopt;
    return StorageNumber{slot->disk, static_cast<unsigned>(slot->partition + 1)};
}

// Follows the first slave at each level, so a device standing on several disks is traced to one of
// them. With "253:1" on "253:0" on "8:3" the result is "8:3"; a device not in the list comes back
// unchanged.
std::string UnderlyingDevice(std::string dev, const std::vector<StackedDevice>& stacked) {
    // A stack is never deeper than its number of devices; the bound keeps a
    // malformed listing from looping.
    for (std::size_t level = 0; level <= stacked.size(); ++level) {
        auto upper = std::find_if(stacked.begin(), stacked.end(),
                                  [&](const StackedDevice& device) { return device.dev == dev; });
        if (upper == stacked.end() || upper->slaves.empty()) break;
        dev = upper->slaves.front();
    }
    return dev;
}

// The root device gets C and comes first in the result, even when its mount shows just a subtree.
// The others get D to Z in drive order, a whole disk before its partitions, if they are mounted
// whole. Without a root on a numbered drive there is no C, and the rest still start at D.
std::vector<Volume> AssignLetters(const std::vector<MountEntry>& mounts,
                                  const std::vector<DiskInfo>& drives,
                                  const std::vector<StackedDevice>& stacked) {
    std::vector<Volume> volumes;
    std::optional<std::string> rootDev = RootDevice(mounts);
    if (rootDev) rootDev = UnderlyingDevice(*rootDev, stacked);
    std::optional<DriveSlot> rootSlot = rootDev ? FindDevice(drives, *rootDev) : std::nullopt;
    if (rootSlot) {
        volumes.push_back(MakeVolume(drives, *rootSlot));
        volumes.back().letter = 'C';
    }
    char next = 'D';
    auto consider = [&](DriveSlot slot) {
        Volume volume = MakeVolume(drives, slot);
        // The root device already has its letter and must not get a second. A refused slot uses up
        // no letter, so there are no gaps, and once Z is given the remaining volumes are left out.
        if (next > 'Z' || volume.dev == rootDev || !IsMountedWhole(mounts, volume.dev)) return;
        volume.letter = next++;
        volumes.push_back(std::move(volume));
    };
    for (std::size_t d = 0; d < drives.size(); ++d) {
        consider(DriveSlot{d, -1});
        for (std::size_t p = 0; p < drives[d].partitions.size(); ++p) {
            consider(DriveSlot{d, static_cast<int>(p)});
        }
    }
    return volumes;
}

std::optional<char> DriveLetterOfDevice(const std::vector<Volume>& volumes,
                                        const std::vector<DiskInfo>& drives, const std::string& dev,
                                        const std::vector<StackedDevice>& stacked) {
    // The exact device is sought through the whole list before the disk is tried, or an earlier
    // volume on the same disk would hide it. With sda2 as C and sda3 without a letter, sda3
    // answers C.
    const std::string under = UnderlyingDevice(dev, stacked);
    for (const Volume& volume : volumes)
        if (volume.dev == under) return volume.letter;
    std::optional<DriveSlot> slot = FindDevice(drives, under);
    if (!slot) return std::nullopt;
    for (const Volume& volume : volumes)
        if (volume.disk == slot->disk) return volume.letter;
    return std::nullopt;
}

DevicePath ParseDevicePath(std::string_view path) {
    DevicePath result;
    auto isSlash = [](char c) { return c == '\\' || c == '/'; };
    // The length is tested first, so the indexes that follow exist and the rest is not empty.
    // Either slash is accepted, and a path of another form returns the result as it was
    // constructed.
    if (path.size() < 5 || !isSlash(path[0]) || !isSlash(path[1]) || path[2] != '.' ||
        !isSlash(path[3])) {
        return result;
    }
    std::string_view rest = path.substr(4);
    if (rest.size() == 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        result.kind = DevicePath::Kind::VolumeLetter;
        result.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        return result;
    }
    constexpr std::string_view kDrive = "physicaldrive";
    // At least one digit and at most nine may follow, so the number stays below 1,000,000,000 and
    // fits the unsigned sum below.
    if (rest.size() <= kDrive.size() || rest.size() > kDrive.size() + 9) return result;
    for (std::size_t i = 0; i < kDrive.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(rest[i])) != kDrive[i]) return result;
    }
    std::string_view digits = rest.substr(kDrive.size());
    if (!std::all_of(digits.begin(), digits.end(), IsDigit)) return result;
    result.kind = DevicePath::Kind::PhysicalDrive;
    for (char c : digits) result.number = result.number * 10 + static_cast<unsigned>(c - '0');
    return result;
}

// The lowest rank wins, and equal ranks go by name, so the choice does not depend on the order of
// the links. Between "wwn-" (5) and "ata-" (2) the latter is taken. Links to a partition have
// another target and are passed over; with no link left the result is empty.
std::string PreferredByIdLink(const std::vector<ByIdLink>& links, const std::string& diskName) {
    auto rank = [](const std::string& name) {
        // An EUI names an NVMe disk as lastingly as its model and serial, but
        // nobody reads it.
        if (name.rfind("nvme-eui.", 0) == 0) return 6;
        static const char* const kReadable[] = {"usb-", "mmc-", "ata-", "nvme-", "scsi-", "wwn-"};
        for (int i = 0; i < 6; ++i)
            if (name.rfind(kReadable[i], 0) == 0) return i;
        return 7;
    };
    const ByIdLink* best = nullptr;
    for (const ByIdLink& link : links) {
        if (link.target != diskName) continue;
        if (best == nullptr || rank(link.name) < rank(best->name) ||
            (rank(link.name) == rank(best->name) && link.name < best->name))
            best = &link;
    }
    return best != nullptr ? best->name : std::string();
}

// Takes "e:" and "E:\" alike and returns 'E'. A longer path or a forward slash is refused.
std::optional<char> DriveRootLetter(std::string_view root) {
    if (root.size() < 2 || root.size() > 3 || root[1] != ':') return std::nullopt;
    if (root.size() == 3 && root[2] != '\\') return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(root[0]))) return std::nullopt;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
}

}  // namespace brellow::native
