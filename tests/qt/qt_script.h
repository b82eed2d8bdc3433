// A user at the Qt window: steps taken one after another from Qt's own event
// loops, so a step may open a dialog or a message box and the next one works
// inside it. A step that cannot act within its time ends the test run with
// what was on the screen.
#pragma once

#include <QDebug>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

#include "platform/qt/qt_window.h"

namespace brellow::qt::testing {

// Inside a step, where Qt Test's own checks cannot return: the first failed
// check ends the run with what it saw.
[[noreturn]] void CheckFailed(const char* check, const QString& seen, const char* file, int line);

#define SCRIPT_EXPECT(condition)                                                              \
    do {                                                                                     \
        if (!(condition))                                                                    \
            ::brellow::qt::testing::CheckFailed(#condition, QString(), __FILE__, __LINE__);   \
    } while (0)

#define SCRIPT_EQ(actual, expected)                                                           \
    do {                                                                                     \
        const auto& seen_ = (actual);                                                        \
        const auto& wanted_ = (expected);                                                    \
        if (!(seen_ == wanted_)) {                                                           \
            QString text_;                                                                   \
            QDebug(&text_) << seen_ << "instead of" << wanted_;                              \
            ::brellow::qt::testing::CheckFailed(#actual, text_, __FILE__, __LINE__);         \
        }                                                                                    \
    } while (0)

class Script {
public:
    Script();

    // `act` returns false while its moment has not come.
    void Then(const QString& what, std::function<bool()> act, int timeoutMs = 30000);
    // Ends the run when steps remain: the program ended before its script.
    void ExpectFinished() const;

    // What is on the screen.
    static TemplateDialog* Dialog(unsigned templateId);
    static QMessageBox* Box();
    template <class Widget>
    static Widget* Control(unsigned templateId, int id) {
        TemplateDialog* dialog = Dialog(templateId);
        return dialog == nullptr ? nullptr : dynamic_cast<Widget*>(dialog->Control(id));
    }

    // Runs an action from the event loop, after the current step returns, so
    // that a modal loop it opens does not hold the script up.
    static void Later(std::function<void()> action);
    static void Click(QWidget* widget);

private:
    void Tick();
    [[noreturn]] void Fail(const QString& why) const;

    struct Step {
        QString what;
        std::function<bool()> act;
        int timeoutMs;
    };
    std::deque<Step> steps_;
    QTimer poll_;
    QElapsedTimer waiting_;
};

}  // namespace brellow::qt::testing
