// The generated resource tables: the numbered texts in both languages and the
// dialog templates the non-Windows backends build their windows from.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32_types.h"
#include "res/dialog_styles.h"
#include "res/dialog_templates.h"
#include "res/resource_ids.h"
#include "res/string_table.h"

namespace brellow {
namespace {

// The printf conversions of a text, in order: a translation that drops or
// swaps one would format the wrong argument.
std::vector<std::string> Placeholders(std::string_view text) {
    // Walks from each percent sign over flags, width, precision and length letters to the
    // conversion letter, and keeps the whole piece. For "%llu" it skips both l and ends on u. A
    // doubled percent sign is kept as a piece of its own, and one with no conversion letter before
    // the end of the text is dropped. A space counts as a flag, as in printf, so "5% of" yields "%
    // o".
    std::vector<std::string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        std::size_t end = i + 1;
        while (end < text.size() && std::string_view("-+ #0123456789.hlLzjt").find(text[end]) !=
                                        std::string_view::npos)
            ++end;
        if (end < text.size()) found.emplace_back(text.substr(i, end + 1 - i));
        // Continues behind the conversion, so the second sign of a doubled percent does not start
        // a new one.
        i = end;
    }
    return found;
}

TEST(StringTable, EveryNumberedTextExistsInBothLanguagesWithTheSamePlaceholders) {
    // The numbers run from 101 to 127 with a gap at 104 and 105, where both languages must give
    // null. A text added in the gap or past the end has to be entered here as well.
    for (unsigned id = 101; id <= 127; ++id) {
        SCOPED_TRACE(id);
        const char* english = LoadStringText(id, Language::English);
        const char* japanese = LoadStringText(id, Language::Japanese);
        if (id == 104 || id == 105) {
            EXPECT_EQ(english, nullptr);
            EXPECT_EQ(japanese, nullptr);
            continue;
        }
        ASSERT_NE(english, nullptr);
        ASSERT_NE(japanese, nullptr);
        // The lists are compared in order, because the arguments are passed by position in either
        // language.
        EXPECT_EQ(Placeholders(english), Placeholders(japanese));
        // Only the About entry is the same in both languages.
        if (id != 101) {
            EXPECT_STRNE(english, japanese);
        }
    }
    // 100 and 128 are the neighbours just outside the range. These calls name no language, so they
    // go through the default one.
    for (unsigned id : {0u, 100u, 128u, 61440u}) EXPECT_EQ(LoadStringText(id), nullptr) << id;
}

// The test above only compares the two languages with each other, so an error made in both would
// pass it. Here chosen texts are held to the letter, with their line breaks and spaces. Text 111
// takes two strings, the drive first and the capacity second, and text 126 takes one unsigned
// 64-bit number.
TEST(StringTable, TextsWithPlaceholdersAreExact) {
    struct Case {
        unsigned id;
        Language language;
        const char* text;
    };
    const Case cases[] = {
        {110, Language::English,
         "Quit the application, and eject the drive from the PC.\n\nElapsed time : %s\n"},
        {111, Language::English,
         "Data will be recovered in the %s drive .\nDo you continue this process?\n\n"
         "(Recovery capacity : %s)"},
        {111, Language::Japanese,
         "%sドライブにリカバリを行います。\n作業を続けますか？\n\n(リカバリ容量 : %s)"},
        {126, Language::English, "The specified size is Invalid.\n\n(Specified size : %llu)"},
        {126, Language::Japanese, "指定したサイズが不正です。\n\n(指定サイズ : %llu)"},
        {101, Language::Japanese, "&About Pellwick..."},
    };
    for (const Case& c : cases) {
        const char* text = LoadStringText(c.id, c.language);
        ASSERT_NE(text, nullptr) << c.id;
        EXPECT_STREQ(text, c.text) << c.id;
    }
}

// Holds the frame of each of the four dialogs to fixed values. Every style here contains
// DS_SETFONT, the flag that in a Windows dialog template says a font and point size are given.
// Positions and sizes are in dialog units, which scale with that font, so changing the font
// changes the window's real size.
TEST(DialogTemplates, CaptionSizeFontAndStyleOfEachDialog) {
    struct Case {
        unsigned id;
        const char* caption;
        short cx, cy;
        const char* font;
        WORD pointSize;
        DWORD style;
        DWORD exStyle;
        std::size_t controlCount;
    };
    // Only 102 is marked WS_VISIBLE and WS_EX_APPWINDOW, the second of which gives a window its
    // own taskbar button. Only 100 has WS_SYSMENU, and with it a close button in its caption.
    const Case cases[] = {
        {102, "Halvex Backup & Recovery", 282, 202, "MS Shell Dlg", 8,
         DS_SETFONT | DS_FIXEDSYS | DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION,
         WS_EX_APPWINDOW, 25},
        {213, "Halvex Backup & Recovery", 282, 129, "MS Shell Dlg", 8,
         DS_SETFONT | DS_FIXEDSYS | DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, 5},
        {214, "", 188, 128, "MS UI Gothic", 12, DS_SETFONT | WS_POPUP | WS_BORDER, 0, 3},
        {100, "About Pellwick", 235, 55, "MS Sans Serif", 8,
         DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const DialogTemplate* dialog = FindDialogTemplate(c.id);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->id, c.id);
        EXPECT_STREQ(dialog->caption, c.caption);
        EXPECT_EQ(dialog->x, 0);
        EXPECT_EQ(dialog->y, 0);
        EXPECT_EQ(dialog->cx, c.cx);
        EXPECT_EQ(dialog->cy, c.cy);
        EXPECT_STREQ(dialog->font, c.font);
        EXPECT_EQ(dialog->pointSize, c.pointSize);
        EXPECT_EQ(dialog->style, c.style);
        EXPECT_EQ(dialog->exStyle, c.exStyle);
        EXPECT_EQ(dialog->controlCount, c.controlCount);
    }
    // Unknown numbers give null instead of some default dialog, so a caller has to check the
    // result.
    EXPECT_EQ(FindDialogTemplate(999), nullptr);
    EXPECT_EQ(FindDialogTemplate(0), nullptr);
}

const ControlTemplate* FindControl(const DialogTemplate& dialog, int id, const char* text) {
    // Several controls of one dialog share the id -1, so for those the text decides as well. For
    // any other id the text is ignored and the first match is returned; the caller has to compare
    // the text itself. The pointer leads into the dialog's own table, and null means that no
    // control matched.
    for (std::size_t i = 0; i < dialog.controlCount; ++i) {
        const ControlTemplate& control = dialog.controls[i];
        if (control.id == id && (id != -1 || std::string_view(control.text) == text))
            return &control;
    }
    return nullptr;
}

// Checks chosen controls in full, with kind and styles, while the test below checks the order and
// place of every control in the main dialog.
TEST(DialogTemplates, KeyControls) {
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    struct Case {
        unsigned dialog;
        int id;
        ControlKind kind;
        const char* text;
        short x, y, cx, cy;
        DWORD style;
        DWORD exStyle;
    };
    // A picture control's text is "#" and a resource number, the Windows way of naming a resource
    // by number. "#218" is IDB_WARNING and "#128" is IDI_APP, whose numbers are fixed in the last
    // test of this file. Rows with the id -1 need their exact text here, because the text is what
    // finds them.
    const Case cases[] = {
        {102, 1004, ControlKind::Edit, "", 61, 10, 190, 12,
         kChild | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_STATICEDGE | WS_EX_CLIENTEDGE},
        {102, 1001, ControlKind::ComboBox, "", 61, 27, 81, 63,
         kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, WS_EX_STATICEDGE | WS_EX_CLIENTEDGE},
        {102, 1006, ControlKind::PushButton, "", 144, 24, 20, 20,
         kChild | BS_ICON | BS_CENTER | BS_VCENTER | WS_TABSTOP, 0},
        {102, 1020, ControlKind::CheckBox, "Compress", 191, 30, 81, 10,
         kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 0},
        {102, 1000, ControlKind::PushButton, "CF -> IMG", 5, 141, 70, 35,
         kChild | BS_BITMAP | BS_CENTER | BS_NOTIFY | WS_TABSTOP, 0},
        {102, 1009, ControlKind::PushButton, "IMG -> CF", 106, 141, 70, 35,
         kChild | BS_BITMAP | BS_CENTER | BS_NOTIFY | WS_TABSTOP, WS_EX_TRANSPARENT},
        {102, 1002, ControlKind::PushButton, "", 207, 141, 70, 35,
         kChild | BS_BITMAP | BS_CENTER | WS_TABSTOP, WS_EX_TRANSPARENT},
        {102, 1007, ControlKind::Progress, "Progress1", 6, 124, 271, 14, kChild | WS_BORDER, 0},
        {102, 1008, ControlKind::Static, "0", 257, 115, 11, 8, kChild | SS_RIGHT | WS_GROUP, 0},
        {102, 1016, ControlKind::Animation, "Animate1", 10, 80, 264, 30,
         kChild | ACS_CENTER | ACS_TRANSPARENT, 0},
        {102, -1, ControlKind::GroupBox, "", 2, 0, 279, 188, kChild | BS_GROUPBOX, 0},
        {102, 1019, ControlKind::Static, "", 180, 192, 100, 8,
         kChild | SS_RIGHT | SS_CENTERIMAGE | WS_GROUP, WS_EX_TRANSPARENT},
        {102, -1, ControlKind::Static, "%", 269, 115, 10, 9, kChild | SS_LEFT | WS_GROUP, 0},
        {213, -1, ControlKind::GroupBox, "Select the drive", 18, 10, 246, 68, kChild | BS_GROUPBOX,
         0},
        {213, 1024, ControlKind::RadioButton, "CFast Card", 28, 28, 125, 40,
         kChild | BS_AUTORADIOBUTTON | BS_BITMAP | WS_TABSTOP, 0},
        {213, 1025, ControlKind::PushButton, "Cancel", 148, 88, 115, 26, kChild | WS_TABSTOP, 0},
        {214, 1027, ControlKind::Static, "", 7, 34, 174, 64, kChild | SS_LEFT | WS_GROUP, 0},
        {214, -1, ControlKind::Bitmap, "#218", 48, 7, 91, 16, kChild | SS_BITMAP, 0},
        {100, -1, ControlKind::Icon, "#128", 11, 17, 20, 20, kChild | SS_ICON, 0},
        {100, -1, ControlKind::Static, "Pellwick Version 1.0", 40, 10, 119, 8,
         kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP, 0},
        {100, 1, ControlKind::DefPushButton, "OK", 178, 7, 50, 14,
         kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dialog << "/" << c.id << " " << c.text);
        const DialogTemplate* dialog = FindDialogTemplate(c.dialog);
        ASSERT_NE(dialog, nullptr);
        const ControlTemplate* control = FindControl(*dialog, c.id, c.text);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->kind, c.kind);
        // For controls with an id of their own this is the only check of the text, since
        // FindControl did not look at it.
        EXPECT_STREQ(control->text, c.text);
        EXPECT_EQ(control->x, c.x);
        EXPECT_EQ(control->y, c.y);
        EXPECT_EQ(control->cx, c.cx);
        EXPECT_EQ(control->cy, c.cy);
        EXPECT_EQ(control->style, c.style);
        EXPECT_EQ(control->exStyle, c.exStyle);
    }
}

// Template order is the tab order; every static text begins a new group; the
// main window has no default button, no system menu and no minimise or
// maximise box.
TEST(DialogTemplates, MainDialogOrderGroupsAndFrame) {
    const DialogTemplate* dialog = FindDialogTemplate(102);
    ASSERT_NE(dialog, nullptr);
    // Holds the text as std::string, so the defaulted comparison looks at the characters. With a
    // plain pointer it would compare addresses.
    struct Placed {
        int id;
        std::string text;
        short x, y, cx, cy;
        bool operator==(const Placed&) const = default;
    };
    // The original layout, but for "Drive Size": 40 units wide, not 32, where
    // it wrapped and was cut to "Drive" with the fonts Wine draws it in
    // (tests/win32/texts_fit_test.cpp).
    const std::vector<Placed> order = {
        {1004, "", 61, 10, 190, 12},          {1005, "", 257, 6, 20, 20},
        {1001, "", 61, 27, 81, 63},           {1006, "", 144, 24, 20, 20},
        {1020, "Compress", 191, 30, 81, 10},  {1021, "Verify", 191, 47, 80, 10},
        {1000, "CF -> IMG", 5, 141, 70, 35},  {1009, "IMG -> CF", 106, 141, 70, 35},
        {1002, "", 207, 141, 70, 35},         {-1, "Drive Letter", 8, 26, 39, 8},
        {-1, "File Name", 8, 12, 43, 8},      {1007, "Progress1", 6, 124, 271, 14},
        {1008, "0", 257, 115, 11, 8},         {-1, "%", 269, 115, 10, 9},
        {-1, "Drive Size", 8, 48, 40, 8},     {1010, "", 60, 49, 68, 8},
        {1015, "", 8, 112, 202, 8},           {1016, "Animate1", 10, 80, 264, 30},
        {-1, "", 2, 0, 279, 188},             {1019, "", 180, 192, 100, 8},
        {1030, "CFast card", 191, 64, 80, 10}, {-1, "(Drive Number)", 5, 34, 55, 8},
        {1029, "Backup", 28, 176, 24, 8},     {-1, "Recovery", 127, 177, 32, 8},
        {-1, "Exit", 239, 176, 13, 8},
    };
    // Must stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(dialog->controlCount, order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ControlTemplate& control = dialog->controls[i];
        const Placed actual{control.id, control.text, control.x, control.y, control.cx, control.cy};
        // Placed has no printer for the test library, so the message writes out the control that
        // was found.
        EXPECT_TRUE(actual == order[i]) << "control " << i << ": " << control.id << " \""
                                        << control.text << "\" at " << control.x << ","
                                        << control.y << " " << control.cx << "x" << control.cy;
        // In a Windows dialog the arrow keys move within a group. A static text that opens a new
        // group keeps them from running on from the controls before it.
        if (control.kind == ControlKind::Static) {
            EXPECT_TRUE(control.style & WS_GROUP) << control.id << " " << control.text;
        }
        EXPECT_NE(control.kind, ControlKind::DefPushButton) << control.id;
    }
    // For a top-level window WS_GROUP and WS_TABSTOP are the minimise and maximise boxes.
    for (unsigned id : {102u, 213u, 214u}) {
        const DialogTemplate* d = FindDialogTemplate(id);
        ASSERT_NE(d, nullptr);
        // Dialog 100 is not in this list, because its style does include WS_SYSMENU.
        EXPECT_EQ(d->style & (WS_SYSMENU | WS_GROUP | WS_TABSTOP), 0u) << id;
    }
}

// Windows looks up a dialog's control by its id and takes the first that matches, so a second
// control with the same id could not be reached. -1 marks controls that are not looked up by id,
// and it may occur as often as needed.
TEST(DialogTemplates, ControlIdsAreUniqueWithinADialog) {
    for (unsigned id : {100u, 102u, 213u, 214u}) {
        const DialogTemplate* dialog = FindDialogTemplate(id);
        ASSERT_NE(dialog, nullptr);
        std::set<int> seen;
        for (std::size_t i = 0; i < dialog->controlCount; ++i) {
            int control = dialog->controls[i].id;
            if (control != -1) {
                // insert reports false in second when the id was already in the set, which is how
                // a duplicate shows.
                EXPECT_TRUE(seen.insert(control).second) << id << "/" << control;
            }
        }
    }
}

// The numbers are part of the contract between the constants, the templates and these tests. The
// dialogs are looked up above by plain numbers such as 102 and 213, and the templates name
// pictures as "#218" or "#128". Renumbering a constant alone would leave those references pointing
// elsewhere.
TEST(ResourceIds, PicturesKeepTheirNumbers) {
    const std::pair<int, int> cases[] = {
        {IDB_BACKUP_ACTIVE, 142},   {IDB_RECOVERY_ACTIVE, 143},  {IDB_BACKUP_INACTIVE, 164},
        {IDB_RECOVERY_INACTIVE, 165}, {IDB_EXIT, 210},           {IDB_SD_CARD, 215},
        {IDB_CFAST_CARD, 216},      {IDB_WARNING, 218},          {IDI_APP, 128},
        {IDI_BROWSE_ACTIVE, 173},   {IDI_BROWSE_INACTIVE, 185},  {IDI_REFRESH_ACTIVE, 190},
        {IDI_REFRESH_INACTIVE, 191}, {IDR_ANIMATION_BACKUP, 166}, {IDR_ANIMATION_RECOVERY, 204},
        {IDD_MAIN, 102},            {IDD_SELECT, 213},           {IDD_ATTENTION, 214},
        {IDD_ABOUTBOX, 100},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace brellow
