// The command line's --list: the candidate drives as a table for people or a
// JSON array for scripts.
#pragma once

#include <string>
#include <vector>

#include "device/drive_listing.h"

namespace brellow {

// One row a drive, under a heading; empty when there is no drive.
std::string DriveListText(const std::vector<ListedDrive>& drives);

// A JSON array of objects {"disk", "device", "letter", "mountPoint", "size",
// "sizeText", "model", "removable", "id", "serial"}; letter, mountPoint,
// model, id and serial are null when unknown. "id" is the name a script
// keeps for --device=: "disk" is a place in the list, and another drive
// takes it when one before it goes. Ends with a line break.
std::string DriveListJson(const std::vector<ListedDrive>& drives);

}  // namespace brellow
