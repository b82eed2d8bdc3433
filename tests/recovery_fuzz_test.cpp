// Seeded random damage to a good archive, recovered onto a card: whatever the
// damage, a refusal writes nothing, a failure leaves the card's first 16 MiB
// as they were, and a success leaves exactly the image on the card.
// BRELLOW_FUZZ_ITERATIONS runs it longer.
#include <cstdlib>
#include <random>

#include "archive/compressed_workers.h"
#include "control/operation.h"
#include "sim_fixture.h"
#include "transfer/workers.h"
#include "zip_builder.h"

namespace brellow::testing {
namespace {

constexpr ULONGLONG kCard = 32 * MiB;
// The image reaches 1 MiB past the head, so a recovery has both a body pass and a head pass.
constexpr ULONGLONG kImage = 17 * MiB;
constexpr BYTE kOldSalt = 9;

std::vector<BYTE> ImageBytes() {
    std::vector<BYTE> image;
    for (ULONGLONG at = 0; at < kImage; at += 512) {
        std::vector<BYTE> sector = SectorPattern(at, 6);
        // Bytes 128 to 511 of a sector repeat one value that changes every 64 KiB, so the image
        // deflates well while the start of each sector keeps its pattern.
        std::fill(sector.begin() + 128, sector.end(), static_cast<BYTE>(at >> 16));
        image.insert(image.end(), sector.begin(), sector.end());
    }
    return image;
}

// A flipped byte, a cut, or a size or length field set to an edge value.
void Damage(std::vector<BYTE>& bytes, std::mt19937& random) {
    auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    // 0x1000000 is 16 MiB, the length of the head, and 0x1100000 is 17 MiB, the image's true
    // length.
    static const DWORD values[] = {0, 1, 512, 0x1000000, 0x1100000, 0xFFFFFFFF};
    switch (pick(4)) {
        // The mask is 1 to 255, never 0, so the byte really changes.
        case 0: bytes[pick(bytes.size())] ^= static_cast<BYTE>(1 + pick(255)); break;
        case 1: bytes.resize(pick(bytes.size())); break;
        case 2: {  // a field of the local header or of the central directory
            // Offsets 14, 18 and 22 of a ZIP local header hold the CRC, the compressed size and
            // the uncompressed size. The other choice steps back over the 22-byte end record and a
            // 46-byte directory entry with a 10-byte name, then forward 16 bytes to that entry's
            // CRC.
            std::size_t at = pick(2) == 0 ? 14 + 4 * pick(3) : bytes.size() - 22 - 46 - 10 + 16;
            DWORD value = values[pick(std::size(values))];
            for (int i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
            break;
        }
        default: bytes[40 + pick(bytes.size() - 40)] = static_cast<BYTE>(random()); break;
    }
}

class RecoveryFuzz : public SimWorld {};

TEST_F(RecoveryFuzz, NoDamageReachesTheFirst16MiBOrEndsInSuccessWithWrongBytes) {
    const char* setting = std::getenv("BRELLOW_FUZZ_ITERATIONS");
    // A setting that does not begin with a number gives 0, and then no iteration runs.
    const long iterations = setting != nullptr ? std::atol(setting) : 40;
    const std::vector<BYTE> image = ImageBytes();
    const std::vector<BYTE> good = BuildArchive(DeflatedSpec(image));
    std::vector<BYTE> old;
    for (ULONGLONG at = 0; at < 16 * MiB; at += 512) {
        std::vector<BYTE> sector = SectorPattern(at, kOldSalt);
        old.insert(old.end(), sector.begin(), sector.end());
    }
    // The fixed seed repeats the same damage in every run, so a reported iteration can be
    // reproduced.
    std::mt19937 random(20261216);
    sim::VirtualCard* card = AttachCard(kCard, "", 1);
    ASSERT_NE(card, nullptr);
    long refused = 0, failed = 0, succeeded = 0;
    for (long i = 0; i < iterations; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i));
        ResetOperationState();
        g_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // An earlier success has overwritten the head, so the old bytes are put back before each
        // round.
        WriteBytes(CardFile(1), 0, old);
        std::vector<BYTE> bytes = good;
        for (unsigned m = 0, count = 1 + random() % 2; m < count; ++m) Damage(bytes, random);
        std::filesystem::remove(Path("image.zip"));
        WriteBytes(Path("image.zip"), 0, bytes);
        SetImagePath(Path("image.zip"));
        g_ullDeviceSize = kCard;
        g_nCardType = 1;
        g_nSizeMode = 1;
        // The card's record grows over all iterations, so a refusal is judged by the difference.
        const std::size_t writesBefore = card->Writes().size();
        bool compressed = false;
        OperationError error = ExamineImage(bytes.size(), &compressed);
        // Each check runs only if the one before passed, so the first refusal is the one that
        // counts.
        if (error == OperationError::None) error = CheckRecoveryImage(g_ullWriteTotal);
        if (error == OperationError::None) error = ApplySizePolicy(&g_ullRecoverySize);
        if (error == OperationError::None)
            error = CheckImageFitsLayout(g_ullWriteTotal, g_ullRecoverySize);
        if (error != OperationError::None) {
            ++refused;
            EXPECT_EQ(card->Writes().size(), writesBefore);
        } else {
            OpenDevice(1);
            (compressed ? CompressedRecoveryThread : RawRecoveryThread)(&ShownJobOnWindowCard(JobKind::Recovery));
            CloseDevice();
            if (g_bFailed.load() == 1) {
                ++failed;
                // Compared inside ASSERT_TRUE, so a mismatch does not print 16 MiB of bytes.
                ASSERT_TRUE(ReadBytes(CardFile(1), 0, 16 * MiB) == old);
            } else {
                ++succeeded;
                // Without this, a size field damaged to a smaller value could pass as a success
                // with a shortened image.
                ASSERT_EQ(g_ullWriteTotal, kImage);
                ASSERT_TRUE(ReadBytes(CardFile(1), 0, kImage) == image);
            }
        }
        CloseHandle(g_hStopEvent);
        g_hStopEvent = nullptr;
    }
    // The damage reaches all three ends.
    if (iterations >= 40) {
        EXPECT_GT(refused, 0);
        EXPECT_GT(failed, 0);
    }
    std::printf("refused %ld, failed %ld, succeeded %ld\n", refused, failed, succeeded);
}

}  // namespace
}  // namespace brellow::testing
