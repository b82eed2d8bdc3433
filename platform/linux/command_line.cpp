#include "platform/command_line.h"

namespace brellow {

// Linux hands the bytes over as they were given: UTF-8 on any current system.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace brellow
