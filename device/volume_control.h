// Taking a card away from the file system before raw access, giving it back,
// and ejecting it. Outcomes are results; the ejection also leaves its trace as
// lines on standard output.
#pragma once

#include "platform/storage.h"
#include "platform/unique_handle.h"

namespace brellow {

// "Error %d: %s\n" with the calling thread's last error.
void PrintLastError(LPCSTR text);
HANDLE OpenDriveVolume(char driveLetter);
BOOL CloseDevice(HANDLE device);
// 1 when locked; 0 after 20 attempts 500 ms apart.
int LockDevice(HANDLE device);
void UnlockDevice(HANDLE device);
BOOL DismountDevice(HANDLE volume);
BOOL SetMediaRemoval(HANDLE device, BYTE prevent);
BOOL EjectMedia(HANDLE device);
// 1 when the volume was opened and closed again, 0 otherwise.
int SafeEjectDrive(char driveLetter);

// An open disk or volume locked for as long as its owner lives, then
// unlocked and closed, whichever way the owner leaves.
class DeviceLock {
public:
    // Takes over an open handle and tries to lock it.
    explicit DeviceLock(HANDLE device) : device_(device), locked_(LockDevice(device) != 0) {}
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock() {
        if (locked_) UnlockDevice(device_.Get());
    }
    bool Locked() const { return locked_; }
    HANDLE Get() const { return device_.Get(); }

private:
    UniqueHandle device_;
    bool locked_;
};

inline constexpr int kLockAttempts = 20;
inline constexpr DWORD kLockRetryPauseMs = 500;

}  // namespace brellow
