#include "device/disk_volumes.h"

#include <cstdio>
#include <cstring>

#include "platform/storage.h"
#include "platform/unique_handle.h"

namespace brellow {
namespace {

constexpr int kDriveLetters = 26;

void Append(char* list, char character) { list[std::strlen(list)] = character; }

}  // namespace

void ScanLogicalDrives(char candidates[kLetterListBytes], char excluded[kLetterListBytes]) {
    DWORD mask = GetLogicalDrives();
    if ((mask & (1u << 2)) != 0) Append(excluded, 'C');
    // Whatever drive the directory is on is excluded (on Windows whatever it
    // starts with, exactly as written).
    char directory[260] = {};
    GetCurrentDirectoryA(sizeof directory, directory);
    const char drive = GetDirectoryDrive(directory);
    if (drive != 'C') Append(excluded, drive);
    // Bits above Z name no drive, and the list holds 26 letters.
    for (int i = 0; i < kDriveLetters; ++i)
        if ((mask & (1u << i)) != 0) Append(candidates, static_cast<char>('A' + i));
}

int DiskNumberOfVolume(char letter) {
    char path[8];
    std::snprintf(path, sizeof path, "\\\\.\\%c:", letter);
    // Read-only: every volume is asked, the system's among them.
    UniqueHandle volume(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    if (!volume.Valid()) return -1;
    VOLUME_DISK_EXTENTS extents{};
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(volume.Get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0,
                              &extents, sizeof extents, &returned, nullptr);
    return ok ? static_cast<int>(extents.Extents[0].DiskNumber) : -1;
}

char FirstLetterOfDisk(int diskNumber) {
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < kDriveLetters; ++i)
        if ((mask & (1u << i)) != 0 && DiskNumberOfVolume(static_cast<char>('A' + i)) == diskNumber)
            return static_cast<char>('A' + i);
    return 127;
}

// The letters after an excluded one are not looked at: their volumes are
// not even opened.
DiskLetters LettersOfDisk(int disk, const char* candidates, const char* excluded) {
    DiskLetters result;
    for (const char* letter = candidates; *letter != '\0'; ++letter) {
        if (DiskNumberOfVolume(*letter) != disk) continue;
        if (std::strchr(excluded, *letter) != nullptr) {
            result.holdsExcluded = true;
            break;
        }
        result.offered += *letter;
    }
    return result;
}

}  // namespace brellow
