// Failures and stops in the middle of a full pipeline: the card's writes are
// slow, so the source has filled every buffer of the ring when the fault
// comes. Each run must end as it would without the read-ahead, and the
// card's write log must show nothing out of order and nothing after the fault.
#include <chrono>
#include <thread>

#include "archive/compressed_workers.h"
#include "control/operation.h"
#include "sim_fixture.h"

namespace brellow::testing {
namespace {

constexpr ULONGLONG kCard = 96 * MiB;     // six chunks
constexpr ULONGLONG kFaultAt = 48 * MiB;  // the fourth, with two more behind it
constexpr BYTE kOldSalt = 9;
constexpr BYTE kImageSalt = 4;

enum class Fault { WriteFails, ReadBackDiffers, Stop };

struct RecoveryCase {
    const char* name;
    bool compressed;
    Fault fault;
};

class PipelineRecovery : public SimWorld, public ::testing::WithParamInterface<RecoveryCase> {
protected:
    // Card 1 holds the image's bytes; the image is a raw copy of it, or its
    // compressed backup. Card 2, the target, holds an old pattern throughout.
    void Prepare(bool compressed) {
        sim::VirtualCard* source = AttachCard(kCard, "E", 1);
        ASSERT_NE(source, nullptr);
        FillPattern(CardFile(1), 0, kCard, kImageSalt);
        Layout();
        SetImagePath(Path(compressed ? "image.zip" : "image.bin"));
        if (compressed) {
            OpenDevice(1);
            CompressedBackupThread(&ShownJobOnWindowCard(JobKind::Backup));
            ASSERT_EQ(g_bFailed.load(), 0);
            CloseDevice();
        } else {
            std::filesystem::copy_file(CardFile(1), Path("image.bin"));
        }
        target_ = AttachCard(kCard, "F", 2);
        ASSERT_NE(target_, nullptr);
        FillPattern(CardFile(2), 0, kCard, kOldSalt);
        Layout();
        bool isArchive = false;
        ASSERT_EQ(ExamineImage(std::filesystem::file_size(g_szImagePath), &isArchive),
                  OperationError::None);
        ASSERT_EQ(isArchive, compressed);
        OpenDevice(2);
    }

    void Layout() {
        g_ullDeviceSize = kCard;
        g_nCardType = 1;
        g_nSizeMode = 1;
        ASSERT_EQ(ApplySizePolicy(&g_ullRecoverySize), OperationError::None);
    }

    std::vector<BYTE> Old(ULONGLONG from, ULONGLONG to) { return Expected(from, to, kOldSalt); }
    std::vector<BYTE> New(ULONGLONG from, ULONGLONG to) { return Expected(from, to, kImageSalt); }
    static std::vector<BYTE> Expected(ULONGLONG from, ULONGLONG to, BYTE salt) {
        std::vector<BYTE> bytes;
        for (ULONGLONG at = from; at < to; at += 512) {
            std::vector<BYTE> sector = SectorPattern(at, salt);
            bytes.insert(bytes.end(), sector.begin(), sector.end());
        }
        return bytes;
    }

    sim::VirtualCard* target_ = nullptr;
};

TEST_P(PipelineRecovery, EndsAtTheFaultWithEveryEarlierChunkInOrder) {
    const RecoveryCase& c = GetParam();
    Prepare(c.compressed);
    g_bVerify = 1;
    // Slow writes let the source run ahead until the ring is full.
    target_->OnWrite([fault = c.fault](ULONGLONG offset, DWORD) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        if (fault == Fault::Stop && offset == kFaultAt) {
            g_ullWriteRemaining.store(0);
            SetEvent(g_hStopEvent);
        }
    });
    if (c.fault == Fault::WriteFails) target_->Faults().Fail(sim::Io::Write, kFaultAt, 10);
    if (c.fault == Fault::ReadBackDiffers) target_->Faults().CorruptRead(kFaultAt + 10);

    (c.compressed ? CompressedRecoveryThread : RawRecoveryThread)(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(g_bFailed.load(), 1);
    EXPECT_EQ(g_ullWriteRemaining.load(), 0u);
    EXPECT_EQ(ShownJob().failureCause.load(), c.fault == Fault::Stop ? FailureCause::Stop : FailureCause::Card);
    EXPECT_EQ(ShownJob().headWrite.load(), HeadWrite::NotStarted);
    // The body from 16 MiB on, chunk after chunk, up to the fault: a write
    // that failed ten times is not in the log; one written whole is.
    const ULONGLONG writtenEnd = c.fault == Fault::WriteFails ? kFaultAt : kFaultAt + 16 * MiB;
    std::vector<sim::IoRecord> writes = target_->Writes();
    ASSERT_EQ(writes.size(), (writtenEnd - 16 * MiB) / (16 * MiB));
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].offset, (i + 1) * 16 * MiB);
        EXPECT_EQ(writes[i].length, 16 * MiB);
    }
    EXPECT_EQ(ReadBytes(CardFile(2), 0, 16 * MiB), Old(0, 16 * MiB));
    EXPECT_EQ(ReadBytes(CardFile(2), 16 * MiB, writtenEnd - 16 * MiB), New(16 * MiB, writtenEnd));
    EXPECT_EQ(ReadBytes(CardFile(2), writtenEnd, kCard - writtenEnd), Old(writtenEnd, kCard));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PipelineRecovery,
    ::testing::Values(RecoveryCase{"RawWriteFails", false, Fault::WriteFails},
                      RecoveryCase{"RawReadBackDiffers", false, Fault::ReadBackDiffers},
                      RecoveryCase{"RawStop", false, Fault::Stop},
                      RecoveryCase{"CompressedWriteFails", true, Fault::WriteFails},
                      RecoveryCase{"CompressedReadBackDiffers", true, Fault::ReadBackDiffers},
                      RecoveryCase{"CompressedStop", true, Fault::Stop}),
    [](const auto& info) { return std::string(info.param.name); });

enum class BackupFault { CardReadFails, ImageWriteFails, ReadBackDiffers, Stop };

struct BackupCase {
    const char* name;
    bool compressed;
    BackupFault fault;
};

class PipelineBackup : public SimWorld, public ::testing::WithParamInterface<BackupCase> {};

// The card is read at most a ring ahead of the image, in order, and nothing
// is read once the fault has ended the run.
TEST_P(PipelineBackup, EndsAtTheFaultAndReadsTheCardInOrder) {
    const BackupCase& c = GetParam();
    sim::VirtualCard* card = AttachCard(kCard);
    ASSERT_NE(card, nullptr);
    FillPattern(CardFile(), 0, kCard, kImageSalt);
    g_ullDeviceSize = kCard;
    g_nCardType = 1;
    g_nSizeMode = 1;
    ASSERT_EQ(ApplySizePolicy(&g_ullBackupSize), OperationError::None);
    OpenDevice();
    const std::filesystem::path image = Path(c.compressed ? "image.zip" : "image.bin");
    SetImagePath(image);
    g_bVerify = 1;
    sim::FaultSet& imageFaults = sim_.FileFaults(ShownJob().partialPath);
    if (c.fault == BackupFault::CardReadFails) card->Faults().Fail(sim::Io::Read, kFaultAt, 1);
    if (c.fault == BackupFault::ImageWriteFails) imageFaults.Fail(sim::Io::Write, kFaultAt, 1);
    if (c.fault == BackupFault::ReadBackDiffers) imageFaults.CorruptRead(kFaultAt + 10);
    std::size_t readsAtStop = 0;
    clock_.OnSleep([&](DWORD slept) {
        // Slow image writes: the card's reads run ahead meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        if (c.fault == BackupFault::Stop && slept == 1 && g_ullReadRemaining.load() <= kFaultAt &&
            readsAtStop == 0) {
            readsAtStop = card->Reads().size();
            SetEvent(g_hStopEvent);
        }
    });

    (c.compressed ? CompressedBackupThread : RawBackupThread)(&ShownJobOnWindowCard(JobKind::Backup));

    EXPECT_EQ(g_bFailed.load(), 1);
    EXPECT_EQ(g_ullReadRemaining.load(), 0u);
    std::vector<sim::IoRecord> reads = card->Reads();
    for (std::size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(reads[i].offset, i * 16 * MiB);
    if (c.fault == BackupFault::CardReadFails) {
        EXPECT_EQ(reads.size(), kFaultAt / (16 * MiB));
    }
    // A read already under way when the stop came may finish; none starts.
    if (c.fault == BackupFault::Stop) {
        EXPECT_LE(reads.size(), readsAtStop + 1);
    }
    // Three chunks written, the fourth in the worker's hands, and at most the
    // ring's three beyond it.
    EXPECT_LE(reads.size(), 3u + 1 + 3);
    // What was written stays in the worker's own file; the image's name
    // never holds a partial image.
    EXPECT_FALSE(std::filesystem::exists(image));
    if (!c.compressed) {
        EXPECT_EQ(ReadBytes(ShownJob().partialPath, 0, kFaultAt), ReadBytes(CardFile(), 0, kFaultAt));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PipelineBackup,
    ::testing::Values(BackupCase{"RawCardReadFails", false, BackupFault::CardReadFails},
                      BackupCase{"RawImageWriteFails", false, BackupFault::ImageWriteFails},
                      BackupCase{"RawReadBackDiffers", false, BackupFault::ReadBackDiffers},
                      BackupCase{"RawStop", false, BackupFault::Stop},
                      BackupCase{"CompressedCardReadFails", true, BackupFault::CardReadFails},
                      BackupCase{"CompressedStop", true, BackupFault::Stop}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellow::testing
