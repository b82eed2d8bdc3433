// The checksum file a backup leaves beside its image, in the form that
// `sha256sum -c` reads in the image's folder: "<64 hex digits>  <name>\n".
#pragma once

#include <string>

namespace brellow {

// The image's path and ".sha256".
std::string Sha256SidecarPath(const std::string& imagePath);

// The line for an image of that file name (no folder: the image and its sum
// can be moved together). Spaces and UTF-8 stand as they are; a name that
// holds a backslash, a line feed or a carriage return (possible on Linux
// only) takes sha256sum's escaped form: the line begins with a backslash and
// those characters are written "\\", "\n" and "\r".
std::string Sha256SidecarLine(const std::string& hexDigest, const std::string& fileName);

}  // namespace brellow
