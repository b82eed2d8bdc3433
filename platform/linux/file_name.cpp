#include <cstring>

#include "platform/file_name.h"

namespace brellow {

std::string PathFileName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

}  // namespace brellow
