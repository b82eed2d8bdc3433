// The entry of the window module: a QApplication for the time the window is
// shown, and the Qt dialogs over it. Both end in brellow_window_close(), while
// the program still runs: an application object left to the exit handlers
// would outlive Qt's platform plug-in and crash the program on its way out.
#include <QApplication>
#include <memory>

#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_environment.h"
#include "platform/qt/qt_module.h"

namespace {

// Qt keeps a reference to argc and the argv array for the application's life,
// so they are members declared before it.
struct Window {
    int argc = 1;
    char name[8] = "brellow";
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
    std::unique_ptr<brellow::DialogBackend> dialogs = brellow::qt::MakeQtDialogs(&brellow::qt::NeedsElevation);
};

Window* g_window = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) brellow::DialogBackend* brellow_window_dialogs() {
    using namespace brellow;
    if (g_window != nullptr) return g_window->dialogs.get();
    if (!qt::HasDisplay(&qt::ProcessEnvironment)) return nullptr;
    g_window = new Window;
    return g_window->dialogs.get();
}

extern "C" __attribute__((visibility("default"))) void brellow_window_close() {
    delete g_window;
    g_window = nullptr;
}
