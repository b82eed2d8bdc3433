// The backup and recovery commands of the window, from the button to the
// completion, and every refusal a user can meet on the way.
#include <algorithm>
#include <optional>
#include <set>

#include "archive/zip_container.h"
#include "gzip_maker.h"
#include "operation_fixture.h"
#include "transfer/size_policy.h"

namespace brellow::testing {
namespace {

// Adds the checks that the window's tests share. Each of them looks at the window, the global
// state and the handles together, so a test can say in one line what the user should see at that
// moment.
class Commands : public OperationWorld {
protected:
    // The inputs as an idle window shows them, or as a started operation
    // leaves them.
    void ExpectInputsLocked(bool locked) {
        // The four buttons show that they are locked by their inactive image; the remaining inputs
        // show it by being disabled. A new input has to be added to the group that matches how it
        // is drawn.
        EXPECT_EQ(MainControl(IDC_BACKUP).imageId, locked ? IDB_BACKUP_INACTIVE : IDB_BACKUP_ACTIVE);
        EXPECT_EQ(MainControl(IDC_RECOVERY).imageId,
                  locked ? IDB_RECOVERY_INACTIVE : IDB_RECOVERY_ACTIVE);
        EXPECT_EQ(MainControl(IDC_BROWSE).imageId, locked ? IDI_BROWSE_INACTIVE : IDI_BROWSE_ACTIVE);
        EXPECT_EQ(MainControl(IDC_REFRESH).imageId,
                  locked ? IDI_REFRESH_INACTIVE : IDI_REFRESH_ACTIVE);
        for (int id : {IDC_FILE_NAME, IDC_DRIVE_LIST, IDC_COMPRESS, IDC_VERIFY, IDC_CARD_TYPE})
            EXPECT_EQ(MainControl(id).enabled, !locked) << "control " << id;
    }

    // What a started operation looks like: state 1 for a backup or 2 for a recovery, inputs
    // locked, a status line and a playing animation. The timer set is compared whole, so a
    // leftover timer of the other operation fails the check.
    void ExpectRunning(signed char state, UINT timer, const char* status, UINT clip) {
        EXPECT_EQ(g_nState.load(), state);
        ExpectInputsLocked(true);
        EXPECT_EQ(ui_.Find(IDD_MAIN)->timers, std::set<UINT>{timer});
        EXPECT_EQ(MainControl(IDC_STATUS).text, status);
        EXPECT_EQ(MainControl(IDC_ANIMATION).clip, clip);
        EXPECT_TRUE(MainControl(IDC_ANIMATION).playing);
    }

    // State 4 is a finished operation. The inputs stay locked, the timers are gone, and the global
    // device and volume handles are back at INVALID_HANDLE_VALUE, so nothing is held while the
    // window waits to be closed.
    void ExpectCompleted(const char* status) {
        EXPECT_EQ(g_nState.load(), 4);
        ExpectInputsLocked(true);
        EXPECT_TRUE(ui_.Find(IDD_MAIN)->timers.empty());
        EXPECT_EQ(MainControl(IDC_STATUS).text, status);
        EXPECT_EQ(MainControl(IDC_PROGRESS).position, 100);
        EXPECT_EQ(MainControl(IDC_PERCENT).text, "100");
        EXPECT_EQ(MainControl(IDC_ANIMATION).clip, 0u);
        EXPECT_FALSE(MainControl(IDC_ANIMATION).playing);
        EXPECT_EQ(g_hDevice, INVALID_HANDLE_VALUE);
        EXPECT_EQ(g_hVolume, INVALID_HANDLE_VALUE);
    }
};

// The parameter says whether the image is compressed.
class BackupRuns : public Commands, public ::testing::WithParamInterface<bool> {};

// The Then calls only queue steps; RunProgram at the end starts the program, and the steps play in
// their order against its window. Checks of the running window must therefore stand inside Then,
// while checks of the resulting files come after RunProgram.
TEST_P(BackupRuns, FromTheButtonToTheRequestToQuit) {
    bool compress = GetParam();
    sim::VirtualCard* card = AttachCard(kCardSize);
    FillImagedParts(1);
    std::filesystem::path image = Path("image.bin");
    ThenPrepare(image);
    // The compress box is ticked when the window opens, so the raw run is the one that has to
    // change it.
    if (!compress) ThenUncheckCompress();
    Then([&](headless::HeadlessDialogs&) {
        EXPECT_EQ(g_nState.load(), 0);
        ExpectInputsLocked(false);
    });
    ThenClick(IDC_BACKUP);
    Then([&](headless::HeadlessDialogs&) {
        // Checked between the click and the completion: the backup runs under its own timer and
        // holds the card's lock. After completion the lock is gone and the volume has been
        // ejected.
        ExpectRunning(1, kBackupTimer, "Reading...", IDR_ANIMATION_BACKUP);
        EXPECT_TRUE(card->Locked());
    });
    ThenCompleteWith(kBackupTimer);
    ThenAnswerDone();
    Then([&](headless::HeadlessDialogs&) {
        ExpectCompleted("Reading is completed.");
        EXPECT_FALSE(card->Locked());
        EXPECT_TRUE(sim_.Volume('E')->Ejected());
    });
    ThenExit();
    RunProgram({kSize32MiB});

    ZipHeaderRecord header{};
    LONGLONG dataOffset = 0;
    // The header must be a usable ZIP header exactly when compression was on. One comparison
    // covers both directions: a raw image that parses as an archive fails as well.
    EXPECT_EQ(ReadLocalFileHeader(image.string().c_str(), &header, &dataOffset) == ZipImage::Usable,
              compress);
    if (compress) {
        EXPECT_EQ(header.uncompressedSize64, kImageSize);
    } else {
        ASSERT_EQ(std::filesystem::file_size(image), kImageSize);
        // The SD layout takes all but one sector from the front and the last sector from the
        // card's end. The image has 33554432 bytes and the card 67108864, so image bytes 0 to
        // 33553919 come from the same offsets, and the final 512 come from card offset 67108352.
        EXPECT_EQ(ReadBytes(image, 0, kImageSize - 512), ReadBytes(CardFile(), 0, kImageSize - 512));
        EXPECT_EQ(ReadBytes(image, kImageSize - 512, 512),
                  ReadBytes(CardFile(), kCardSize - 512, 512));
    }
}

INSTANTIATE_TEST_SUITE_P(RawAndCompressed, BackupRuns, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Compressed" : "Raw"; });

// A backup through the window, then its recovery onto another card.
class RecoveryRuns : public Commands, public ::testing::WithParamInterface<bool> {};

// Card 1 is backed up and its image is written onto card 2, which already holds other data in the
// range the layout skips. So the test sees both that the right ranges arrive and that the rest is
// left alone.
TEST_P(RecoveryRuns, WritesTheImageOfAnotherCard) {
    constexpr BYTE kOldSalt = 9;
    AttachCard(kCardSize, "E", 1);
    FillImagedParts(1);
    sim::VirtualCard* target = AttachCard(kCardSize, "F", 2);
    // Marks one sector inside the gap, at 33554432. The gap runs from 33553920 up to the card's
    // last sector, so a recovery that wrote beyond its leading part would destroy this mark.
    FillPattern(CardFile(2), kImageSize, 512, kOldSalt);
    std::filesystem::path image = Path("image.bin");
    BackUpThroughTheWindow(image, GetParam());
    // The backup ends in the completed state with its inputs locked. The recovery has to begin as
    // a fresh start of the program.
    RestartProcess();

    ThenPrepare(image, 'F');
    ThenClick(IDC_RECOVERY);
    ThenConfirmRecovery(IDYES, "F");
    Then([&](headless::HeadlessDialogs&) {
        ExpectRunning(2, kRecoveryTimer, "Writing...", IDR_ANIMATION_RECOVERY);
        // While writing, the card is locked and its volume is both locked and dismounted, so no
        // file system writes to the card at the same time.
        EXPECT_TRUE(target->Locked());
        EXPECT_TRUE(sim_.Volume('F')->Locked());
        EXPECT_TRUE(sim_.Volume('F')->Dismounted());
    });
    ThenCompleteWith(kRecoveryTimer);
    ThenAnswerDone();
    Then([&](headless::HeadlessDialogs&) {
        ExpectCompleted("Writing is completed.");
        EXPECT_FALSE(target->Locked());
        EXPECT_TRUE(sim_.Volume('F')->Ejected());
    });
    ThenExit();
    RunProgram({kSize32MiB});
    // An SD card keeps its partition layout.
    std::vector<DWORD> controls = target->Controls();
    // Reaching the end of the list means that the control was never sent to the card.
    EXPECT_EQ(std::find(controls.begin(), controls.end(), IOCTL_DISK_DELETE_DRIVE_LAYOUT),
              controls.end());

    // The inverse of the backup's layout: the front of the image returns to the front of the card,
    // and its last sector goes to the card's last sector, wherever that lies on the target.
    EXPECT_EQ(ReadBytes(CardFile(2), 0, kImageSize - 512), ReadBytes(CardFile(1), 0, kImageSize - 512));
    EXPECT_EQ(ReadBytes(CardFile(2), kCardSize - 512, 512), ReadBytes(CardFile(1), kCardSize - 512, 512));
    // The gap keeps what the card held.
    EXPECT_EQ(ReadBytes(CardFile(2), kImageSize, 512), SectorPattern(kImageSize, kOldSalt));
}

// A downloaded gzip of a card's image, recovered through the window: checked
// whole first, then written as the raw image would be.
TEST_F(Commands, RecoversAGzipImage) {
    AttachCard(kCardSize, "E", 1);
    FillImagedParts(1);
    AttachCard(kCardSize, "F", 2);
    const std::filesystem::path raw = Path("image.bin");
    BackUpThroughTheWindow(raw, false);
    RestartProcess();
    const std::filesystem::path image = Path("image.img.gz");
    // The raw backup is wrapped as one gzip member, so the bytes to expect on the card are the
    // same as for the raw image.
    WriteBytes(image, 0, GzipMember(ReadBytes(raw, 0, std::filesystem::file_size(raw))));

    ThenPrepare(image, 'F');
    ThenClick(IDC_RECOVERY);
    // The window's thread checks the file and keeps the window answering;
    // the other commands wait for the pass.
    ui_.WhileBusy([&](headless::HeadlessDialogs& ui) {
        // Runs in the middle of the checking pass. The state and the status line show the pass,
        // and clicking the four locked buttons must change nothing: same state, no file dialog, no
        // message box.
        EXPECT_EQ(g_nState.load(), kCheckingState);
        EXPECT_EQ(MainControl(IDC_STATUS).text, "Checking the image...");
        ExpectInputsLocked(true);
        for (int id : {IDC_BACKUP, IDC_RECOVERY, IDC_REFRESH, IDC_BROWSE}) ui.Click(id);
        EXPECT_EQ(g_nState.load(), kCheckingState);
        EXPECT_TRUE(ui.fileDialogs.empty());
        EXPECT_FALSE(ui.BoxOpen());
    });
    ThenConfirmRecovery(IDYES, "F");
    ThenCompleteWith(kRecoveryTimer);
    ThenAnswerDone();
    Then([&](headless::HeadlessDialogs&) { ExpectCompleted("Writing is completed."); });
    ThenExit();
    RunProgram({kSize32MiB});

    // Shows that the step above really ran. If the pass had ended without letting the window
    // answer, the step would still be waiting and its checks would have been skipped in silence.
    EXPECT_EQ(ui_.BusyStepsLeft(), 0u);
    EXPECT_EQ(ReadBytes(CardFile(2), 0, kImageSize - 512), ReadBytes(CardFile(1), 0, kImageSize - 512));
    EXPECT_EQ(ReadBytes(CardFile(2), kCardSize - 512, 512), ReadBytes(CardFile(1), kCardSize - 512, 512));
}

// Exit while a gzip image is checked: No lets the pass go on to the
// recovery; Yes stops it and ends the window, the card untouched. A damaged
// file ends the pass with its refusal and gives the inputs back.
TEST_F(Commands, TheCheckingPassAnswersExitAndGivesTheInputsBack) {
    // The ways the pass can end in this test. Only ExitNo goes on to write the card; for the other
    // two the target must keep each byte it had.
    enum class Ending { ExitNo, ExitYes, Damaged };
    struct Case {
        const char* name;
        Ending ending;
    } cases[] = {{"Exit, No", Ending::ExitNo},
                 {"Exit, Yes", Ending::ExitYes},
                 {"a damaged file", Ending::Damaged}};
    AttachCard(kCardSize, "E", 1);
    FillImagedParts(1);
    const std::filesystem::path raw = Path("image.bin");
    BackUpThroughTheWindow(raw, false);
    // Disk 1 is the source that the image came from. The targets start at disk 2 with letter F
    // ('E' + 2 - 1), and each case gets a card and an image file of its own.
    int disk = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestartProcess();
        ++disk;
        const char letter = static_cast<char>('E' + disk - 1);
        AttachCard(kCardSize, std::string(1, letter), disk);
        // The whole target is filled with a pattern that differs from case to case and is then
        // read back. An untouched card can so be proved over its full length, not just in the
        // ranges of the layout.
        FillPattern(CardFile(disk), 0, kCardSize, 50 + disk);
        const std::vector<BYTE> before = ReadBytes(CardFile(disk), 0, kCardSize);
        const std::filesystem::path image = Path("check" + std::to_string(disk) + ".img.gz");
        std::vector<BYTE> member = GzipMember(ReadBytes(raw, 0, std::filesystem::file_size(raw)));
        // A gzip member ends with 4 bytes of CRC-32 and 4 bytes of length, so the sixth byte from
        // the end lies inside the checksum. The compressed data stays intact, and the damage can
        // show only once the whole file has been unpacked.
        if (c.ending == Ending::Damaged) member[member.size() - 6] ^= 0x01;  // the CRC-32
        WriteBytes(image, 0, member);

        ThenPrepare(image, letter);
        ThenClick(IDC_RECOVERY);
        if (c.ending != Ending::Damaged) {
            // Exit is clicked while the pass is running. The question is the one a running
            // recovery asks, and the answer decides whether the pass goes on.
            ui_.WhileBusy([](headless::HeadlessDialogs& ui) { ui.Click(IDC_EXIT); });
            ThenAnswer("Recovering the data now.\nDo you stop recovering?", "Message",
                       MB_ICONINFORMATION | MB_YESNO, c.ending == Ending::ExitYes ? IDYES : IDNO);
        }
        // After No the recovery goes its normal way from the confirmation onward. After Yes
        // nothing more is queued, because the window must end by itself.
        if (c.ending == Ending::ExitNo) {
            ThenConfirmRecovery(IDYES, std::string(1, letter));
            ThenCompleteWith(kRecoveryTimer);
            ThenAnswerDone();
            ThenExit();
        }
        if (c.ending == Ending::Damaged) {
            ThenAnswer("The image file is damaged.\nCheck the image file; the card is not at fault.",
                       "Error", MB_ICONERROR,
                       IDOK);
            // A damaged file leaves the window ready for another try: idle state, inputs unlocked,
            // an empty status line and the progress bar back at 0.
            Then([&](headless::HeadlessDialogs&) {
                EXPECT_EQ(g_nState.load(), 0);
                ExpectInputsLocked(false);
                EXPECT_EQ(MainControl(IDC_STATUS).text, "");
                EXPECT_EQ(MainControl(IDC_PROGRESS).position, 0);
            });
            ThenExit();
        }
        RunProgram({kSize32MiB});

        // Both queues must be empty, or a case could pass although its dialogs never appeared.
        EXPECT_EQ(ui_.StepsLeft(), 0u);
        EXPECT_EQ(ui_.BusyStepsLeft(), 0u);
        if (c.ending == Ending::ExitNo)
            EXPECT_TRUE(ReadBytes(CardFile(disk), 0, kImageSize - 512) ==
                        ReadBytes(CardFile(1), 0, kImageSize - 512));
        else
            EXPECT_TRUE(ReadBytes(CardFile(disk), 0, kCardSize) == before);
    }
}

// A CFast recovery through the window: the card loses its partition layout,
// and its write cache is switched off only when the card describes it whole.
TEST_F(Commands, CFastRecoveryDeletesTheLayoutAndTurnsTheWriteCacheOff) {
    // How many bytes the card answers to the cache query, and whether a setting may follow. Only
    // an answer of the full structure size allows one. After 12 bytes the remaining fields would
    // be unknown, and sending them back would change settings the card never reported.
    struct CacheCase {
        int answerBytes;  // -1: the query fails
        bool setting;     // a setting is sent
    } cases[] = {{sizeof(DISK_CACHE_INFORMATION), true}, {12, false}, {-1, false}};
    int disk = 0;
    for (const CacheCase& c : cases) {
        SCOPED_TRACE("cache answer of " + std::to_string(c.answerBytes) + " bytes");
        RestartProcess();
        // A card of its own for each case, with a letter of its own.
        ++disk;
        const char letter = static_cast<char>('E' + disk);
        sim::VirtualCard* card = AttachCard(kCardSize, std::string(1, letter), disk);
        // Set before the program runs, so the recovery finds this answer when it asks.
        card->AnswerCacheQuery(c.answerBytes);
        std::filesystem::path image = Path("image.bin");
        FillPattern(image, 0, kImageSize, 4);
        ThenPrepare(image, letter, true);
        ThenClick(IDC_RECOVERY);
        ThenConfirmRecovery(IDYES, std::string(1, letter));
        ThenCompleteWith(kRecoveryTimer);
        ThenAnswerDone();
        ThenExit();
        RunProgram({kSize32MiB});

        // A CFast image is written in one straight run, so a single comparison over its whole
        // length is enough and there is no separate last sector.
        EXPECT_TRUE(ReadBytes(CardFile(disk), 0, kImageSize) == ReadBytes(image, 0, kImageSize));
        std::vector<DWORD> controls = card->Controls();
        EXPECT_NE(std::find(controls.begin(), controls.end(), IOCTL_DISK_DELETE_DRIVE_LAYOUT),
                  controls.end());
        std::vector<DISK_CACHE_INFORMATION> settings = card->CacheSettings();
        // Stops the test when the number of settings is wrong, since the lines below read the
        // first entry.
        ASSERT_EQ(settings.size(), c.setting ? 1u : 0u);
        if (c.setting) {
            EXPECT_EQ(settings[0].WriteCacheEnabled, 0);
            EXPECT_EQ(settings[0].ReadCacheEnabled, 1);  // the rest as the card said
        }
        // The card was flushed after its last write.
        ASSERT_FALSE(card->Flushes().empty());
        // Each flush is recorded with the number of writes made before it. When the last flush
        // carries the total number of writes, no write came after it and none is left unflushed.
        EXPECT_EQ(card->Flushes().back(), card->Writes().size());
    }
}

INSTANTIATE_TEST_SUITE_P(RawAndCompressed, RecoveryRuns, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Compressed" : "Raw"; });

// What a refusal looks like, and what it leaves behind.
struct Expected {
    // The text is compared whole, so it has to be built with the same line breaks and numbers as
    // the box shows.
    std::string text;
    const char* caption;
    UINT type;
};
Expected ErrorBox(unsigned id) { return {Text(id), "Error", MB_ICONERROR}; }
Expected NoticeBox(unsigned id) { return {Text(id), "Message", MB_ICONINFORMATION}; }
// The box for an image whose length does not match the layout. With a hint such as SIZE=41943040
// it tells the user how to start the application; with an empty hint no setting would fit, and it
// gives general advice instead. Both sizes follow in either case.
Expected LayoutBox(const char* hint, const char* length, const char* size) {
    std::string sizes = std::string("\n\n(Data size : ") + length + ", Size for this drive : " +
                        size + ")";
    std::string advice = hint[0] == '\0' ? std::string(
                                              "Check the image file, the card type and the size "
                                              "the application was started with.")
                                          : std::string("Start the application with ") + hint +
                                                ", and execute the recovering again.";
    return {"Size of the data does not fit this drive.\n" + advice + sizes, "Error", MB_ICONERROR};
}
// The size to copy is more than the card holds: the card type's size or
// SIZE= is at fault, and the box says so with both sizes.
Expected DriveTooSmallBox(const char* size) {
    // The drive's size is written out as 67108864, so this box fits only cards of kCardSize.
    return {std::string("This drive is smaller than the size to be copied.\nStart the application "
                        "with MODE=ALL (the whole card) or SIZE=<bytes>, and execute it again."
                        "\n\n(Size to be copied : ") +
                size + ", Size of this drive : 67108864)",
            "Error", MB_ICONERROR};
}
Expected InvalidSizeBox(const char* size) {
    return {std::string("The specified size is Invalid.\n\n(Specified size : ") + size + ")",
            "Error", MB_ICONERROR};
}

// What is wrong with the world in a row. Some values are arranged before the program starts, some
// once the window is up, and NoSuchFolder and ImageIsAnEmptyArchiveHeader are handled by the tests
// themselves. A value that is handled nowhere falls into a default branch and changes nothing.
enum class Arrange {
    Nothing,
    ImageExists,
    FreeSpaceIsTheImage,
    NoSuchFolder,
    CardRemoved,
    CardHeldElsewhere,
    VolumeHeldElsewhere,
    VolumeRefusesDismount,
    CurrentDirectoryOnTheCard,
    CurrentDirectoryOnTheCardLowerCase,
    ImageIsAnEmptyArchiveHeader,
};

// Makes the world of a row; what needs the window running waits for it.
void ArrangeBefore(Arrange arrange, sim::SimStorage& sim, const std::filesystem::path& image) {
    switch (arrange) {
        case Arrange::ImageExists: MakeFile(image, 1234); break;
        // The free space is made exactly as large as the image. That must still be refused;
        // FreeSpaceForTheImageAloneIsEnough covers the other side with one byte more.
        case Arrange::FreeSpaceIsTheImage: sim.Volume('C')->SetFreeBytes(kImageSize); break;
        default: break;
    }
}

// Runs as a step of the window after the inputs have been filled in. The card must be present and
// free until then, or it could not be chosen before it is removed, locked or refuses.
void ArrangeInWindow(Arrange arrange, sim::SimStorage& sim, sim::VirtualCard* card) {
    switch (arrange) {
        case Arrange::CardRemoved: card->Remove(); break;
        case Arrange::CardHeldElsewhere: card->HoldLockElsewhere(-1); break;
        case Arrange::VolumeHeldElsewhere: sim.Volume('E')->HoldLockElsewhere(-1); break;
        case Arrange::VolumeRefusesDismount: sim.Volume('E')->RefuseDismount(); break;
        // As if the image were on the card: the same-drive test falls back to
        // the current directory for a path that is not a drive's.
        case Arrange::CurrentDirectoryOnTheCard: sim.SetCurrentDirectory("E:\\work"); break;
        case Arrange::CurrentDirectoryOnTheCardLowerCase: sim.SetCurrentDirectory("e:\\work"); break;
        default: break;
    }
}

struct BackupRefusal {
    const char* name;
    const char* argument;
    Arrange arrange;
    Expected box;
    int answer;
    signed char state;  // 1: started, the inputs locked, the empty image left
};

class BackupRefusals : public Commands, public ::testing::WithParamInterface<BackupRefusal> {};

// Whatever the refusal, no worker and no timer may be running afterwards, and the card must be
// unlocked. The inputs follow the state: locked when a row ends in state 1, free when it ends in
// state 0.
TEST_P(BackupRefusals, ShowTheirMessageAndLeaveTheWindowAsSaid) {
    const BackupRefusal& row = GetParam();
    sim::VirtualCard* card = AttachCard(kCardSize);
    // For this row the image lies in a folder that is never created, so the path is well formed
    // but the file cannot be made.
    std::filesystem::path image =
        row.arrange == Arrange::NoSuchFolder ? Path("missing/image.bin") : Path("image.bin");
    ArrangeBefore(row.arrange, sim_, image);
    ThenPrepare(image);
    Then([&](headless::HeadlessDialogs&) { ArrangeInWindow(row.arrange, sim_, card); });
    ThenClick(IDC_BACKUP);
    ThenAnswer(row.box.text, row.box.caption, row.box.type, row.answer);
    Then([&](headless::HeadlessDialogs& ui) {
        EXPECT_FALSE(ui.BoxOpen());
        EXPECT_EQ(g_nState.load(), row.state);
        ExpectInputsLocked(row.state == 1);
        EXPECT_TRUE(ui.Find(IDD_MAIN)->timers.empty());
        EXPECT_EQ(g_hBackupThread.load(), nullptr);
        EXPECT_EQ(g_hDevice, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(card->Locked());
        // A refusal leaves no file behind, and never touches an existing one.
        if (row.arrange == Arrange::ImageExists) EXPECT_EQ(std::filesystem::file_size(image), 1234u);
        else EXPECT_FALSE(std::filesystem::exists(image));
    });
    // No worker runs after a refusal: Exit asks nothing and ends the window.
    ThenExit();
    RunProgram({row.argument});
    // Every queued step was used, so the expected box did appear and was answered.
    EXPECT_EQ(ui_.StepsLeft(), 0u);
    // Looked at again after the window has ended, because closing it must not leave an image
    // either.
    if (row.state == 1) {
        EXPECT_FALSE(std::filesystem::exists(image));
    }
}

// Yes to the overwrite question, then a refused size: the old image is kept
// whole, for the worker alone replaces it.
TEST_F(Commands, RefusalAfterTheOverwriteQuestionKeepsTheOldImage) {
    AttachCard(kCardSize);
    std::filesystem::path image = Path("image.bin");
    // 4096 bytes are eight sectors, each with its own pattern, so a file that was emptied,
    // shortened or partly overwritten can be told from the old one.
    FillPattern(image, 0, 4096, 3);
    ThenPrepare(image);
    ThenClick(IDC_BACKUP);
    ThenAnswer(Text(103), "Message", MB_ICONINFORMATION | MB_YESNO, IDYES);
    ThenAnswer(InvalidSizeBox("1000").text, "Error", MB_ICONERROR, IDOK);
    Then([&](headless::HeadlessDialogs&) {
        EXPECT_EQ(std::filesystem::file_size(image), 4096u);
        std::vector<BYTE> old;
        // Rebuilds the expected content from the pattern instead of reading the file beforehand.
        // The pattern depends on the offset, hence one call for each sector.
        for (ULONGLONG at = 0; at < 4096; at += 512) {
            std::vector<BYTE> sector = SectorPattern(at, 3);
            old.insert(old.end(), sector.begin(), sector.end());
        }
        EXPECT_EQ(ReadBytes(image, 0, 4096), old);
    });
    ThenExit();
    RunProgram({"SIZE=1000"});
}

// The free space must hold what the size policy copies, not the whole card.
TEST_F(Commands, FreeSpaceForTheImageAloneIsEnough) {
    AttachCard(kCardSize);
    FillImagedParts(1);
    // One byte more than the image needs, and far less than the card's 64 MiB. A check against the
    // card's capacity would refuse this backup.
    sim_.Volume('C')->SetFreeBytes(kImageSize + 1);
    std::filesystem::path image = Path("image.bin");
    ThenPrepare(image);
    // Without compression the file has exactly the size that the free space was checked against.
    ThenUncheckCompress();
    ThenClick(IDC_BACKUP);
    ThenCompleteWith(kBackupTimer);
    ThenAnswerDone();
    ThenExit();
    RunProgram({kSize32MiB});
    ASSERT_EQ(std::filesystem::file_size(image), kImageSize);
}

// Yes to the overwrite question: the old image becomes the card's bytes.
TEST_F(Commands, OverwriteAnsweredYesReplacesTheOldImage) {
    AttachCard(kCardSize);
    FillImagedParts(1);
    std::filesystem::path image = Path("image.bin");
    // The old file has 40 MiB and the new image 32 MiB. If the file were overwritten without being
    // cut, the size check below would find 8 MiB left over.
    FillPattern(image, 0, 40 * MiB, 3);  // longer than the new image
    ThenPrepare(image);
    ThenUncheckCompress();
    ThenClick(IDC_BACKUP);
    ThenAnswer(Text(103), "Message", MB_ICONINFORMATION | MB_YESNO, IDYES);
    ThenCompleteWith(kBackupTimer);
    ThenAnswerDone();
    ThenExit();
    RunProgram({kSize32MiB});
    ASSERT_EQ(std::filesystem::file_size(image), kImageSize);
    EXPECT_EQ(ReadBytes(image, 0, kImageSize - 512), ReadBytes(CardFile(), 0, kImageSize - 512));
}

// Rows ending in 0 are refused before the backup counts as started: the overwrite question, the
// free space and a path that cannot be created. Rows ending in 1 fail afterwards, on the size or
// on opening and locking the card, and leave the inputs locked. 134217728 is a valid multiple of
// 512 but twice the card's size, so it meets the capacity check and not the sector rule.
INSTANTIATE_TEST_SUITE_P(
    Table, BackupRefusals,
    ::testing::Values(
        BackupRefusal{"OverwriteDeclined", kSize32MiB, Arrange::ImageExists,
                      {Text(103), "Message", MB_ICONINFORMATION | MB_YESNO}, IDNO, 0},
        BackupRefusal{"FreeSpaceEqualToTheImage", kSize32MiB, Arrange::FreeSpaceIsTheImage,
                      ErrorBox(123), IDOK, 0},
        BackupRefusal{"ImageCannotBeCreated", kSize32MiB, Arrange::NoSuchFolder, ErrorBox(114),
                      IDOK, 0},
        BackupRefusal{"SizeNotASectorMultiple", "SIZE=1000", Arrange::Nothing,
                      InvalidSizeBox("1000"), IDOK, 1},
        BackupRefusal{"SizeBelowTheTail", "SIZE=0", Arrange::Nothing, InvalidSizeBox("0"), IDOK, 1},
        BackupRefusal{"SizeLargerThanTheCard", "SIZE=134217728", Arrange::Nothing,
                      DriveTooSmallBox("134217728"), IDOK, 1},
        BackupRefusal{"CardCannotBeOpened", kSize32MiB, Arrange::CardRemoved, ErrorBox(108), IDOK, 1},
        BackupRefusal{"CardInUse", kSize32MiB, Arrange::CardHeldElsewhere, NoticeBox(115), IDOK, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A recovery that must not write. confirmation and box are independent: a row can be refused
// before the question, after a Yes, or end with the No itself, in which case no further box
// appears.
struct RecoveryRefusal {
    const char* name;
    const char* argument;
    Arrange arrange;
    ULONGLONG imageLength;  // 0: no image file
    std::string letters;    // of the card
    std::string confirmation;  // the capacity in message 111; "" when not asked
    int confirm;
    std::optional<Expected> box;
    bool locked;
};

class RecoveryRefusals : public Commands,
                         public ::testing::WithParamInterface<RecoveryRefusal> {};

// Unlike a refused backup, a refused recovery ends in state 0 in all rows. Whether the inputs are
// locked is therefore a column of its own and cannot be derived from the state.
TEST_P(RecoveryRefusals, ShowTheirMessageAndLeaveTheCardFree) {
    const RecoveryRefusal& row = GetParam();
    sim::VirtualCard* card = AttachCard(kCardSize, row.letters);
    std::filesystem::path image = Path("image.bin");
    if (row.imageLength != 0) MakeFile(image, row.imageLength);
    // Puts the signature of a ZIP local header at the start of a file that has no archive behind
    // it, so the file is taken for an archive and then turns out to hold no image.
    if (row.arrange == Arrange::ImageIsAnEmptyArchiveHeader) WriteBytes(image, 0, {'P', 'K', 3, 4});
    // 127 stands for a card without a drive letter; the confirmation below then shows "Unkown" in
    // place of the letter.
    char letter = row.letters.empty() ? 127 : row.letters[0];
    // A name without a drive makes the same-drive test look at the current
    // directory, whatever drive the host's temporary folder is on.
    const bool relative = row.arrange == Arrange::CurrentDirectoryOnTheCard ||
                          row.arrange == Arrange::CurrentDirectoryOnTheCardLowerCase;
    const std::filesystem::path hostDirectory = std::filesystem::current_path();
    // A relative name is looked up in the host's current directory, so the test moves to the
    // folder where the image lies. It has to move back after the run, since the directory belongs
    // to the whole process and later tests would inherit it.
    if (relative) std::filesystem::current_path(dir_);
    ThenPrepare(relative ? std::filesystem::path("image.bin") : image, letter);
    Then([&](headless::HeadlessDialogs&) { ArrangeInWindow(row.arrange, sim_, card); });
    ThenClick(IDC_RECOVERY);
    // The question is queued only for rows that reach it. An empty confirmation claims that the
    // refusal comes first.
    if (!row.confirmation.empty())
        ThenConfirmRecovery(row.confirm, letter == 127 ? "Unkown" : "E", row.confirmation);
    if (row.box) ThenAnswer(row.box->text, row.box->caption, row.box->type, IDOK);
    Then([&](headless::HeadlessDialogs& ui) {
        EXPECT_FALSE(ui.BoxOpen());
        EXPECT_EQ(g_nState.load(), 0);
        ExpectInputsLocked(row.locked);
        EXPECT_TRUE(ui.Find(IDD_MAIN)->timers.empty());
        EXPECT_EQ(g_hRecoveryThread.load(), nullptr);
        EXPECT_EQ(g_hDevice, INVALID_HANDLE_VALUE);
        EXPECT_EQ(g_hVolume, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(card->Locked());
        // Rows without a letter have no volume E, so there is nothing to ask about its lock.
        if (sim::VirtualVolume* volume = sim_.Volume('E')) {
            EXPECT_FALSE(volume->Locked());
        }
    });
    ThenExit();
    RunProgram({row.argument});
    std::filesystem::current_path(hostDirectory);
    // Counts the boxes that were shown: at most the question and the refusal. A second message for
    // the same fault would fail here even if it were answered.
    EXPECT_EQ(ui_.boxes.size(), (row.confirmation.empty() ? 0u : 1u) + (row.box ? 1u : 0u));
}

// An image without a layout record, as long as an SD card's default backup,
// is written in a straight line only if the user says so.
TEST_F(Commands, StraightLayoutQuestionDeclinedLeavesTheCard) {
    // The card has 1024 MiB and the image 1019215872 bytes, which are the 972.00MB of the
    // confirmation. The image fits, so the missing layout record is the only reason for the second
    // question.
    sim::VirtualCard* card = AttachCard(1024 * MiB);
    std::filesystem::path image = Path("image.bin");
    MakeFile(image, kSdSize);
    ThenPrepare(image);
    ThenClick(IDC_RECOVERY);
    ThenConfirmRecovery(IDYES, "E", "972.00MB");
    // Comes after the recovery itself has been confirmed. No must lead back to the idle window
    // with free inputs and no write to the card.
    ThenAnswer(Text(135), "Message", MB_ICONINFORMATION | MB_YESNO, IDNO);
    Then([&](headless::HeadlessDialogs&) {
        EXPECT_EQ(g_nState.load(), 0);
        ExpectInputsLocked(false);
        EXPECT_FALSE(card->Locked());
        EXPECT_TRUE(card->Writes().empty());
    });
    ThenExit();
    RunProgram({"MODE=ALL"});
}

// An image whose record places its last sector at the card's end is not
// written in a straight line: the box names the setting it was made with.
TEST_F(Commands, RecordedLayoutRefusesAnotherPlacement) {
    sim::VirtualCard* card = AttachCard(kCardSize);
    std::filesystem::path image = Path("image.bin");
    MakeFile(image, kImageSize);
    // The record describes an SD backup of 32 MiB from a 64 MiB card whose last 512 bytes came
    // from the card's end. The program is started with MODE=ALL, which would place that sector
    // right after the others, at 33553920 and not at 67108352.
    const std::string record = "{\"layout\":1,\"card\":\"sd\",\"mode\":\"size\",\"size\":33554432,"
                               "\"cardSize\":67108864,\"imageLength\":33554432,\"tail\":512}";
    WriteBytes(Path("image.bin.json"), 0, std::vector<BYTE>(record.begin(), record.end()));
    std::string text = Text(134);
    // The message must contain %s: replace() throws when find() returns npos. The inserted words
    // name the card type and the size the image was made with.
    text.replace(text.find("%s"), 2, "SD card, SIZE=33554432");
    ThenPrepare(image);
    ThenClick(IDC_RECOVERY);
    // No confirmation is queued before this box, so the recorded layout has to be checked before
    // the user is asked.
    ThenAnswer(text, "Error", MB_ICONERROR, IDOK);
    Then([&](headless::HeadlessDialogs&) {
        EXPECT_EQ(g_nState.load(), 0);
        EXPECT_FALSE(card->Locked());
        EXPECT_TRUE(card->Writes().empty());
    });
    ThenExit();
    RunProgram({"MODE=ALL"});
}

// The rows follow the order of the checks. Faults that the file and the sizes show are refused
// without a question. The image on the card's own drive is noticed after the Yes, with the inputs
// still free. The last four rows fail while the card or its volume is being taken, and leave the
// inputs locked. For the layout rows, 40 MiB leads to the hint SIZE=41943040, a whole card to
// MODE=ALL, and 41943140 bytes, no multiple of 512, to no hint at all.
INSTANTIATE_TEST_SUITE_P(
    Table, RecoveryRefusals,
    ::testing::Values(
        RecoveryRefusal{"ImageMissing", kSize32MiB, Arrange::Nothing, 0, "E", "", 0, ErrorBox(112),
                        false},
        RecoveryRefusal{"ConfirmationDeclined", kSize32MiB, Arrange::Nothing, kImageSize, "E",
                        "32.00MB", IDNO, std::nullopt, false},
        RecoveryRefusal{"ImageOnTheCardsDrive", kSize32MiB, Arrange::CurrentDirectoryOnTheCard,
                        kImageSize, "E", "32.00MB", IDYES, NoticeBox(124), false},
        RecoveryRefusal{"ImageOnTheCardsDriveInLowerCase", kSize32MiB,
                        Arrange::CurrentDirectoryOnTheCardLowerCase, kImageSize, "E", "32.00MB",
                        IDYES, NoticeBox(124), false},
        // What the sizes refuse needs no answer: refused before the question,
        // the window left as it was.
        RecoveryRefusal{"ImageLargerThanTheCard", kSize32MiB, Arrange::Nothing, kCardSize + 512,
                        "E", "", 0, ErrorBox(113), false},
        RecoveryRefusal{"SizeNotASectorMultiple", "SIZE=1000", Arrange::Nothing, kImageSize, "E",
                        "", 0, InvalidSizeBox("1000"), false},
        RecoveryRefusal{"SizeLargerThanTheCard", "SIZE=134217728", Arrange::Nothing, kImageSize,
                        "E", "", 0, DriveTooSmallBox("134217728"), false},
        RecoveryRefusal{"ImageShorterThanItsFirstChunkAndTail", kSize32MiB, Arrange::Nothing,
                        16 * MiB, "E", "", 0, ErrorBox(125), false},
        RecoveryRefusal{"ImageOfAnotherLayout", kSize32MiB, Arrange::Nothing, 40 * MiB, "E", "", 0,
                        LayoutBox("SIZE=41943040", "41943040", "33554432"), false},
        RecoveryRefusal{"ImageOfAWholeCard", kSize32MiB, Arrange::Nothing, kCardSize, "E", "", 0,
                        LayoutBox("MODE=ALL", "67108864", "33554432"), false},
        RecoveryRefusal{"ImageOffTheSectorGrid", kSize32MiB, Arrange::Nothing, 40 * MiB + 100,
                        "E", "", 0, LayoutBox("", "41943140", "33554432"), false},
        // An archive is refused before the user is asked.
        RecoveryRefusal{"ArchiveOfNoImage", kSize32MiB, Arrange::ImageIsAnEmptyArchiveHeader, 40 * MiB,
                        "E", "", IDYES, ErrorBox(131), false},
        RecoveryRefusal{"VolumeCannotBeLocked", kSize32MiB, Arrange::VolumeHeldElsewhere,
                        kImageSize, "E", "32.00MB", IDYES, NoticeBox(109), true},
        RecoveryRefusal{"VolumeCannotBeDismounted", kSize32MiB, Arrange::VolumeRefusesDismount,
                        kImageSize, "E", "32.00MB", IDYES, NoticeBox(109), true},
        RecoveryRefusal{"CardCannotBeOpened", kSize32MiB, Arrange::CardRemoved, kImageSize, "",
                        "32.00MB", IDYES, ErrorBox(109), true},
        RecoveryRefusal{"CardInUse", kSize32MiB, Arrange::CardHeldElsewhere, kImageSize, "E",
                        "32.00MB", IDYES, NoticeBox(115), true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellow::testing
