// The last name of a path, without its folders, as this system splits paths.
#pragma once

#include <string>

namespace brellow {

// Windows ends a folder at '\\' or '/', and a drive at ':' ("E:card.img");
// Linux at '/' only, so a Linux name may hold a backslash.
std::string PathFileName(const char* path);

// The image name the window offers first: "C:\\Drive.bin" on Windows; on
// Linux "Drive.bin" in the user's home folder, where a user's files go (a
// Windows name there would make a file called "C:\\Drive.bin" in the
// current folder).
std::string DefaultImagePath();

}  // namespace brellow
