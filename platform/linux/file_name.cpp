#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/file_name.h"

namespace brellow {

std::string PathFileName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

std::string DefaultImagePath() {
    // HOME first, as sudo -E and pkexec env pass on the user's own; else the
    // account's home; else the current folder.
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* account = getpwuid(getuid());
        home = account != nullptr ? account->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return "Drive.bin";
    std::string path(home);
    if (path.back() != '/') path += '/';
    return path + "Drive.bin";
}

}  // namespace brellow
