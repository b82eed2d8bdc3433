// Which physical drive a drive letter lives on.
#pragma once

namespace brellow {

// The disk number of the letter's volume, or -1 when the volume cannot be
// opened, its extents cannot be read, or it spans more than one extent.
int DiskNumberOfVolume(char letter);

// The first letter, in alphabetical order, whose volume lives on the disk;
// 127 when none does.
char FirstLetterOfDisk(int diskNumber);

}  // namespace brellow
