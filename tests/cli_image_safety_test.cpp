// The image file through the command line: a backup leaves the old image
// whole until a finished one replaces it, a path that is no image file is
// refused before anything is opened for writing, a container is never
// written raw onto a card, an image goes back where its layout record says
// or not at all, and the free space asked for is what the size policy copies.
#include <nlohmann/json.hpp>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <set>
#include <thread>

#include "archive/stream_decoder.h"
#include "cli_fixture.h"
#include "transfer/checksum_sidecar.h"
#include "transfer/size_policy.h"

namespace brellow::testing {
namespace {

constexpr ULONGLONG kCard = 40 * MiB;
constexpr BYTE kCardSalt = 21;
constexpr BYTE kOldSalt = 9;

// The names left in the test's folder.
std::set<std::string> FilesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A Ctrl-C from the card's reading thread; the read goes on once the command
// line has told the worker to stop. Raised on a thread of its own, the
// newest, as a handler on an older thread misbehaves under qemu-i386.
void Interrupt() {
    std::thread([] { std::raise(SIGINT); }).join();
    WaitForSingleObject(g_hStopEvent, INFINITE);
}

class CliImageSafety : public Cli {
protected:
    std::string ImagePath() const { return Path("image.bin").string(); }

    // A card's bytes that the tests look at: the head and the end, where the
    // layout's pieces lie; the rest of a large card stays sparse.
    struct CardView {
        std::vector<BYTE> head;
        std::vector<BYTE> end;
        bool operator==(const CardView&) const = default;
    };
    static constexpr ULONGLONG kViewHead = 4 * MiB;
    static constexpr ULONGLONG kViewEnd = 2 * MiB;

    void FillView(int disk, ULONGLONG size, BYTE salt) {
        FillPattern(CardFile(disk), 0, kViewHead, salt);
        FillPattern(CardFile(disk), size - kViewEnd, kViewEnd, salt);
    }

    CardView View(int disk, ULONGLONG size) const {
        return {ReadBytes(CardFile(disk), 0, kViewHead),
                ReadBytes(CardFile(disk), size - kViewEnd, kViewEnd)};
    }

    // The recovery question answered "y" on standard input, as at a
    // terminal. The file lies outside the test's folder: standard input
    // stays open on it, and an open file cannot be deleted everywhere.
    void AnswerYesOnStandardInput() {
        answer_ = std::filesystem::temp_directory_path() /
                  ("brellow-answer-" + std::to_string(std::random_device{}()) + ".txt");
        { std::ofstream(answer_, std::ios::binary) << "y\n"; }
        ASSERT_NE(std::freopen(answer_.string().c_str(), "r", stdin), nullptr);
    }

    void TearDown() override {
        std::error_code ignored;
        if (!answer_.empty()) std::filesystem::remove(answer_, ignored);
        // The cards' files are still open here, and where an open file cannot
        // be deleted the folder outlives the test: emptied, a gigabyte image
        // and card do not outlive it with it.
        for (const auto& entry : std::filesystem::directory_iterator(dir_, ignored)) {
            if (entry.is_regular_file(ignored))
                std::filesystem::resize_file(entry.path(), 0, ignored);
        }
        Cli::TearDown();
    }

    std::filesystem::path answer_;
};

// ---- A backup replaces the old image only once it has finished ------------

enum class BackupFault { None, CardReadError, FullDestination, Stop };

struct KillCase {
    const char* name;
    bool compress;
    BackupFault fault;
    // An earlier run's partial image lies beside the image: not this run's
    // to write or delete.
    bool earlierPartial;
    int status;
    const char* said;     // names the side that failed
    const char* notSaid;  // the other side, or a success
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class KillSafeBackup : public CliImageSafety, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillSafeBackup, ReplacesTheOldImageOnlyWhenFinished) {
    const KillCase& c = GetParam();
    sim::VirtualCard* card = AttachCard(kCard, "E", 1);
    FillPattern(CardFile(1), 0, kCard, kCardSalt);
    FillPattern(Path("image.bin"), 0, 1 * MiB, kOldSalt);
    const std::vector<BYTE> oldImage = ReadBytes(Path("image.bin"), 0, 2 * MiB);
    ASSERT_EQ(oldImage.size(), 1 * MiB);
    const std::vector<BYTE> cardBefore = ReadBytes(CardFile(1), 0, kCard);
    // The old image's checksum file goes with it: replaced only by the new one.
    const std::string oldSum = std::string(64, 'e') + "  image.bin\n";
    { std::ofstream(Path("image.bin.sha256"), std::ios::binary) << oldSum; }
    std::set<std::string> files{"card1.bin", "image.bin", "image.bin.sha256"};
    if (c.earlierPartial) {
        FillPattern(Path("image.bin.partial"), 0, 64 * 1024, kCardSalt);
        files.insert("image.bin.partial");
    }
    const std::vector<BYTE> earlier = ReadBytes(Path("image.bin.partial"), 0, 128 * 1024);
    const std::string partial = c.earlierPartial ? "image.bin.partial2" : "image.bin.partial";
    switch (c.fault) {
        case BackupFault::None: break;
        case BackupFault::CardReadError: card->Faults().Fail(sim::Io::Read, kCard / 2, -1); break;
        // 1 MiB into the file lies inside the first chunk's data, raw or deflated.
        case BackupFault::FullDestination:
            sim_.FileFaults(Path(partial).string())
                .Fail(sim::Io::Write, 1 * MiB, 1, ERROR_DISK_FULL);
            break;
        // The card's second of three chunks: the last one is still to come.
        case BackupFault::Stop:
            card->OnRead([](ULONGLONG offset, DWORD) {
                if (offset == 16 * MiB) Interrupt();
            });
            break;
    }
    std::vector<std::string> arguments{"--disk=1", Image(), "--overwrite", "MODE=ALL"};
    if (c.compress) arguments.push_back("--compress");

    EXPECT_EQ(Run(arguments), c.status) << said_;
    EXPECT_NE(said_.find(c.said), std::string::npos) << said_;
    EXPECT_EQ(said_.find(c.notSaid), std::string::npos) << said_;
    if (c.fault == BackupFault::FullDestination) {
        EXPECT_NE(said_.find(ImagePath() + " and its sidecars are as they were before the backup."), std::string::npos)
            << said_;
    }
    if (c.status == kExitOk && c.compress) {
        EXPECT_EQ(ReadBytes(Path("image.bin"), 0, 4), (std::vector<BYTE>{'P', 'K', 3, 4}));
    } else if (c.status == kExitOk) {
        // Replaced whole by the finished image, and its record beside it.
        EXPECT_TRUE(ReadBytes(Path("image.bin"), 0, kCard + 1) == cardBefore);
        files.insert("image.bin.json");
    } else {
        EXPECT_EQ(ReadBytes(Path("image.bin"), 0, 2 * MiB), oldImage);
    }
    const std::vector<BYTE> sidecar = ReadBytes(Path("image.bin.sha256"), 0, 200);
    EXPECT_EQ(std::string(sidecar.begin(), sidecar.end()),
              c.status == kExitOk ? Sha256SidecarLine(FileSha256(Path("image.bin")), "image.bin")
                                  : oldSum);
    // No partial image of this run, no record or sum of one; an earlier one as it was.
    EXPECT_EQ(FilesIn(dir_), files);
    EXPECT_EQ(ReadBytes(Path("image.bin.partial"), 0, 128 * 1024), earlier);
    EXPECT_TRUE(card->Writes().empty());
    EXPECT_FALSE(card->Locked());
    EXPECT_TRUE(ReadBytes(CardFile(1), 0, kCard) == cardBefore);
}

const char kReadError[] = "Read Error.";
const char kFull[] = "Writing the image failed: no space left on the destination.";
const char kStopped[] =
    "Backup stopped; the partial image was deleted, and the image file is as it was.";
const char kImageFailed[] = "Writing the image failed";
const char kRead[] = "Reading is completed.";

INSTANTIATE_TEST_SUITE_P(
    Faults, KillSafeBackup,
    ::testing::Values(
        KillCase{"RawCardReadError", false, BackupFault::CardReadError, false, kExitFailed,
                 kReadError, kImageFailed},
        KillCase{"CompressedCardReadError", true, BackupFault::CardReadError, false, kExitFailed,
                 kReadError, kImageFailed},
        KillCase{"RawFullDestination", false, BackupFault::FullDestination, false, kExitFailed,
                 kFull, kReadError},
        KillCase{"CompressedFullDestination", true, BackupFault::FullDestination, false,
                 kExitFailed, kFull, kReadError},
        KillCase{"RawStopped", false, BackupFault::Stop, false, kExitStopped, kStopped, kRead},
        KillCase{"CompressedStopped", true, BackupFault::Stop, false, kExitStopped, kStopped,
                 kRead},
        KillCase{"RawFullDestinationBesideAnEarlierPartial", false, BackupFault::FullDestination,
                 true, kExitFailed, kFull, kReadError},
        KillCase{"CompressedStoppedBesideAnEarlierPartial", true, BackupFault::Stop, true,
                 kExitStopped, kStopped, kRead},
        KillCase{"RawCompletedBesideAnEarlierPartial", false, BackupFault::None, true, kExitOk,
                 kRead, kImageFailed},
        KillCase{"CompressedCompleted", true, BackupFault::None, false, kExitOk, kRead,
                 kImageFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Image paths that are not image files ------------------------------------

enum class NoFile { Folder, OtherCard, MissingFolder };

struct NoFileCase {
    const char* name;
    bool recovery;
    NoFile kind;
    std::string (*said)(const std::string& image);
};

void PrintTo(const NoFileCase& c, std::ostream* out) { *out << c.name; }

class ImagePathOfNoFile : public CliImageSafety,
                          public ::testing::WithParamInterface<NoFileCase> {};

TEST_P(ImagePathOfNoFile, IsRefusedAndLeftAsItWas) {
    const NoFileCase& c = GetParam();
    sim::VirtualCard* card = AttachCard(kCard, "E", 1);
    sim::VirtualCard* other = AttachCard(kCard, "F", 2);
    FillView(1, kCard, kOldSalt);
    FillView(2, kCard, kCardSalt);
    const CardView cardBefore = View(1, kCard);
    const CardView otherBefore = View(2, kCard);
    std::string image;
    std::vector<BYTE> inside;
    switch (c.kind) {
        case NoFile::Folder:
            std::filesystem::create_directory(Path("images"));
            FillPattern(Path("images") / "inside.bin", 0, 4096, kOldSalt);
            inside = ReadBytes(Path("images") / "inside.bin", 0, 8192);
            image = Path("images").string();
            break;
        case NoFile::OtherCard: image = "\\\\.\\PhysicalDrive2"; break;
        case NoFile::MissingFolder: image = (Path("missing") / "image.bin").string(); break;
    }

    std::vector<std::string> arguments{"--disk=1", c.recovery ? "--yes" : "--overwrite",
                                       "MODE=ALL"};
    arguments.push_back((c.recovery ? "--recover=" : "--backup=") + image);
    EXPECT_EQ(Run(arguments), kExitRefused) << said_;
    EXPECT_NE(said_.find(c.said(image)), std::string::npos) << said_;

    switch (c.kind) {
        case NoFile::Folder:
            EXPECT_TRUE(std::filesystem::is_directory(Path("images")));
            EXPECT_EQ(FilesIn(Path("images")), std::set<std::string>{"inside.bin"});
            EXPECT_EQ(ReadBytes(Path("images") / "inside.bin", 0, 8192), inside);
            break;
        case NoFile::OtherCard: break;
        case NoFile::MissingFolder:
            EXPECT_FALSE(std::filesystem::exists(Path("missing")));
            break;
    }
    // The card named as the image was never opened for writing.
    EXPECT_FALSE(other->OpenedForWriting());
    EXPECT_TRUE(other->Writes().empty());
    EXPECT_TRUE(View(2, kCard) == otherBefore);
    EXPECT_TRUE(card->Writes().empty());
    EXPECT_FALSE(card->Locked());
    EXPECT_FALSE(sim_.Volume('E')->Dismounted());
    EXPECT_TRUE(View(1, kCard) == cardBefore);
}

std::string NotAFile(const std::string& image) {
    return image + " is not a regular file (a device, a pipe, a socket or a device name): an "
                   "image is a file; nothing was done.";
}

std::string FolderMissing(const std::string& image) {
    const std::filesystem::path folder = std::filesystem::path(image).parent_path();
    return "The folder " + folder.string() +
           static_cast<char>(std::filesystem::path::preferred_separator) +
           " does not exist; nothing was done.";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ImagePathOfNoFile,
    ::testing::Values(
        NoFileCase{"BackupIntoAFolder", false, NoFile::Folder,
                   [](const std::string& image) {
                       return image + " is a folder; give the path of the image file.";
                   }},
        NoFileCase{"RecoveryFromAFolder", true, NoFile::Folder,
                   [](const std::string& image) {
                       return image + " is a folder, not an image file.";
                   }},
        NoFileCase{"BackupOntoAnotherCard", false, NoFile::OtherCard, NotAFile},
        NoFileCase{"RecoveryFromAnotherCard", true, NoFile::OtherCard, NotAFile},
        NoFileCase{"BackupIntoAMissingFolder", false, NoFile::MissingFolder, FolderMissing},
        // Nothing is there to recover from.
        NoFileCase{"RecoveryFromAMissingFolder", true, NoFile::MissingFolder,
                   [](const std::string&) {
                       return std::string("Specified file does not exist.");
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Containers are never written raw --------------------------------------

// Every row but the ZIP ones is as long as the card, so that read as a raw
// image it would fit MODE=ALL exactly: only the format stands in its way.
std::vector<BYTE> Padded(std::vector<BYTE> bytes) {
    bytes.resize(kCard, 0);
    return bytes;
}

// A ustar header of a file of `size` bytes, its checksum as tar writes it:
// six octal digits, a NUL and a space, summed with the field as spaces.
std::vector<BYTE> TarHeader(ULONGLONG size) {
    std::vector<BYTE> header(512, 0);
    auto put = [&header](std::size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), header.begin() + static_cast<std::ptrdiff_t>(at));
    };
    char field[16];
    put(0, "card.img");
    put(100, "0000644");
    put(108, "0001750");
    put(116, "0001750");
    std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
    put(124, field);
    put(136, "14723276440");
    put(148, "        ");
    header[156] = '0';
    put(257, std::string("ustar\0" "00", 8));
    put(265, "user");
    put(297, "user");
    unsigned sum = 0;
    for (BYTE byte : header) sum += byte;
    std::snprintf(field, sizeof field, "%06o", sum);
    put(148, std::string(field, 7));  // the digits and their NUL
    header[155] = ' ';
    return header;
}

struct ContainerCase {
    const char* name;
    // true: made from a compressed backup of the card; false: from the card's bytes.
    bool fromZipBackup;
    std::vector<BYTE> (*make)(std::vector<BYTE> start);
    const char* format;  // the name said; nullptr: a damaged ZIP
    // A compressed stream's format: decoded (and here found damaged) where the
    // build reads it, refused by name where it does not.
    ImageFormat stream = ImageFormat::Raw;
};

void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.name; }

class ContainerImage : public CliImageSafety,
                       public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(ContainerImage, IsRefusedByNameWithTheCardUntouched) {
    const ContainerCase& c = GetParam();
    AttachCard(kCard, "F", 1);
    sim::VirtualCard* card = AttachCard(kCard, "E", 2);
    FillPattern(CardFile(1), 0, kCard, kCardSalt);
    FillView(2, kCard, kOldSalt);
    const CardView cardBefore = View(2, kCard);
    std::vector<BYTE> start;
    if (c.fromZipBackup) {
        ASSERT_EQ(Run({"--disk=1", Image(), "--compress", "MODE=ALL"}), kExitOk) << said_;
        ResetOperationState();
        start = ReadBytes(Path("image.bin"), 0,
                          static_cast<std::size_t>(std::filesystem::file_size(Path("image.bin"))));
        ASSERT_EQ(std::vector<BYTE>(start.begin(), start.begin() + 4),
                  (std::vector<BYTE>{'P', 'K', 3, 4}));
    } else {
        start = ReadBytes(CardFile(1), 0, kCard);
    }
    const std::vector<BYTE> bytes = c.make(start);
    std::filesystem::remove(Path("image.bin"));
    WriteBytes(Path("image.bin"), 0, bytes);

    EXPECT_EQ(Run({"--disk=2", Recover(), "--yes", "MODE=ALL"}), kExitRefused) << said_;
    std::string said = ImagePath() + " is a " + (c.format ? c.format : "") + " file, not a disk image";
    if (c.format == nullptr || (c.stream != ImageFormat::Raw && CanDecode(c.stream)))
        said = "The image file is damaged.";
    else if (c.stream != ImageFormat::Raw)
        said = std::string("This image is compressed with ") + c.format +
               ", which this program cannot read.";
    EXPECT_NE(said_.find(said), std::string::npos) << said_;
    EXPECT_EQ(said_.find("Writing is completed."), std::string::npos) << said_;
    EXPECT_TRUE(card->Writes().empty());
    EXPECT_FALSE(sim_.Volume('E')->Dismounted());
    EXPECT_TRUE(View(2, kCard) == cardBefore);
}

std::vector<BYTE> FirstByteFlipped(std::vector<BYTE> zip) {
    zip[0] ^= 0xFF;
    return zip;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ContainerImage,
    ::testing::Values(
        // The end record survives the damage at the start.
        ContainerCase{"ZipWithItsFirstByteFlipped", true, FirstByteFlipped, nullptr},
        ContainerCase{"ZipWithItsFirstByteFlippedPaddedToWholeSectors", true,
                      [](std::vector<BYTE> zip) {
                          zip = FirstByteFlipped(zip);
                          zip.resize((zip.size() / 512 + 1) * 512, 0);
                          return zip;
                      },
                      nullptr},
        ContainerCase{"Tar", false,
                      [](std::vector<BYTE> card) {
                          std::vector<BYTE> tar = TarHeader(kCard - 512);
                          tar.insert(tar.end(), card.begin(), card.end() - 512);
                          return tar;
                      },
                      "tar"},
        ContainerCase{"Gzip", false,
                      [](std::vector<BYTE>) {
                          return Padded({0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x03});
                      },
                      "gzip", ImageFormat::Gzip},
        ContainerCase{"Xz", false,
                      [](std::vector<BYTE>) {
                          return Padded({0xFD, '7', 'z', 'X', 'Z', 0, 0, 0x04});
                      },
                      "xz", ImageFormat::Xz},
        ContainerCase{"Zstd", false,
                      [](std::vector<BYTE>) { return Padded({0x28, 0xB5, 0x2F, 0xFD, 0x04}); },
                      "zstd", ImageFormat::Zstd},
        ContainerCase{"Bzip2", false,
                      [](std::vector<BYTE>) {
                          return Padded({'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59});
                      },
                      "bzip2", ImageFormat::Bzip2},
        ContainerCase{"SevenZip", false,
                      [](std::vector<BYTE>) {
                          return Padded({'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 0x04});
                      },
                      "7z"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- An image goes back where its layout record says ------------------------

// Large enough for the SD card's default size, which copies kSdSize bytes:
// sparse, so only the patterned head and end cost anything.
constexpr ULONGLONG kSdCard = kSdSize + 1 * MiB;
constexpr ULONGLONG kGiB = 1024 * MiB;

struct LayoutRecovery {
    std::vector<std::string> options;  // without --yes, the question is answered "y"
    int status;
    const char* said;
    bool lastSectorAtCardEnd;  // where the image's last 512 bytes belong, when written
};

struct LayoutCase {
    const char* name;
    ULONGLONG sourceCard;  // 0: no backup; an image of kSdSize without a record
    std::vector<std::string> backup;
    const char* recordedMode;  // the sidecar's "mode"; nullptr: no sidecar
    ULONGLONG recordedTail;
    ULONGLONG targetCard;
    std::vector<LayoutRecovery> recoveries;  // in order, on the same card
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class LayoutRecords : public CliImageSafety, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutRecords, PlaceTheImageAsRecordedOrRefuse) {
    const LayoutCase& c = GetParam();
    if (c.sourceCard != 0) {
        AttachCard(c.sourceCard, "F", 1);
        FillView(1, c.sourceCard, kCardSalt);
        std::vector<std::string> arguments{"--disk=1", Image()};
        arguments.insert(arguments.end(), c.backup.begin(), c.backup.end());
        ASSERT_EQ(Run(arguments), kExitOk) << said_;
        ResetOperationState();
    } else {
        MakeFile(Path("image.bin"), kSdSize);
        FillPattern(Path("image.bin"), 0, kViewHead, kCardSalt);
        FillPattern(Path("image.bin"), kSdSize - kViewEnd, kViewEnd, kCardSalt);
    }
    const std::filesystem::path sidecar = Path("image.bin.json");
    ASSERT_EQ(std::filesystem::exists(sidecar), c.recordedMode != nullptr);
    if (c.recordedMode != nullptr) {
        std::ifstream in(sidecar);
        const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(record.is_object()) << "the sidecar is no JSON object";
        EXPECT_EQ(record.value("card", ""), "sd");
        EXPECT_EQ(record.value("mode", ""), c.recordedMode);
        EXPECT_EQ(record.value("tail", ULONGLONG{1}), c.recordedTail);
        EXPECT_EQ(record.value("cardSize", ULONGLONG{0}), c.sourceCard);
        EXPECT_EQ(record.value("imageLength", ULONGLONG{0}),
                  std::filesystem::file_size(Path("image.bin")));
    }

    sim::VirtualCard* card = AttachCard(c.targetCard, "E", 2);
    FillView(2, c.targetCard, kOldSalt);
    const CardView old = View(2, c.targetCard);
    for (const LayoutRecovery& r : c.recoveries) {
        SCOPED_TRACE(r.said);
        std::vector<std::string> arguments{"--disk=2", Recover()};
        arguments.insert(arguments.end(), r.options.begin(), r.options.end());
        bool yes = false;
        for (const std::string& option : r.options) yes = yes || option == "--yes";
        if (!yes) AnswerYesOnStandardInput();
        EXPECT_EQ(Run(arguments), r.status) << said_;
        EXPECT_NE(said_.find(r.said), std::string::npos) << said_;
        ResetOperationState();
        if (r.status != kExitOk) {
            EXPECT_TRUE(card->Writes().empty());
            EXPECT_FALSE(sim_.Volume('E')->Dismounted());
            EXPECT_TRUE(View(2, c.targetCard) == old);
            continue;
        }
        // The image's head at the card's head; its last sector at the card's
        // end with the gap before it left alone, or right after the rest
        // with the card's end left alone.
        const ULONGLONG image = std::filesystem::file_size(Path("image.bin"));
        const std::vector<BYTE> last = ReadBytes(Path("image.bin"), image - 512, 512);
        EXPECT_TRUE(ReadBytes(CardFile(2), 0, kViewHead) ==
                    ReadBytes(Path("image.bin"), 0, kViewHead));
        const ULONGLONG lastAt = r.lastSectorAtCardEnd ? c.targetCard - 512 : image - 512;
        EXPECT_EQ(ReadBytes(CardFile(2), lastAt, 512), last);
        const ULONGLONG leftAlone =
            r.lastSectorAtCardEnd ? c.targetCard - 1024 : c.targetCard - 512;
        EXPECT_EQ(ReadBytes(CardFile(2), leftAlone, 512), SectorPattern(leftAlone, kOldSalt));
    }
}

const char kAsSd[] = " was backed up as SD card (its layout record): its last sector belongs "
                     "elsewhere on the card under this setting. Recover it with --card=sd; "
                     "nothing was written.";
const char kAsSdWholeCard[] = " was backed up as SD card, MODE=ALL (its layout record): its last "
                              "sector belongs elsewhere on the card under this setting. Recover "
                              "it with --card=sd MODE=ALL; nothing was written.";
const char kAsSdOfASize[] = " was backed up as SD card, SIZE=33554432 (its layout record): its "
                            "last sector belongs elsewhere on the card under this setting. "
                            "Recover it with --card=sd SIZE=33554432; nothing was written.";
const char kWritten[] = "Writing is completed.";

INSTANTIATE_TEST_SUITE_P(
    Modes, LayoutRecords,
    ::testing::Values(
        LayoutCase{"RawSdDefault",
                   kSdCard,
                   {},
                   "default",
                   kSdTail,
                   kSdCard,
                   {{{"--yes", "MODE=ALL"}, kExitRefused, kAsSd, false},
                    {{"--yes"}, kExitOk, kWritten, true}}},
        LayoutCase{"CompressedSdDefault",
                   kSdCard,
                   {"--compress"},
                   nullptr,
                   0,
                   kSdCard,
                   {{{"--yes", "MODE=ALL"}, kExitRefused, kAsSd, false}}},
        LayoutCase{"RawWholeCardOntoALargerCard",
                   kCard,
                   {"MODE=ALL"},
                   "all",
                   0,
                   kGiB,
                   {{{"--yes"}, kExitRefused, kAsSdWholeCard, false}}},
        LayoutCase{"RawSdOfASizeAsCFast",
                   48 * MiB,
                   {"SIZE=33554432"},
                   "size",
                   kSdTail,
                   48 * MiB,
                   {{{"--yes", "--card=cfast", "SIZE=33554432"}, kExitRefused, kAsSdOfASize, false},
                    {{"--yes", "SIZE=33554432"}, kExitOk, kWritten, true}}},
        // As long as an SD card's default image, and no record to say where
        // its last sector belongs: written in a straight line only when told.
        LayoutCase{"RawOfAnSdImagesLengthWithoutRecord",
                   0,
                   {},
                   nullptr,
                   0,
                   kGiB,
                   {{{"MODE=ALL"},
                     kExitRefused,
                     "Give --yes to write it from the start in a straight line anyway; nothing "
                     "was written.",
                     false},
                    {{"--yes", "MODE=ALL"},
                     kExitOk,
                     "Warning: the image has no layout record",
                     false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Free space for what the size policy copies -----------------------------

struct FreeSpaceCase {
    const char* name;
    bool compress;
    ULONGLONG freeBytes;
    int status;
    const char* said;
};

void PrintTo(const FreeSpaceCase& c, std::ostream* out) { *out << c.name; }

class FreeSpace : public CliImageSafety, public ::testing::WithParamInterface<FreeSpaceCase> {
protected:
    // The image's root (its drive, or the current directory's where the path
    // has none) is a drive with the row's free space.
    void ArrangeFreeSpace(ULONGLONG bytes) {
        const std::string folder = dir_.string();
        char letter = 'C';
        if (folder.size() > 1 && folder[1] == ':' &&
            std::isalpha(static_cast<unsigned char>(folder[0])))
            letter = static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])));
        sim_.AddRoot(letter, DRIVE_FIXED, bytes);
        sim_.SetCurrentDirectory(std::string(1, letter) + ":\\work");
    }
};

// A card larger than what SIZE=33554432 copies.
constexpr ULONGLONG kFreeCard = 48 * MiB;
constexpr ULONGLONG kPolicy = 32 * MiB;

TEST_P(FreeSpace, IsMeasuredAgainstThePolicySize) {
    const FreeSpaceCase& c = GetParam();
    sim::VirtualCard* card = AttachCard(kFreeCard, "E", 1);
    FillPattern(CardFile(1), 0, kFreeCard, kCardSalt);
    ArrangeFreeSpace(c.freeBytes);
    std::vector<std::string> arguments{"--disk=1", Image(), "SIZE=33554432"};
    if (c.compress) arguments.push_back("--compress");

    EXPECT_EQ(Run(arguments), c.status) << said_;
    EXPECT_NE(said_.find(c.said), std::string::npos) << said_;
    EXPECT_TRUE(card->Writes().empty());
    if (c.status != kExitOk) {
        EXPECT_FALSE(card->Locked());
        EXPECT_EQ(FilesIn(dir_), std::set<std::string>{"card1.bin"});
        return;
    }
    EXPECT_NE(said_.find(kRead), std::string::npos) << said_;
    if (c.compress) {
        EXPECT_EQ(ReadBytes(Path("image.bin"), 0, 4), (std::vector<BYTE>{'P', 'K', 3, 4}));
    } else {
        ASSERT_EQ(std::filesystem::file_size(Path("image.bin")), kPolicy);
        EXPECT_TRUE(ReadBytes(Path("image.bin"), 0, kPolicy - 512) ==
                    ReadBytes(CardFile(1), 0, kPolicy - 512));
        EXPECT_EQ(ReadBytes(Path("image.bin"), kPolicy - 512, 512),
                  ReadBytes(CardFile(1), kFreeCard - 512, 512));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FreeSpace,
    ::testing::Values(
        FreeSpaceCase{"RawBelowThePolicySize", false, kPolicy - 512, kExitRefused,
                      "Not enough free space where the image goes: 33553920 bytes free, "
                      "33554432 bytes needed; nothing was done."},
        FreeSpaceCase{"RawOfThePolicySize", false, kPolicy, kExitRefused,
                      "Not enough free space where the image goes: 33554432 bytes free, "
                      "33554432 bytes needed; nothing was done."},
        // Below the card's size: the gap is never copied.
        FreeSpaceCase{"RawJustAboveThePolicySize", false, kPolicy + 1, kExitOk, kRead},
        FreeSpaceCase{"CompressedBelowThePolicySize", true, 16 * MiB, kExitOk,
                      "Warning: 16777216 bytes free where the image goes; the compressed image "
                      "may take up to 33554432 bytes."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellow::testing
