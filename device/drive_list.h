// The candidate drives of the drive list, and the capacity text of a size.
#pragma once

#include <string>

#include "device/disk_volumes.h"  // ScanLogicalDrives
#include "platform/storage.h"

namespace brellow {

// Fills g_DriveTable, which must be all zero, with the candidate drives in
// list order: lettered rows alphabetically, then the disks without a letter.
// Returns the number of entries. The window's list and the command line's
// --list are both made from it.
int FillDriveTable();

// "%.2fMB", "%.2fGB" or "%.2fTB" in units of 1024; the thresholds compare
// exact values, so 1 GiB - 1 stays "1024.00MB".
std::string FormatCapacity(ULONGLONG bytes);

}  // namespace brellow
