// Which physical drive a drive letter lives on, and which letters the drive
// list leaves out.
#pragma once

#include <cstddef>
#include <string>

namespace brellow {

// A zero-terminated list of drive letters: 26 at most and the terminator.
inline constexpr std::size_t kLetterListBytes = 27;

// Fills the candidate letters (every logical drive, alphabetically) and the
// excluded letters ('C' when it exists, and the current directory's first
// character when that is not 'C'). Both lists must be all zero beforehand.
void ScanLogicalDrives(char candidates[kLetterListBytes], char excluded[kLetterListBytes]);

// The disk number of the letter's volume, or -1 when the volume cannot be
// opened, its extents cannot be read, or it spans more than one extent.
int DiskNumberOfVolume(char letter);

// The first letter, in alphabetical order, whose volume lives on the disk;
// 127 when none does.
char FirstLetterOfDisk(int diskNumber);

// What the candidate letters say about one disk: the letters on it, in list
// order, up to the first excluded one, and whether one was met. A disk that
// holds an excluded letter is the system's or the current directory's.
struct DiskLetters {
    std::string offered;
    bool holdsExcluded = false;
};
DiskLetters LettersOfDisk(int disk, const char* candidates, const char* excluded);

}  // namespace brellow
