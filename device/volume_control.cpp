/*
 * Works on a volume through a handle opened by drive letter; each control code goes through one
 * DeviceIoControl helper, and its success comes back as the return value. An ejection uses a
 * single handle from start to end: open, lock, dismount, allow removal, eject, close. The lock
 * belongs to that handle, so the later steps must use it too.
 */
#include "device/volume_control.h"

#include <cstdio>
#include <string>

#include "platform/threads.h"

namespace brellow {
namespace {

void WriteLine(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

BOOL SendControl(HANDLE device, DWORD code, void* in = nullptr, DWORD inSize = 0) {
    DWORD bytesReturned = 0;
    return DeviceIoControl(device, code, in, inSize, nullptr, 0, &bytesReturned, nullptr);
}

}  // namespace

void PrintLastError(LPCSTR text) {
    // The error code is read while the arguments are evaluated, before printf can make a system
    // call that changes it.
    std::printf("Error %d: %s\n", static_cast<int>(GetLastError()), text);
    std::fflush(stdout);
}

HANDLE OpenDriveVolume(char driveLetter) {
    char root[8];
    std::snprintf(root, sizeof root, "%c:\\", driveLetter);
    DWORD access = 0;
    switch (GetDriveTypeA(root)) {
        case DRIVE_REMOVABLE:
        case DRIVE_FIXED: access = GENERIC_READ | GENERIC_WRITE; break;
        case DRIVE_CDROM: access = GENERIC_READ; break;
        default:
            WriteLine("Cannot eject. Drive type is incorrect.\n");
            return INVALID_HANDLE_VALUE;
    }
    // No trailing backslash: "\\.\E:" opens the volume itself, while "\\.\E:\" would name its root
    // directory. Six characters and the NUL fit in the 8 bytes.
    char path[8];
    std::snprintf(path, sizeof path, "\\\\.\\%c:", driveLetter);
    HANDLE volume = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE) PrintLastError("CreateFile");
    return volume;
}

BOOL CloseDevice(HANDLE device) { return CloseHandle(device); }

int LockDevice(HANDLE device) {
    // A pause follows the last attempt too, so a volume that stays busy costs 20 x 500 ms, 10
    // seconds, before the 0.
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (SendControl(device, FSCTL_LOCK_VOLUME)) return 1;
        Sleep(kLockRetryPauseMs);
    }
    return 0;
}

void UnlockDevice(HANDLE device) { SendControl(device, FSCTL_UNLOCK_VOLUME); }

BOOL DismountDevice(HANDLE volume) { return SendControl(volume, FSCTL_DISMOUNT_VOLUME); }

BOOL SetMediaRemoval(HANDLE device, BYTE prevent) {
    PREVENT_MEDIA_REMOVAL request{prevent};
    return SendControl(device, IOCTL_STORAGE_MEDIA_REMOVAL, &request, sizeof request);
}

BOOL EjectMedia(HANDLE device) { return SendControl(device, IOCTL_STORAGE_EJECT_MEDIA); }

namespace {

// "Drive E" in Windows' words; where the system names volumes by device, its
// name ("/dev/sdb1"): Linux users know no letter E.
std::string MediaName(char driveLetter) {
    std::string device = GetVolumeDeviceName(driveLetter);
    return device.empty() ? "Drive " + std::string(1, driveLetter) : device;
}

}  // namespace

int SafeEjectDrive(char driveLetter) {
    // Named before the ejection, which takes the volume away.
    const std::string media = MediaName(driveLetter);
    HANDLE volume = OpenDriveVolume(driveLetter);
    if (volume == INVALID_HANDLE_VALUE) return 0;
    bool removable = false;
    bool ejected = false;
    // Dismounting is tried only under the lock. When either step fails, both flags stay false:
    // nothing is printed, yet the result is still 1 if the handle closes.
    if (LockDevice(volume) && DismountDevice(volume)) {
        removable = true;
        if (SetMediaRemoval(volume, 0) && EjectMedia(volume)) ejected = true;
    }
    // Closing the handle ends the lock; no separate unlock is needed.
    if (!CloseDevice(volume)) return 0;
    if (ejected)
        std::printf("Media in %s has been ejected safely.\n", media.c_str());
    else if (removable)
        std::printf("Media in %s can be safely removed.\n", media.c_str());
    std::fflush(stdout);
    return 1;
}

}  // namespace brellow
