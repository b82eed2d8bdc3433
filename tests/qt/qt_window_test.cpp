// The Linux window, driven as a user drives it: the real Qt backend on Qt's
// offscreen platform, over virtual cards, through a backup, a recovery, the
// Exit question and a Japanese run; cmp checks the bytes.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <unistd.h>
#include <random>

#include "app/brellow_app.h"
#include "platform/linux/disk_layout.h"
#include "platform/linux/system_disks.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_drive_rows.h"
#include "platform/qt/qt_environment.h"
#include "platform/qt/qt_pictures.h"
#include "platform/sim/virtual_card.h"
#include "platform/storage.h"
#include "platform/threads.h"
#include "qt_script.h"
#include "res/resource_ids.h"
#include "tests/worker_gate.h"
#include "transfer/state.h"
#include "ui/main_dialog.h"

using namespace brellow;
using brellow::qt::TemplateDialog;
using brellow::qt::testing::Script;
using brellow::testing::WorkerGate;

namespace {

constexpr ULONGLONG kMiB = 1024 * 1024;
// FillCard writes this many bytes and AttachCard gives the same number as the card's size, so a
// backing file is exactly as long as its card and cmp can compare the two whole.
constexpr ULONGLONG kCardSize = 64 * kMiB;

// Every sector names its own offset and the card, so a misplaced or foreign
// sector never compares equal.
void FillCard(const std::string& path, unsigned salt) {
    // An existing file is emptied first, so a card or image filled again keeps nothing of its old
    // bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> sector(512);
    for (ULONGLONG at = 0; at < kCardSize; at += 512) {
        // Byte i mixes one of the offset's four low bytes with i and the salt. For offset 512
        // (0x200) and salt 1 the sector starts 1, 2, 3, 2: 0^0^1, 2^1^1, 0^2^1, 0^3^1. Offsets
        // stay below 64 MiB, so four bytes hold them whole, and two salts below 256 that differ
        // change each byte of the sector.
        for (std::size_t i = 0; i < sector.size(); ++i)
            sector[i] = static_cast<char>((at >> (8 * (i % 4))) ^ i ^ salt);
        out.write(sector.data(), static_cast<std::streamsize>(sector.size()));
    }
}

// The real cmp, as a user would check.
bool SameBytes(const QString& a, const QString& b) {
    // Only exit status 0 counts as equal. cmp gives 1 for differing bytes or lengths, and execute
    // returns a negative number when the process cannot start or crashes.
    return QProcess::execute(QStringLiteral("cmp"), {a, b}) == 0;
}

// A variable lookup for an environment in which nothing is set.
const char* NoVariables(const char*) { return nullptr; }

// Typed as a user types: keys for ASCII, the input method's committed text
// for everything else (Japanese arrives through one).
void Type(QWidget* widget, const QString& text) {
    for (QChar character : text) {
        if (character.unicode() < 0x80) {
            QTest::keyClick(widget, character.toLatin1());
        } else {
            // One event is sent for each UTF-16 unit. The Japanese names typed in these tests have
            // one unit per character, so no character is split between two events.
            QInputMethodEvent composed;
            composed.setCommitString(QString(character));
            QApplication::sendEvent(widget, &composed);
        }
    }
}

// Loop devices over sparse files in a folder, detached at the end.
class LoopDevices {
public:
    explicit LoopDevices(const QString& folder) : folder_(folder) {}
    ~LoopDevices() {
        // Detach removes the device from attached_, so the loop runs over a copy; iterating the
        // member itself would change the list under the loop.
        const QStringList left = attached_;
        for (const QString& device : left) Detach(device);
    }
    // The device, or empty.
    QString Attach(const QString& name) {
        QFile file(folder_ + QLatin1Char('/') + name);
        // Resizing the empty file gives it a length of 32 MiB without writing data, so it stays
        // sparse. Each failure in this method returns an empty string, which callers test with
        // isEmpty.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * kMiB)) return {};
        file.close();
        QProcess losetup;
        // losetup picks the first free loop device and prints its path with a newline, which
        // trimmed() takes off below, so that the path can be compared with the window's rows.
        losetup.start(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), file.fileName()});
        if (!losetup.waitForFinished() || losetup.exitCode() != 0) return {};
        const QString device = QString::fromUtf8(losetup.readAllStandardOutput()).trimmed();
        attached_ << device;
        return device;
    }
    bool Detach(const QString& device) {
        // The device leaves the list before losetup runs, so the destructor does not detach it a
        // second time, whatever losetup answers.
        attached_.removeAll(device);
        return QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), device}) == 0;
    }

private:
    QString folder_;
    QStringList attached_;
};

// The drive number the window gives a device, or -1.
int DiskNumberOf(const QString& device) {
    // The number is the position in the list read at this moment, so it can change when a disk
    // comes or goes; callers ask again instead of keeping it.
    const std::vector<native::DiskInfo> drives = native::ReadPhysicalDrives();
    for (std::size_t i = 0; i < drives.size(); ++i)
        if (QStringLiteral("/dev/") + QString::fromStdString(drives[i].name) == device) return static_cast<int>(i);
    return -1;
}

// The drive list's row that shows the device, or -1.
int RowOf(QComboBox* drives, const QString& device) {
    // A null list gives -1 like a missing row, so a step can call this before the main window
    // exists and simply try again.
    for (int row = 0; drives != nullptr && row < drives->count(); ++row) {
        const QString shown = drives->itemText(row);
        // The device must end the text or be followed by two spaces, as when a mount point comes
        // after it. A plain search for /dev/loop1 would also find the row of /dev/loop10.
        if (shown.endsWith(QLatin1String("  ") + device) || shown.contains(QLatin1String("  ") + device + QLatin1String("  ")))
            return row;
    }
    return -1;
}

}  // namespace

// Each window test queues its steps in a Script first and then calls RunProgram, which runs the
// whole program in this process while the steps act on its dialogs. A step returns false until
// what it waits for is there. The two virtual cards live through the whole class: card 1 (drive E)
// keeps its first fill and serves as the source, card 2 (drive F) is the one written, so a test
// that needs known bytes there fills it again or takes a Snapshot.
class QtWindowTest : public QObject {
    Q_OBJECT

private:
    // Holds the cards' backing files and the images the tests make, and removes them when
    // destroyed. Being declared before sim_, it is destroyed after it, so the files outlive the
    // storage that uses them.
    QTemporaryDir dir_;
    // Owned here, while UseStorage gets only the bare pointer; cleanupTestCase must therefore
    // clear that pointer before this object goes.
    std::unique_ptr<sim::SimStorage> sim_;
    // Shared by all the tests. Those that hold the worker install a WorkerGate on it and must take
    // the hook off again with OnSleep(nullptr).
    sim::ManualClock clock_;
    // Chosen once and handed to each CBrellowApp. The random number gives test processes running
    // side by side different names, save by chance.
    QString guard_ = QStringLiteral("BRELLOW_QT_TEST_%1").arg(std::random_device{}());

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // Message 111 on Linux names a virtual card by its file.
    QString RecoveredIn(int disk) const {
        // For disk 2 this gives "Data will be recovered in the <folder>/card2.bin drive ."; the
        // space before the full stop belongs to the expected text.
        return QStringLiteral("Data will be recovered in the %1 drive .").arg(Path(QStringLiteral("card%1.bin").arg(disk)));
    }

    // The backing file is filled before the card is attached, so the storage finds it at its full
    // size. QVERIFY returns only from this helper: a failure is recorded, but the caller goes on.
    void AttachCard(int disk, const char* letter, unsigned salt) {
        sim::CardConfig config;
        config.backingFile = Path(QStringLiteral("card%1.bin").arg(disk)).toStdString();
        config.size = kCardSize;
        config.letters = letter;
        FillCard(config.backingFile, salt);
        QVERIFY(sim_->AttachCard(disk, config) != nullptr);
    }

    // A fresh process: the shared state of a first start.
    void RunProgram(Script& script, std::vector<const char*> arguments = {}) {
        // The program keeps its state, stop event and message in globals, which outlive a run in
        // this process. Without the reset a test would start with what the one before it left
        // behind.
        ResetOperationState();
        g_hStopEvent = nullptr;
        g_strMessage.clear();
        // The program's own name takes the place of argv[0], so the caller's arguments begin at
        // index 1. The vector is a copy, and the caller's stays as it was.
        arguments.insert(arguments.begin(), "brellow");
        // A named array, because the pointer passed to the app must stay valid for as long as the
        // app may use it; a temporary would be gone after the constructor call.
        const QByteArray guard = guard_.toUtf8();
        CBrellowApp app(guard.constData());
        app.InitInstance(static_cast<int>(arguments.size()), arguments.data());
        script.ExpectFinished();
        // The event is closed only after InitInstance has returned and the script was checked.
        // Setting the handle to null keeps a closed handle from being seen later.
        CloseHandle(g_hStopEvent);
        g_hStopEvent = nullptr;
    }

    // The card-type dialog: SD, or CFast (the default) and the attention notice.
    static void ChooseCard(Script& script, bool cfast) {
        // These steps only get queued here and run later inside RunProgram, so they capture by
        // value. For CFast nothing but OK is clicked, which also proves that it is the default.
        script.Then("the card-type dialog", [cfast] {
            auto* ok = Script::Control<QPushButton>(IDD_SELECT, IDC_SELECT_OK);
            if (ok == nullptr) return false;
            auto* sd = Script::Control<QRadioButton>(IDD_SELECT, IDC_SD);
            SCRIPT_EXPECT(sd != nullptr);
            if (!cfast) Script::Click(sd);
            Script::Click(ok);
            return true;
        });
        // The attention notice follows CFast only. Queuing its step after SD would leave the
        // script waiting for a dialog that does not come.
        if (!cfast) return;
        script.Then("the attention notice", [] {
            auto* ok = Script::Control<QPushButton>(IDD_ATTENTION, IDC_ATTENTION_OK);
            if (ok == nullptr) return false;
            Script::Click(ok);
            return true;
        });
    }

    // The image name typed and the row of the drive with this letter chosen.
    static void Prepare(Script& script, const QString& image, char letter, bool compress = false) {
        script.Then("the main window", [image, letter, compress] {
            auto* name = Script::Control<QLineEdit>(IDD_MAIN, IDC_FILE_NAME);
            if (name == nullptr) return false;
            Script::Later([name, image] {
                // Selecting the old text makes the first key replace it, be it the default name or
                // the one from an earlier Prepare in the same run.
                name->selectAll();
                Type(name, image);
            });
            auto* drives = Script::Control<QComboBox>(IDD_MAIN, IDC_DRIVE_LIST);
            // A row reads like "E Drive    (Disk 1) ", so the letter is matched at the start of
            // the text and the disk number need not be known.
            const int row = drives->findText(QStringLiteral("%1 Drive").arg(letter), Qt::MatchStartsWith);
            Script::Later([drives, row] {
                drives->setCurrentIndex(row);
                // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
                // user, so the signal is sent by hand for the window to react as to a real choice.
                emit drives->activated(row);
            });
            auto* compressBox = Script::Control<QCheckBox>(IDD_MAIN, IDC_COMPRESS);
            // A click toggles the box, so it is clicked only when its state differs from the one
            // wanted; this keeps a second Prepare from undoing the first.
            if (compressBox->isChecked() != compress) Script::Click(compressBox);
            return true;
        });
    }

    static void ClickMain(Script& script, int id) {
        // Waits until the control exists and no message box is open. A click made while a modal
        // box is up would not stand for anything a user can do.
        script.Then(QStringLiteral("click %1").arg(id), [id] {
            QWidget* control = Script::Control<QWidget>(IDD_MAIN, id);
            if (control == nullptr || Script::Box() != nullptr) return false;
            Script::Click(control);
            return true;
        });
    }

    // Answers the next message box after checking what it says.
    static void Answer(Script& script, const QString& caption, const QString& textStart,
                       QMessageBox::Icon icon, QMessageBox::StandardButton answer,
                       int timeoutMs = 30000) {
        // Waits for any message box and then insists that it is the expected one. Another caption,
        // text or icon ends the test program at once and prints what the box said, instead of
        // letting the step run into its timeout. Only the start of the text is compared, so
        // callers may leave off the rest.
        script.Then(QStringLiteral("the box \"%1\"").arg(textStart), [=] {
            QMessageBox* box = Script::Box();
            if (box == nullptr) return false;
            if (box->windowTitle() != caption || !box->text().startsWith(textStart) || box->icon() != icon)
                qFatal("box \"%s\": \"%s\"", qPrintable(box->windowTitle()), qPrintable(box->text()));
            // Null when the box does not offer this standard button, so the test also checks which
            // answers are possible.
            QAbstractButton* button = box->button(answer);
            if (button == nullptr) qFatal("the box has no such button");
            Script::Click(button);
            return true;
        }, timeoutMs);
    }

    static void WaitStatus(Script& script, const QString& status) {
        // The whole text must match at the moment the step looks. A status shown only briefly
        // could be missed, so tests that wait for one make sure it lasts, with a WorkerGate or a
        // very long image.
        script.Then(QStringLiteral("status \"%1\"").arg(status), [status] {
            auto* line = Script::Control<QLabel>(IDD_MAIN, IDC_STATUS);
            return line != nullptr && line->text() == status;
        });
    }

    // Recovers `image` onto card 2 (drive F) through the window, confirmed,
    // and quits once the card is written; a slow format may be given longer
    // for its checking pass and its copy.
    void RecoverOntoCardF(const QString& image, int timeoutMs = 30000) {
        // The image is checked before the question appears, so the first box waits for the
        // checking pass and the second for the copy; timeoutMs applies to each of them separately.
        // The texts expected here are English, so the caller must not have a Japanese locale set.
        Script recovery;
        ChooseCard(recovery, false);
        Prepare(recovery, image, 'F');
        ClickMain(recovery, IDC_RECOVERY);
        Answer(recovery, QStringLiteral("Message"), RecoveredIn(2),
               QMessageBox::Information, QMessageBox::Yes, timeoutMs);
        Answer(recovery, QStringLiteral("Message"), QStringLiteral("Quit the application, and eject the drive"),
               QMessageBox::Information, QMessageBox::Ok, timeoutMs);
        WaitStatus(recovery, QStringLiteral("Writing is completed."));
        ClickMain(recovery, IDC_EXIT);
        RunProgram(recovery, {"MODE=ALL"});
    }

    // Another run of the program: the real command line in a process of its
    // own, on the backing file of the window's card `disk`. Its status, and
    // what it said in *said.
    QStringList OnCard(int disk, char letter) const {
        // For disk 2 and letter F the list is "--vcard=file=<folder>/card2.bin,letter=F,disk=2"
        // and "--disk=2". The path is the very file the window's card uses, so that both runs mean
        // the same card.
        const QString file = Path(QStringLiteral("card%1.bin").arg(disk));
        return {QStringLiteral("--vcard=file=%1,letter=%2,disk=%3").arg(file).arg(letter).arg(disk),
                QStringLiteral("--disk=%1").arg(disk)};
    }

    // Blocks until the process ends and returns its exit status, or -1 if it crashed, a value no
    // normal exit has on Linux. Both output channels land in *said, replacing its old content.
    static int RunCommandLine(const QStringList& arguments, QString* said) {
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(CommandLineProgram(), arguments + QStringList{QStringLiteral("MODE=ALL")});
        // With its input closed, a run that asks a question reads the end of the input instead of
        // waiting for an answer until the timeout.
        run.closeWriteChannel();
        if (!run.waitForFinished(60000)) qFatal("the command line did not end");
        *said = QString::fromUtf8(run.readAll());
        return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    }

    // Empty when the variable is not set; the tests that need the program skip themselves then.
    static QString CommandLineProgram() { return qEnvironmentVariable("BRELLOW_PROGRAM"); }

    // A copy of a card's bytes as they are now, to compare with later.
    QString Snapshot(int disk, const QString& name) const {
        const QString copy = Path(name);
        // QFile::copy does not overwrite, so a snapshot left by an earlier test or data row has to
        // go first.
        QFile::remove(copy);
        if (!QFile::copy(Path(QStringLiteral("card%1.bin").arg(disk)), copy)) qFatal("no copy of the card");
        return copy;
    }

private slots:
    // Qt Test calls this once before the first test. The storage must exist before AttachCard,
    // which attaches through sim_. The cards get different salts, so a copy of one can't be
    // mistaken for the other.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        sim_ = std::make_unique<sim::SimStorage>();
        UseStorage(sim_.get());
        UseClock(&clock_);
        UseDialogs(qt::MakeQtDialogs());
        AttachCard(1, "E", 1);
        AttachCard(2, "F", 2);
    }

    // The globals are cleared here, while the objects behind them still exist; the members are
    // destroyed only with the test object itself.
    void cleanupTestCase() {
        UseDialogs(nullptr);
        UseClock(nullptr);
        UseStorage(nullptr);
    }

    // Runs before each test and each data row. JapaneseRun sets LC_ALL, and a failed check there
    // returns before its own qunsetenv, so without this the tests after it would meet Japanese
    // texts.
    void init() { qunsetenv("LC_ALL"); }

    // The drive list follows the machine's cards: a loop device attached
    // while the window runs gets its row, one detached loses it, and the row
    // chosen stays chosen though its place and disk number change.
    void DriveListFollowsTheCards() {
        if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("losetup")).isEmpty())
            QSKIP("needs root and losetup for loop devices");
        // Declared before the script and the storage guard, so it is destroyed last: the loop
        // devices are detached on any return from here on, after the simulated storage is back.
        LoopDevices loops(dir_.path());
        const QString first = loops.Attach(QStringLiteral("first.bin"));
        const QString chosen = loops.Attach(QStringLiteral("chosen.bin"));
        QString third;
        QVERIFY(!first.isEmpty() && !chosen.isEmpty());
        // The window examines the first ten disks, the loop devices last.
        if (DiskNumberOf(chosen) < 0 || DiskNumberOf(chosen) > 8)
            QSKIP("the machine has too many disks for the loop devices to be listed");
        // Without the simulated storage the window lists the machine's own disks, among them the
        // loop devices. The guard below puts the virtual cards back however the test ends; later
        // tests depend on them.
        UseStorage(nullptr);
        struct Back {
            sim::SimStorage* sim;
            ~Back() { UseStorage(sim); }
        } back{sim_.get()};
        // Looks the list up anew at each call, because the main window does not exist yet when the
        // steps are queued.
        auto drives = [] { return Script::Control<QComboBox>(IDD_MAIN, IDC_DRIVE_LIST); };
        Script script;
        ChooseCard(script, false);
        // Waits for both rows, so that the first device is surely listed before it is detached
        // later. Capturing by reference works because RunProgram runs the steps while these locals
        // are alive.
        script.Then("the second loop device chosen", [&] {
            const int row = RowOf(drives(), chosen);
            if (row < 0 || RowOf(drives(), first) < 0) return false;
            drives()->setCurrentIndex(row);
            emit drives()->activated(row);
            return true;
        });
        script.Then("a third attached", [&] {
            third = loops.Attach(QStringLiteral("third.bin"));
            SCRIPT_EXPECT(!third.isEmpty());
            return true;
        });
        script.Then("its row, the chosen one still chosen", [&] {
            if (RowOf(drives(), third) < 0) return false;
            // The row is looked up again instead of remembered: a device that comes or goes can
            // move the others, and what must stay the same is the device chosen, not its index.
            SCRIPT_EQ(drives()->currentIndex(), RowOf(drives(), chosen));
            return true;
        });
        script.Then("the first detached", [&] { return loops.Detach(first); });
        script.Then("its row gone, the chosen one still chosen", [&] {
            if (RowOf(drives(), first) >= 0) return false;
            SCRIPT_EQ(drives()->currentIndex(), RowOf(drives(), chosen));
            // The visible text was checked through RowOf; this looks at the data kept with the
            // row, which must still carry a disk label.
            SCRIPT_EXPECT(drives()->currentData().toString().contains(QStringLiteral("(Disk ")));
            return true;
        });
        ClickMain(script, IDC_EXIT);
        RunProgram(script);
    }

    // The windows as they open: pictures, texts, tooltips, captions.
    void StartUpShowsTheTemplatesWithTheirPictures() {
        Script script;
        script.Then("the card-type dialog's pictures", [] {
            auto* cfast = Script::Control<QRadioButton>(IDD_SELECT, IDC_CFAST);
            if (cfast == nullptr) return false;
            SCRIPT_EQ(cfast->isChecked(), true);
            SCRIPT_EQ(cfast->property("imageId").toUInt(), unsigned(IDB_CFAST_CARD));
            SCRIPT_EQ(cfast->icon().isNull(), false);
            return true;
        });
        // The step above only looks and leaves the dialog open, so ChooseCard still finds it and
        // presses OK.
        ChooseCard(script, true);
        script.Then("the main window's state", [] {
            TemplateDialog* main = Script::Dialog(IDD_MAIN);
            if (main == nullptr) return false;
            SCRIPT_EQ(main->windowTitle(), QStringLiteral("Halvex Backup & Recovery"));
            SCRIPT_EQ(Script::Control<QLabel>(IDD_MAIN, IDC_CARD_TYPE)->text(), QStringLiteral("CFast card"));
            SCRIPT_EQ(Script::Control<QLineEdit>(IDD_MAIN, IDC_FILE_NAME)->text(), QDir::home().filePath(QStringLiteral("Drive.bin")));
            SCRIPT_EQ(Script::Control<QLabel>(IDD_MAIN, IDC_VERSION)->text(), QStringLiteral(" Version 1.0.4.0"));
            SCRIPT_EQ(Script::Control<QWidget>(IDD_MAIN, IDC_BACKUP)->toolTip(),
                           QStringLiteral("Backup of the drive is made."));
            SCRIPT_EQ(Script::Control<QWidget>(IDD_MAIN, IDC_FILE_NAME)->toolTip(),
                           QStringLiteral("Enter the file name."));
            SCRIPT_EQ(Script::Control<QWidget>(IDD_MAIN, IDC_BACKUP)->property("imageId").toUInt(),
                           unsigned(IDB_BACKUP_ACTIVE));
            SCRIPT_EQ(Script::Control<QWidget>(IDD_MAIN, IDC_EXIT)->property("imageId").toUInt(),
                           unsigned(IDB_EXIT));
            auto* drives = Script::Control<QComboBox>(IDD_MAIN, IDC_DRIVE_LIST);
            // The two cards attached in initTestCase, E first and chosen from the start. The size
            // shown is kCardSize / kMiB = 64, with two decimals.
            SCRIPT_EQ(drives->count(), 2);
            SCRIPT_EQ(drives->currentIndex(), 0);
            SCRIPT_EQ(drives->itemText(0), QStringLiteral("E Drive    (Disk 1) "));
            SCRIPT_EQ(Script::Control<QLabel>(IDD_MAIN, IDC_DRIVE_SIZE)->text(), QStringLiteral("64.00MB"));
            SCRIPT_EQ(main->SystemMenu().size(), std::size_t(2));
            SCRIPT_EQ(main->SystemMenu()[1].text, QStringLiteral("&About Pellwick..."));
            // Laid out in the font's dialog units: the template's 282 x 202.
            SCRIPT_EQ(main->width(), main->Units().X(282));
            SCRIPT_EQ(main->height(), main->Units().Y(202));
            // Esc and the window's close command leave it open.
            QTest::keyClick(main, Qt::Key_Escape);
            // Both the key press and close() act before they return, so visibility can be checked
            // on the next line. The window is still open then for the Exit click that follows.
            main->close();
            SCRIPT_EQ(main->isVisible(), true);
            return true;
        });
        ClickMain(script, IDC_EXIT);
        RunProgram(script);
    }

    // A raw backup of card E through the window, then its recovery onto card F.
    void BackupThenRecoveryOnVirtualCards() {
        const QString image = Path(QStringLiteral("backup.img"));
        Script backup;
        ChooseCard(backup, false);
        Prepare(backup, image, 'E');
        ClickMain(backup, IDC_BACKUP);
        Answer(backup, QStringLiteral("Message"), QStringLiteral("Quit the application, and eject the drive"),
               QMessageBox::Information, QMessageBox::Ok);
        // Runs after the final box has been answered. The window must show the end state by now,
        // so the step checks without waiting, and the name field must still be locked.
        backup.Then("the completed window", [] {
            SCRIPT_EQ(Script::Control<QLabel>(IDD_MAIN, IDC_STATUS)->text(), QStringLiteral("Reading is completed."));
            SCRIPT_EQ(Script::Control<QProgressBar>(IDD_MAIN, IDC_PROGRESS)->value(), 100);
            SCRIPT_EQ(Script::Control<QLabel>(IDD_MAIN, IDC_PERCENT)->text(), QStringLiteral("100"));
            SCRIPT_EQ(Script::Control<QLineEdit>(IDD_MAIN, IDC_FILE_NAME)->isEnabled(), false);
            return true;
        });
        ClickMain(backup, IDC_EXIT);
        RunProgram(backup, {"MODE=ALL"});
        // An uncompressed image is the card byte for byte, so cmp can compare it with the backing
        // file directly.
        QVERIFY(SameBytes(image, Path(QStringLiteral("card1.bin"))));

        RecoverOntoCardF(image);
        QVERIFY(SameBytes(image, Path(QStringLiteral("card2.bin"))));
    }

    // The compressed files people download, made by the real compressors and
    // recovered through the window: gzip and bzip2 checked whole first, xz and
    // zstd measured from their records.
    void RecoversTheDownloadedFormats_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("compressor");
        // Each compressor reads the card on standard input and writes to standard output because
        // of -c. The first word is the program, the rest its arguments. With -T2 xz works in
        // threaded mode, which splits the input into separate blocks.
        QTest::newRow("gzip") << ".img.gz" << QStringList{"gzip", "-c"};
        QTest::newRow("xz") << ".img.xz" << QStringList{"xz", "-T2", "-c"};
        QTest::newRow("zstd") << ".img.zst" << QStringList{"zstd", "-q", "-c"};
        QTest::newRow("bzip2") << ".img.bz2" << QStringList{"bzip2", "-c"};
    }

    void RecoversTheDownloadedFormats() {
        QFETCH(QString, suffix);
        QFETCH(QStringList, compressor);
        const QString image = Path(QStringLiteral("download") + suffix);
        QProcess run;
        // The redirections have to be set before start; after it they no longer affect the running
        // process.
        run.setStandardInputFile(Path(QStringLiteral("card1.bin")));
        run.setStandardOutputFile(image);
        run.start(compressor.first(), compressor.mid(1));
        QVERIFY(run.waitForFinished(120000) && run.exitCode() == 0);
        // Card 2 may still equal card 1 from an earlier test or data row. A fill with another
        // salt, confirmed by the check below, makes sure that equality at the end comes from this
        // recovery.
        FillCard(Path(QStringLiteral("card2.bin")).toStdString(), 9);
        QVERIFY(!SameBytes(Path(QStringLiteral("card1.bin")), Path(QStringLiteral("card2.bin"))));

        // Single-threaded bzip2 is slow on a busy machine: it may take its time.
        RecoverOntoCardF(image, 300000);
        QVERIFY(SameBytes(Path(QStringLiteral("card1.bin")), Path(QStringLiteral("card2.bin"))));
    }

    // Exit while a download is checked: the window answers during the pass,
    // Yes stops it at once and ends the program, and the card keeps its bytes.
    void ExitStopsTheCheckingPass() {
        // 64 joined gzip members of 64 MiB of zeros: 4 GiB to check, little to store.
        QProcess zeros;
        zeros.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("head -c 64M /dev/zero | gzip -1")});
        QVERIFY(zeros.waitForFinished(60000) && zeros.exitCode() == 0);
        const QByteArray member = zeros.readAllStandardOutput();
        const QString image = Path(QStringLiteral("long.img.gz"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // gzip allows members to be joined: the file decodes to their contents one after another.
        // The pass thus has 64 x 64 MiB = 4 GiB to go through, long enough for the script to see
        // the status and click Exit while it runs.
        for (int i = 0; i < 64; ++i) file.write(member);
        file.close();
        // Earlier tests have written to card 2, so its bytes are taken as they are now instead of
        // being assumed.
        const QString before = Snapshot(2, QStringLiteral("before-check.bin"));

        Script script;
        ChooseCard(script, false);
        Prepare(script, image, 'F');
        ClickMain(script, IDC_RECOVERY);
        // No recovery question is answered before this, since the checking pass comes first. The
        // question that Exit raises is therefore the first box of this run.
        WaitStatus(script, QStringLiteral("Checking the image..."));
        ClickMain(script, IDC_EXIT);
        Answer(script, QStringLiteral("Message"), QStringLiteral("Recovering the data now.\nDo you stop recovering?"),
               QMessageBox::Information, QMessageBox::Yes);
        RunProgram(script, {"MODE=ALL"});
        QVERIFY(SameBytes(before, Path(QStringLiteral("card2.bin"))));
    }

    // Exit during a backup: No lets it go on; Yes ends the program and
    // deletes the partial image.
    void ExitAsksBeforeItStopsABackup() {
        const QString image = Path(QStringLiteral("stopped.img"));
        WorkerGate gate;
        // The gate works through clock_ and holds the backup's worker. A copy of 64 MiB could
        // otherwise be over before the script has clicked Exit twice and answered both questions.
        gate.Install(clock_);
        Script script;
        ChooseCard(script, false);
        Prepare(script, image, 'E');
        ClickMain(script, IDC_BACKUP);
        script.Then("the worker held", [&gate] { return gate.Held(); });
        WaitStatus(script, QStringLiteral("Reading..."));
        ClickMain(script, IDC_EXIT);
        Answer(script, QStringLiteral("Message"), QStringLiteral("Backupping the data now.\nDo you stop backupping?"),
               QMessageBox::Information, QMessageBox::No);
        // Waits for the box to go and then checks that No changed nothing: g_nState is still 1,
        // the value it has during a backup, and the main window is there.
        script.Then("still running", [] {
            if (Script::Box() != nullptr) return false;
            SCRIPT_EQ(g_nState.load(), static_cast<signed char>(1));
            SCRIPT_EQ(Script::Dialog(IDD_MAIN) != nullptr, true);
            return true;
        });
        ClickMain(script, IDC_EXIT);
        // Opens the gate but leaves the box for the next step to answer. Opened before the
        // question was up, the worker could finish the backup first and there would be nothing
        // left to stop.
        script.Then("the question again", [&gate] {
            if (Script::Box() == nullptr) return false;
            gate.Open();  // the worker goes on to its pause and can be stopped
            return true;
        });
        Answer(script, QStringLiteral("Message"), QStringLiteral("Backupping the data now."),
               QMessageBox::Information, QMessageBox::Yes);
        RunProgram(script, {"MODE=ALL"});
        // The gate is a local and clock_ is not, so the hook must come off before this function
        // returns.
        clock_.OnSleep(nullptr);
        QVERIFY(!QFileInfo::exists(image));
    }

    // A Japanese locale: the numbered texts in Japanese, captions and status
    // texts in English; a Japanese folder and file name typed.
    void JapaneseRun() {
        // Set before RunProgram, so that the program starts with this locale.
        qputenv("LC_ALL", "ja_JP.UTF-8");
        // The image is to be created in this folder, so the folder has to exist before the backup
        // starts.
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("バックアップ")));
        const QString image = Path(QStringLiteral("バックアップ/カード.img"));
        Script script;
        script.Then("the attention notice in Japanese", [] {
            auto* ok = Script::Control<QPushButton>(IDD_SELECT, IDC_SELECT_OK);
            if (ok == nullptr) return false;
            Script::Click(ok);  // CFast, the default
            return true;
        });
        script.Then("the notice", [] {
            auto* text = Script::Control<QLabel>(IDD_ATTENTION, IDC_ATTENTION_TEXT);
            if (text == nullptr) return false;
            // Linux's own warning, in Japanese: of hibernation, not of HORM.
            SCRIPT_EQ(text->text().startsWith(QStringLiteral("コンピューターをシャットダウンせずに")), true);
            SCRIPT_EQ(text->text().contains(QStringLiteral("HORM")), false);
            Script::Click(Script::Control<QPushButton>(IDD_ATTENTION, IDC_ATTENTION_OK));
            return true;
        });
        script.Then("Japanese tooltips", [] {
            QWidget* exit = Script::Control<QWidget>(IDD_MAIN, IDC_EXIT);
            if (exit == nullptr) return false;
            SCRIPT_EQ(exit->toolTip(), QStringLiteral("アプリケーションを終了します。"));
            return true;
        });
        Prepare(script, image, 'E', true);
        ClickMain(script, IDC_BACKUP);
        Answer(script, QStringLiteral("Message"), QStringLiteral("アプリケーションを終了し、Driveを取り出してください。"),
               QMessageBox::Information, QMessageBox::Ok);
        WaitStatus(script, QStringLiteral("Reading is completed."));
        ClickMain(script, IDC_EXIT);
        RunProgram(script, {"MODE=ALL"});
        // Has to happen before RecoverOntoCardF, whose steps wait for the English texts.
        qunsetenv("LC_ALL");
        // A missing file has size 0 as well, so this covers both existence and content.
        QVERIFY(QFileInfo(image).size() > 0);
        // A compressed image: the recovery through the window writes the card's bytes back.
        RecoverOntoCardF(image);
        // The image is compressed and differs from the card, so the two cards are compared with
        // each other.
        QVERIFY(SameBytes(Path(QStringLiteral("card1.bin")), Path(QStringLiteral("card2.bin"))));
    }

    // The About entry from the context menu, a name from the file dialog (a new
    // file: the dialog asks before handing it over) and files dropped on the window.
    void AboutBrowseAndDrop() {
        const QString picked = Path(QStringLiteral("new-image.bin"));
        const QString dropped = Path(QStringLiteral("dropped.img"));
        Script script;
        ChooseCard(script, false);
        script.Then("the context menu", [] {
            TemplateDialog* main = Script::Dialog(IDD_MAIN);
            if (main == nullptr) return false;
            // Sent outside the step, so that the step can end at once. The next step has to find
            // the menu while it is open, which it could not if this one were still waiting for the
            // menu to close.
            Script::Later([main] {
                QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), main->mapToGlobal(QPoint(5, 5)));
                QApplication::sendEvent(main, &event);
            });
            return true;
        });
        script.Then("the About entry", [] {
            // Null while no popup is open, and also when the open popup is not a menu, so the step
            // keeps waiting in both cases.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) return false;
            QAction* about = nullptr;
            for (QAction* action : menu->actions())
                if (action->text().startsWith(QStringLiteral("&About Pellwick"))) about = action;
            SCRIPT_EXPECT(about != nullptr);
            // The entry is made current and triggered with Enter, the way the keyboard does it, so
            // the action runs through the menu itself.
            Script::Later([menu, about] { menu->setActiveAction(about); QTest::keyClick(menu, Qt::Key_Return); });
            return true;
        });
        script.Then("the About box", [] {
            TemplateDialog* about = Script::Dialog(IDD_ABOUTBOX);
            if (about == nullptr) return false;
            SCRIPT_EQ(about->windowTitle(), QStringLiteral("About Pellwick"));
            SCRIPT_EXPECT(about->findChildren<QLabel*>().size() >= 3);
            // Its OK is the default button: Enter ends it.
            Script::Later([about] { QTest::keyClick(about, Qt::Key_Return); });
            return true;
        });
        ClickMain(script, IDC_BROWSE);
        script.Then("the file dialog", [picked] {
            // The cast succeeds only for Qt's own dialog. "fileNameEdit" is the name Qt gives the
            // input line in it, which is why the step can find it as a child.
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (chooser == nullptr) return false;
            SCRIPT_EXPECT(chooser->nameFilters().front().startsWith(QStringLiteral("bin( *.bin )")));
            auto* typed = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            SCRIPT_EXPECT(typed != nullptr);
            Script::Later([typed, picked] {
                typed->setText(picked);
                QTest::keyClick(typed, Qt::Key_Return);
            });
            return true;
        });
        // The question shows the file's name without its folder; the full path is checked
        // afterwards in the window's name field.
        Answer(script, QStringLiteral("Open"), QStringLiteral("new-image.bin\nThis file does not exist."),
               QMessageBox::Question, QMessageBox::Yes);
        script.Then("the picked name", [picked] {
            auto* name = Script::Control<QLineEdit>(IDD_MAIN, IDC_FILE_NAME);
            if (Script::Box() != nullptr || name->text() != picked) return false;
            SCRIPT_EXPECT(!QFileInfo::exists(picked));  // the dialog creates nothing
            return true;
        });
        script.Then("a drop of two files", [dropped] {
            TemplateDialog* main = Script::Dialog(IDD_MAIN);
            Script::Later([main, dropped] {
                // The data lives on the stack, which is enough because sendEvent returns only
                // after the window has handled the event. The enter event goes first, as in a real
                // drag, and of the two files only the first may end up as the name.
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(dropped), QUrl::fromLocalFile(QStringLiteral("/tmp/other.img"))});
                QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(main, &enter);
                QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(main, &drop);
            });
            return true;
        });
        script.Then("the dropped name", [dropped] {
            return Script::Control<QLineEdit>(IDD_MAIN, IDC_FILE_NAME)->text() == dropped;
        });
        ClickMain(script, IDC_EXIT);
        RunProgram(script);
    }

    // Without root on the machine's own disks the window says so, and how to
    // start it with elevation, instead of showing an empty list.
    void WithoutRootTheWindowSaysSo() {
        // The function passed in answers the question whether elevation is needed, here with yes,
        // so the test does not depend on who runs it. UseDialogs gets a bare pointer, so this
        // object has to live until another backend is set below.
        std::unique_ptr<DialogBackend> unprivileged = qt::MakeQtDialogs([] { return true; });
        UseDialogs(unprivileged.get());
        Script script;
        ChooseCard(script, false);
        // Only inspects the box and leaves it open for the Answer that follows. The button must be
        // there exactly when pkexec is found on the PATH, so the test holds on machines with and
        // without it.
        script.Then("the notice offers to run as administrator where pkexec is", [] {
            QMessageBox* box = Script::Box();
            if (box == nullptr) return false;
            bool offered = false;
            for (QAbstractButton* button : box->buttons())
                offered = offered || button->text() == QStringLiteral("Run as administrator");
            SCRIPT_EQ(offered, !QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty());
            return true;
        });
        Answer(script, QStringLiteral("Message"),
               QStringLiteral("Reading and writing cards needs administrator rights (root)"),
               QMessageBox::Information, QMessageBox::Ok);
        script.Then("the window's own words", [] {
            if (Script::Box() != nullptr) return false;
            SCRIPT_EQ(Script::Control<QComboBox>(IDD_MAIN, IDC_DRIVE_LIST)->placeholderText(),
                      QStringLiteral("Needs root"));
            SCRIPT_EQ(Script::Control<QLabel>(IDD_MAIN, IDC_STATUS)->text(),
                      QStringLiteral("Run as root to list the cards."));
            return true;
        });
        ClickMain(script, IDC_EXIT);
        RunProgram(script);
        // Replaces the unprivileged backend before its owner goes out of scope; later tests get
        // the ordinary one.
        UseDialogs(qt::MakeQtDialogs());
        QVERIFY(qt::ElevationNotice("/usr/bin/brellow").find("sudo -E /usr/bin/brellow") != std::string::npos);
        QVERIFY(!qt::NeedsElevation());  // virtual cards need no rights
    }

    // What "Run as administrator" starts: pkexec, the session's display
    // variables that are set (pkexec clears the rest), the program and its
    // own arguments.
    void ElevationCommandCarriesTheSession_data() {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QStringList>("command");
        // The expected commands are written with bars between the words and split into lists. The
        // X11 row becomes /usr/bin/pkexec, env, the two variables, /usr/bin/brellow and MODE=ALL.
        const QString tail = QStringLiteral("/usr/bin/brellow|MODE=ALL");
        QTest::newRow("X11") << QStringList{QStringLiteral("DISPLAY=:0"), QStringLiteral("XAUTHORITY=/run/user/1000/xauth")}
                             << (QStringLiteral("/usr/bin/pkexec|env|DISPLAY=:0|XAUTHORITY=/run/user/1000/xauth|") + tail).split('|');
        // HOME is set as well but missing from the command, so this row also shows that other
        // variables are not carried over.
        QTest::newRow("Wayland, an empty DISPLAY left out")
            << QStringList{QStringLiteral("DISPLAY="), QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
                           QStringLiteral("XDG_RUNTIME_DIR=/run/user/1000"), QStringLiteral("HOME=/home/user")}
            << (QStringLiteral("/usr/bin/pkexec|env|WAYLAND_DISPLAY=wayland-0|XDG_RUNTIME_DIR=/run/user/1000|") + tail).split('|');
        // env stays in the command even when there is nothing for it to set.
        QTest::newRow("nothing set") << QStringList{}
                                     << (QStringLiteral("/usr/bin/pkexec|env|") + tail).split('|');
    }

    void ElevationCommandCarriesTheSession() {
        QFETCH(QStringList, variables);
        QFETCH(QStringList, command);
        // The lookup below captures nothing, so the variables it reads must have static storage.
        // They are set anew for each data row.
        static QStringList set;
        set = variables;
        auto lookup = [](const char* name) -> const char* {
            // Static so that the returned pointer outlives the call. The next successful lookup
            // overwrites it, so a result has to be used or copied before that.
            static QByteArray value;
            for (const QString& variable : set) {
                // The equals sign is part of the comparison, so a longer name that merely starts
                // with the one asked for does not match.
                if (variable.startsWith(QLatin1String(name) + QLatin1Char('='))) {
                    // For "DISPLAY=" this leaves an empty value, and constData is then a pointer
                    // to an empty string, not null. The command builder therefore sees a variable
                    // that is set but empty, a different case from one not set.
                    value = variable.mid(variable.indexOf(QLatin1Char('=')) + 1).toUtf8();
                    return value.constData();
                }
            }
            return nullptr;
        };
        QStringList made;
        for (const std::string& word : qt::ElevationCommand("/usr/bin/pkexec", "/usr/bin/brellow", {"MODE=ALL"}, lookup))
            made << QString::fromStdString(word);
        QCOMPARE(made, command);
    }

    // Cancel in the card-type dialog ends the program before the main window shows.
    void CancelInTheCardTypeDialogEndsTheProgram() {
        Script script;
        // Clicks Cancel and queues nothing after it. That RunProgram returns at all shows that the
        // program ended without a main window to close.
        script.Then("Cancel", [] {
            auto* cancel = Script::Control<QPushButton>(IDD_SELECT, IDC_SELECT_CANCEL);
            if (cancel == nullptr) return false;
            SCRIPT_EQ(Script::Dialog(IDD_MAIN) == nullptr, true);
            Script::Click(cancel);
            return true;
        });
        RunProgram(script);
    }

    // The README's pictures of the Linux window, written only when asked for:
    //   BRELLOW_PICTURES_DIR=docs brellow_qt_tests Pictures
    void Pictures() {
        const QString out = qEnvironmentVariable("BRELLOW_PICTURES_DIR");
        if (out.isEmpty()) QSKIP("BRELLOW_PICTURES_DIR is not set");
        WorkerGate gate;
        // Holds the backup in the middle, so that the picture shows a window at work and not one
        // already finished.
        gate.Install(clock_);
        Script script;
        // Taken before ChooseCard is queued, because its click on OK closes this dialog.
        script.Then("the card-type dialog", [out] {
            TemplateDialog* select = Script::Dialog(IDD_SELECT);
            if (select == nullptr) return false;
            SCRIPT_EXPECT(select->grab().save(out + QStringLiteral("/linux-card-type.png")));
            return true;
        });
        ChooseCard(script, false);
        Prepare(script, Path(QStringLiteral("pictured.img")), 'E', true);
        ClickMain(script, IDC_BACKUP);
        script.Then("the progress shown", [out, &gate] {
            auto* percent = Script::Control<QLabel>(IDD_MAIN, IDC_PERCENT);
            // Waits for two things: the worker is held, so the progress stands still, and the
            // window has already drawn a percentage other than 0.
            if (!gate.Held() || percent->text() == QStringLiteral("0")) return false;
            SCRIPT_EXPECT(Script::Dialog(IDD_MAIN)->grab().save(out + QStringLiteral("/linux-main-backup.png")));
            gate.Open();
            return true;
        });
        Answer(script, QStringLiteral("Message"), QStringLiteral("Quit the application"),
               QMessageBox::Information, QMessageBox::Ok);
        ClickMain(script, IDC_EXIT);
        RunProgram(script, {"MODE=ALL"});
        clock_.OnSleep(nullptr);
    }

    // The window and another run of the program never share a card. While the
    // window backs card E up (or writes card F), the real command line on that
    // card is turned away at once with status 3, the card as it was; once the
    // window's operation is over, the same run goes through.
    void TheWindowHoldsItsCardAgainstTheCommandLine_data() {
        QTest::addColumn<bool>("recovery");
        QTest::newRow("window backup, command-line recovery") << false;
        QTest::newRow("window recovery, command-line backup") << true;
    }

    void TheWindowHoldsItsCardAgainstTheCommandLine() {
        QFETCH(bool, recovery);
        if (CommandLineProgram().isEmpty()) QSKIP("BRELLOW_PROGRAM (the command-line program) is not set");
        // Both programs use one card: F when the window recovers, E when it backs up.
        const int disk = recovery ? 2 : 1;
        const char letter = recovery ? 'F' : 'E';
        const QString windowImage = Path(recovery ? QStringLiteral("guard-source.img") : QStringLiteral("guard-window.img"));
        const QString otherImage = Path(QStringLiteral("guard-other.img"));
        // Both data rows use this name, and in the recovery row the refused backup must be shown
        // to create no such file.
        QFile::remove(otherImage);
        if (recovery) FillCard(windowImage.toStdString(), 9);
        else FillCard(otherImage.toStdString(), 9);  // what the refused recovery would write
        const QString before = Snapshot(disk, QStringLiteral("guard-before.bin"));
        // The command line does the opposite of the window. --yes spares the recovery its
        // question, so that only the card being in use can turn it away.
        const QStringList refused = OnCard(disk, letter) +
            (recovery ? QStringList{QStringLiteral("--backup=") + otherImage}
                      : QStringList{QStringLiteral("--recover=") + otherImage, QStringLiteral("--yes")});
        QString said;
        // Differs from the expected 3, so the comparison below fails if the step never ran the
        // command.
        int status = -1;

        WorkerGate gate;
        gate.Install(clock_);
        Script script;
        ChooseCard(script, false);
        Prepare(script, windowImage, letter);
        ClickMain(script, recovery ? IDC_RECOVERY : IDC_BACKUP);
        if (recovery)
            Answer(script, QStringLiteral("Message"), RecoveredIn(disk), QMessageBox::Information,
                   QMessageBox::Yes);
        // The command runs to its end inside this step, and the gate opens only afterwards. The
        // window's worker thus still has the card during the whole run of the other program, and
        // the result does not depend on timing.
        script.Then("the other run, while the window's worker is held", [&] {
            if (!gate.Held()) return false;
            status = RunCommandLine(refused, &said);
            gate.Open();
            return true;
        });
        Answer(script, QStringLiteral("Message"), QStringLiteral("Quit the application, and eject the drive"),
               QMessageBox::Information, QMessageBox::Ok);
        ClickMain(script, IDC_EXIT);
        RunProgram(script, {"MODE=ALL"});
        clock_.OnSleep(nullptr);

        const QString card = Path(QStringLiteral("card%1.bin").arg(disk));
        // The status alone is not enough, because a declined question also ends with 3 in the test
        // below; the message that follows tells the two apart.
        QCOMPARE(status, 3);
        QVERIFY2(said.contains(QStringLiteral("The card %1 is in use by another run of this program; nothing was "
                                              "done.").arg(card)),
                 qPrintable(said));
        if (recovery) {
            QVERIFY(!QFileInfo::exists(otherImage));
            QVERIFY(SameBytes(windowImage, card));  // the window's recovery, whole
        } else {
            QVERIFY(SameBytes(before, card));  // nothing of the refused recovery
            QVERIFY(SameBytes(windowImage, card));
        }
        // The window gave the card back: the same card is free for another run.
        QFile::remove(otherImage);
        // The same card and program as before, now with status 0. The old file is removed first,
        // so the comparison below can only succeed on an image this run wrote.
        QCOMPARE(RunCommandLine(OnCard(disk, letter) + QStringList{QStringLiteral("--backup=") + otherImage}, &said),
                 0);
        QVERIFY(SameBytes(otherImage, card));
    }

    // The other order: a command-line run holds card E at its question, and
    // the window's backup and recovery of E are each refused with a box that
    // names the card; nothing is opened, written or created.
    void TheWindowRefusesACardTheCommandLineHolds() {
        if (CommandLineProgram().isEmpty()) QSKIP("BRELLOW_PROGRAM (the command-line program) is not set");
        const QString windowImage = Path(QStringLiteral("held-window.img"));
        const QString source = Path(QStringLiteral("held-source.img"));
        QFile::remove(windowImage);
        // Salt 11 differs from the 1 that card E was filled with, so a recovery that did write
        // would change the card and show in the final comparison.
        FillCard(source.toStdString(), 11);
        const QString before = Snapshot(1, QStringLiteral("held-before.bin"));

        QProcess held;
        held.setProcessChannelMode(QProcess::MergedChannels);
        // Without --yes the recovery stops at its question and holds the card while it waits. If a
        // check below returns early, QProcess's destructor ends the process.
        held.start(CommandLineProgram(),
                   OnCard(1, 'E') + QStringList{QStringLiteral("--recover=") + source, QStringLiteral("MODE=ALL")});
        QString said;
        // The question can arrive in pieces, so the output is collected until it is complete. The
        // wait fails after 30 seconds without output, or if the process ends, and then prints what
        // was said so far.
        while (!said.contains(QStringLiteral("Do you continue this process?"))) {
            QVERIFY2(held.waitForReadyRead(30000), qPrintable(said));
            said += QString::fromUtf8(held.readAll());
        }

        const QString inUse = QStringLiteral("The drive %1 is in use by another run of this program.\n"
                                             "Execute it again when that run has finished.")
                                  .arg(Path(QStringLiteral("card1.bin")));
        Script script;
        ChooseCard(script, false);
        Prepare(script, windowImage, 'E');
        ClickMain(script, IDC_BACKUP);
        Answer(script, QStringLiteral("Message"), inUse, QMessageBox::Information, QMessageBox::Ok);
        // A second Prepare in the same run: the window is still usable after the refusal, and the
        // source's name replaces the one typed before.
        Prepare(script, source, 'E');
        // Refused before the question: no answer could change it.
        ClickMain(script, IDC_RECOVERY);
        Answer(script, QStringLiteral("Message"), inUse, QMessageBox::Information, QMessageBox::Ok);
        script.Then("the window as it was", [] {
            if (Script::Box() != nullptr) return false;
            // 0 means that no operation is running. With the Backup button enabled too, the user
            // can try again once the card is free.
            SCRIPT_EQ(g_nState.load(), static_cast<signed char>(0));
            SCRIPT_EQ(Script::Control<QWidget>(IDD_MAIN, IDC_BACKUP)->isEnabled(), true);
            return true;
        });
        ClickMain(script, IDC_EXIT);
        RunProgram(script, {"MODE=ALL"});

        // Only now is the other run released. Answering no makes it end with status 3 and leave
        // the card alone, so the unchanged bytes below speak for both programs.
        held.write("n\n");
        held.closeWriteChannel();
        QVERIFY(held.waitForFinished(30000));
        QCOMPARE(held.exitCode(), 3);
        QVERIFY(!QFileInfo::exists(windowImage));
        QVERIFY(SameBytes(before, Path(QStringLiteral("card1.bin"))));
    }

    // The Linux rows name the device and the mount point of the row's volume.
    void DriveRowsNameTheDeviceAndMountPoint() {
        // The view is built by hand, so the expected rows do not depend on the machine's disks.
        // The volume is tied to its disk by device number: 8:17 in the mount line is partition
        // sdb1, which belongs to sdb.
        native::SystemView view;
        native::DiskInfo card;
        card.name = "sdb";
        card.dev = "8:16";
        card.removable = true;
        card.partitions = {{"sdb1", "8:17"}};
        native::DiskInfo reader;
        reader.name = "mmcblk0";
        reader.dev = "179:0";
        view.drives = native::PhysicalDrives({card, reader});
        view.mounts = native::ParseMountinfo("40 1 8:17 / /media/user/CARD rw - vfat /dev/sdb1 rw\n");
        view.volumes = native::AssignLetters(view.mounts, view.drives);
        // Disk 0 is the first drive of the view, sdb, and its mounted partition got the letter D,
        // so device and mount point are added. Two spaces stand before each, the separator RowOf
        // relies on.
        QCOMPARE(qt::DescribeDriveRow("D Drive    (Disk 0) ", view),
                 std::string("D Drive    (Disk 0)  /dev/sdb  /media/user/CARD"));
        // A row without a letter gets the device only. A disk number beyond the two drives leaves
        // the text untouched, and so does a letter without a volume as far as the mount point
        // goes.
        QCOMPARE(qt::DescribeDriveRow("Unknown (Disk 1) ", view), std::string("Unknown (Disk 1)  /dev/mmcblk0"));
        QCOMPARE(qt::DescribeDriveRow("Unknown (Disk 7) ", view), std::string("Unknown (Disk 7) "));
        QCOMPARE(qt::DescribeDriveRow("Q Drive    (Disk 1) ", view), std::string("Q Drive    (Disk 1)  /dev/mmcblk0"));
    }

    void TheClipsDecodeIntoTheirFrames() {
        for (unsigned clip : {IDR_ANIMATION_BACKUP, IDR_ANIMATION_RECOVERY}) {
            const std::vector<QImage>& frames = qt::AnimationFrames(clip);
            // The count guards the index 8 used below. Comparing the first frame with the middle
            // one shows that later frames differ instead of repeating the first.
            QCOMPARE(frames.size(), std::size_t(17));
            QCOMPARE(frames.front().size(), QSize(260, 40));
            QCOMPARE(qAlpha(frames.front().pixel(0, 0)), 0);  // the magenta background
            QVERIFY(frames.front() != frames[8]);
        }
        // The length is given because the text contains zero bytes, at which a plain C string
        // would end. These 12 bytes are a bare header without frames, and the decoder must answer
        // with an empty list, as it does for an unknown clip number.
        QVERIFY(qt::DecodeRle8Avi(QByteArray("RIFF\0\0\0\0AVI ", 12)).empty());
        QVERIFY(qt::AnimationFrames(999).empty());
    }

    void TheEnvironmentDecidesDisplayAndLanguage_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("display");
        QTest::addColumn<bool>("japanese");
        // Each row sets a single variable, and both answers are checked against it: a display
        // variable must not change the language, nor a locale variable claim a display.
        QTest::newRow("X11") << QByteArray("DISPLAY") << QByteArray(":0") << true << false;
        QTest::newRow("Wayland") << QByteArray("WAYLAND_DISPLAY") << QByteArray("wayland-0") << true << false;
        QTest::newRow("offscreen") << QByteArray("QT_QPA_PLATFORM") << QByteArray("offscreen") << true << false;
        // An empty value counts as not set.
        QTest::newRow("empty DISPLAY") << QByteArray("DISPLAY") << QByteArray("") << false << false;
        QTest::newRow("LANG ja") << QByteArray("LANG") << QByteArray("ja_JP.UTF-8") << false << true;
        QTest::newRow("LC_ALL ja") << QByteArray("LC_ALL") << QByteArray("ja") << false << true;
        // "jam" begins with "ja" but is another language, so comparing just the first two letters
        // would be wrong; the bare "ja" above must still count as Japanese.
        QTest::newRow("LANG jam") << QByteArray("LANG") << QByteArray("jam_JM") << false << false;
        QTest::newRow("LANG de") << QByteArray("LANG") << QByteArray("de_DE.UTF-8") << false << false;
    }

    void TheEnvironmentDecidesDisplayAndLanguage() {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(bool, display);
        QFETCH(bool, japanese);
        // Static for the captureless lookup below, which also returns a pointer into text, so text
        // must not change while an answer is in use.
        static QByteArray name, text;
        name = variable;
        text = value;
        auto lookup = [](const char* asked) -> const char* {
            return name == asked ? text.constData() : nullptr;
        };
        QCOMPARE(qt::HasDisplay(lookup), display);
        QCOMPARE(qt::LanguageOfLocale(lookup) == Language::Japanese, japanese);
        QVERIFY(!qt::HasDisplay(&NoVariables));
    }

    // LC_ALL outranks LC_MESSAGES, which outranks LANG.
    void TheFirstSetLocaleVariableWins() {
        // LC_ALL is not set, so LC_MESSAGES decides. Its "C" means English although LANG asks for
        // Japanese; a lookup that went on to LANG would fail here.
        auto lookup = [](const char* asked) -> const char* {
            if (qstrcmp(asked, "LC_MESSAGES") == 0) return "C";
            if (qstrcmp(asked, "LANG") == 0) return "ja_JP.UTF-8";
            return nullptr;
        };
        QCOMPARE(qt::LanguageOfLocale(lookup), Language::English);
    }
};

// Supplies main with a QApplication and runs the private slots. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(QtWindowTest)
#include "qt_window_test.moc"
