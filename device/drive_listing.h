// The drive list as data, for the command line's --list: the rows the window
// offers, each with what a script needs to pick a card.
#pragma once

#include <string>
#include <vector>

#include "platform/storage.h"

namespace brellow {

inline constexpr char kNoDriveLetter = 127;

struct ListedDrive {
    int disk = 0;              // physical drive N, as --disk=N takes it
    char letter = kNoDriveLetter;
    std::string device;        // "/dev/sdb", "\\.\PhysicalDrive1", a virtual card's file
    std::string mountPoint;    // where the letter's volume is mounted; empty when unknown
    std::string model;         // empty when unknown
    ULONGLONG size = 0;        // 0 when the drive does not answer
    bool removable = false;
};

// The rows of the window's list, in its order. Opens the drives for reading
// only and locks nothing, so it works while another run holds a card.
std::vector<ListedDrive> ListCandidateDrives();

}  // namespace brellow
