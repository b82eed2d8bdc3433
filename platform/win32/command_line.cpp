#include <windows.h>
#include <shellapi.h>

#include "platform/command_line.h"
#include "platform/win32/wide_text.h"

namespace brellow {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    ::LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // Without the system's reading, the runtime's is the best there is.
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

}  // namespace brellow
