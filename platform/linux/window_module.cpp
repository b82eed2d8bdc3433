// The window of a build with Qt: a module beside the program (in the build
// tree) or in its installed place, lib/brellow/ beside the program's bin/,
// loaded only when the window is shown, so that a command-line run never reads
// Qt's libraries. Only those two places, both found from the program's own
// location, are searched, never the current directory or the loader's paths,
// so no other code can stand in for the window.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/native_dialogs.h"
#include "platform/qt/qt_module.h"

namespace brellow {
namespace {

// The directory of the running program, symbolic links resolved, with its
// final '/'; empty when the kernel does not say.
std::string ProgramDirectory() {
    std::string path(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size() || path[0] != '/') return {};
    path.resize(static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

// Where an installation puts the module, from the program's directory.
constexpr char kInstalledModuleDirectory[] = "../lib/brellow/";

void* g_module = nullptr;

}  // namespace

// A missing module is a program without a window; one that is there but does
// not load says why before the program falls back to its command line.
DialogBackend* NativeDialogs() {
    std::string directory = ProgramDirectory();
    if (directory.empty()) return nullptr;
    std::string path = directory + kWindowModuleFile;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        path = directory + kInstalledModuleDirectory + kWindowModuleFile;
        if (stat(path.c_str(), &status) != 0) return nullptr;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = module != nullptr ? reinterpret_cast<WindowModuleEntry>(dlsym(module, kWindowModuleEntry))
                                   : nullptr;
    if (entry == nullptr) {
        std::fprintf(stderr, "The window (%s) does not load: %s\n", path.c_str(), dlerror());
        return nullptr;
    }
    g_module = module;
    return entry();
}

void CloseNativeDialogs() {
    if (g_module == nullptr) return;
    if (auto close = reinterpret_cast<WindowModuleClose>(dlsym(g_module, kWindowModuleClose))) close();
}

}  // namespace brellow
