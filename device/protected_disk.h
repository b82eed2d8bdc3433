// Which physical drive a device path is on, and whether the program must
// leave that drive alone.
#pragma once

#include "platform/storage.h"

namespace brellow {

// The number N of "\\.\PhysicalDriveN" that the path is, or is a volume or
// partition of ("\\.\PhysicalDrive1", "\\.\E:", "/dev/sdb1", a link to one);
// -1 when the path names no disk. The path is opened for reading only.
int DiskNumberOfDevice(LPCSTR devicePath);

// True when the disk holds a volume the drive list leaves out, the C drive's
// or the current directory's, by the list's own scan: writing it would
// overwrite the running system or the files the user works in. Unlike the
// list, a current directory written with a lower-case letter counts. A negative
// number names no disk and is never protected here; what to do with a path
// of no known disk is the caller's decision.
bool DiskHoldsExcludedVolume(int disk);

// Whether the drive list offers the disk: the only disks a card named on the
// command line may be. The list's probes open drives for reading only.
bool DiskIsListed(int disk);

}  // namespace brellow
