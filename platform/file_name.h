// The last name of a path, without its folders, as this system splits paths.
#pragma once

#include <string>

namespace brellow {

// Windows ends a folder at '\\' or '/', and a drive at ':' ("E:card.img");
// Linux at '/' only, so a Linux name may hold a backslash.
std::string PathFileName(const char* path);

}  // namespace brellow
