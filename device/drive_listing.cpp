/*
 * Builds the list of candidate drives as plain records and turns a name given by the user into a
 * physical drive path. Each row of the candidate table is completed with the system's names for
 * the drive and with its geometry. Ids and serials that two disks share are then blanked, and this
 * has to happen before any lookup, because the lookup takes the first drive that matches. The list
 * is built afresh on each call, so nothing is kept between calls.
 */
#include "device/drive_listing.h"

#include <cstring>
#include <string>
#include <vector>

#include "device/drive_list.h"
#include "platform/unique_handle.h"
#include "transfer/state.h"

namespace brellow {
namespace {

// The size and media type from the geometry answers, without the lock that
// the size shown in the window takes.
void ReadGeometry(ListedDrive* drive) {
    std::string path = "\\\\.\\PhysicalDrive" + std::to_string(drive->disk);
    UniqueHandle device(CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    // A drive that does not open keeps the defaults, size 0 and not removable, and its row stays
    // in the list.
    if (!device.Valid()) return;
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 0;
    if (DeviceIoControl(device.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                        sizeof geometry, &returned, nullptr)) {
        drive->size = static_cast<ULONGLONG>(geometry.DiskSize);
    } else if (DeviceIoControl(device.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0,
                               &geometry.Geometry, sizeof geometry.Geometry, &returned, nullptr)) {
        const DISK_GEOMETRY& g = geometry.Geometry;
        drive->size = static_cast<ULONGLONG>(g.Cylinders) * g.TracksPerCylinder *
                      g.SectorsPerTrack * g.BytesPerSector;
    }
    // Also reached when both requests failed: the structure was zeroed, so the drive then counts
    // as not removable.
    drive->removable = geometry.Geometry.MediaType == RemovableMedia;
}

// A name two drives answer to would reach either: the slots of one reader
// that reports its own serial for each, two virtual cards on one file.
void DropSharedIds(std::vector<ListedDrive>* drives) {
    // Comparisons use an untouched copy. If names were cleared in the list being compared, the
    // second of two drives with the same serial would find the first already empty and keep its
    // own.
    const std::vector<ListedDrive> named = *drives;
    auto sharedByTwoDisks = [&named](std::string ListedDrive::*field, const ListedDrive& drive) {
        // Rows with the same disk number are volumes of one drive and rightly share its names, so
        // only a different disk counts as a clash.
        for (const ListedDrive& other : named)
            if (other.disk != drive.disk && other.*field == drive.*field) return true;
        return false;
    };
    for (std::size_t i = 0; i < drives->size(); ++i) {
        if (sharedByTwoDisks(&ListedDrive::id, named[i])) (*drives)[i].id.clear();
        if (sharedByTwoDisks(&ListedDrive::serial, named[i])) (*drives)[i].serial.clear();
    }
}

}  // namespace

std::vector<ListedDrive> ListCandidateDrives() {
    std::vector<ListedDrive> drives;
    for (const DriveTableEntry& row : CandidateDriveEntries()) {
        ListedDrive drive;
        // The table holds the disk number as one digit character, so '3' becomes 3.
        drive.disk = row.number[0] - '0';
        drive.letter = row.letter[0];
        DriveNames names = GetDriveNames(static_cast<unsigned>(drive.disk), drive.letter);
        drive.device = names.device;
        drive.mountPoint = names.mountPoint;
        drive.model = names.model;
        drive.id = names.id;
        drive.serial = names.serial;
        ReadGeometry(&drive);
        drives.push_back(drive);
    }
    DropSharedIds(&drives);
    return drives;
}

std::string DevicePathOfName(const std::string& name) {
    // Names of this kind go back unchanged before any drive is opened or listed.
    if (GetPathKind(name.c_str()) == PathKind::Other) return name;
    const std::string file = GetFileIdentity(name.c_str());
    for (const ListedDrive& drive : ListCandidateDrives()) {
        // Both emptiness tests matter: without the first, a name with no file identity would equal
        // any drive whose id has none either.
        const bool sameFile = !file.empty() && !drive.id.empty() &&
                              GetFileIdentity(drive.id.c_str()) == file;
        // Blank ids and serials are skipped, so an empty name cannot select a drive that merely
        // lacks one.
        if ((!drive.id.empty() && name == drive.id) ||
            (!drive.serial.empty() && name == drive.serial) || sameFile)
            return "\\\\.\\PhysicalDrive" + std::to_string(drive.disk);
    }
    return name;
}

}  // namespace brellow
