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
    // A name that stays with the card while other drives come and go, which
    // --device= takes: a /dev/disk/by-id link, the disk's serial number, a
    // virtual card's whole file path; empty when the system has none, or
    // when two drives would share it.
    std::string id;
    std::string serial;        // empty when unknown
};

// The rows of the window's list, in its order. Opens the drives for reading
// only and locks nothing, so it works while another run holds a card.
std::vector<ListedDrive> ListCandidateDrives();

// The card a name given to --device= stands for: a path that opens a device
// (a by-id link, /dev/sdb, "\\.\PhysicalDrive1") as it is; the id or serial
// of a listed drive, or a file that is a listed drive's id, as that drive's
// "\\.\PhysicalDriveN"; any other name as it is, for the checks to refuse.
std::string DevicePathOfName(const std::string& name);

}  // namespace brellow
