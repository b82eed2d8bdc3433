#include "transfer/command_options.h"

#include <cstdlib>
#include <cstring>

#include "transfer/state.h"

namespace brellow {

void ReadCommandOptions() {
    if (const char* mode = std::strstr(g_szCommandArg, "MODE=")) {
        if (std::strcmp(mode + 5, "ALL") == 0) g_nSizeMode = 1;
        return;
    }
    if (const char* size = std::strstr(g_szCommandArg, "SIZE=")) {
        g_nSizeMode = 2;
        // The standard signed reading: saturates on overflow, 0 without digits;
        // the value is kept as its unsigned two's-complement.
        g_ullSpecifiedSize = static_cast<ULONGLONG>(std::strtoll(size + 5, nullptr, 10));
    }
}

}  // namespace brellow
