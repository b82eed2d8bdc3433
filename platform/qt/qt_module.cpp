// The entry of the window module: a QApplication for the process, then the
// Qt dialogs.
#include <QApplication>

#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_environment.h"
#include "platform/qt/qt_module.h"

extern "C" __attribute__((visibility("default"))) brellow::DialogBackend* brellow_window_dialogs() {
    using namespace brellow;
    if (!qt::HasDisplay(&qt::ProcessEnvironment)) return nullptr;
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "brellow";
        static char* argv[] = {name, nullptr};
        static QApplication application(argc, argv);
    }
    return qt::MakeQtDialogs();
}
