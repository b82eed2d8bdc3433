// The command line end to end over virtual cards: outcomes as exit statuses.
#include "cli_fixture.h"

namespace brellow::testing {
namespace {

// Takes the whole path with MODE=ALL: card 1 to a raw image, then that image onto card 2. Both
// sides are compared over the full 40 MiB, so a single missing or shifted sector fails the test.
TEST_F(Cli, BackupThenRecoveryReproduceTheCard) {
    AttachCard(40 * MiB, "E", 1);
    AttachCard(40 * MiB, "F", 2);
    FillPattern(CardFile(1), 0, 40 * MiB, 11);

    EXPECT_EQ(Run({"--disk=1", Image(), "MODE=ALL"}), kExitOk) << said_;
    EXPECT_EQ(ReadBytes(Path("image.bin"), 0, 40 * MiB), ReadBytes(CardFile(1), 0, 40 * MiB));
    // The recovery must start from a reset operation state, not from what the finished backup left
    // behind.
    ResetOperationState();
    EXPECT_EQ(Run({"--disk=2", Recover(), "--yes", "MODE=ALL"}), kExitOk) << said_;
    EXPECT_EQ(ReadBytes(CardFile(2), 0, 40 * MiB), ReadBytes(CardFile(1), 0, 40 * MiB));
    EXPECT_NE(said_.find("Writing is completed."), std::string::npos);
}

// One layout to take through backup and recovery. card and size go onto both command lines
// unchanged, while leading and tail say which bytes must come back. For SIZE=25165824 (24 MiB) on
// an SD card that is 24 MiB - 512 from the front plus 512 from the end; the two add up to the size
// asked for.
struct RoundTrip {
    const char* name;
    const char* card;
    const char* size;
    ULONGLONG leading;  // card bytes at the start of the image
    ULONGLONG tail;     // card bytes at the end of the card
};

class CliCompressedRoundTrip : public Cli, public ::testing::WithParamInterface<RoundTrip> {};

// Card, compressed image, then a blank card of the same size: the layout's
// ranges come back, and nothing else is written.
TEST_P(CliCompressedRoundTrip, RestoresTheLayoutsRanges) {
    // The second card is attached without a pattern, so whatever is not zero on it afterwards was
    // put there by the recovery. That is what makes the gap check at the end meaningful.
    const RoundTrip& c = GetParam();
    const ULONGLONG size = 40 * MiB;
    AttachCard(size, "E", 1);
    AttachCard(size, "F", 2);
    FillPattern(CardFile(1), 0, size, 13);

    ASSERT_EQ(Run({"--disk=1", Image(), "--compress", c.card, c.size}), kExitOk) << said_;
    // These four bytes are the signature of a ZIP local file header. They show that --compress
    // took effect, since a raw image would begin with the card's own pattern.
    EXPECT_EQ(ReadBytes(Path("image.bin"), 0, 4), (std::vector<BYTE>{'P', 'K', 3, 4}));
    ResetOperationState();
    ASSERT_EQ(Run({"--disk=2", Recover(), "--yes", c.card, c.size}), kExitOk) << said_;

    EXPECT_EQ(ReadBytes(CardFile(2), 0, c.leading), ReadBytes(CardFile(1), 0, c.leading));
    // The tail is read from the end of the card, not from right after the leading part: for the SD
    // row at 41943040 - 512 = 41942528. Rows with a tail of 0 compare no bytes here.
    EXPECT_EQ(ReadBytes(CardFile(2), size - c.tail, c.tail),
              ReadBytes(CardFile(1), size - c.tail, c.tail));
    // What lies between the two copied ranges. With 24 MiB copied of 40 MiB it is 16 MiB, both for
    // the SD row and for the CFast row without a tail; for MODE=ALL it is 0 and the check below
    // covers nothing.
    ULONGLONG gap = size - c.leading - c.tail;
    EXPECT_EQ(ReadBytes(CardFile(2), c.leading, gap), std::vector<BYTE>(gap, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CliCompressedRoundTrip,
    ::testing::Values(RoundTrip{"SdWithTail", "--card=sd", "SIZE=25165824", 24 * MiB - 512, 512},
                      RoundTrip{"CFastWithoutTail", "--card=cfast", "SIZE=25165824", 24 * MiB, 0},
                      RoundTrip{"WholeCard", "--card=sd", "MODE=ALL", 40 * MiB, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A CFast image is one straight run from the start of the card, without a last sector taken from
// the card's end. SIZE=20971520 is 20 MiB and must give the first 20 MiB of the card.
TEST_F(Cli, CFastSizeOptionTakesThatManyBytes) {
    AttachCard(40 * MiB, "E", 1);
    FillPattern(CardFile(1), 0, 40 * MiB, 11);
    EXPECT_EQ(Run({"--disk=1", "--card=cfast", Image(), "SIZE=20971520"}), kExitOk) << said_;
    // The read asks for 40 MiB of the image but must return just 20 MiB. An image that is too long
    // therefore fails as surely as one with wrong bytes.
    EXPECT_EQ(ReadBytes(Path("image.bin"), 0, 40 * MiB), ReadBytes(CardFile(1), 0, 20 * MiB));
}

// A command line that must be refused, and a part of the message that explains it. The message is
// searched for, not compared whole, so a row may quote only the part that tells it from the
// others.
struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments;  // after the card and the image
    const char* said;
};

class CliBackupRefusal : public Cli, public ::testing::WithParamInterface<RefusalCase> {};

// A refused backup gives its own exit status, says why, and creates no image file. The last check
// matters because an empty file left behind would make the next run ask for --overwrite.
TEST_P(CliBackupRefusal, RefusesAndLeavesNoImage) {
    AttachCard(40 * MiB, "E", 1);
    std::vector<std::string> arguments{"--disk=1", Image()};
    for (const std::string& argument : GetParam().arguments) arguments.push_back(argument);
    EXPECT_EQ(Run(arguments), kExitRefused);
    EXPECT_NE(said_.find(GetParam().said), std::string::npos) << said_;
    EXPECT_FALSE(std::filesystem::exists(Path("image.bin")));
}

// The sizes sit on the edges of the rules. 1000 is no multiple of 512. 41943552 is one, but lies
// exactly one sector above the card's 41943040 bytes, so only the capacity check can refuse it. 0
// is a multiple of 512 too, yet leaves no room for the SD layout's last sector. The rows without
// SIZE= show that a default size is checked against the card in the same way.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliBackupRefusal,
    ::testing::Values(
        RefusalCase{"SizeNotSectorMultiple", {"SIZE=1000"},
                    "The specified size is Invalid.\n\n(Specified size : 1000)"},
        RefusalCase{"SizeLargerThanCard", {"SIZE=41943552"},
                    "The card holds 41943040 bytes, fewer than the 41943552 bytes SIZE=41943552 "
                    "copies. Give MODE=ALL to copy the whole card, or SIZE=<bytes>; nothing was done."},
        RefusalCase{"SizeBelowTheLastSector", {"SIZE=0"}, "(Specified size : 0)"},
        RefusalCase{"DefaultSizeLargerThanCard", {},
                    "The card holds 41943040 bytes, fewer than the 1019215872 bytes the SD card's "
                    "default size copies. Give MODE=ALL"},
        RefusalCase{"CFastDefaultSizeLargerThanCard", {"--card=cfast"},
                    "fewer than the 15804137472 bytes the CFast card's default size copies"}),
    [](const auto& info) { return std::string(info.param.name); });

// An image path is taken whole or refused as a usage error, never cut to
// another file's name: past Windows' 259 characters, and past any system's.
TEST_F(Cli, LongImagePathsAreWholeOrRefused) {
    AttachCard(40 * MiB, "E", 1);
    FillPattern(CardFile(1), 0, 40 * MiB, 6);
    // Folder names of 60 characters are added until the path has at least 300. No single name is
    // long, so it is the length of the whole path that is put to the test.
    std::filesystem::path folder = Path("");
    while (folder.string().size() < 300) folder /= std::string(60, 'd');
    // Creating the folders may fail on a system that does not take such a path. The error is
    // dropped on purpose, because PathFitsSystem decides below which outcome is expected.
    std::error_code unused;
    std::filesystem::create_directories(folder, unused);
    for (const std::filesystem::path& image :
         {folder / "wanted.img", Path(std::string(5000, 'x') + ".img")}) {
        const std::string path = image.string();
        SCOPED_TRACE(path.size());
        const bool fits = PathFitsSystem(path.c_str());
        // SIZE=33554432 is 32 MiB, and a CFast layout is straight, so the image can be compared
        // directly with the first 32 MiB of the card.
        const int status = Run({"--disk=1", "--card=cfast", "--backup=" + path, "SIZE=33554432"});
        if (!fits) {
            EXPECT_EQ(status, kExitUsage) << said_;
            EXPECT_NE(said_.find("longer than this system allows"), std::string::npos) << said_;
            continue;
        }
        ASSERT_EQ(status, kExitOk) << said_;
        EXPECT_EQ(ReadBytes(image, 0, 32 * MiB), ReadBytes(CardFile(1), 0, 32 * MiB));
        // The same long path must also work for reading: the image just made is recovered onto the
        // card it came from.
        EXPECT_EQ(Run({"--disk=1", "--card=cfast", "--recover=" + path, "--yes", "SIZE=33554432"}),
                  kExitOk)
            << said_;
    }
    // Nothing was made under a shorter name, in any folder along the way.
    // Folder by folder: Windows walks no tree past its path limit.
    std::size_t files = 0;
    // Climbs from the deepest folder to the test's own one and counts the files in each. Path("")
    // may end in a separator that parent_path() drops, so both spellings end the walk; the third
    // condition ends it at a root, whose parent is itself.
    for (std::filesystem::path at = folder;; at = at.parent_path()) {
        std::error_code unreadable;
        // The overloads that take an error code do not throw, so a folder that cannot be opened or
        // read on simply ends its own loop, and the climb continues with its parent. Names
        // beginning with "card" are left out of the count.
        for (std::filesystem::directory_iterator it(at, unreadable), end; !unreadable && it != end;
             it.increment(unreadable))
            files += it->is_regular_file(unreadable) &&
                     it->path().filename().string().rfind("card", 0) != 0;
        if (at == Path("") || at == Path("").parent_path() || at == at.parent_path()) break;
    }
    // The image, its layout record and its checksum file.
    EXPECT_EQ(files, PathFitsSystem((folder / "wanted.img").string().c_str()) ? 3u : 0u);
}

// The existing file has 3 bytes, which no backup of this card could have. Still 3 after the first
// run means it was neither emptied nor replaced; exactly 40 MiB after the run with --overwrite
// means the new image took its place.
TEST_F(Cli, BackupKeepsAnExistingImageUnlessToldToOverwrite) {
    AttachCard(40 * MiB, "E", 1);
    WriteBytes(Path("image.bin"), 0, {1, 2, 3});
    EXPECT_EQ(Run({"--disk=1", Image(), "MODE=ALL"}), kExitRefused);
    EXPECT_EQ(std::filesystem::file_size(Path("image.bin")), 3u);
    ResetOperationState();
    EXPECT_EQ(Run({"--disk=1", Image(), "--overwrite", "MODE=ALL"}), kExitOk);
    EXPECT_EQ(std::filesystem::file_size(Path("image.bin")), 40 * MiB);
}

TEST_F(Cli, BackupOfACardInUseOrMissingIsRefused) {
    // The card exists but its lock is held by someone else, so the backup cannot get it. The
    // message has to name the drive and say what the user can do.
    AttachCard(40 * MiB, "E", 1)->HoldLockElsewhere(-1);
    EXPECT_EQ(Run({"--disk=1", Image(), "MODE=ALL"}), kExitRefused);
    EXPECT_NE(said_.find("The card \\\\.\\PhysicalDrive1 is in use: a mounted file system or another "
                         "program holds it. Unmount it or end that program, and run again; "
                         "nothing was done."),
              std::string::npos)
        << said_;
    ResetOperationState();
    // Only disk 1 is attached, so number 3 names no card. The check for the image file that
    // follows covers both refused runs.
    EXPECT_EQ(Run({"--disk=3", Image(), "MODE=ALL"}), kExitRefused);
    EXPECT_FALSE(std::filesystem::exists(Path("image.bin")));
}

// A plain file named as the card is refused at once, with the switch that
// takes files; a virtual card needs a size unless its file exists.
TEST_F(Cli, PlainFileIsNoCard) {
    MakeFile(Path("disk.img"), 40 * MiB);
    EXPECT_EQ(Run({"--device=" + Path("disk.img").string(), Image(), "MODE=ALL"}), kExitRefused);
    EXPECT_NE(said_.find("is not a disk"), std::string::npos) << said_;
    EXPECT_NE(said_.find("--vcard=file="), std::string::npos) << said_;
    EXPECT_EQ(clock_.Slept(), 0u);  // no lock was waited for
    EXPECT_FALSE(std::filesystem::exists(Path("image.bin")));

    // The config names a backing file that does not exist and sets no size. Attaching must give
    // nullptr and must not create the file, or a mistyped name would turn into a new, empty card.
    sim::CardConfig missing;
    missing.backingFile = Path("typo.bin").string();
    EXPECT_EQ(sim_.AttachCard(4, missing), nullptr);
    EXPECT_FALSE(std::filesystem::exists(Path("typo.bin")));
}

// A card whose volume is of a drive type that cannot be taken away from its
// file system (here a network drive) is refused before anything is written.
TEST_F(Cli, VolumeOfTheWrongDriveTypeIsRefused) {
    // The config is filled in by hand because this test needs a drive type of its own.
    sim::CardConfig config;
    config.backingFile = CardFile(1).string();
    config.size = 40 * MiB;
    config.letters = "E";
    config.driveType = DRIVE_REMOTE;
    sim::VirtualCard* card = sim_.AttachCard(1, config);
    ASSERT_NE(card, nullptr);
    // The image is exactly as long as the card, so no size check can refuse the recovery first and
    // hide the reason under test.
    MakeFile(Path("image.bin"), 40 * MiB);
    EXPECT_EQ(Run({"--disk=1", Recover(), "--yes", "MODE=ALL"}), kExitRefused);
    EXPECT_NE(said_.find("Failed to recovery the data."), std::string::npos) << said_;
    EXPECT_TRUE(card->Writes().empty());
    EXPECT_FALSE(card->Locked());
}

// Refused backups never touch an image that is already there.
TEST_F(Cli, RefusedBackupKeepsTheOldImage) {
    // The old image may be replaced, as --overwrite is given, but SIZE=1000 is refused. Size and
    // content are both compared, so the file must not have been opened for writing and emptied
    // before the size was checked.
    AttachCard(40 * MiB, "E", 1);
    FillPattern(Path("image.bin"), 0, 4096, 3);
    const std::vector<BYTE> old = ReadBytes(Path("image.bin"), 0, 4096);
    EXPECT_EQ(Run({"--disk=1", Image(), "--overwrite", "SIZE=1000"}), kExitRefused);
    EXPECT_NE(said_.find("The specified size is Invalid."), std::string::npos) << said_;
    EXPECT_EQ(std::filesystem::file_size(Path("image.bin")), 4096u);
    EXPECT_EQ(ReadBytes(Path("image.bin"), 0, 4096), old);
}

TEST_F(Cli, FailedBackupDeletesItsImage) {
    sim::VirtualCard* card = AttachCard(40 * MiB, "E", 1);
    // The read fails at 20 MiB, halfway through the card, when the backup is already under way.
    // Hence the status is kExitFailed and not kExitRefused, the unfinished image must be gone, and
    // the card's lock must be released on this path too.
    card->Faults().Fail(sim::Io::Read, 20 * MiB, -1);
    EXPECT_EQ(Run({"--disk=1", Image(), "MODE=ALL"}), kExitFailed);
    EXPECT_NE(said_.find("Read Error."), std::string::npos);
    EXPECT_NE(said_.find("Failed to backup the data."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Path("image.bin")));
    EXPECT_FALSE(card->Locked());
}

// Works through the refusals of a recovery on one card, with the state reset between the runs.
// Each step replaces the image file with one of a length that trips a different check.
TEST_F(Cli, RecoveryRefusals) {
    AttachCard(40 * MiB, "E", 1);
    EXPECT_EQ(Run({"--disk=1", Recover(), "--yes", "MODE=ALL"}), kExitRefused);
    EXPECT_NE(said_.find("Specified file does not exist."), std::string::npos);

    ResetOperationState();
    // One sector more than the card's 41943040 bytes, the smallest excess on the sector grid.
    MakeFile(Path("image.bin"), 40 * MiB + 512);
    EXPECT_EQ(Run({"--disk=1", Recover(), "--yes", "MODE=ALL"}), kExitRefused);
    EXPECT_NE(said_.find("Size of the data to be recovered is too large."), std::string::npos);

    // The SD card's default size, not the image, is more than the card holds.
    ResetOperationState();
    MakeFile(Path("image.bin"), 32 * MiB);
    EXPECT_EQ(Run({"--disk=1", Recover(), "--yes"}), kExitRefused);
    EXPECT_NE(said_.find("The card holds 41943040 bytes, fewer than the 1019215872 bytes the SD "
                         "card's default size writes. Give MODE=ALL to write onto the whole card, "
                         "or SIZE=<bytes> (this image of 33554432 bytes fits with "
                         "SIZE=33554432); nothing was done."),
              std::string::npos)
        << said_;

    ResetOperationState();
    // 16 MiB is 16777216 bytes, while SIZE= asks for 32 MiB. Both fit on the card, so what is
    // refused here is the short image and not the size.
    MakeFile(Path("image.bin"), 16 * MiB);
    EXPECT_EQ(Run({"--disk=1", Recover(), "--yes", "SIZE=33554432"}), kExitRefused);
    EXPECT_NE(said_.find("is 16777216 bytes: too short to be the image of a card"),
              std::string::npos)
        << said_;
    // Refused before the card was taken away from its file system.
    EXPECT_FALSE(sim_.Volume('E')->Dismounted());
    EXPECT_FALSE(AttachedCardLocked());
}

// The write fails at 16 MiB, after the volume has been dismounted. The dismount stays visible, but
// the locks on the volume and on the card must both be given back although the operation failed.
TEST_F(Cli, RecoveryTakesTheVolumeAwayAndReportsAFailedWrite) {
    sim::VirtualCard* card = AttachCard(40 * MiB, "E", 1);
    MakeFile(Path("image.bin"), 40 * MiB);
    card->Faults().Fail(sim::Io::Write, 16 * MiB, -1);
    EXPECT_EQ(Run({"--disk=1", Recover(), "--yes", "MODE=ALL"}), kExitFailed);
    EXPECT_NE(said_.find("Write Error."), std::string::npos);
    EXPECT_TRUE(sim_.Volume('E')->Dismounted());
    EXPECT_FALSE(sim_.Volume('E')->Locked());
    EXPECT_FALSE(card->Locked());
    EXPECT_TRUE(std::filesystem::exists(Path("image.bin")));  // a recovery never deletes its image
}

// Parses command lines without running them. The first entry stands in the place of the program's
// name, and each row has at least one argument after it, which the failure message relies on when
// it prints argv[1].
TEST(CliOptions, SwitchesAndMistakes) {
    struct Case {
        std::vector<const char*> argv;
        bool ok;
    } cases[] = {
        {{"b", "--disk=1", "--backup=x.bin"}, true},
        {{"b", "--device=/dev/loop0", "--recover=x.bin", "MODE=ALL"}, true},
        {{"b", "--list", "/s", "anything"}, true},  // a list takes no size
        {{"b", "--device=/dev/loop0", "--recover=x.bin", "/s", "MODE=ALL"}, false},
        {{"b", "--backup=x.bin"}, false},                               // no card
        {{"b", "--disk=1", "--device=/dev/x", "--backup=x.bin"}, false},  // two cards
        {{"b", "--disk=1", "--backup=x.bin", "--recover=y.bin"}, false},
        {{"b", "--disk=x", "--backup=x.bin"}, false},
        {{"b", "--disk=1", "--backup=x.bin", "--card=mmc"}, false},
        {{"b", "--frobnicate"}, false},
        {{"b", "--vcard=size=10"}, false},  // a virtual card needs its file
        {{"b", "--vcard=file=c.bin,size=1048576,letter=E,disk=2,geometry=legacy"}, true},
        {{"b", "--vcard=file=c.bin,rate=4194304"}, true},
        {{"b", "--vcard=file=c.bin,rate=0"}, false},  // a card that never reads
        {{"b", "--vcard=file=c.bin,rate=fast"}, false},
    };
    for (const Case& c : cases) {
        CliOptions options;
        std::string error;
        EXPECT_EQ(ParseCli(static_cast<int>(c.argv.size()), c.argv.data(), &options, &error), c.ok)
            << c.argv[1] << " " << error;
    }
}

// A backup or recovery takes its size exactly as the usage line writes it:
// a mistyped size must never quietly mean the card type's default.
TEST(CliOptions, SizeArgumentIsExact) {
    // The columns after ok hold the expected sizeMode and specifiedSize: 0 when no size is given,
    // 1 for MODE=ALL, 2 for SIZE= with its number. 18446744073709551615 is the largest 64-bit
    // value and is accepted; one more must be refused instead of wrapping round to 0. In rows with
    // ok false the last two columns are not looked at.
    struct Case {
        std::vector<const char*> sizes;
        bool ok;
        int mode;
        unsigned long long size;
    } cases[] = {
        {{}, true, 0, 0},
        {{"MODE=ALL"}, true, 1, 0},
        {{"SIZE=33554432"}, true, 2, 33554432},
        {{"SIZE=18446744073709551615"}, true, 2, ~0ull},
        {{"MODE=all"}, false, 0, 0},
        {{"mode=ALL"}, false, 0, 0},
        {{"MODE=ALLX"}, false, 0, 0},
        {{"MODE= ALL"}, false, 0, 0},
        {{"size=33554432"}, false, 0, 0},
        {{"ALL"}, false, 0, 0},
        {{"x", "MODE=ALL"}, false, 0, 0},
        {{"MODE=ALL", "SIZE=33554432"}, false, 0, 0},
        {{"MODE=ALL", "MODE=ALL"}, false, 0, 0},
        {{"SIZE=33554432junk"}, false, 0, 0},
        {{"XSIZE=33554432"}, false, 0, 0},
        {{"SIZE=-512"}, false, 0, 0},
        {{"SIZE=+512"}, false, 0, 0},
        {{"SIZE= 512"}, false, 0, 0},
        {{"SIZE="}, false, 0, 0},
        {{"SIZE=18446744073709551616"}, false, 0, 0},
        {{"/s"}, false, 0, 0},
    };
    // Each row is tried with a backup and with a recovery, because both must read a size by the
    // same rule.
    for (const char* action : {"--backup=x.bin", "--recover=x.bin"}) {
        for (const Case& c : cases) {
            std::vector<const char*> argv{"b", "--disk=1", action};
            argv.insert(argv.end(), c.sizes.begin(), c.sizes.end());
            CliOptions options;
            std::string error;
            const std::string row = action + std::string(" ") + (c.sizes.empty() ? "" : c.sizes[0]);
            // An assertion and not an expectation: if the parse result is wrong, neither the error
            // text nor the options checked below would mean anything.
            ASSERT_EQ(ParseCli(static_cast<int>(argv.size()), argv.data(), &options, &error), c.ok)
                << row;
            if (!c.ok) {
                // All refused rows must give the same advice, which shows that the size argument
                // was the reason and not some other part of the command line.
                EXPECT_NE(error.find("exactly MODE=ALL or SIZE=<bytes>"), std::string::npos) << row;
                continue;
            }
            EXPECT_EQ(options.sizeMode, c.mode) << row;
            EXPECT_EQ(options.specifiedSize, c.size) << row;
        }
    }
}

// The first caller gets the name, the second is turned away, and after the release the name can be
// taken again. The second handle must stay null, so a caller who was turned away holds nothing
// that needs releasing.
TEST(InstanceGuard, SecondInstanceOfTheSessionIsTurnedAway) {
    // A name of the test's own: a real instance may be running beside it.
    const std::string name = "BRELLOW_TEST_MUTEX_" + std::to_string(timeGetTime());
    HANDLE first = nullptr;
    HANDLE second = nullptr;
    ASSERT_EQ(AcquireInstanceGuard(&first, name.c_str()), InstanceGuard::First);
    EXPECT_EQ(AcquireInstanceGuard(&second, name.c_str()), InstanceGuard::AlreadyRunning);
    EXPECT_EQ(second, nullptr);
    ReleaseInstanceGuard(first);
    ASSERT_EQ(AcquireInstanceGuard(&first, name.c_str()), InstanceGuard::First);
    ReleaseInstanceGuard(first);
}

}  // namespace
}  // namespace brellow::testing
