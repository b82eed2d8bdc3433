/*
 * Keeps the first argument that is not a switch in a global buffer, cleared beforehand so that
 * without one it stays empty.
 */
#include "app/startup.h"

#include <cstring>

#include "transfer/state.h"

namespace brellow {

void CaptureCommandArg(int argc, const char* const* argv) {
    std::memset(g_szCommandArg, 0, sizeof g_szCommandArg);
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] == '-' || argument[0] == '/') continue;
        CopyPathText(g_szCommandArg, argument);
        return;
    }
}

}  // namespace brellow
