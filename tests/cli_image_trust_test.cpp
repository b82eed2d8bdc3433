// What the command line trusts of a path and a file: a link given as the image
// is written through, never replaced; readers share the image; an image and
// its sidecars change together; a raw image that disagrees with its record,
// a backup's unfinished file and a sum file that cannot be read are refused
// with the card untouched; a sum is checked before the card is opened.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

#include "cli_fixture.h"
#include "control/expected_sum.h"
#include "platform/unique_handle.h"
#include "transfer/checksum_sidecar.h"

namespace brellow::testing {
namespace {

// 40 MiB is 41943040 bytes. That is longer than the 1 MiB old images in these tests, so a backup
// that stopped at the old file's length would show up in the comparisons.
constexpr ULONGLONG kCard = 40 * MiB;
constexpr BYTE kCardSalt = 31;
// The old pattern must differ from the card's. The tests compare contents to tell whether a run
// wrote, and equal salts would let them pass without any write.
constexpr BYTE kOldSalt = 7;

// Binary mode keeps line ends as given, which matters for the sum files. The stream is a
// temporary, so the file is closed when the statement ends and the next run sees the whole text.
// Empty text still leaves a file of 0 bytes.
void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Asks for at most 1 MiB, so this suits sidecars and not images.
std::string ReadText(const std::filesystem::path& file) {
    const std::vector<BYTE> bytes = ReadBytes(file, 0, 1 << 20);
    return std::string(bytes.begin(), bytes.end());
}

// Links need rights some Windows accounts lack; the test says so instead of failing.
bool MadeLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    // The overload with an error code does not throw on a refused link, so the caller can turn
    // false into a skip.
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
}

// Names disk 1, so a test has to attach its card under that number before it calls Run.
class CliTrust : public Cli {
protected:
    std::string Card() const { return "--disk=1"; }
};

// ---- A link named as the image --------------------------------------------

enum class LinkTo { FileElsewhere, MissingFileElsewhere, DeviceNode };

struct LinkCase {
    const char* name;
    LinkTo to;
    int status;
};

class BackupThroughALink : public CliTrust, public ::testing::WithParamInterface<LinkCase> {};

// Makes image.bin a link into another folder and backs up to the link's path. The checks then look
// on both sides: the link must still be a link with no sidecars beside it, and the image and its
// sidecars must stand beside the target under the target's name.
TEST_P(BackupThroughALink, WritesTheTargetAndKeepsTheLink) {
    const LinkCase& c = GetParam();
    AttachCard(kCard, "E", 1);
    FillPattern(CardFile(1), 0, kCard, kCardSalt);
    std::filesystem::create_directory(Path("elsewhere"));
    std::filesystem::path target = Path("elsewhere") / "target.img";
    // For MissingFileElsewhere nothing is created here, so the link dangles and the backup has to
    // create the file it points to. The folder exists in either case.
    if (c.to == LinkTo::FileElsewhere) FillPattern(target, 0, 1 * MiB, kOldSalt);
    if (c.to == LinkTo::DeviceNode) {
        target = "/dev/null";
        if (!std::filesystem::exists(target)) GTEST_SKIP() << "no /dev/null on this system";
    }
    if (!MadeLink(target, Path("image.bin"))) GTEST_SKIP() << "links cannot be made here";

    EXPECT_EQ(Run({Card(), "--overwrite", "MODE=ALL", Image()}), c.status) << said_;

    EXPECT_TRUE(std::filesystem::is_symlink(Path("image.bin")));
    EXPECT_FALSE(std::filesystem::exists(Path("image.bin.sha256")));
    EXPECT_FALSE(std::filesystem::exists(Path("image.bin.json")));
    if (c.to == LinkTo::DeviceNode) {
        // The node must still be a device after the refusal, neither replaced nor turned into a
        // plain file. The early return skips the content checks, as a refused backup has no image
        // to compare.
        EXPECT_FALSE(std::filesystem::is_regular_file("/dev/null"));
        EXPECT_NE(said_.find("is not a regular file"), std::string::npos) << said_;
        return;
    }
    // One byte more than the card's length is asked of the target, so a target with extra bytes at
    // its end would not compare equal.
    EXPECT_TRUE(ReadBytes(target, 0, kCard + 1) == ReadBytes(CardFile(1), 0, kCard));
    // The sum line carries target.img, not the link's name image.bin, and the sum is worked out
    // anew from the file on disk.
    EXPECT_EQ(ReadText(Sha256SidecarPath(target.string())),
              Sha256SidecarLine(FileSha256(target), "target.img"));
    EXPECT_TRUE(std::filesystem::exists(target.string() + ".json"));
}

INSTANTIATE_TEST_SUITE_P(
    Links, BackupThroughALink,
    ::testing::Values(LinkCase{"ToAFileElsewhere", LinkTo::FileElsewhere, kExitOk},
                      LinkCase{"ToAMissingFileElsewhere", LinkTo::MissingFileElsewhere, kExitOk},
                      LinkCase{"ToADeviceNode", LinkTo::DeviceNode, kExitRefused}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Readers share the image ----------------------------------------------

// --info names what is wrong with a path that is no image: nothing there, or
// something that is not a file.
TEST_F(CliTrust, InfoOfAPathThatIsNoImageSaysWhy) {
    std::filesystem::create_directories(Path("folder"));
    for (const auto& [name, said] : {std::pair{"missing.img", " does not exist.\n"},
                                     std::pair{"folder", " is not an image file.\n"}}) {
        const std::string path = Path(name).string();
        EXPECT_EQ(Run({"--info=" + path}), kExitRefused) << name;
        // The whole output is compared, not a part of it, so any extra line fails the test. It
        // also relies on said_ holding the text of the latest run alone, since the loop runs
        // twice.
        EXPECT_EQ(said_, path + said);
    }
}

// Backs up, holds the image open with a read handle, then runs --info and a recovery against it,
// once for a raw image and once for a ZIP. The second pass writes to the same path, which is why
// the backup is given --overwrite.
TEST_F(CliTrust, AnImageHeldOpenByAnotherReaderIsStillRead) {
    AttachCard(kCard, "E", 1);
    FillPattern(CardFile(1), 0, kCard, kCardSalt);
    const std::vector<BYTE> card = ReadBytes(CardFile(1), 0, kCard);
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "ZIP" : "raw");
        std::vector<std::string> backup{Card(), "--overwrite", "MODE=ALL", Image()};
        if (compress) backup.push_back("--compress");
        ASSERT_EQ(Run(backup), kExitOk) << said_;
        // Another run's reader (--info, a second recovery) holds the image.
        UniqueHandle other(CreateFileA(Path("image.bin").string().c_str(), GENERIC_READ,
                                       FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        // The handle shares reading but not writing, so on Windows any open of the image that asks
        // for write access fails while it is held. It lives to the end of the loop pass and so
        // covers both runs below.
        ASSERT_TRUE(other.Valid());
        ::testing::internal::CaptureStdout();
        // The check does not stop the test on failure, so the captured output is still collected
        // on the next line and the capture is ended.
        EXPECT_EQ(Run({"--info=" + Path("image.bin").string()}), kExitOk) << said_;
        EXPECT_NE(::testing::internal::GetCapturedStdout().find("Status: usable"),
                  std::string::npos);
        // The card gets other content first. Without this it would already equal the saved copy,
        // and the comparison after the recovery would prove nothing.
        FillPattern(CardFile(1), 0, kCard, kOldSalt);
        EXPECT_EQ(Run({Card(), "--yes", "MODE=ALL", Recover()}), kExitOk) << said_;
        EXPECT_TRUE(ReadBytes(CardFile(1), 0, kCard) == card);
    }
}

// What --info says an image fits, a recovery takes: each layout it offers
// (but the card types' default sizes, GiBs long) is recovered onto the cards
// it names, for raw images without a record and for backups whose record
// keeps the last sector at the card's end or lays the image out straight.
TEST_F(CliTrust, EveryLayoutInfoOffersIsOneARecoveryTakes) {
    // Disk 1, each time a new card of its own file.
    int cards = 0;
    // Takes the next file name, card-1.bin, card-2.bin and so on, and puts the new card in as disk
    // 1. The check inside is an EXPECT because a gtest ASSERT returns without a value and cannot
    // stand in a lambda that returns a path.
    const auto Attach = [&](ULONGLONG size) {
        sim::CardConfig config;
        config.backingFile = Path("card-" + std::to_string(++cards) + ".bin").string();
        config.size = size;
        EXPECT_NE(sim_.AttachCard(1, config), nullptr);
        return std::filesystem::path(config.backingFile);
    };
    const std::filesystem::path image = Path("image.bin");
    // A making is either raw with a length in bytes, or the one setting a backup is run with.
    // 25165824 is 24 MiB and 33554944 is 32 MiB plus one sector of 512. The raw ones come first: a
    // backup leaves a sum file beside the image, and a later raw image would be refused for not
    // matching it.
    const std::vector<std::vector<std::string>> makings{
        {"raw", "25165824"}, {"raw", "33554944"}, {"SIZE=33554432"}, {"MODE=ALL"}};
    for (const std::vector<std::string>& making : makings) {
        SCOPED_TRACE(making.back());
        // Drops the layout record of the making before, so an old record cannot speak for the new
        // image. Removing a file that is not there is no error.
        std::filesystem::remove(LayoutSidecarPath(image.string()));
        if (making[0] == "raw") {
            FillPattern(image, 0, std::stoull(making[1]), kCardSalt);
        } else {
            ResetOperationState();
            FillPattern(Attach(kCard), 0, kCard, kCardSalt);
            ASSERT_EQ(Run({"--disk=1", "--overwrite", Image(), making[0]}), kExitOk) << said_;
        }
        const ULONGLONG length = std::filesystem::file_size(image);
        const std::vector<BYTE> bytes = ReadBytes(image, 0, length);
        ::testing::internal::CaptureStdout();
        ResetOperationState();
        ASSERT_EQ(Run({"--info=" + image.string(), "--json"}), kExitOk) << said_;
        const nlohmann::json info = nlohmann::json::parse(::testing::internal::GetCapturedStdout());
        std::size_t tried = 0;
        // Each layout is a line of text that the test takes apart: settings first, then the card
        // phrase, then a size in bytes. A change to the wording of --info therefore has to be
        // followed here.
        for (const std::string layout : info.at("layouts")) {
            if (layout.find("default size") != std::string::npos) continue;
            const std::size_t on = layout.find(" on a card of ");
            const std::size_t larger = layout.find(" on a card larger than ");
            ASSERT_TRUE(on != std::string::npos || larger != std::string::npos) << layout;
            // A phrase that was not found gives npos, the greatest value of its type, so the
            // smaller of the two is the place of the phrase that is there.
            const std::string setting = layout.substr(0, std::min(on, larger));
            // The search for a digit starts after the settings, so the number in a setting such as
            // SIZE=33554432 is not taken for the card's size. The conversion stops at the first
            // character that is no digit.
            const ULONGLONG least = std::stoull(layout.substr(layout.find_first_of("0123456789",
                                                                                   setting.size())));
            // This list hides the counter of the same name outside; Attach still counts with the
            // outer one it captured. "Exactly" gives the named size alone. Otherwise "of" gives
            // that size and one 8 MiB larger, so 41943040 also tries 50331648, while "larger than"
            // gives the larger one alone, as the named size itself would not fit.
            std::vector<ULONGLONG> cards;
            if (layout.find(" exactly ") != std::string::npos || on != std::string::npos)
                cards.push_back(least);
            if (layout.find(" exactly ") == std::string::npos) cards.push_back(least + 8 * MiB);
            for (ULONGLONG card : cards) {
                SCOPED_TRACE(layout + " on " + std::to_string(card));
                ResetOperationState();
                const std::filesystem::path cardFile = Attach(card);
                FillPattern(cardFile, 0, card, kOldSalt);
                std::vector<std::string> recover{"--disk=1", "--yes", Recover()};
                // Splits the settings at spaces into separate arguments. For "A=1 B=2", of length
                // 7, the first piece ends at 3 and the second starts at 4; no further space is
                // found, so next becomes 7, and at becomes 8, which ends the loop.
                for (std::size_t at = 0, next; at < setting.size(); at = next + 1) {
                    next = std::min(setting.find(' ', at), setting.size());
                    recover.push_back(setting.substr(at, next - at));
                }
                EXPECT_EQ(Run(recover), kExitOk) << said_;
                // The last sector may go to the card's end; all before it
                // lies from the card's start.
                EXPECT_TRUE(ReadBytes(cardFile, 0, length - 512) ==
                            std::vector<BYTE>(bytes.begin(), bytes.end() - 512));
                ++tried;
            }
        }
        // Without this count the test would pass when --info offered no layouts, or just default
        // sizes that are skipped.
        EXPECT_GE(tried, 1u) << info.dump();
    }
}

// ---- An image and its sidecars change together ----------------------------

struct SidecarCase {
    // Becomes the last part of the test's name, so gtest needs it unique within the table and made
    // of letters and digits.
    const char* name;
    const char* blocked;  // the sidecar whose place a folder takes
};

class SidecarInTheWay : public CliTrust, public ::testing::WithParamInterface<SidecarCase> {};

// A folder with the sidecar's name keeps a file from taking that place, so the backup cannot
// finish its set of three. The run must end as failed, not refused, and leave the image, the other
// sidecar and the folder as they were.
TEST_P(SidecarInTheWay, LeavesTheOldImageWithItsOldSidecars) {
    const SidecarCase& c = GetParam();
    AttachCard(kCard, "E", 1);
    FillPattern(CardFile(1), 0, kCard, kCardSalt);
    FillPattern(Path("image.bin"), 0, 1 * MiB, kOldSalt);
    // Up to 2 MiB is read from an image of 1 MiB, here and after the run, so an image that had
    // grown would compare as different.
    const std::vector<BYTE> oldImage = ReadBytes(Path("image.bin"), 0, 2 * MiB);
    const std::string oldSum = Sha256SidecarLine(FileSha256(Path("image.bin")), "image.bin");
    // The sidecar that is not blocked gets old content of its own, to show that it is put back or
    // left alone when its partner cannot be written.
    const std::string other = std::string(c.blocked) == "sha256" ? "json" : "sha256";
    std::filesystem::create_directory(Path(std::string("image.bin.") + c.blocked));
    WriteText(Path("image.bin." + other), other == "sha256" ? oldSum : "{\"old\":true}\n");
    const std::string otherBefore = ReadText(Path("image.bin." + other));

    EXPECT_EQ(Run({Card(), "--overwrite", "MODE=ALL", Image()}), kExitFailed) << said_;

    EXPECT_NE(said_.find(" and its sidecars are as they were before the backup."),
              std::string::npos)
        << said_;
    EXPECT_EQ(ReadBytes(Path("image.bin"), 0, 2 * MiB), oldImage);
    EXPECT_TRUE(std::filesystem::is_directory(Path(std::string("image.bin.") + c.blocked)));
    EXPECT_EQ(ReadText(Path("image.bin." + other)), otherBefore);
    // The folder's full list of names is compared, so a temporary or set-aside file left by the
    // failed backup is caught too. A set is used because a directory is listed in no fixed order.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"card1.bin", "image.bin", "image.bin.json",
                                            "image.bin.sha256"}));
}

INSTANTIATE_TEST_SUITE_P(Sidecars, SidecarInTheWay,
                         ::testing::Values(SidecarCase{"RecordIsAFolder", "json"},
                                           SidecarCase{"SumIsAFolder", "sha256"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Raw images that are not what they claim ------------------------------

enum class RawFault {
    RecordOfAnotherLength,
    BackupsUnfinishedFile,
    OneByte,
    Empty,
    ShorterThanTheHead,
    OffTheSectorGrid,
};

struct RawCase {
    const char* name;
    RawFault fault;
    // A part of the expected message. It ties the refusal to the fault under test, since the exit
    // status is the same for all cases.
    const char* said;
};

class RawImageRefused : public CliTrust, public ::testing::WithParamInterface<RawCase> {};

// Makes one faulty image, tries to recover it, and then asks --info about the same path, so that
// the two commands cannot come to disagree about what is usable.
TEST_P(RawImageRefused, LeavesTheCardUntouched) {
    const RawCase& c = GetParam();
    sim::VirtualCard* card = AttachCard(kCard, "E", 1);
    FillPattern(CardFile(1), 0, kCard, kCardSalt);
    const std::vector<BYTE> before = ReadBytes(CardFile(1), 0, kCard);
    std::filesystem::path image = Path("image.bin");
    switch (c.fault) {
        case RawFault::RecordOfAnotherLength:
            // A whole backup of the card, then cut short: its record still
            // gives the card's length.
            ASSERT_EQ(Run({Card(), "--overwrite", "MODE=ALL", Image()}), kExitOk) << said_;
            // Leaves 32 MiB of image beside a record for 40 MiB.
            std::filesystem::resize_file(image, kCard - 8 * MiB);
            // The sum of the whole backup would no longer match the cut file. With it gone, the
            // refusal has to come from the record.
            std::filesystem::remove(Path("image.bin.sha256"));
            break;
        case RawFault::BackupsUnfinishedFile:
            image = Path("image.bin.partial");
            // 16 MiB is one sector more than the file the ShorterThanTheHead case calls too short,
            // so the refusal here must rest on the file's name.
            FillPattern(image, 0, 16 * MiB, kOldSalt);
            break;
        case RawFault::OneByte: WriteText(image, "x"); break;
        // 16777216 less 512 is 16776704, the number the expected message gives.
        case RawFault::ShorterThanTheHead: FillPattern(image, 0, 16 * MiB - 512, kOldSalt); break;
        case RawFault::OffTheSectorGrid:
            FillPattern(image, 0, 20 * MiB, kOldSalt);
            // Adds 100 bytes after 20 MiB, which makes 20971620, a length that 512 does not
            // divide.
            std::filesystem::resize_file(image, 20 * MiB + 100);
            break;
        case RawFault::Empty: WriteText(image, ""); break;
    }
    FillPattern(CardFile(1), 0, kCard, kCardSalt);

    EXPECT_EQ(Run({Card(), "--yes", "MODE=ALL", "--recover=" + image.string()}), kExitRefused);
    EXPECT_NE(said_.find(c.said), std::string::npos) << said_;
    // The list of writes shows more than the content does: a write of the same bytes would leave
    // the comparison below equal. FillPattern works on the backing file and does not count as a
    // write to the card.
    EXPECT_TRUE(card->Writes().empty());
    EXPECT_TRUE(ReadBytes(CardFile(1), 0, kCard) == before);

    // --info says the same of it.
    ::testing::internal::CaptureStdout();
    EXPECT_NE(Run({"--info=" + image.string()}), kExitOk);
    const std::string info = ::testing::internal::GetCapturedStdout();
    // The word must be missing altogether, so a message that said "unusable" would fail as well.
    EXPECT_EQ(info.find("usable"), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RawImageRefused,
    ::testing::Values(
        RawCase{"RecordOfAnotherLength", RawFault::RecordOfAnotherLength,
                "but its layout record"},
        RawCase{"BackupsUnfinishedFile", RawFault::BackupsUnfinishedFile,
                "is the unfinished file of a backup that did not end"},
        RawCase{"OneByte", RawFault::OneByte, "is 1 bytes: too short to be the image of a card"},
        RawCase{"Empty", RawFault::Empty, "is 0 bytes: too short to be the image of a card"},
        // Whole files whose length no layout takes: --info once called them usable.
        RawCase{"ShorterThanTheHead", RawFault::ShorterThanTheHead,
                "is 16776704 bytes: too short to be the image of a card"},
        RawCase{"OffTheSectorGrid", RawFault::OffTheSectorGrid,
                "Size of the data does not fit this drive."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Sums before the card -------------------------------------------------

struct SumCase {
    const char* name;
    const char* list;       // "image.bin.sha256" or "SHA256SUMS"
    std::string text;       // "<sum>" stands for the image's true sum
    int status;
    const char* said;
};

class SumBeforeTheCard : public CliTrust, public ::testing::WithParamInterface<SumCase> {};

// Sets up a raw image and a card with different content, puts the case's sum file beside the image
// and recovers. A case that ends well must leave the image on the card; any other must leave the
// card without a single write.
TEST_P(SumBeforeTheCard, RefusesOrWarnsBeforeTheCardIsWritten) {
    const SumCase& c = GetParam();
    sim::VirtualCard* card = AttachCard(kCard, "E", 1);
    FillPattern(Path("image.bin"), 0, kCard, kCardSalt);
    FillPattern(CardFile(1), 0, kCard, kOldSalt);
    const std::vector<BYTE> before = ReadBytes(CardFile(1), 0, kCard);
    std::string text = c.text;
    // Replaces the first mark alone; 5 is the length of "<sum>". The sum is read from the image,
    // so the image has to be filled before this.
    if (const auto at = text.find("<sum>"); at != std::string::npos)
        text.replace(at, 5, FileSha256(Path("image.bin")));
    // An empty name means that no sum file is made.
    if (*c.list != '\0') WriteText(Path(c.list), text);

    EXPECT_EQ(Run({Card(), "--yes", "MODE=ALL", Recover()}), c.status) << said_;
    EXPECT_NE(said_.find(c.said), std::string::npos) << said_;
    if (c.status == kExitOk) {
        EXPECT_TRUE(ReadBytes(CardFile(1), 0, kCard) == ReadBytes(Path("image.bin"), 0, kCard));
    } else {
        EXPECT_TRUE(card->Writes().empty());
        EXPECT_TRUE(ReadBytes(CardFile(1), 0, kCard) == before);
    }
}

// Has the 64 digits of a real SHA-256, so it is read without complaint and fails at the
// comparison, unlike the 60-digit case, which is refused as unreadable.
const std::string kOtherSum(64, 'a');
constexpr char kUnreadable[] = "cannot be read:";
constexpr char kMismatch[] = "The image file is damaged: its SHA-256 is";
constexpr char kUnchecked[] = "Warning: nothing checks this image's content";

// A broken sum file refuses the recovery even when one of its lines is right, as in
// TwoLinesDisagree. A list that names other files, or no list, lets it go on with a message.
INSTANTIATE_TEST_SUITE_P(
    Lists, SumBeforeTheCard,
    ::testing::Values(
        SumCase{"Garbage", "image.bin.sha256", "garbage\n", kExitRefused, kUnreadable},
        SumCase{"Empty", "image.bin.sha256", "", kExitRefused, kUnreadable},
        SumCase{"SixtyDigits", "image.bin.sha256", std::string(60, 'a') + "  image.bin\n",
                kExitRefused, kUnreadable},
        SumCase{"TwoLinesDisagree", "image.bin.sha256",
                "<sum>  image.bin\n" + kOtherSum + "  image.bin\n", kExitRefused, kUnreadable},
        SumCase{"ListLineForTheImageUnreadable", "SHA256SUMS", "12345  image.bin\n",
                kExitRefused, kUnreadable},
        SumCase{"WrongSumIsFoundBeforeTheCard", "image.bin.sha256", kOtherSum + "  image.bin\n",
                kExitRefused, kMismatch},
        SumCase{"BareSumIsTheImages", "image.bin.sha256", "<sum>\n", kExitOk,
                "Writing is completed."},
        SumCase{"ListOfOtherFilesIsPassedOver", "SHA256SUMS", kOtherSum + "  other.img\n",
                kExitOk, "SHA256SUMS has no line for image.bin; it was passed over."},
        SumCase{"NoSumAtAll", "", "", kExitOk, kUnchecked}),
    [](const auto& info) { return std::string(info.param.name); });

// A ZIP's wrong sum is found before the card too, not after its body.
TEST_F(CliTrust, WrongSumOfAnArchiveIsFoundBeforeTheCard) {
    sim::VirtualCard* card = AttachCard(kCard, "E", 1);
    FillPattern(CardFile(1), 0, kCard, kCardSalt);
    ASSERT_EQ(Run({Card(), "--overwrite", "--compress", "MODE=ALL", Image()}), kExitOk) << said_;
    FillPattern(CardFile(1), 0, kCard, kOldSalt);
    const std::vector<BYTE> before = ReadBytes(CardFile(1), 0, kCard);
    // The count is taken after the backup and compared after the recovery, so the check does not
    // depend on the backup having written nothing to the card.
    const std::size_t writesBefore = card->Writes().size();
    EXPECT_EQ(Run({Card(), "--yes", "MODE=ALL", "--sha256=" + kOtherSum, Recover()}),
              kExitRefused);
    EXPECT_NE(said_.find(kMismatch), std::string::npos) << said_;
    EXPECT_EQ(card->Writes().size(), writesBefore);
    EXPECT_TRUE(ReadBytes(CardFile(1), 0, kCard) == before);
}

// ---- The lists of sums, read alone ----------------------------------------

struct ListCase {
    const char* name;
    std::string list;
    // True when the list is the image's own sum file, false when it is a list shared by several
    // files. The two are read by different rules, as the table below shows.
    bool ownFile;
    std::string hex;
    bool problem;
    bool namesOthers;
};

class SumListTable : public ::testing::TestWithParam<ListCase> {};

TEST_P(SumListTable, GivesTheSumOrSaysWhyNot) {
    const ListCase& c = GetParam();
    const ListedSum sum = ReadSumList(c.list, "card.img", c.ownFile);
    EXPECT_EQ(sum.hex, c.hex);
    // Checks whether a problem was reported, not its wording; the text is printed when the check
    // fails.
    EXPECT_EQ(!sum.problem.empty(), c.problem) << sum.problem;
    EXPECT_EQ(sum.namesOthers, c.namesOthers);
}

const std::string kA(64, 'a'), kB(64, 'b');

// In an own file a bare sum counts, and so does a single line under another name, since the image
// may have been renamed; two lines for other files give no sum. A shared list needs a line for
// card.img. A broken line for another file is passed over, one for the image is a problem. An own
// file of blank lines is a problem, an empty shared list is not. Capital digits come back as small
// ones.
INSTANTIATE_TEST_SUITE_P(
    Lists, SumListTable,
    ::testing::Values(
        ListCase{"OwnLine", kA + "  card.img\n", true, kA, false, false},
        ListCase{"OwnLineInBinaryMode", kA + " *card.img\r\n", true, kA, false, false},
        ListCase{"OwnFileOfARenamedImage", kA + "  old.img\n", true, kA, false, false},
        ListCase{"OwnFileBareSumInCapitals", std::string(64, 'A') + "\n", true, kA, false, false},
        ListCase{"OwnFileOfSeveralOthers", kA + "  x.img\n" + kB + "  y.img\n", true, "", false,
                 true},
        ListCase{"OwnFileWithTheImagesLineAmongOthers", kB + "  x.img\n" + kA + "  card.img\n",
                 true, kA, false, false},
        ListCase{"OwnFileEmpty", "\n\n", true, "", true, false},
        ListCase{"OwnFileGarbage", "not a sum\n", true, "", true, false},
        ListCase{"TwoLinesAgree", kA + "  card.img\n" + kA + "  card.img\n", false, kA, false,
                 false},
        ListCase{"TwoLinesDisagree", kA + "  card.img\n" + kB + "  card.img\n", false, "", true,
                 false},
        ListCase{"ListUnreadableLineForAnother", "junk  other.img\n" + kA + "  card.img\n", false,
                 kA, false, false},
        ListCase{"ListUnreadableLineForTheImage", "abc  card.img\n", false, "", true, false},
        ListCase{"ListOfOthers", kA + "  other.img\n", false, "", false, true},
        ListCase{"ListEmpty", "", false, "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellow::testing
