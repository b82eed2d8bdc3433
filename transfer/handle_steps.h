// Calls the workers make on their handles, straight through the platform's
// storage services: transfer/ works below device/.
#pragma once

#include "platform/storage.h"

namespace brellow {

// Moves a card's or an image's position to `offset`. A worker whose seek
// failed does not know where its handle stands, so it neither reads nor
// writes through it any more.
inline bool SeekTo(HANDLE file, ULONGLONG offset) {
    return SetFilePointerEx(file, LARGE_INTEGER{static_cast<LONGLONG>(offset)}, nullptr,
                            FILE_BEGIN) != 0;
}

// Reads exactly `length` bytes at `offset`, seeking only when the handle is
// not already there; *position follows the handle. A failed seek or a short
// read gives false: the bytes would belong elsewhere, or the source ended
// before its planned end.
inline bool ReadExactlyAt(HANDLE file, ULONGLONG offset, void* data, DWORD length,
                          ULONGLONG* position) {
    DWORD done = 0;
    if ((offset != *position && !SeekTo(file, offset)) ||
        !ReadFile(file, data, length, &done, nullptr) || done != length)
        return false;
    *position = offset + length;
    return true;
}

// Gives back the lock of a card or a volume when a worker ends without its
// image. The completion closes the handle either way, so the result is not
// needed.
inline void ReleaseVolumeLock(HANDLE device) {
    DWORD returned = 0;
    DeviceIoControl(device, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
}

}  // namespace brellow
