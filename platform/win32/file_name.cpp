/*
 * Cuts a path down to what follows its last backslash, slash or colon, and supplies a default
 * image path.
 */
#include "platform/file_name.h"

namespace brellow {

std::string PathFileName(const char* path) {
    const std::string text(path);
    const std::size_t end = text.find_last_of("\\/:");
    // "C:\a\b.bin" gives "b.bin", "E:x" gives "x"; a path that ends in a separator gives an empty
    // string.
    return end == std::string::npos ? text : text.substr(end + 1);
}

std::string DefaultImagePath() { return "C:\\Drive.bin"; }

}  // namespace brellow
