#include "device/drive_listing.h"

#include <cstring>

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
    drive->removable = geometry.Geometry.MediaType == RemovableMedia;
}

}  // namespace

std::vector<ListedDrive> ListCandidateDrives() {
    // The table is the window's; whatever it held is put back.
    DriveTableEntry saved[sizeof g_DriveTable / sizeof g_DriveTable[0]];
    std::memcpy(saved, g_DriveTable, sizeof saved);
    std::memset(g_DriveTable, 0, sizeof g_DriveTable);
    int count = FillDriveTable();
    std::vector<ListedDrive> drives;
    for (int i = 0; i < count; ++i) {
        ListedDrive drive;
        drive.disk = g_DriveTable[i].number[0] - '0';
        drive.letter = g_DriveTable[i].letter[0];
        DriveNames names = GetDriveNames(static_cast<unsigned>(drive.disk), drive.letter);
        drive.device = names.device;
        drive.mountPoint = names.mountPoint;
        drive.model = names.model;
        ReadGeometry(&drive);
        drives.push_back(drive);
    }
    std::memcpy(g_DriveTable, saved, sizeof saved);
    return drives;
}

}  // namespace brellow
