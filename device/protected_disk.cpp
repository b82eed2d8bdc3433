#include "device/protected_disk.h"

#include <cctype>

#include "device/disk_volumes.h"
#include "device/drive_list.h"
#include "platform/unique_handle.h"

namespace brellow {

int DiskNumberOfDevice(LPCSTR devicePath) {
    UniqueHandle device(CreateFileA(devicePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    if (!device.Valid()) return -1;
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(device.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                              sizeof number, &returned, nullptr);
    // Optical drives answer too, numbered among themselves, not as disks.
    if (!ok || returned < sizeof number || number.DeviceType != FILE_DEVICE_DISK) return -1;
    return static_cast<int>(number.DeviceNumber);
}

bool DiskHoldsExcludedVolume(int disk) {
    // An unreadable volume counts as disk -1; it must not make -1 protected.
    if (disk < 0) return false;
    char candidates[kLetterListBytes] = {};
    char excluded[kLetterListBytes] = {};
    ScanLogicalDrives(candidates, excluded);
    // The list lets "e:\work" through, as it always has; a guard must not:
    // that directory is on E all the same.
    for (char& letter : excluded)
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    return LettersOfDisk(disk, candidates, excluded).holdsExcluded;
}

bool DiskIsListed(int disk) {
    if (disk < 0 || disk > 9) return false;
    for (const DriveTableEntry& row : CandidateDriveEntries())
        if (row.number[0] == '0' + disk) return true;
    return false;
}

}  // namespace brellow
