// The dialog framework on Qt 6 Widgets: each modal dialog is a window built
// from its template, run in its own event loop until the dialog ends it.
#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_drive_rows.h"
#include "platform/qt/qt_drive_watch.h"
#include "platform/qt/qt_environment.h"
#include "platform/qt/qt_pictures.h"
#include "platform/qt/qt_window.h"
#include "platform/storage_provider.h"
#include "res/resource_ids.h"

// Runs the framework's dialogs as Qt windows and turns its calls on control ids into calls on
// widgets. RunModal keeps a Session on its own stack and lists it in sessions_ while the dialog is
// open, and calls that name a dialog find their window through that list, so they work only during
// its RunModal. Events from Qt reach the dialog's handlers through Guard, which holds back an
// exception until the event loop has ended and RunModal can rethrow it. EndModal records the
// result and closes the window, and RunModal then returns that result. This function stands
// outside the namespaces because Q_INIT_RESOURCE does not work inside one.
static void InitPictures() { Q_INIT_RESOURCE(brellow_pictures); }

namespace brellow::qt {
namespace {

// One running dialog: the framework's object, its window and its timers.
struct Session {
    CDialog* dialog = nullptr;
    TemplateDialog* window = nullptr;
    // The timers are children of the window, which deletes them; the map only finds them by id. A
    // stopped timer stays listed and is started again by the next SetTimer with its id.
    std::map<UINT, QTimer*> timers;
    // May already be true before the event loop starts, when OnInitDialog ends the dialog.
    bool ended = false;
    INT_PTR result = 0;
    // The first exception a handler let out; later ones are dropped.
    std::exception_ptr error;
};

// "bin( *.bin )|*.bin|all( *.* )|*.*||" as Qt writes filters:
// "bin( *.bin ) (*.bin);;all( *.* ) (*)".
QString FileFilter(const std::string& filter) {
    QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    // The parts go in pairs of description and patterns. The closing || leaves empty parts at the
    // end, and the first empty description stops the loop; an unpaired last part is never read.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString patterns = parts[i + 1];
        // Windows separates patterns with semicolons and Qt with spaces, so *.bin;*.img becomes
        // *.bin *.img. *.* becomes * because, taken literally, it would miss names without a dot.
        patterns.replace(QLatin1String("*.*"), QLatin1String("*")).replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QLatin1String(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QLatin1String(";;"));
}

// The icon sits in bits 4 to 7 of the type and the buttons in the low four bits, which ShowBox
// reads. A type of 0x34 thus gives 0x30 here, a warning, and 4 there.
QMessageBox::Icon BoxIcon(UINT type) {
    switch (type & 0xF0) {
        case MB_ICONERROR: return QMessageBox::Critical;
        case 0x20: return QMessageBox::Question;
        case 0x30: return QMessageBox::Warning;
        case MB_ICONINFORMATION: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

// sessions_ has no lock, so whatever looks up a dialog belongs on the interface thread. MessageBox
// hands a worker's call over to that thread before it touches the list.
class QtDialogs final : public DialogBackend {
public:
    explicit QtDialogs(std::function<bool()> needsElevation) : needsElevation_(std::move(needsElevation)) {
        InitPictures();
    }

    // Returns -1 when no template has the dialog's id, and otherwise what EndModal was given, or 0
    // if it was never called. Calls nest: a handler may open another dialog, whose session then
    // goes on top.
    INT_PTR RunModal(CDialog& dialog) override {
        const DialogTemplate* layout = FindDialogTemplate(dialog.TemplateId());
        if (layout == nullptr) return -1;
        // The callbacks below hold references to this object. It is declared before the window and
        // so destroyed after it, which means no timer or callback of the window can outlive it.
        Session session;
        session.dialog = &dialog;
        WindowEvents events;
        events.command = [this, &session](int id, WORD code) {
            Guard(session, [&] { session.dialog->OnCommand(id, code); });
        };
        events.sysCommand = [this, &session](UINT command) {
            Guard(session, [&] { session.dialog->OnSysCommand(command); });
        };
        events.dropFiles = [this, &session](const std::vector<std::string>& paths) {
            Guard(session, [&] { session.dialog->OnDropFiles(paths); });
        };
        events.help = [this, &session] { Guard(session, [&] { session.dialog->OnHelpInfo(); }); };
        // The parent is looked up before this session joins the list, so it is the dialog already
        // on screen, or none for the first one.
        auto window = std::make_unique<TemplateDialog>(*layout, InnermostVisible(), std::move(events));
        session.window = window.get();
        sessions_.push_back(&session);
        // Takes the session off the list on every way out, including an exception from
        // OnInitDialog, which does not run under Guard. Otherwise sessions_ would keep a pointer
        // into a stack frame that is gone.
        struct Closer {
            std::vector<Session*>& open;
            Session* session;
            ~Closer() { open.erase(std::find(open.begin(), open.end(), session)); }
        } closer{sessions_, &session};
        // The session must be listed by now, because this handler fills controls and starts timers
        // through calls that look the dialog up.
        dialog.OnInitDialog();
        if (layout->id == IDD_MAIN && !session.ended && needsElevation_()) ExplainElevation(session);
        // Only the machine's own cards come and go; the window owns the watch.
        if (layout->id == IDD_MAIN && &ActiveStorage() == &NativeStorage())
            new DriveWatch(window.get(), [this, &session] { return RefreshDrives(session); });
        // A done() that came before the loop would not stop exec() from showing the window, so a
        // dialog that ended itself during OnInitDialog is skipped here.
        if (!session.ended) window->exec();
        if (session.error) std::rethrow_exception(session.error);
        return session.result;
    }

    void EndModal(CDialog& dialog, INT_PTR result) override {
        Session& session = Of(dialog);
        session.ended = true;
        session.result = result;
        // The window and its timers live on until RunModal returns, and a tick in that time would
        // reach a dialog that has already ended.
        for (auto& [id, timer] : session.timers) timer->stop();
        // This only ends the event loop. RunModal returns session.result, so the cast to int costs
        // the caller nothing.
        session.window->done(static_cast<int>(result));
    }

    int MessageBox(CDialog* owner, const std::string& text, const std::string& caption,
                   UINT type) override {
        // A worker's box is shown by the interface thread, which owns every window.
        if (QThread::currentThread() != qApp->thread()) {
            // The worker sleeps until the box is answered, which keeps the captured references
            // valid. The interface thread must not be waiting for this worker at that time, or
            // neither would go on. The owner is left out, because finding its window would mean
            // reading sessions_ from the wrong thread.
            int answer = IDOK;
            QMetaObject::invokeMethod(
                qApp, [&] { answer = ShowBox(nullptr, text, caption, type); },
                Qt::BlockingQueuedConnection);
            return answer;
        }
        return ShowBox(owner == nullptr ? nullptr : Of(*owner).window, text, caption, type);
    }
    // Other handlers can run inside this call, even one that ends the dialog, so the caller must
    // expect changed state when it returns.
    void PumpMessages(CDialog&) override { QCoreApplication::processEvents(); }

    void SetItemText(CDialog& dialog, int id, const std::string& text) override {
        QWidget* widget = Widget(dialog, id);
        if (widget == nullptr) return;
        const QString value = QString::fromStdString(text);
        // Kept whatever the widget shows, so that GetItemText can give the text back for a picture
        // button or an animation.
        widget->setProperty("controlText", value);
        if (auto* edit = dynamic_cast<QLineEdit*>(widget)) {
            edit->setText(value);
        } else if (auto* label = dynamic_cast<QLabel*>(widget)) {
            // An AnimationLabel is a QLabel as well; writing text to it would replace the clip's
            // picture.
            if (dynamic_cast<AnimationLabel*>(widget) == nullptr) SetStaticText(*label, value);
        } else if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
            // A button with a picture keeps its picture, and one with an empty face stays empty.
            // In both cases the new text is held only in controlText.
            if (button->icon().isNull() && !button->text().isEmpty()) button->setText(value);
        } else if (auto* group = dynamic_cast<QGroupBox*>(widget)) {
            group->setTitle(value);
        }
    }

    std::string GetItemText(CDialog& dialog, int id) override {
        QWidget* widget = Widget(dialog, id);
        if (widget == nullptr) return "";
        // The line is asked directly, since the user may have typed after the last SetItemText.
        if (auto* edit = dynamic_cast<QLineEdit*>(widget)) return edit->text().toStdString();
        // Gives the row's stored data, which is the program's own text, and not the longer text on
        // screen. With no row selected the result is empty.
        if (auto* combo = dynamic_cast<QComboBox*>(widget))
            return combo->currentData().toString().toStdString();
        return widget->property("controlText").toString().toStdString();
    }

    void EnableItem(CDialog& dialog, int id, bool enable) override {
        if (QWidget* widget = Widget(dialog, id)) widget->setEnabled(enable);
    }

    // A control that is missing or is not a button counts as unchecked.
    int GetCheck(CDialog& dialog, int id) override {
        auto* button = dynamic_cast<QAbstractButton*>(Widget(dialog, id));
        return button != nullptr && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    }

    void SetCheck(CDialog& dialog, int id, int state) override {
        if (auto* button = dynamic_cast<QAbstractButton*>(Widget(dialog, id)))
            button->setChecked(state == BST_CHECKED);
    }

    void SetImage(CDialog& dialog, int id, UINT imageType, UINT resourceId) override {
        QWidget* widget = Widget(dialog, id);
        QPixmap picture = imageType == IMAGE_ICON ? Icon(resourceId) : Bitmap(resourceId);
        if (widget == nullptr || picture.isNull()) return;  // a missing picture changes nothing
        widget->setProperty("imageId", resourceId);
        if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
            button->setText(QString());
            button->setIcon(QIcon(picture));
            // The picture at its own size, as far as the button holds it.
            QSize room = button->size() - QSize(6, 6);
            // A 32 by 32 picture on a 30 by 24 button has 24 by 18 to fit in. The lower bound of 1
            // by 1 keeps a button of 6 pixels or less from giving a zero or negative size.
            button->setIconSize(picture.size().boundedTo(room.expandedTo(QSize(1, 1))));
        } else if (auto* label = dynamic_cast<QLabel*>(widget)) {
            label->setPixmap(picture);
        }
    }

    int ComboAddString(CDialog& dialog, int id, const std::string& text) override {
        auto* combo = dynamic_cast<QComboBox*>(Widget(dialog, id));
        if (combo == nullptr) return CB_ERR;
        // The drive rows name the real disks' devices and mount points; the
        // row's own text stays what the program reads back.
        std::string shown = text;
        // With any other storage provider the rows do not stand for this machine's disks, so their
        // text is shown as given.
        if (dialog.TemplateId() == IDD_MAIN && id == IDC_DRIVE_LIST && &ActiveStorage() == &NativeStorage())
            shown = DescribeDriveRow(text, native::ReadSystemView());
        // Each row carries two texts: the one on screen, and as its data the one GetItemText
        // returns.
        combo->addItem(QString::fromStdString(shown), QString::fromStdString(text));
        // Qt selects the first row added to an empty box by itself, so this is undone for that row
        // alone; later rows leave the selection as it is.
        if (combo->count() == 1) combo->setCurrentIndex(-1);  // nothing is selected until asked
        return combo->count() - 1;
    }

    void ComboResetContent(CDialog& dialog, int id) override {
        if (auto* combo = dynamic_cast<QComboBox*>(Widget(dialog, id))) combo->clear();
    }

    int ComboGetCurSel(CDialog& dialog, int id) override {
        auto* combo = dynamic_cast<QComboBox*>(Widget(dialog, id));
        return combo == nullptr || combo->currentIndex() < 0 ? CB_ERR : combo->currentIndex();
    }

    void ComboSetCurSel(CDialog& dialog, int id, int row) override {
        auto* combo = dynamic_cast<QComboBox*>(Widget(dialog, id));
        if (combo == nullptr) return;
        // A row out of range, such as -1 or one past the end, clears the selection.
        combo->setCurrentIndex(row >= 0 && row < combo->count() ? row : -1);
    }

    void ProgressSetRange(CDialog& dialog, int id, int lower, int upper) override {
        if (auto* bar = dynamic_cast<QProgressBar*>(Widget(dialog, id))) bar->setRange(lower, upper);
    }

    void ProgressSetPos(CDialog& dialog, int id, int position) override {
        // QProgressBar ignores a value outside its range: with 0 to 100, a position of 120 would
        // leave the bar where it stood, while clamped it shows 100.
        if (auto* bar = dynamic_cast<QProgressBar*>(Widget(dialog, id)))
            bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
    }

    void AnimateOpen(CDialog& dialog, int id, UINT resourceId) override {
        if (auto* clip = dynamic_cast<AnimationLabel*>(Widget(dialog, id))) clip->Open(resourceId);
    }
    void AnimatePlay(CDialog& dialog, int id, int from, int to, int repeat) override {
        if (auto* clip = dynamic_cast<AnimationLabel*>(Widget(dialog, id))) clip->Play(from, to, repeat);
    }
    void AnimateStop(CDialog& dialog, int id) override {
        if (auto* clip = dynamic_cast<AnimationLabel*>(Widget(dialog, id))) clip->Stop();
    }

    void AddTooltip(CDialog& dialog, int controlId, const std::string& text) override {
        if (QWidget* widget = Widget(dialog, controlId)) widget->setToolTip(QString::fromStdString(text));
    }

    void SetTimer(CDialog& dialog, UINT id, UINT milliseconds) override {
        Session& session = Of(dialog);
        // A reference, so that a new timer lands in the map itself. An id already in use gets its
        // old timer restarted with the new interval, and the signal is not connected twice.
        QTimer*& timer = session.timers[id];
        if (timer == nullptr) {
            timer = new QTimer(session.window);
            QObject::connect(timer, &QTimer::timeout, [this, &session, id] {
                Guard(session, [&] { session.dialog->OnTimer(id); });
            });
        }
        timer->start(static_cast<int>(milliseconds));
    }

    void KillTimer(CDialog& dialog, UINT id) override {
        Session& session = Of(dialog);
        auto found = session.timers.find(id);
        // Stopped but not deleted: the call may come from this timer's own OnTimer, while its
        // signal is still being delivered.
        if (found != session.timers.end()) found->second->stop();
    }

    void AppendSystemMenu(CDialog& dialog, UINT flags, UINT commandId, const std::string& text) override {
        Of(dialog).window->AppendSystemMenu(flags, commandId, text);
    }

    void SetIcon(CDialog& dialog, UINT iconId) override {
        QPixmap icon = Icon(iconId);
        if (icon.isNull()) return;
        Of(dialog).window->setWindowIcon(QIcon(icon));
        Of(dialog).window->setProperty("iconId", iconId);
        // The first icon set also serves windows that have none of their own; later icons do not
        // replace it.
        if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(QIcon(icon));
    }

    void DragAcceptFiles(CDialog& dialog, bool accept) override { Of(dialog).window->AcceptDrops(accept); }

    // The desktop has no privilege levels between windows to cross.
    void AllowDropsFromLowerPrivilege(CDialog&) override {}

    bool OpenFileDialog(CDialog* owner, const std::string& filter, const std::string& initialName,
                        UINT flags, std::string* path) override {
        QFileDialog chooser(owner == nullptr ? InnermostVisible() : Of(*owner).window);
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.setWindowTitle(QStringLiteral("Open"));
        chooser.setAcceptMode(QFileDialog::AcceptOpen);
        // AnyFile lets the user enter a name that does not exist yet, which the loop below then
        // asks about. Without OFN_CREATEPROMPT the chooser itself insists on an existing file.
        chooser.setFileMode((flags & OFN_CREATEPROMPT) != 0 ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        chooser.setNameFilter(FileFilter(filter));
        // A name with wildcards is a filter, which the type list already holds.
        if (initialName.find_first_of("*?") == std::string::npos)
            chooser.selectFile(QString::fromStdString(initialName));
        // Answering No to the question opens the chooser again. Cancelling it leaves the loop with
        // *path untouched.
        while (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty()) {
            const QString chosen = chooser.selectedFiles().front();
            if (QFileInfo::exists(chosen) || (flags & OFN_CREATEPROMPT) == 0) {
                *path = chosen.toStdString();
                return true;
            }
            // A new name: the dialog asks before it hands it over; it creates nothing.
            const QString question = QStringLiteral("%1\nThis file does not exist.\nCreate the file?")
                                         .arg(QFileInfo(chosen).fileName());
            if (QMessageBox::question(&chooser, chooser.windowTitle(), question) == QMessageBox::Yes) {
                *path = chosen.toStdString();
                return true;
            }
        }
        return false;
    }

    std::string ProductVersion() override { return BRELLOW_PRODUCT_VERSION; }
    // Read each time, from any thread: the environment is not changed while the program runs.
    Language UiLanguage() override { return LanguageOfLocale(&ProcessEnvironment); }

    // A window of another process cannot be raised from here; the running one
    // is named so the user can find it.
    void BringWindowForward(const std::string& title) override {
        std::fprintf(stderr, "%s is already running in this session.\n", title.c_str());
    }

private:
    // Code of the dialog that Qt's signals call goes through here, so that one place decides what
    // an exception does.
    void Guard(Session& session, const std::function<void()>& handler) {
        try {
            handler();
        } catch (...) {
            // Handlers must not throw through Qt's event loop: the dialog ends
            // and its RunModal rethrows.
            if (!session.error) session.error = std::current_exception();
            session.ended = true;
            // Ends the event loop so that RunModal gets to rethrow; the -1 itself reaches nobody.
            session.window->done(-1);
        }
    }

    int ShowBox(QWidget* owner, const std::string& text, const std::string& caption, UINT type) {
        QMessageBox box(BoxIcon(type), QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::NoButton, owner);
        // Left to itself, QMessageBox guesses the format and could render a message or file name
        // that looks like HTML.
        box.setTextFormat(Qt::PlainText);
        if ((type & 0xF) == MB_YESNO) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        } else if ((type & 0xF) == 1) {
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
        }
        box.exec();
        // Closing the box without a click counts as its escape button: Cancel, No, or a lone OK.
        // Whatever is not matched here, including no button at all, is reported as IDOK.
        switch (box.standardButton(box.clickedButton())) {
            case QMessageBox::Yes: return IDYES;
            case QMessageBox::No: return IDNO;
            case QMessageBox::Cancel: return IDCANCEL;
            default: return IDOK;
        }
    }

    // A card came or went: the list is refreshed as its button does, and the
    // chosen row stays chosen while it is there. Not under a box or another
    // dialog, whose question may be about the chosen row: asked again later.
    bool RefreshDrives(Session& session) {
        // True tells the watch that the change is dealt with, false that it should ask again.
        if (session.ended) return true;
        // Qt names the innermost modal window here, so any other answer than this dialog's window
        // means something stands in front of it.
        if (QApplication::activeModalWidget() != session.window) return false;
        auto* combo = dynamic_cast<QComboBox*>(session.window->Control(IDC_DRIVE_LIST));
        QWidget* button = session.window->Control(IDC_REFRESH);
        // A disabled button: an operation runs, and its card stays listed.
        if (combo == nullptr || button == nullptr || !button->isEnabled()) return true;
        // Remembered by identity and not by row number, because numbers shift: when the card in
        // row 0 is pulled, the one in row 2 moves to row 1.
        const QString chosen = combo->currentIndex() < 0 ? QString() : RowIdentity(combo->currentText());
        // Runs the same handler as a click on the button. It may also end the dialog, which is why
        // the loop below tests ended.
        Guard(session, [&] { session.dialog->OnCommand(IDC_REFRESH, BN_CLICKED); });
        for (int row = 0; row < combo->count() && !chosen.isEmpty() && !session.ended; ++row) {
            if (RowIdentity(combo->itemText(row)) != chosen) continue;
            // If the handler has already selected the row again, the dialog gets no second
            // CBN_SELCHANGE for it.
            if (row != combo->currentIndex()) {
                combo->setCurrentIndex(row);
                Guard(session, [&] { session.dialog->OnCommand(IDC_DRIVE_LIST, CBN_SELCHANGE); });
            }
            break;
        }
        return true;
    }

    void ExplainElevation(Session& session) {
        TemplateDialog& window = *session.window;
        const std::string program = QCoreApplication::applicationFilePath().toStdString();
        const std::string notice = ElevationNotice(program);
        const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
        // A placeholder shows only while no row is selected, which is how ComboAddString leaves
        // the list.
        if (auto* combo = dynamic_cast<QComboBox*>(window.Control(IDC_DRIVE_LIST)))
            combo->setPlaceholderText(QStringLiteral("Needs root"));
        if (auto* status = dynamic_cast<QLabel*>(window.Control(IDC_STATUS)))
            status->setText(QStringLiteral("Run as root to list the cards."));
        // Once the window is up, so the notice stands in front of it. Where
        // pkexec is, it offers to start the program again as root; the
        // command to copy stays in the text either way.
        QTimer::singleShot(0, &window, [this, &session, program, notice, pkexec] {
            // This runs after ExplainElevation has returned, hence the copies of program, notice
            // and pkexec. The reference to session is still good, as the timer is tied to the
            // window, which is destroyed before the session.
            if (pkexec.isEmpty()) {
                ShowBox(session.window, notice, "Message", MB_ICONINFORMATION);
                return;
            }
            QMessageBox box(QMessageBox::Information, QStringLiteral("Message"), QString::fromStdString(notice),
                            QMessageBox::Ok, session.window);
            box.setTextFormat(Qt::PlainText);
            QPushButton* elevate = box.addButton(QStringLiteral("Run as administrator"), QMessageBox::AcceptRole);
            box.exec();
            // Both buttons have the accept role, so only the pointer tells them apart. OK just
            // closes the notice.
            if (box.clickedButton() != elevate) return;
            const std::vector<std::string> command =
                ElevationCommand(pkexec.toStdString(), program, ProcessArguments(), &ProcessEnvironment);
            QStringList arguments;
            // startDetached takes the program on its own, so the command's first element is left
            // out. If the start fails, no IDC_EXIT is sent and this window stays open.
            for (std::size_t i = 1; i < command.size(); ++i) arguments << QString::fromStdString(command[i]);
            // This window gives way to the elevated one, as Exit ends it.
            if (QProcess::startDetached(pkexec, arguments))
                Guard(session, [&] { session.dialog->OnCommand(IDC_EXIT, BN_CLICKED); });
        });
    }

    // Searches from the innermost dialog outwards and never gives null, so callers use the
    // reference without a test.
    Session& Of(const CDialog& dialog) {
        for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it)
            if ((*it)->dialog == &dialog) return **it;
        // Reached when a call names a dialog outside its RunModal. Inside a handler, Guard catches
        // this and ends the dialog whose handler it was.
        throw std::logic_error("the dialog is not open");
    }

    // Callers take null to mean that the dialog has no such control, and then do nothing or return
    // an empty or default value. A dialog that is not open throws instead, from Of.
    QWidget* Widget(const CDialog& dialog, int id) { return Of(dialog).window->Control(id); }

    // A dialog still in OnInitDialog has a session but no window on screen, so a file chooser or
    // dialog opened from there gets the visible window behind it as its parent.
    QWidget* InnermostVisible() {
        for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it)
            if ((*it)->window->isVisible()) return (*it)->window;
        return nullptr;
    }

    // Asked only for the main dialog, after its OnInitDialog has run without ending it.
    std::function<bool()> needsElevation_;
    std::vector<Session*> sessions_;  // innermost last
};

}  // namespace

// Built at the first call and kept until the program exits; the caller must not delete it.
DialogBackend* MakeQtDialogs() {
    static QtDialogs dialogs(&NeedsElevation);
    return &dialogs;
}

// The caller owns this backend and supplies its own answer about elevation. Each backend has its
// own list of sessions, so a dialog run by one is not open as far as another knows.
std::unique_ptr<DialogBackend> MakeQtDialogs(std::function<bool()> needsElevation) {
    return std::make_unique<QtDialogs>(std::move(needsElevation));
}

}  // namespace brellow::qt
