// One dialog of the program as a Qt window: its controls placed from the
// dialog template, dialog units converted through the dialog font's metrics,
// and the user's actions turned into the framework's notifications.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "res/dialog_templates.h"

namespace brellow::qt {

// Pixels per dialog unit of a font, as Windows derives them: the average
// width of the 52 Latin letters, rounded, over 4, and the font's height
// over 8.
struct DialogUnits {
    int baseX = 0;
    int baseY = 0;
    int X(int units) const { return (units * baseX + 2) / 4; }
    int Y(int units) const { return (units * baseY + 4) / 8; }
};
DialogUnits UnitsOf(const QFont& font);

// The Qt font that stands in for a template's font face and size.
QFont DialogFont(const char* face, int pointSize);

// Sets a static text's text. A one-line static whose text runs past its
// template's width (the Linux fonts' digits are wider than the ones the
// templates were drawn for: "100" in the percent) widens toward the side
// its alignment leaves free, within the dialog, and back with a shorter text.
void SetStaticText(QLabel& label, const QString& text);

// The text the closed list shows: the chosen row as the program wrote it
// ("E Drive    (Disk 1) "), which the template's width was made for. The
// open list shows the rows as the Linux window describes them, device and
// mount point included, at the width of the longest.
QString ClosedListText(const QComboBox& combo);

// The animation control: frames of a clip played on a timer, centred.
class AnimationLabel final : public QLabel {
public:
    explicit AnimationLabel(QWidget* parent);
    void Open(unsigned resourceId);
    void Play(int from, int to, int repeat);
    void Stop();
    unsigned Clip() const { return clip_; }
    bool Playing() const { return timer_.isActive(); }
    int Frame() const { return frame_; }

private:
    void Show(int frame);
    void Advance();

    unsigned clip_ = 0;
    int frame_ = 0, from_ = 0, to_ = 0, repeat_ = 0;
    QTimer timer_;
};

// What the window tells the framework. Every call comes on the interface
// thread, from inside the dialog's modal loop.
struct WindowEvents {
    std::function<void(int id, WORD code)> command;
    std::function<void(UINT command)> sysCommand;
    std::function<void(const std::vector<std::string>& paths)> dropFiles;
    std::function<void()> help;
};

class TemplateDialog final : public QDialog {
public:
    TemplateDialog(const DialogTemplate& layout, QWidget* owner, WindowEvents events);

    unsigned TemplateId() const { return templateId_; }
    // nullptr for an id the template does not have.
    QWidget* Control(int id) const;
    const DialogUnits& Units() const { return units_; }

    void AppendSystemMenu(UINT flags, UINT commandId, const std::string& text);
    // The system menu as it would open: entries and separators, in order.
    struct MenuEntry {
        bool separator;
        UINT command;
        QString text;
    };
    const std::vector<MenuEntry>& SystemMenu() const { return systemMenu_; }
    void ShowSystemMenu(const QPoint& where);

    void AcceptDrops(bool accept);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Build(const DialogTemplate& layout);
    QWidget* Make(const ControlTemplate& control);

    unsigned templateId_;
    WindowEvents events_;
    DialogUnits units_;
    bool thinBorder_ = false;
    int defaultButton_ = 0;
    std::map<int, QWidget*> controls_;
    std::vector<MenuEntry> systemMenu_;
};

}  // namespace brellow::qt
