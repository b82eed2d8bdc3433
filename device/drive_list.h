// The candidate drives of the drive list, and the capacity text of a size.
#pragma once

#include <cstddef>
#include <string>

#include "platform/storage.h"

namespace brellow {

// A zero-terminated list of drive letters: 26 at most and the terminator.
inline constexpr std::size_t kLetterListBytes = 27;

// Fills the candidate letters (every logical drive, alphabetically) and the
// excluded letters ('C' when it exists, and the current directory's first
// character when that is not 'C'). Both lists must be all zero beforehand.
void ScanLogicalDrives(char candidates[kLetterListBytes], char excluded[kLetterListBytes]);

// Fills g_DriveTable, which must be all zero, with the candidate drives in
// list order: lettered rows alphabetically, then the disks without a letter.
// Returns the number of entries. The window's list and the command line's
// --list are both made from it.
int FillDriveTable();

// "%.2fMB", "%.2fGB" or "%.2fTB" in units of 1024; the thresholds compare
// exact values, so 1 GiB - 1 stays "1024.00MB".
std::string FormatCapacity(ULONGLONG bytes);

}  // namespace brellow
