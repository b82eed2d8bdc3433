/*
 * Answers questions about the session and the process from environment variables, the active
 * storage and /proc, and builds the command that restarts the program as root. Most variables are
 * read through the caller's Lookup, so the answers follow whatever source is passed in. Nothing is
 * kept between calls.
 */
#include "platform/qt/qt_environment.h"


#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/storage_provider.h"

namespace brellow::qt {
namespace {

// An empty value counts as unset, so LC_ALL="" lets LANG decide.
bool Set(Lookup lookup, const char* name) {
    const char* value = lookup(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

const char* ProcessEnvironment(const char* name) { return std::getenv(name); }

bool HasDisplay(Lookup lookup) {
    return Set(lookup, "DISPLAY") || Set(lookup, "WAYLAND_DISPLAY") || Set(lookup, "QT_QPA_PLATFORM");
}

Language LanguageOfLocale(Lookup lookup) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!Set(lookup, name)) continue;
        const char* value = lookup(name);
        // The character after "ja" must end the language code: "ja.UTF-8" matches, a longer code
        // such as "jam" does not.
        const bool japanese = std::strncmp(value, "ja", 2) == 0 &&
                              (value[2] == '\0' || value[2] == '_' || value[2] == '.' || value[2] == '@');
        return japanese ? Language::Japanese : Language::English;
    }
    return Language::English;
}

// Compares addresses, so the rights are only checked when the active storage is the native one
// itself.
bool NeedsElevation() {
    // Virtual cards need no rights: only the machine's own disks do.
    return &ActiveStorage() == &NativeStorage() && !NativeStorage().CanReachDrives();
}

std::string ElevationNotice(const std::string& program) {
    return "Reading and writing cards needs administrator rights (root), so no drive can be "
           "listed.\n\nClose this window and start the program with elevation, for example:\n\n"
           "    sudo -E " + program + "\n\nor\n\n    pkexec env DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY "
           "WAYLAND_DISPLAY=$WAYLAND_DISPLAY XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR " + program;
}

std::vector<std::string> ElevationCommand(const std::string& pkexec, const std::string& program,
                                          const std::vector<std::string>& arguments, Lookup lookup) {
    std::vector<std::string> command{pkexec, "env"};
    // An unset variable is left out rather than passed on as an empty string.
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
        if (Set(lookup, name)) command.push_back(std::string(name) + "=" + lookup(name));
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::vector<std::string> ProcessArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    // The kernel ends each argument with a NUL, so splitting there keeps spaces and empty
    // arguments intact.
    for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

}  // namespace brellow::qt
