// The window in both languages: every tooltip, and a refusal and a whole
// recovery in Japanese, on an image whose folder and name are Japanese.
#include <filesystem>

#include "operation_fixture.h"

namespace brellow::testing {
namespace {

// Going through u8string makes the path read the bytes as UTF-8 on every system. Built from a
// plain std::string, a path on Windows would be read in the active code page and the Japanese
// names would be garbled.
std::filesystem::path FromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The reverse of FromUtf8: u8string gives char8_t, and the bytes are copied unchanged into the
// char string that the dialogs and globals use.
std::string Utf8Of(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

struct TooltipRow {
    int control;
    const char* english;
    const char* japanese;
};

// The expected texts are spelled out rather than loaded from the string table, so a wrong entry in
// that table is caught too.
constexpr TooltipRow kTooltips[] = {
    {IDC_BACKUP, "Backup of the drive is made.", "Driveのバックアップを行います。"},
    {IDC_RECOVERY, "Recovery is performed to the drive.", "Driveにリカバリを行います。"},
    {IDC_EXIT, "Application is completed.", "アプリケーションを終了します。"},
    {IDC_BROWSE, "File is referred.", "ファイルを参照します。"},
    {IDC_REFRESH, "Drive information is updated.", "Drive情報を更新します。"},
    {IDC_DRIVE_LIST, "Select the drive.", "Driveを選択してください。"},
    {IDC_FILE_NAME, "Enter the file name.", "ファイル名を入力してください。"},
};

class Tooltips : public UiWorld, public ::testing::WithParamInterface<Language> {};

// The language has to be set before RunProgram, because the tooltips are added during start-up.
// They are read after the window has closed, from its finished state, and a failure prints the id
// of the control concerned.
TEST_P(Tooltips, EverySevenControlsHasItsText) {
    ui_.language = GetParam();
    ChooseCard(false);
    ThenExit();
    RunProgram();
    for (const TooltipRow& row : kTooltips) {
        EXPECT_EQ(MainControl(row.control).tooltip,
                  GetParam() == Language::Japanese ? row.japanese : row.english)
            << "control " << row.control;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, Tooltips,
                         ::testing::Values(Language::English, Language::Japanese),
                         [](const auto& info) {
                             // Names the two runs by language instead of by index. GoogleTest
                             // accepts only letters, digits and underscores here.
                             return std::string(info.param == Language::Japanese ? "Japanese"
                                                                                 : "English");
                         });

class JapaneseWindow : public OperationWorld {
protected:
    // The base has to run first, since dir_ is used below. The names are given as UTF-8 bytes, so
    // they do not depend on how the compiler reads this source. Only the folder is created; the
    // image itself is left to the tests, one of which needs it missing.
    void SetUp() override {
        OperationWorld::SetUp();
        ui_.language = Language::Japanese;
        // バックアップ\カード.img
        folder_ = dir_ / FromUtf8("\xE3\x83\x90\xE3\x83\x83\xE3\x82\xAF\xE3\x82\xA2\xE3\x83\x83"
                                  "\xE3\x83\x97");
        std::filesystem::create_directories(folder_);
        image_ = folder_ / FromUtf8("\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89.img");
    }

    // An SD card, the image's UTF-8 name typed, and drive E selected.
    void ThenPrepareJapanese() {
        ChooseCard(false);
        // Captured by value, because the step is played in RunProgram, long after this function
        // has returned.
        std::string typed = Utf8Of(image_);
        Then([typed](headless::HeadlessDialogs& ui) {
            ui.Type(IDC_FILE_NAME, typed);
            const std::vector<std::string>& rows = ui.Top().controls[IDC_DRIVE_LIST].rows;
            for (std::size_t row = 0; row < rows.size(); ++row) {
                // Finds the row by its leading letter, not by a fixed index, so other drives in
                // the list do not matter. The return ends only this step; if no row matches, the
                // FAIL below reports it.
                if (rows[row].rfind("E", 0) == 0) {
                    ui.SelectRow(IDC_DRIVE_LIST, static_cast<int>(row));
                    return;
                }
            }
            FAIL() << "no drive row for E";
        });
    }

    std::filesystem::path folder_;
    std::filesystem::path image_;
};

TEST_F(JapaneseWindow, MissingImageIsRefusedInJapanese) {
    sim::VirtualCard* card = AttachCard(kCardSize);
    ThenPrepareJapanese();
    ThenClick(IDC_RECOVERY);
    ThenAnswer("指定したファイルは存在しません。", "Error", MB_ICONERROR, IDOK);
    // A refusal must leave the program idle again. This is checked before Exit is clicked, while
    // the window is still open.
    Then([](headless::HeadlessDialogs&) { EXPECT_EQ(g_nState.load(), 0); });
    ThenExit();
    RunProgram({kSize32MiB});
    // The refused recovery must neither write to the card nor create the file it was looking for.
    EXPECT_TRUE(card->Writes().empty());
    EXPECT_FALSE(std::filesystem::exists(image_));
}

// Confirmed in Japanese, the recovery writes the image from its Japanese
// folder and name onto the card, and says so in Japanese.
TEST_F(JapaneseWindow, ConfirmedRecoveryWritesTheImageInJapanese) {
    AttachCard(kCardSize);
    // The card and the image are filled with different patterns, so the comparison at the end
    // cannot succeed on what the card held before the recovery.
    FillPattern(CardFile(1), 0, 16 * MiB, 9);
    MakeFile(image_, kImageSize);
    FillPattern(image_, 0, kImageSize, 5);
    ThenPrepareJapanese();
    ThenClick(IDC_RECOVERY);
    ThenAnswer("Eドライブにリカバリを行います。\n作業を続けますか？\n\n(リカバリ容量 : 32.00MB)",
               "Message", MB_ICONINFORMATION | MB_YESNO, IDYES);
    ThenCompleteWith(kRecoveryTimer);
    Then([](headless::HeadlessDialogs& ui) {
        ASSERT_TRUE(ui.BoxOpen());
        // The search is limited to position 0, so it yields 0 only if the text starts with this
        // sentence. What follows it in the message is left unchecked.
        EXPECT_EQ(ui.OpenBox().text.rfind("アプリケーションを終了し、Driveを取り出してください。", 0), 0u)
            << ui.OpenBox().text;
        EXPECT_EQ(ui.OpenBox().caption, "Message");
        ui.Answer(IDOK);
    });
    ThenExit();
    RunProgram({kSize32MiB});

    EXPECT_EQ(g_bFailed.load(), 0);
    // The program keeps the path as the UTF-8 bytes that were typed.
    EXPECT_EQ(std::string(g_szImagePath), Utf8Of(image_));
    // The image's leading part and its last sector, where an SD image puts them.
    EXPECT_EQ(ReadBytes(CardFile(1), 0, kImageSize - 512), ReadBytes(image_, 0, kImageSize - 512));
    // The image is smaller than the card, so its last 512 bytes do not follow the rest: they go to
    // the card's own last sector, at kCardSize - 512.
    EXPECT_EQ(ReadBytes(CardFile(1), kCardSize - 512, 512), ReadBytes(image_, kImageSize - 512, 512));
}

}  // namespace
}  // namespace brellow::testing
