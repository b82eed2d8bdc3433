/*
 * Turns a dialog template into a Qt window and sends the user's actions back through callbacks.
 * The constructor works in a fixed order: the font is set first, the dialog units are measured
 * from it, and then Build makes and places one widget per template control. Keys, the close
 * button, menu choices and drops leave through WindowEvents, where a callback that is not set
 * drops the event. Escape and the close button end nothing themselves; they send Cancel to the
 * receiver. The helpers before the dialog choose its font, widen one-line texts and step an
 * animation through its frames on a timer.
 */
#include "platform/qt/qt_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionComboBox>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/qt/qt_pictures.h"
#include "res/dialog_styles.h"

namespace brellow::qt {
namespace {

// "#218": a picture control's text names its resource by number.
unsigned PictureNumber(const char* text) {
    // "#218" gives 218. A null text, one without the '#', or one with no digits after it gives 0.
    return text != nullptr && text[0] == '#' ? static_cast<unsigned>(std::atoi(text + 1)) : 0;
}

bool ShowsPicture(const ControlTemplate& control) {
    return (control.style & (BS_BITMAP | BS_ICON)) != 0;
}

// The drive list: its closed face shows the row's own text (ClosedListText),
// its open list every row whole.
class RowList final : public QComboBox {
public:
    using QComboBox::QComboBox;

    void showPopup() override {
        // Set before the base class opens the list, so that the popup comes up as wide as its
        // longest row plus 8 pixels instead of keeping to the width of the closed box.
        view()->setMinimumWidth(view()->sizeHintForColumn(0) + 8);
        QComboBox::showPopup();
    }

protected:
    void initStyleOption(QStyleOptionComboBox* option) const override {
        QComboBox::initStyleOption(option);
        // The style paints the closed face from this option, so changing it here alters what is
        // painted and leaves the row's own text alone. With no row chosen the index is -1 and the
        // base class's text stays.
        if (currentIndex() >= 0) option->currentText = ClosedListText(*this);
    }
};

// A proportional Japanese gothic face, or empty. Asked by its English name,
// which the font database resolves under a Japanese locale too, where its
// list of families names them in Japanese ("IPA Pゴシック").
QString JapaneseGothic() {
    // The order is the preference: the first installed family wins, so the fixed-pitch IPAGothic
    // is taken when none of the others is there.
    for (const char* family : {"IPAPGothic", "Noto Sans CJK JP", "VL PGothic", "TakaoPGothic", "IPAGothic"})
        if (QFontDatabase::hasFamily(QLatin1String(family))) return QLatin1String(family);
    // An empty name makes DialogFont keep the family it already has.
    return {};
}

}  // namespace

DialogUnits UnitsOf(const QFont& font) {
    QFontMetrics metrics(font);
    // Dividing the width of 52 letters by 26 gives twice the average, and adding 1 before halving
    // rounds it. A width of 390 gives 15, then 16 / 2 = 8 for an average of 7.5; a width of 364
    // gives 14, then 15 / 2 = 7.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogUnits{(letters / 26 + 1) / 2, metrics.height()};
}

QFont DialogFont(const char* face, int pointSize) {
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    // The Japanese dialog font's place is taken by a Japanese gothic face where
    // one is installed; the shell fonts by the desktop's own, unless that is
    // fixed-pitch (fontconfig gives a Japanese locale IPAGothic for
    // sans-serif): its wide spaces and digits overrun the templates' texts, so
    // the proportional gothic stands in, as MS UI Gothic does for the shell
    // fonts on a Japanese Windows. The letters tell: fontconfig calls a face
    // with full- and half-width glyphs dual-spaced, not fixed.
    const QFontMetrics metrics(font);
    const bool fixedPitch =
        metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('M'));
    if (std::strcmp(face, "MS UI Gothic") == 0 || fixedPitch) {
        const QString gothic = JapaneseGothic();
        // Without a Japanese gothic installed the desktop's font stays, even a fixed-pitch one.
        if (!gothic.isEmpty()) font.setFamily(gothic);
    }
    return font;
}

void SetStaticText(QLabel& label, const QString& text) {
    label.setText(text);
    // Build stores the template's rectangle in this property. Measuring from it, and not from the
    // present geometry, is what lets a widened label shrink again. A label without the property
    // starts from where it is now.
    const QVariant original = label.property("templateRect");
    QRect place = original.isValid() ? original.toRect() : label.geometry();
    const QFontMetrics metrics = label.fontMetrics();
    const int need = metrics.horizontalAdvance(text);
    // A place two lines high or more has room to wrap, and a text with its own line break is not
    // one line, so neither is widened.
    const bool oneLine = place.height() < 2 * metrics.lineSpacing() && !text.contains(QLatin1Char('\n'));
    if (oneLine && need > place.width()) {
        const int extra = need - place.width();
        const Qt::Alignment alignment = label.alignment() & Qt::AlignHorizontal_Mask;
        // With a place 20 wide and a text of 27, extra is 7: a right-aligned label moves its left
        // edge 7 to the left, a centred one grows by 3 on the left and 4 on the right, and any
        // other moves its right edge by 7.
        if (alignment == Qt::AlignRight) place.setLeft(place.left() - extra);
        else if (alignment == Qt::AlignHCenter) place.adjust(-extra / 2, 0, extra - extra / 2, 0);
        else place.setRight(place.right() + extra);
        // The dialog's edge has the last word, so a very long text can still be wider than its
        // label.
        if (const QWidget* dialog = label.parentWidget()) place = place.intersected(dialog->rect());
    }
    label.setGeometry(place);
}

QString ClosedListText(const QComboBox& combo) {
    const QVariant own = combo.currentData();
    // The row's data holds the program's own text. A row without data, or with an empty string
    // there, shows its visible text instead.
    return own.isValid() && !own.toString().isEmpty() ? own.toString() : combo.currentText();
}

AnimationLabel::AnimationLabel(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    timer_.setInterval(100);  // the clips' 10 frames a second
    // The timer is a member and ends with the label, so no tick can reach the lambda after its
    // this pointer is gone.
    QObject::connect(&timer_, &QTimer::timeout, [this] { Advance(); });
}

void AnimationLabel::Open(unsigned resourceId) {
    // Stopped before the clip changes, so that no tick applies the old clip's range to the new
    // one's frames.
    timer_.stop();
    clip_ = resourceId;
    frame_ = 0;
    // Number 0 or a clip without frames leaves the label closed: clip_ goes back to 0, the picture
    // is cleared and Play does nothing. A nonzero clip_ therefore stands for at least one frame,
    // which Play and Show rely on.
    if (resourceId == 0 || AnimationFrames(resourceId).empty()) {
        clip_ = 0;
        clear();
        return;
    }
    Show(0);  // an opened clip shows its first frame
}

void AnimationLabel::Play(int from, int to, int repeat) {
    if (clip_ == 0) return;
    const int last = static_cast<int>(AnimationFrames(clip_).size()) - 1;
    // Both ends are forced into the clip, and a negative end means its last frame. In a clip of 10
    // frames, 3 to -1 plays 3 to 9, 3 to 20 does the same, and 3 to 1 becomes the single frame 3.
    from_ = std::clamp(from, 0, last);
    to_ = to < 0 ? last : std::clamp(to, from_, last);
    repeat_ = repeat;
    Show(from_);
    // A range of one frame needs no timer. A positive repeat counts the passes; a negative one
    // goes on until Stop or Open.
    if (repeat != 0 && to_ > from_) timer_.start();
}

void AnimationLabel::Stop() { timer_.stop(); }

// The index is not checked here; Open passes 0, and Play and Advance stay within the clamped
// range.
void AnimationLabel::Show(int frame) {
    frame_ = frame;
    setPixmap(QPixmap::fromImage(AnimationFrames(clip_)[frame]));
}

void AnimationLabel::Advance() {
    int next = frame_ + 1;
    if (next > to_) {
        // The count drops at the end of each pass, and the last frame stays on show when it runs
        // out. Frames 0 to 2 with a repeat of 2 show 0, 1, 2, 0, 1, 2 and then stop.
        if (repeat_ > 0 && --repeat_ == 0) {
            timer_.stop();
            return;
        }
        next = from_;
    }
    Show(next);
}

TemplateDialog::TemplateDialog(const DialogTemplate& layout, QWidget* owner, WindowEvents events)
    : QDialog(owner), templateId_(layout.id), events_(std::move(events)) {
    // Must come before the units are measured and before Build, because the child widgets inherit
    // this font and their size hints and text widths depend on it.
    setFont(DialogFont(layout.font, layout.pointSize));
    units_ = UnitsOf(font());
    setWindowTitle(QString::fromUtf8(layout.caption));
    // The customize hint turns off Qt's default title bar buttons, so the window gets just those
    // the template's style asks for below.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    // WS_CAPTION is made of two bits, one of them WS_BORDER. Testing for any bit would take a
    // window with a plain border for one with a title bar.
    if ((layout.style & WS_CAPTION) == WS_CAPTION) {
        flags |= Qt::WindowTitleHint;
        if ((layout.style & WS_SYSMENU) != 0) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    } else {
        flags |= Qt::FramelessWindowHint;
        // A frameless window gets no border from the desktop, so paintEvent draws the thin one.
        thinBorder_ = (layout.style & WS_BORDER) != 0;
    }
    setWindowFlags(flags);
    setFixedSize(units_.X(layout.cx), units_.Y(layout.cy));
    Build(layout);
}

void TemplateDialog::Build(const DialogTemplate& layout) {
    std::vector<QWidget*> frames;
    for (std::size_t i = 0; i < layout.controlCount; ++i) {
        const ControlTemplate& control = layout.controls[i];
        QWidget* widget = Make(control);
        QRect place(units_.X(control.x), units_.Y(control.y), units_.X(control.cx),
                    units_.Y(control.cy));
        // A drop-down list's template height includes its open list.
        if (control.kind == ControlKind::ComboBox) place.setHeight(widget->sizeHint().height());
        // Picture statics take their picture's size.
        if (auto* label = dynamic_cast<QLabel*>(widget);
            label != nullptr && (control.kind == ControlKind::Bitmap || control.kind == ControlKind::Icon) &&
            !label->pixmap().isNull())
            place.setSize(label->pixmap().size());
        widget->setGeometry(place);
        if (control.kind == ControlKind::Static) {
            // Set before SetStaticText, which starts from this rectangle here and at each later
            // change of the text.
            widget->setProperty("templateRect", place);
            SetStaticText(*static_cast<QLabel*>(widget), QString::fromUtf8(control.text));
        }
        widget->setProperty("controlText", QString::fromUtf8(control.text));
        if ((control.style & WS_DISABLED) != 0) widget->setEnabled(false);
        if (control.kind == ControlKind::GroupBox) frames.push_back(widget);
        // Controls with the id -1 are placed but not registered, so Control cannot find them. If
        // an id occurs twice, the later control takes its entry.
        if (control.id != -1) {
            widget->setObjectName(QString::number(control.id));
            controls_[control.id] = widget;
        }
    }
    // Group boxes frame the controls drawn over them.
    for (QWidget* frame : frames) frame->lower();
}

QWidget* TemplateDialog::Make(const ControlTemplate& control) {
    const QString text = QString::fromUtf8(control.text);
    const int id = control.id;
    // Makes a slot that remembers the control's id and its notification code. The callback is
    // looked up when the signal comes, not when the slot is made.
    auto notify = [this, id](WORD code) {
        return [this, id, code] {
            if (events_.command) events_.command(id, code);
        };
    };
    switch (control.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            auto* button = new QPushButton(ShowsPicture(control) ? QString() : text, this);
            // Qt makes push buttons in a dialog auto-default; that is turned off because
            // keyPressEvent itself decides what Enter does.
            button->setAutoDefault(false);
            // Remembered for Enter; while it is 0, Enter sends IDOK.
            if (control.kind == ControlKind::DefPushButton) defaultButton_ = id;
            // The button shows no text, so its template text is kept as the name that assistive
            // tools read out.
            if (ShowsPicture(control)) button->setAccessibleName(text);
            QObject::connect(button, &QPushButton::clicked, notify(BN_CLICKED));
            return button;
        }
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(text, this);
            // The clicked signal comes from a click and not from setChecked, so the program can
            // set the box without notifying itself.
            QObject::connect(box, &QCheckBox::clicked, notify(BN_CLICKED));
            return box;
        }
        case ControlKind::RadioButton: {
            auto* radio = new QRadioButton(ShowsPicture(control) ? QString() : text, this);
            if (ShowsPicture(control)) radio->setAccessibleName(text);
            QObject::connect(radio, &QRadioButton::clicked, notify(BN_CLICKED));
            return radio;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(text, this);
            edit->setAcceptDrops(false);  // files dropped on it go to the dialog
            return edit;
        }
        case ControlKind::ComboBox: {
            auto* combo = new RowList(this);
            // The activated signal reports a choice by the user, even of the row already chosen,
            // and stays silent when the program sets the index.
            QObject::connect(combo, &QComboBox::activated, notify(CBN_SELCHANGE));
            return combo;
        }
        case ControlKind::GroupBox: return new QGroupBox(text, this);
        case ControlKind::Icon: {
            auto* label = new QLabel(this);
            QPixmap icon = Icon(PictureNumber(control.text));
            // Fitted into 32 by 32 with its proportions kept; Build then gives the label the size
            // of the scaled picture.
            if (!icon.isNull()) label->setPixmap(icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            return label;
        }
        case ControlKind::Bitmap: {
            auto* label = new QLabel(this);
            QPixmap bitmap = Bitmap(PictureNumber(control.text));
            if (!bitmap.isNull()) label->setPixmap(bitmap);
            return label;
        }
        case ControlKind::Progress: {
            auto* bar = new QProgressBar(this);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            return bar;
        }
        case ControlKind::Animation: return new AnimationLabel(this);
        // Leaves the switch for the text label made below.
        case ControlKind::Static: break;
    }
    auto* label = new QLabel(text, this);
    // Plain text keeps Qt from reading a text with angle brackets as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Qt::Alignment horizontal = Qt::AlignLeft;
    // The two lowest style bits hold the alignment: 1 is centred, 2 is right, and the rest stay
    // left.
    if ((control.style & 0x3) == SS_RIGHT) horizontal = Qt::AlignRight;
    if ((control.style & 0x3) == 0x1) horizontal = Qt::AlignHCenter;  // SS_CENTER
    label->setAlignment(horizontal | ((control.style & SS_CENTERIMAGE) != 0 ? Qt::AlignVCenter : Qt::AlignTop));
    return label;
}

QWidget* TemplateDialog::Control(int id) const {
    auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

void TemplateDialog::AppendSystemMenu(UINT flags, UINT commandId, const std::string& text) {
    // Entries are just stored here; the menu is built from them anew at each opening. For a
    // separator the command and text go unused.
    systemMenu_.push_back({(flags & MF_SEPARATOR) != 0, commandId, QString::fromStdString(text)});
}

// Qt has no window menu of its own: the entries open from the window's
// context menu (a right click on its background) and from Alt+Space.
void TemplateDialog::ShowSystemMenu(const QPoint& where) {
    if (systemMenu_.empty()) return;
    QMenu menu(this);
    for (const MenuEntry& entry : systemMenu_) {
        if (entry.separator) {
            menu.addSeparator();
        } else {
            // A copy, because replace changes the string in place and the stored entry is to keep
            // its three dots.
            QString label = entry.text;
            QAction* action = menu.addAction(label.replace(QLatin1String("..."), QString::fromUtf8("\u2026")));
            action->setData(entry.command);
        }
    }
    // Blocks until the menu closes and gives null when it is dismissed without a choice. The
    // action belongs to the menu, so its data is read before the menu goes out of scope.
    QAction* chosen = menu.exec(where);
    if (chosen != nullptr && events_.sysCommand) events_.sysCommand(chosen->data().toUInt());
}

void TemplateDialog::AcceptDrops(bool accept) { setAcceptDrops(accept); }

void TemplateDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        // Handled here and not by QDialog, whose own answer to Escape would be to close the window
        // at once.
        if (events_.command) events_.command(IDCANCEL, BN_CLICKED);
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A focused push button is the default one while it has the focus.
        if (auto* button = dynamic_cast<QPushButton*>(focusWidget()); button != nullptr && button->parent() == this)
            button->click();
        else if (events_.command)
            events_.command(defaultButton_ != 0 ? defaultButton_ : IDOK, BN_CLICKED);
    } else if (key == Qt::Key_F1) {
        if (events_.help) events_.help();
    } else if (key == Qt::Key_Space && (event->modifiers() & Qt::AltModifier) != 0) {
        ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
    } else {
        // Other keys are left unaccepted, so Qt can offer them to a parent widget.
        event->ignore();
        return;
    }
    event->accept();
}

// The window's close command is Cancel, as for a dialog on Windows; the
// dialog decides whether it ends.
void TemplateDialog::closeEvent(QCloseEvent* event) {
    // An accepted close event would hide the window before the receiver has dealt with Cancel.
    event->ignore();
    if (events_.command) events_.command(IDCANCEL, BN_CLICKED);
}

void TemplateDialog::contextMenuEvent(QContextMenuEvent* event) { ShowSystemMenu(event->globalPos()); }

void TemplateDialog::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that is not accepted here brings no drop event, so plain text and the like are turned
    // away at the edge.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TemplateDialog::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    // Links that are not local files are skipped, and a drop that leaves no path is not reported.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    if (!paths.empty() && events_.dropFiles) events_.dropFiles(paths);
}

void TemplateDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (!thinBorder_) return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height. In a window
    // 200 wide the rectangle is cut to 199, which puts the right line on the last column, 199.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace brellow::qt
