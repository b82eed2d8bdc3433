/*
 * Drives a Qt window by polling a queue of steps from a timer, so the steps also run inside the
 * modal loops the program opens. The front step is tried at each tick until it succeeds or its
 * time runs out. A failure prints its reason and exits the process at once, without unwinding.
 */
#include "qt_script.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <cstdio>
#include <cstdlib>

namespace brellow::qt::testing {

void CheckFailed(const char* check, const QString& seen, const char* file, int line) {
    std::fprintf(stderr, "FAIL! %s:%d: %s %s\n", file, line, check, seen.toUtf8().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

Script::Script() {
    poll_.setInterval(20);
    QObject::connect(&poll_, &QTimer::timeout, [this] { Tick(); });
}

void Script::Then(const QString& what, std::function<bool()> act, int timeoutMs) {
    // The clock starts only for a step that is at the front; queueing behind a waiting step must
    // not extend that step's time.
    if (steps_.empty()) waiting_.start();
    steps_.push_back({what, std::move(act), timeoutMs});
    poll_.start();
}

void Script::ExpectFinished() const {
    if (!steps_.empty()) Fail(QStringLiteral("the program ended before this step"));
}

void Script::Tick() {
    if (steps_.empty()) return;
    Step& step = steps_.front();
    // The step is tried before its time is checked, so a late tick still gives it one last chance.
    // After pop_front the reference is dead; the next step then gets its full time.
    if (step.act()) {
        steps_.pop_front();
        waiting_.start();
    } else if (waiting_.elapsed() > step.timeoutMs) {
        Fail(QStringLiteral("timed out"));
    }
}

void Script::Fail(const QString& why) const {
    std::fprintf(stderr, "FAIL! step \"%s\": %s\nOn the screen:\n",
                 steps_.empty() ? "" : steps_.front().what.toUtf8().constData(), why.toUtf8().constData());
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        QString text;
        if (auto* box = qobject_cast<QMessageBox*>(window)) text = box->text();
        std::fprintf(stderr, "  %s \"%s\" %s\n", window->metaObject()->className(),
                     window->windowTitle().toUtf8().constData(), text.toUtf8().constData());
    }
    std::fflush(stderr);
    // The modal loops of the program cannot be unwound from here.
    std::_Exit(1);
}

TemplateDialog* Script::Dialog(unsigned templateId) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = dynamic_cast<TemplateDialog*>(window);
        if (dialog != nullptr && dialog->isVisible() && dialog->TemplateId() == templateId) return dialog;
    }
    // Null lets a step report that its moment has not come, so it is tried again.
    return nullptr;
}

QMessageBox* Script::Box() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box != nullptr && box->isVisible()) return box;
    }
    return nullptr;
}

void Script::Later(std::function<void()> action) { QTimer::singleShot(0, qApp, std::move(action)); }

void Script::Click(QWidget* widget) {
    // The widget may be destroyed before the event loop gets to the click; QPointer is then null
    // and the click is dropped.
    Later([target = QPointer<QWidget>(widget)] {
        if (target) QTest::mouseClick(target, Qt::LeftButton);
    });
}

}  // namespace brellow::qt::testing
