// What reaches a card from damaged, foreign or mismatched images, through the
// command line: every row says what the user is told and what the card holds
// afterwards. No row may change the card's first 16 MiB unless the recovery
// succeeded, and none may report success with a card that differs from the
// image.
#include <csignal>
#include <thread>

#include "cli_fixture.h"
#include "zip_builder.h"

namespace brellow::testing {
namespace {

constexpr ULONGLONG kCard = 40 * MiB;
constexpr BYTE kOldSalt = 9;
// Differs from kOldSalt, so a sector of the image cannot be mistaken for one the card held before.
constexpr BYTE kImageSalt = 5;

// The card image every archive row holds, and its deflated form, made once.
const std::vector<BYTE>& CardImage() {
    static const std::vector<BYTE> image = [] {
        std::vector<BYTE> bytes;
        bytes.reserve(kCard);
        for (ULONGLONG at = 0; at < kCard; at += 512) {
            std::vector<BYTE> sector = SectorPattern(at, kImageSalt);
            // Half of each sector repeats, so the entry deflates.
            std::fill(sector.begin() + 256, sector.end(), static_cast<BYTE>(at >> 20));
            bytes.insert(bytes.end(), sector.begin(), sector.end());
        }
        return bytes;
    }();
    return image;
}

const ArchiveSpec& Deflated() {
    static const ArchiveSpec deflated = DeflatedSpec(CardImage());
    return deflated;
}

enum class CardAfter {
    Image,          // the card holds the image
    Untouched,      // nothing was written
    HeadUntouched,  // the body may be written; the first 16 MiB are the old ones
};

// One row of the archive table. make is a plain function, so the archive is built when its test
// runs and not when the table is set up. status is the expected exit code, and said is a piece of
// text that must occur somewhere in the output.
struct InputCase {
    const char* name;
    std::vector<BYTE> (*make)();
    int status;
    const char* said;
    CardAfter card;
};

class RecoveryInput : public Cli, public ::testing::WithParamInterface<InputCase> {
protected:
    std::vector<BYTE> OldCard() {
        std::vector<BYTE> old;
        for (ULONGLONG at = 0; at < kCard; at += 512) {
            std::vector<BYTE> sector = SectorPattern(at, kOldSalt);
            old.insert(old.end(), sector.begin(), sector.end());
        }
        return old;
    }
};

ArchiveSpec Changed(void (*change)(ArchiveSpec&)) {
    // Works on a copy, because Deflated() hands out one shared spec that the other rows use too.
    ArchiveSpec s = Deflated();
    change(s);
    return s;
}

std::vector<BYTE> WithByteFlipped(std::vector<BYTE> bytes) {
    // The 30-byte local header and a 10-byte name end at 40. A third of the file further on lies
    // in the data, so the headers and the directory stay intact and the damage shows only when the
    // data is read.
    bytes[40 + bytes.size() / 3] ^= 0x5A;  // inside the deflated data
    return bytes;
}

// Runs one row through the command line and compares the whole card with what it held before. The
// output and the card are checked apart from each other, so a right message over wrong bytes fails
// just as a wrong message over right bytes does.
TEST_P(RecoveryInput, TellsTheTruthAndKeepsTheHead) {
    const InputCase& c = GetParam();
    sim::VirtualCard* card = AttachCard(kCard, "E", 2);
    FillPattern(CardFile(2), 0, kCard, kOldSalt);
    std::vector<BYTE> bytes = c.make();
    WriteBytes(Path("image.bin"), 0, bytes);

    EXPECT_EQ(Run({"--disk=2", Recover(), "--yes", "--card=cfast", "MODE=ALL"}), c.status)
        << said_;
    EXPECT_NE(said_.find(c.said), std::string::npos) << said_;
    std::vector<BYTE> after = ReadBytes(CardFile(2), 0, kCard);
    const std::vector<BYTE> old = OldCard();
    switch (c.card) {
        case CardAfter::Image: EXPECT_TRUE(after == CardImage()); break;
        case CardAfter::Untouched:
            // Both are needed: writing the old bytes back would leave the contents equal but would
            // still be a write.
            EXPECT_TRUE(card->Writes().empty());
            EXPECT_TRUE(after == old);
            break;
        case CardAfter::HeadUntouched:
            // Only the first 16 MiB are compared, since the body behind them may already hold data
            // from the image.
            EXPECT_TRUE(std::equal(old.begin(), old.begin() + 16 * MiB, after.begin()));
            break;
    }
    if (c.status != kExitOk) {
        EXPECT_EQ(said_.find("Writing is completed."), std::string::npos);
    }
}

const char kDone[] = "Writing is completed.";
const char kDamaged[] = "The image file is damaged.";
const char kForeign[] = "The image file is an archive that cannot be recovered.";

// The rows fall into three groups by when the damage can be noticed. Good archives end in kExitOk.
// Damage visible in the headers, the directory or the sizes is refused with nothing written.
// Damage that shows only in the unpacked data ends in kExitFailed, after the body may have been
// written but before the head.
INSTANTIATE_TEST_SUITE_P(
    Archives, RecoveryInput,
    ::testing::Values(
        InputCase{"Deflated", [] { return BuildArchive(Deflated()); }, kExitOk, kDone,
                  CardAfter::Image},
        InputCase{"Zip64BehindOtherBlocks",
                  [] {
                      // Other extra blocks come first, so the 64-bit sizes are found only by
                      // stepping from block to block.
                      return BuildArchive(Changed([](ArchiveSpec& s) {
                          s.zip64 = true;
                          s.extraBefore = InfoZipBlocks();
                      }));
                  },
                  kExitOk, kDone, CardAfter::Image},
        InputCase{"SizesAfterTheData",
                  [] { return BuildArchive(Changed([](ArchiveSpec& s) { s.descriptor = true; })); },
                  kExitOk, kDone, CardAfter::Image},
        InputCase{"Stored",
                  [] {
                      // The CRC and the uncompressed size describe the plain bytes, so they stay
                      // right when the data is swapped for the undeflated image.
                      ArchiveSpec s = Deflated();
                      s.method = kMethodStored;
                      s.data = CardImage();
                      return BuildArchive(s);
                  },
                  kExitOk, kDone, CardAfter::Image},
        // Found before the card is touched.
        InputCase{"CutInTheData",
                  [] {
                      // The directory and the end record sit at the end of an archive, so losing
                      // the second half loses both.
                      std::vector<BYTE> bytes = BuildArchive(Deflated());
                      bytes.resize(bytes.size() / 2);
                      return bytes;
                  },
                  kExitRefused, kDamaged, CardAfter::Untouched},
        InputCase{"EndRecordCut",
                  [] {
                      // The end record is 22 bytes long, so 12 of them remain and the directory
                      // before it is still whole.
                      std::vector<BYTE> bytes = BuildArchive(Deflated());
                      bytes.resize(bytes.size() - 10);
                      return bytes;
                  },
                  kExitRefused, kDamaged, CardAfter::Untouched},
        InputCase{"LocalSizeLies",
                  [] {
                      // Only the local header is changed, so it contradicts the directory, which
                      // can be seen without unpacking anything.
                      return BuildArchive(
                          Changed([](ArchiveSpec& s) { s.localCompressedDelta = -4096; }));
                  },
                  kExitRefused, kDamaged, CardAfter::Untouched},
        InputCase{"Encrypted",
                  [] { return BuildArchive(Changed([](ArchiveSpec& s) { s.flags = 1; })); },
                  kExitRefused, kForeign, CardAfter::Untouched},
        InputCase{"TwoEntries",
                  [] { return BuildArchive(Changed([](ArchiveSpec& s) { s.secondEntry = true; })); },
                  kExitRefused, kForeign, CardAfter::Untouched},
        InputCase{"OtherMethod",
                  [] { return BuildArchive(Changed([](ArchiveSpec& s) { s.method = 14; })); },
                  kExitRefused, kForeign, CardAfter::Untouched},
        InputCase{"LargerThanTheCard",
                  [] {
                      // 40 MiB + 512 = 41943552 bytes, one sector more than the card holds.
                      return BuildArchive(Changed([](ArchiveSpec& s) { s.uncompressed += 512; }));
                  },
                  kExitRefused, "Size of the data to be recovered is too large.",
                  CardAfter::Untouched},
        // Found while writing: the first 16 MiB stay as they were.
        InputCase{"FlippedByte", [] { return WithByteFlipped(BuildArchive(Deflated())); },
                  kExitFailed, kDamaged, CardAfter::HeadUntouched},
        InputCase{"WrongCrc",
                  [] { return BuildArchive(Changed([](ArchiveSpec& s) { s.crc ^= 1; })); },
                  kExitFailed, kDamaged, CardAfter::HeadUntouched},
        InputCase{"SizeShorterThanTheData",
                  [] {
                      // The archive now claims 24 MiB, which fits the card, while its data still
                      // unpacks to 40 MiB. The surplus comes to light only during unpacking.
                      return BuildArchive(
                          Changed([](ArchiveSpec& s) { s.uncompressed -= 16 * MiB; }));
                  },
                  kExitFailed, kDamaged, CardAfter::HeadUntouched},
        InputCase{"StoredWithWrongCrc",
                  [] {
                      // Data and stated size are both 24 MiB, so the lengths agree and only the
                      // checksum can give the damage away.
                      ArchiveSpec s = Deflated();
                      s.method = kMethodStored;
                      s.data.assign(CardImage().begin(), CardImage().end() - 16 * MiB);
                      s.uncompressed = kCard - 16 * MiB;
                      s.crc ^= 1;
                      return BuildArchive(s);
                  },
                  kExitFailed, kDamaged, CardAfter::HeadUntouched}),
    [](const auto& info) { return std::string(info.param.name); });

// imageLength is the unpacked length, whether the image is written as it is or inside an archive.
// card and option are passed on as command line arguments.
struct LayoutCase {
    const char* name;
    const char* card;
    const char* option;
    ULONGLONG imageLength;
    bool compressed;
    int status;
    const char* said;
};

class ImageLayouts : public Cli, public ::testing::WithParamInterface<LayoutCase> {};

// An image whose length does not fit the card's layout is refused before
// anything is locked or written, with the option that would fit.
TEST_P(ImageLayouts, FitOrAreRefusedUntouched) {
    const LayoutCase& c = GetParam();
    const ULONGLONG card = 48 * MiB;
    sim::VirtualCard* target = AttachCard(card, "E", 2);
    FillPattern(CardFile(2), 0, card, kOldSalt);
    std::vector<BYTE> image(CardImage().begin(), CardImage().begin() + 16 * MiB);
    // Lengths must be at least 16 MiB, because the check of a success reads that much of the
    // image. The shortest row has 24 MiB.
    image.resize(c.imageLength, 0x33);
    if (c.compressed) {
        ArchiveSpec s = DeflatedSpec(image);
        WriteBytes(Path("image.bin"), 0, BuildArchive(s));
    } else {
        WriteBytes(Path("image.bin"), 0, image);
    }
    EXPECT_EQ(Run({"--disk=2", Recover(), "--yes", c.card, c.option}), c.status) << said_;
    EXPECT_NE(said_.find(c.said), std::string::npos) << said_;
    if (c.status == kExitOk) {
        EXPECT_TRUE(ReadBytes(CardFile(2), 0, 16 * MiB) ==
                    std::vector<BYTE>(image.begin(), image.begin() + 16 * MiB));
    } else {
        EXPECT_TRUE(target->Writes().empty());
        // A refusal has to come before the volume is dismounted, not only before the first write.
        EXPECT_FALSE(sim_.Volume('E')->Dismounted());
    }
}

const char kFits[] = "Writing is completed.";

// On the 48 MiB card, SIZE=33554432 is 32 MiB. The SD rows take an image of just that length and
// answer 24 MiB with SIZE=25165824 and 40 MiB with SIZE=41943040. An image as long as the card is
// answered with MODE=ALL instead. The CFast rows accept a shorter image and refuse only a longer
// one. 40 MiB + 100 = 41943140 is no multiple of 512, so its message is checked for the data size
// and not for an option.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ImageLayouts,
    ::testing::Values(
        LayoutCase{"SdOfItsSize", "--card=sd", "SIZE=33554432", 32 * MiB, false, kExitOk, kFits},
        LayoutCase{"SdLonger", "--card=sd", "SIZE=33554432", 40 * MiB, false, kExitRefused,
                   "Start the application with SIZE=41943040"},
        LayoutCase{"SdShorter", "--card=sd", "SIZE=33554432", 24 * MiB, true, kExitRefused,
                   "Start the application with SIZE=25165824"},
        LayoutCase{"SdWholeCard", "--card=sd", "SIZE=33554432", 48 * MiB, false, kExitRefused,
                   "Start the application with MODE=ALL"},
        LayoutCase{"SdWholeCardModeAll", "--card=sd", "MODE=ALL", 48 * MiB, true, kExitOk, kFits},
        LayoutCase{"CFastShorter", "--card=cfast", "SIZE=33554432", 24 * MiB, true, kExitOk,
                   kFits},
        LayoutCase{"CFastLonger", "--card=cfast", "SIZE=33554432", 40 * MiB, true, kExitRefused,
                   "Start the application with SIZE=41943040"},
        LayoutCase{"OffTheSectorGrid", "--card=cfast", "MODE=ALL", 40 * MiB + 100, false,
                   kExitRefused, "the size the application was started with.\n\n(Data size : 41943140"}),
    [](const auto& info) { return std::string(info.param.name); });

// A Ctrl-C in the middle of a card write; the write goes on once the command
// line has told the worker to stop. The signal is raised on a thread of its
// own, the newest: under qemu-i386 a handler that runs on an older thread
// returns with the newest thread's TLS, and the worker has pipeline threads
// younger than itself.
void Interrupt() {
    std::thread([] { std::raise(SIGINT); }).join();
    // Holds the card's write until the stop has been made known. Without the wait the worker could
    // finish the write and move on before it sees the stop, and the tests below would depend on
    // timing.
    WaitForSingleObject(g_hStopEvent, INFINITE);
}

// Ctrl-C while the card is written: what is said is what the worker did.
class StoppedRecovery : public Cli {
protected:
    sim::VirtualCard* Prepare() {
        sim::VirtualCard* card = AttachCard(kCard, "E", 2);
        FillPattern(CardFile(2), 0, kCard, kOldSalt);
        WriteBytes(Path("image.bin"), 0, CardImage());
        return card;
    }
};

TEST_F(StoppedRecovery, BeforeTheLastPassKeepsTheHead) {
    sim::VirtualCard* card = Prepare();
    card->OnWrite([](ULONGLONG offset, DWORD) {
        // The 40 MiB image is written at 16 MiB, at 32 MiB and last at 0. A stop during the second
        // write is therefore the latest one that still comes before the head.
        if (offset == 32 * MiB) Interrupt();
    });
    EXPECT_EQ(Run({"--disk=2", Recover(), "--yes", "--card=cfast", "MODE=ALL"}), kExitStopped);
    EXPECT_NE(said_.find("the card's first 16 MiB are unchanged"), std::string::npos) << said_;
    EXPECT_EQ(ReadBytes(CardFile(2), 0, 512), SectorPattern(0, kOldSalt));
}

TEST_F(StoppedRecovery, DuringTheLastPassFinishesItAndSaysSo) {
    sim::VirtualCard* card = Prepare();
    card->OnWrite([](ULONGLONG offset, DWORD) {
        // Offset 0 is the head's write. Once it has begun, a stop no longer cuts the recovery
        // short, so the run ends as a success with the whole image on the card.
        if (offset == 0) Interrupt();
    });
    EXPECT_EQ(Run({"--disk=2", Recover(), "--yes", "--card=cfast", "MODE=ALL"}), kExitOk);
    EXPECT_NE(said_.find("Writing is completed."), std::string::npos) << said_;
    EXPECT_TRUE(ReadBytes(CardFile(2), 0, kCard) == CardImage());
}

TEST_F(StoppedRecovery, HeadThatFailsAfterAStopIsReportedAsPartlyWritten) {
    sim::VirtualCard* card = Prepare();
    card->OnWrite([](ULONGLONG offset, DWORD) {
        if (offset == 0) Interrupt();
    });
    // The stop comes during the head's write and the difference after it. The run therefore
    // reports a stop, but may not claim that the first 16 MiB are unchanged.
    card->Faults().CorruptRead(100, -1);  // the head's read-back differs
    EXPECT_EQ(Run({"--disk=2", Recover(), "--yes", "--card=cfast", "MODE=ALL"}), kExitStopped);
    EXPECT_NE(said_.find("partly written"), std::string::npos) << said_;
}

}  // namespace
}  // namespace brellow::testing
