// Every text of the Linux window, as Qt draws it: each dialog template built
// by the Qt layer (dialog units through the dialog font's metrics), each
// control given every text it shows (the template's own, and those the
// program sets while it runs: status texts, the attention notice, the drive
// rows with their device and mount point), and the text measured with the
// control's font against the room the style leaves it. A text that wraps
// past its height or runs past its width is cut on the screen.
//
// ctest runs it in the English and in the Japanese locale: the locale picks
// the numbered texts' language and, through fontconfig, the fonts that stand
// in for the dialog fonts (IPAGothic for the sans-serif face under Japanese).
// It prints the whole table, one row a text.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <map>
#include <memory>

#include "platform/linux/disk_layout.h"
#include "platform/linux/system_disks.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_drive_rows.h"
#include "platform/qt/qt_environment.h"
#include "platform/qt/qt_window.h"
#include "res/dialog_styles.h"
#include "res/dialog_templates.h"
#include "res/resource_ids.h"
#include "res/string_table.h"

using namespace brellow;
using brellow::qt::TemplateDialog;

namespace {

const unsigned kTemplates[] = {IDD_MAIN, IDD_SELECT, IDD_ATTENTION, IDD_ABOUTBOX};

const char* TemplateName(unsigned id) {
    switch (id) {
        case IDD_MAIN: return "IDD_MAIN";
        case IDD_SELECT: return "IDD_SELECT";
        case IDD_ATTENTION: return "IDD_ATTENTION";
        case IDD_ABOUTBOX: return "IDD_ABOUTBOX";
    }
    return "?";
}

// The controls whose template text Qt draws as text: not the pictures, nor
// the progress bar's and the animation's names.
bool DrawsTemplateText(const ControlTemplate& control) {
    if (control.text == nullptr || control.text[0] == '\0') return false;
    if ((control.style & (BS_BITMAP | BS_ICON)) != 0 && control.kind != ControlKind::Static) return false;
    switch (control.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
        case ControlKind::GroupBox:
        case ControlKind::Static: return true;
        default: return false;
    }
}

// The card the drive rows are made for: a card reader's SD card behind nine
// disks, mounted where a desktop mounts it, the longest device and mount
// point a user meets. The system's root is C, the card's volume D.
native::SystemView ReaderWithMountedCard() {
    native::SystemView view;
    for (int i = 0; i < 9; ++i) {
        native::DiskInfo disk;
        disk.name = "sd" + std::string(1, static_cast<char>('a' + i));
        disk.dev = "8:" + std::to_string(16 * i);
        if (i == 0) disk.partitions = {{"sda1", "8:1"}};
        view.drives.push_back(disk);
    }
    native::DiskInfo reader;
    reader.name = "mmcblk0";
    reader.dev = "179:0";
    reader.partitions = {{"mmcblk0p1", "179:1"}};
    view.drives.push_back(reader);
    view.mounts = native::ParseMountinfo(
        "30 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "40 30 179:1 / /media/administrator/EOS_DIGITAL rw - exfat /dev/mmcblk0p1 rw\n");
    view.volumes = native::AssignLetters(view.mounts, view.drives);
    return view;
}

// The texts the program gives its controls while it runs, in the window's
// language; the status texts are English in both. A drive row carries the
// row the program wrote beside the row the list shows.
struct Shown {
    unsigned dialog;
    int id;
    QString text;
    QString row = {};
};
std::vector<Shown> RuntimeTexts(Language language, const QString& version) {
    std::vector<Shown> texts;
    for (const char* status : {"Read Error.", "Reading is completed.", "Image Error.", "Write Error.",
                               "Writing is completed.", "Checking the image...", "Writing...", "Reading...",
                               "Run as root to list the cards."})
        texts.push_back({IDD_MAIN, IDC_STATUS, QString::fromUtf8(status)});
    texts.push_back({IDD_MAIN, IDC_PERCENT, QStringLiteral("100")});
    texts.push_back({IDD_MAIN, IDC_DRIVE_SIZE, QStringLiteral("1023.99GB")});
    texts.push_back({IDD_MAIN, IDC_CARD_TYPE, QStringLiteral("CFast card")});
    texts.push_back({IDD_MAIN, IDC_CARD_TYPE, QStringLiteral("SD card")});
    texts.push_back({IDD_MAIN, IDC_VERSION, QStringLiteral(" Version ") + version});
    for (unsigned warning : {IDS_ATTENTION, IDS_ATTENTION_DEVICE_NAMES})
        texts.push_back({IDD_ATTENTION, IDC_ATTENTION_TEXT, QString::fromUtf8(LoadStringText(warning, language))});
    // The drive rows as the list shows them: with a volume, and without.
    const native::SystemView view = ReaderWithMountedCard();
    for (const std::string& row : {std::string("D Drive    (Disk 9) "), std::string("Unknown (Disk 9) ")})
        texts.push_back({IDD_MAIN, IDC_DRIVE_LIST, QString::fromStdString(qt::DescribeDriveRow(row, view)),
                         QString::fromStdString(row)});
    texts.push_back({IDD_MAIN, IDC_DRIVE_LIST, QStringLiteral("Needs root")});
    return texts;
}

// What a text needs and what its control has, in pixels.
struct Fit {
    QSize need;
    QSize have;
    bool Fits() const { return need.width() <= have.width() && need.height() <= have.height(); }
};

QString Visible(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return shown;
}

// Sets the text on the control as the window does and measures it as the
// control draws it.
Fit Measure(QWidget* widget, const QString& text, const QString& row) {
    QStyle* style = widget->style();
    const QFontMetrics metrics = widget->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        qt::SetStaticText(*label, text);
        const QRect room = label->contentsRect();
        // Measured from the top: where a centred text sits does not change its size.
        const int flags = static_cast<int>(label->alignment() & Qt::AlignHorizontal_Mask) |
                          (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect need = metrics.boundingRect(QRect(0, 0, room.width(), 100000), flags, text);
        return {need.size(), room.size()};
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->clear();
        combo->addItem(text, row.isEmpty() ? QVariant() : QVariant(row));
        combo->setCurrentIndex(0);
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.frame = true;
        // The closed list draws its row in the edit field, a pixel in on each side.
        const QRect field =
            style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).adjusted(1, 0, -1, 0);
        return {metrics.size(Qt::TextSingleLine, qt::ClosedListText(*combo)), field.size()};
    }
    if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(text);
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = text;
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        // The title's room: the frame's width less the label's indent on each side.
        const int indent = label.left();
        return {metrics.size(Qt::TextShowMnemonic, text), QSize(box->width() - 2 * indent, label.height())};
    }
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (button == nullptr) return {};
    button->setText(text);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(button) != nullptr) contents = QStyle::SE_CheckBoxContents;
    if (qobject_cast<QRadioButton*>(button) != nullptr) contents = QStyle::SE_RadioButtonContents;
    const QRect room = style->subElementRect(contents, &option, button);
    return {metrics.size(Qt::TextShowMnemonic, text), room.size()};
}

}  // namespace

class QtTextsFitTest : public QObject {
    Q_OBJECT

    std::map<unsigned, std::unique_ptr<TemplateDialog>> windows_;

    TemplateDialog* Window(unsigned id) {
        std::unique_ptr<TemplateDialog>& window = windows_[id];
        if (!window) {
            const DialogTemplate* layout = FindDialogTemplate(id);
            if (layout == nullptr) return nullptr;
            window = std::make_unique<TemplateDialog>(*layout, nullptr, qt::WindowEvents{});
            window->show();
        }
        return window.get();
    }

private slots:
    void initTestCase() {
        const Language language = qt::LanguageOfLocale(&qt::ProcessEnvironment);
        qInfo("locale %s: %s texts", qgetenv("LC_ALL").constData(),
              language == Language::Japanese ? "Japanese" : "English");
        for (unsigned id : kTemplates) {
            TemplateDialog* window = Window(id);
            QVERIFY(window != nullptr);
            qInfo("%s: font %s %dpt, a dialog unit %d/4 x %d/8 px", TemplateName(id),
                  qPrintable(QFontInfo(window->font()).family()), window->font().pointSize(),
                  window->Units().baseX, window->Units().baseY);
        }
    }

    void cleanupTestCase() { windows_.clear(); }

    // Proportional faces in both locales: the attention notice's Japanese
    // gothic, and no fixed-pitch face (IPAGothic, what fontconfig gives a
    // Japanese locale for sans-serif) in place of the shell fonts, whose wide
    // spaces cut the drive rows.
    void TheDialogFontsAreProportional() {
        QVERIFY2(QFontDatabase::hasFamily(QStringLiteral("IPAPGothic")), "fonts-ipafont-gothic is missing");
        for (unsigned id : kTemplates) {
            const QFontMetrics metrics(Window(id)->font());
            QVERIFY2(metrics.horizontalAdvance(QLatin1Char('i')) < metrics.horizontalAdvance(QLatin1Char('M')),
                     TemplateName(id));
        }
        QCOMPARE(QFontInfo(Window(IDD_ATTENTION)->font()).family(),
                 QFontInfo(QFont(QStringLiteral("IPAPGothic"))).family());
    }

    void EveryTextFitsItsControl_data() {
        QTest::addColumn<uint>("dialog");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("row");
        const Language language = qt::LanguageOfLocale(&qt::ProcessEnvironment);
        for (unsigned id : kTemplates) {
            const DialogTemplate* layout = FindDialogTemplate(id);
            QVERIFY(layout != nullptr);
            for (std::size_t i = 0; i < layout->controlCount; ++i) {
                const ControlTemplate& control = layout->controls[i];
                if (!DrawsTemplateText(control)) continue;
                const QString text = QString::fromUtf8(control.text);
                QTest::addRow("%s %d \"%s\"", TemplateName(id), control.id, qPrintable(Visible(text)))
                    << uint(id) << control.id << text << QString();
            }
        }
        std::unique_ptr<DialogBackend> backend = qt::MakeQtDialogs([] { return false; });
        for (const Shown& shown : RuntimeTexts(language, QString::fromStdString(backend->ProductVersion())))
            QTest::addRow("%s %d \"%s\"", TemplateName(shown.dialog), shown.id,
                          qPrintable(Visible(shown.text).left(48)))
                << uint(shown.dialog) << shown.id << shown.text << shown.row;
    }

    void EveryTextFitsItsControl() {
        QFETCH(uint, dialog);
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(QString, row);
        TemplateDialog* window = Window(dialog);
        QVERIFY(window != nullptr);
        // The unnamed controls (-1) are found by their template text.
        QWidget* widget = id != -1 ? window->Control(id) : nullptr;
        if (id == -1) {
            for (QWidget* child : window->findChildren<QWidget*>())
                if (child->property("controlText").toString() == text) widget = child;
        }
        QVERIFY2(widget != nullptr, "no control shows the text");
        const Fit fit = Measure(widget, text, row);
        qInfo("  %-13s %5d %-10s needs %4dx%-4d has %4dx%-4d %s", TemplateName(dialog), id,
              widget->metaObject()->className(), fit.need.width(), fit.need.height(), fit.have.width(),
              fit.have.height(), fit.Fits() ? "ok" : "CUT");
        QVERIFY2(!fit.need.isEmpty(), "nothing measured");
        QVERIFY2(fit.Fits(), qPrintable(QStringLiteral("cut: needs %1x%2 px, has %3x%4")
                                            .arg(fit.need.width())
                                            .arg(fit.need.height())
                                            .arg(fit.have.width())
                                            .arg(fit.have.height())));
    }
};

QTEST_MAIN(QtTextsFitTest)
#include "qt_texts_fit_test.moc"
