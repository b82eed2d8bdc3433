// The path limit: 259 UTF-16 units of UTF-8 text, never a character cut in
// two; for a typed, dropped or given image path and the command-line argument.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/startup.h"
#include "control/operation.h"
#include "transfer/path_limit.h"
#include "transfer/state.h"
#include "ui_fixture.h"

namespace brellow::testing {
namespace {

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

const std::string kKana = "\xE3\x82\xAB";            // カ: three bytes, one unit
const std::string kPair = "\xF0\x9F\x93\x80";        // U+1F4C0: four bytes, two units
const std::string kUmlaut = "\xC3\xA4";              // ä: two bytes, one unit

struct CutCase {
    const char* name;
    std::string text;
    std::string kept;
};

TEST(PathLimit, CutsAt259UnitsOnACharacterBoundary) {
    const std::string ascii258(258, 'a');
    const CutCase cases[] = {
        {"empty", "", ""},
        {"short Japanese path", "Z:\\" + kKana + "\\" + kKana + ".img",
         "Z:\\" + kKana + "\\" + kKana + ".img"},
        {"300 ASCII characters", std::string(300, 'x'), std::string(259, 'x')},
        {"300 kana: 259 of them, 777 bytes", Repeat(kKana, 300), Repeat(kKana, 259)},
        {"two-byte characters", Repeat(kUmlaut, 260), Repeat(kUmlaut, 259)},
        {"a kana as unit 259", ascii258 + kKana + "tail", ascii258 + kKana},
        {"a pair that would end at unit 260 stays out", ascii258 + kPair, ascii258},
        {"a pair that ends at unit 259 stays in", std::string(257, 'a') + kPair + "b",
         std::string(257, 'a') + kPair},
        {"a malformed byte is one unit", "\xFF" + std::string(300, 'y'),
         "\xFF" + std::string(258, 'y')},
        {"a truncated kana at the end is kept as its bytes", "ab\xE3\x82", "ab\xE3\x82"},
    };
    for (const CutCase& c : cases) {
        std::string kept = CutToPathLimit(c.text);
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << c.name;
    }
}

TEST(PathLimit, CopyClearsTheBufferAndAlwaysFits) {
    char buffer[kPathBytes];
    std::memset(buffer, 'z', sizeof buffer);
    CopyPathText(buffer, kKana + ".img");
    EXPECT_EQ(std::string(buffer), kKana + ".img");
    for (std::size_t i = (kKana + ".img").size(); i < sizeof buffer; ++i)
        ASSERT_EQ(buffer[i], '\0') << "byte " << i;

    // The longest text within the limit, in the widest characters.
    CopyPathText(buffer, Repeat(kKana, 400));
    EXPECT_EQ(std::strlen(buffer), kPathUnits * 3);
    EXPECT_EQ(std::string(buffer), Repeat(kKana, 259));
}

// The command line's path is taken whole or refused, never cut: a cut path
// names another file.
TEST(PathLimit, WholeCopyTakesAllOrNothing) {
    char buffer[kPathBytes];
    const std::string longest(kPathBytes - 1, 'a');
    ASSERT_TRUE(CopyWholePath(buffer, longest));
    EXPECT_EQ(std::string(buffer), longest);
    EXPECT_TRUE(CopyWholePath(buffer, Repeat(kKana, 400)));
    EXPECT_EQ(std::string(buffer), Repeat(kKana, 400));

    EXPECT_FALSE(CopyWholePath(buffer, longest + "b"));
    EXPECT_EQ(buffer[0], '\0');
}

TEST(PathLimit, CommandArgumentKeeps259JapaneseCharacters) {
    std::string argument = Repeat(kKana, 300);
    const char* argv[] = {"brellow", argument.c_str()};
    CaptureCommandArg(2, argv);
    EXPECT_EQ(std::string(g_szCommandArg), Repeat(kKana, 259));
}

class LongCurrentDirectory : public SimWorld {};

// A relative image name takes the current directory's root, however many
// bytes that directory's name takes.
TEST_F(LongCurrentDirectory, StillGivesTheRootOfARelativeImage) {
    sim_.SetCurrentDirectory("D:\\" + Repeat(kKana, 200));
    char root[4];
    ImageRoot("card.img", root);
    EXPECT_STREQ(root, "D:\\");
}

class JapanesePaths : public UiWorld {};

// A dropped name is cut as the commands read it; the commands read the box
// into g_szImagePath whole.
TEST_F(JapanesePaths, DroppedAndTypedNamesKeep259Characters) {
    ASSERT_NE(AttachCard(64 * MiB), nullptr);
    ChooseCard(false);
    const std::string folder = "C:\\" + Repeat(kKana, 10) + "\\";
    const std::string longName = folder + Repeat(kKana, 300) + ".img";
    const std::string expected = CutToPathLimit(longName);
    ASSERT_EQ(expected, folder + Repeat(kKana, 259 - 14));
    Then([&](headless::HeadlessDialogs& ui) {
        ui.Drop({longName});
        EXPECT_EQ(ui.Top().controls[IDC_FILE_NAME].text, expected);
        // Typed: the box itself has no limit; the recovery reads at most 259.
        ui.Top().controls[IDC_FILE_NAME].text = longName;
        ui.Click(IDC_RECOVERY);
    });
    ThenAnswer(LoadStringText(112), "Error", MB_ICONERROR, IDOK);
    ThenExit();
    RunProgram();
    EXPECT_EQ(std::string(g_szImagePath), expected);
}

}  // namespace
}  // namespace brellow::testing
