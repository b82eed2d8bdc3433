// Taking a card away from the file system before raw access, giving it back,
// and ejecting it. Outcomes are results; the ejection also leaves its trace as
// lines on standard output.
#pragma once

#include "platform/storage.h"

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

inline constexpr int kLockAttempts = 20;
inline constexpr DWORD kLockRetryPauseMs = 500;

}  // namespace brellow
