// Flushes: a virtual card counts them and fails them on demand; the end of a
// backup flushes its image and the end of a recovery its card, and a failed
// flush fails the operation.
#include "archive/compressed_workers.h"
#include "control/operation.h"
#include "sim_fixture.h"

namespace brellow::testing {
namespace {

class Flushes : public SimWorld {
protected:
    bool WriteSector(ULONGLONG offset) {
        std::vector<BYTE> sector = SectorPattern(offset);
        DWORD done = 0;
        return SetFilePointerEx(g_hDevice, LARGE_INTEGER{static_cast<LONGLONG>(offset)}, nullptr,
                                FILE_BEGIN) &&
               WriteFile(g_hDevice, sector.data(), 512, &done, nullptr) && done == 512;
    }
};

TEST_F(Flushes, VirtualCardCountsFlushesAfterItsWritesAndFailsThemOnDemand) {
    sim::VirtualCard* card = AttachCard(32 * MiB);
    ASSERT_NE(card, nullptr);
    OpenDevice();
    int observed = 0;
    card->OnFlush([&] { ++observed; });

    ASSERT_TRUE(WriteSector(0));
    EXPECT_TRUE(FlushFileBuffers(g_hDevice));
    card->Faults().FailFlush(1);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(FlushFileBuffers(g_hDevice));
    EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
    ASSERT_TRUE(WriteSector(512));
    ASSERT_TRUE(WriteSector(1024));
    EXPECT_TRUE(FlushFileBuffers(g_hDevice));
    // A failed flush is not counted; each one tells how many writes came before.
    EXPECT_EQ(card->Flushes(), (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(observed, 3);

    card->Remove();
    EXPECT_FALSE(FlushFileBuffers(g_hDevice));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(card->Flushes().size(), 2u);
    CloseDevice();
}

struct ImageFlushCase {
    const char* name;
    int flushFailures;
    int failed;
};

class BackupImageFlush : public Flushes, public ::testing::WithParamInterface<ImageFlushCase> {};

// The image's last bytes may still sit in the system's cache when the worker
// ends; only a successful flush lets the backup report success.
TEST_P(BackupImageFlush, DecidesTheOutcome) {
    const ULONGLONG size = 32 * MiB;
    sim::VirtualCard* card = AttachCard(size);
    ASSERT_NE(card, nullptr);
    FillPattern(CardFile(), 0, size);
    g_ullDeviceSize = size;
    g_nSizeMode = 1;
    ASSERT_EQ(ApplySizePolicy(&g_ullBackupSize), OperationError::None);
    OpenDevice();
    SetImagePath(Path("image.bin"));
    sim_.FileFaults(ShownJob().partialPath).FailFlush(GetParam().flushFailures);

    RawBackupThread(&ShownJobOnWindowCard(JobKind::Backup));

    EXPECT_EQ(g_bFailed.load(), GetParam().failed) << GetParam().name;
    EXPECT_EQ(g_ullReadRemaining.load(), 0u);
    EXPECT_EQ(g_hBackupThread.load(), nullptr);
    // What reached the worker's file is the card either way; the flush
    // decides whether it becomes the image. The card was only read.
    const std::filesystem::path written = GetParam().failed ? ShownJob().partialPath : Path("image.bin");
    EXPECT_EQ(ReadBytes(written, 0, size), ReadBytes(CardFile(), 0, size));
    EXPECT_EQ(std::filesystem::exists(Path("image.bin")), GetParam().failed == 0);
    EXPECT_TRUE(card->Writes().empty());
    CloseDevice();
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupImageFlush,
                         ::testing::Values(ImageFlushCase{"Flushed", 0, 0},
                                           ImageFlushCase{"FlushFails", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Which flush of the recovery fails: none, the one before the head is
// written, or the one at the end.
enum class FailingFlush { None, BeforeHead, AtEnd };

struct RecoveryFlushCase {
    const char* name;
    bool compressed;
    FailingFlush failing;
};

class RecoveryFlush : public Flushes, public ::testing::WithParamInterface<RecoveryFlushCase> {};

// The virtual cards do not answer the write-cache request, as many card
// readers do not: only a flush empties such a card's cache. The body is
// flushed before the head is written, so a card never holds a new head over
// a body still in its cache, and the whole card again before success.
TEST_P(RecoveryFlush, FlushesTheBodyBeforeTheHeadAndTheCardBeforeTheCounterReadsZero) {
    const RecoveryFlushCase& c = GetParam();
    const ULONGLONG size = 40 * MiB;
    ASSERT_NE(AttachCard(size, "E", 1), nullptr);
    FillPattern(CardFile(1), 0, size, 3);
    g_ullDeviceSize = size;
    g_nSizeMode = 1;
    ASSERT_EQ(ApplySizePolicy(&g_ullBackupSize), OperationError::None);
    OpenDevice(1);
    const std::filesystem::path image = Path(c.compressed ? "image.zip" : "image.bin");
    SetImagePath(image);
    (c.compressed ? CompressedBackupThread : RawBackupThread)(&ShownJobOnWindowCard(JobKind::Backup));
    ASSERT_EQ(g_bFailed.load(), 0);
    CloseDevice();

    sim::VirtualCard* target = AttachCard(size, "F", 2);
    ASSERT_NE(target, nullptr);
    FillPattern(CardFile(2), 0, size, 7);
    const std::vector<BYTE> oldHead = ReadBytes(CardFile(2), 0, 16 * MiB);
    ASSERT_EQ(ApplySizePolicy(&g_ullRecoverySize), OperationError::None);
    bool compressed = false;
    ASSERT_EQ(ExamineImage(std::filesystem::file_size(image), &compressed), OperationError::None);
    ASSERT_EQ(compressed, c.compressed);
    ASSERT_EQ(CheckImageFitsLayout(g_ullWriteTotal, g_ullRecoverySize), OperationError::None);
    OpenDevice(2);
    std::vector<ULONGLONG> counterAtFlush;
    std::vector<std::size_t> writesAtFlush;
    target->OnFlush([&] {
        counterAtFlush.push_back(g_ullWriteRemaining.load());
        writesAtFlush.push_back(target->Writes().size());
        const bool fail = (c.failing == FailingFlush::BeforeHead && counterAtFlush.size() == 1) ||
                          (c.failing == FailingFlush::AtEnd && counterAtFlush.size() == 2);
        if (fail) target->Faults().FailFlush(1);
    });

    (c.compressed ? CompressedRecoveryThread : RawRecoveryThread)(&ShownJobOnWindowCard(JobKind::Recovery));

    EXPECT_EQ(g_bFailed.load(), c.failing != FailingFlush::None ? 1 : 0);
    EXPECT_EQ(g_ullWriteRemaining.load(), 0u);
    const std::vector<sim::IoRecord> writes = target->Writes();
    ASSERT_FALSE(writes.empty());
    const bool headWritten = c.failing != FailingFlush::BeforeHead;
    EXPECT_EQ(ShownJob().headWrite.load(), headWritten ? HeadWrite::Done : HeadWrite::NotStarted);
    // The first flush came once the body was written, before the head.
    ASSERT_FALSE(writesAtFlush.empty());
    EXPECT_EQ(writesAtFlush[0], writes.size() - (headWritten ? 1 : 0));
    EXPECT_EQ(writes.back().offset == 0, headWritten);
    // Every flush came while the counter still said the recovery runs; a
    // failed flush ends the recovery and is not counted.
    for (ULONGLONG counter : counterAtFlush) EXPECT_NE(counter, 0u);
    std::vector<std::size_t> expected;
    if (c.failing != FailingFlush::BeforeHead) expected.push_back(writes.size() - 1);
    if (c.failing == FailingFlush::None) expected.push_back(writes.size());
    EXPECT_EQ(target->Flushes(), expected);
    EXPECT_EQ(counterAtFlush.size(), c.failing == FailingFlush::BeforeHead ? 1u : 2u);
    // The body is the image's either way; the head is the image's only once
    // it was written, else the card's own.
    EXPECT_EQ(ReadBytes(CardFile(2), 16 * MiB, size - 16 * MiB),
              ReadBytes(CardFile(1), 16 * MiB, size - 16 * MiB));
    EXPECT_EQ(ReadBytes(CardFile(2), 0, 16 * MiB),
              headWritten ? ReadBytes(CardFile(1), 0, 16 * MiB) : oldHead);
    CloseDevice();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryFlush,
    ::testing::Values(
        RecoveryFlushCase{"RawFlushed", false, FailingFlush::None},
        RecoveryFlushCase{"RawFlushBeforeHeadFails", false, FailingFlush::BeforeHead},
        RecoveryFlushCase{"RawFlushAtEndFails", false, FailingFlush::AtEnd},
        RecoveryFlushCase{"CompressedFlushed", true, FailingFlush::None},
        RecoveryFlushCase{"CompressedFlushBeforeHeadFails", true, FailingFlush::BeforeHead},
        RecoveryFlushCase{"CompressedFlushAtEndFails", true, FailingFlush::AtEnd}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellow::testing
