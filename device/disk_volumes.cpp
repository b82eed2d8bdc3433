#include "device/disk_volumes.h"

#include <cstdio>

#include "platform/storage.h"

namespace brellow {

int DiskNumberOfVolume(char letter) {
    char path[8];
    std::snprintf(path, sizeof path, "\\\\.\\%c:", letter);
    HANDLE volume = CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (volume == INVALID_HANDLE_VALUE) return -1;
    VOLUME_DISK_EXTENTS extents{};
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents,
                              sizeof extents, &returned, nullptr);
    CloseHandle(volume);
    return ok ? static_cast<int>(extents.Extents[0].DiskNumber) : -1;
}

char FirstLetterOfDisk(int diskNumber) {
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i)
        if ((mask & (1u << i)) != 0 && DiskNumberOfVolume(static_cast<char>('A' + i)) == diskNumber)
            return static_cast<char>('A' + i);
    return 127;
}

}  // namespace brellow
