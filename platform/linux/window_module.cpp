// The window of a build with Qt: a module beside the program, loaded only when
// the window is shown, so that a command-line run never reads Qt's libraries.
// Only the program's own directory is searched, never the current directory or
// the loader's paths, so no other code can stand in for the window.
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

}  // namespace

// A missing module is a program without a window; one that is there but does
// not load says why before the program falls back to its command line.
DialogBackend* NativeDialogs() {
    std::string directory = ProgramDirectory();
    if (directory.empty()) return nullptr;
    std::string path = directory + kWindowModuleFile;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return nullptr;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = module != nullptr ? reinterpret_cast<WindowModuleEntry>(dlsym(module, kWindowModuleEntry))
                                   : nullptr;
    if (entry == nullptr) {
        std::fprintf(stderr, "The window (%s) does not load: %s\n", path.c_str(), dlerror());
        return nullptr;
    }
    return entry();
}

}  // namespace brellow
