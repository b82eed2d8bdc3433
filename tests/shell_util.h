// Independent tools run from a test: a command through the shell, its output
// kept in a file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim_fixture.h"

namespace brellow::testing {

// True when the command ends with status 0.
inline bool RunShell(const std::string& command, const std::filesystem::path& output) {
    return std::system((command + " > \"" + output.string() + "\" 2>&1").c_str()) == 0;
}

inline std::string TextOf(const std::filesystem::path& file) {
    std::vector<BYTE> bytes = ReadBytes(file, 0, 1 << 16);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace brellow::testing
