// The candidate drives of the drive list, and the capacity text of a size.
#pragma once

#include <string>
#include <vector>

#include "device/disk_volumes.h"  // ScanLogicalDrives
#include "platform/storage.h"
#include "transfer/state.h"  // DriveTableEntry

namespace brellow {

// Fills g_DriveTable, which must be all zero, with the candidate drives in
// list order: lettered rows alphabetically, then the disks without a letter.
// Returns the number of entries. The window's list and the command line's
// --list are both made from it.
int FillDriveTable();

// The rows FillDriveTable gives, in list order, leaving the window's table as
// it was: for the command line, which lists and checks cards without a list
// of its own.
std::vector<DriveTableEntry> CandidateDriveEntries();

// "%.2fMB", "%.2fGB" or "%.2fTB" in units of 1024; the thresholds compare
// exact values, so 1 GiB - 1 stays "1024.00MB".
std::string FormatCapacity(ULONGLONG bytes);

}  // namespace brellow
