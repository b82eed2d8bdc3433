// The window and the command line never share a card: each operation takes
// the card's guard, whichever face runs it, and a second one is turned away.
// A guard taken here stands for another run of the program.
#include "control/card_guard.h"
#include "operation_fixture.h"

namespace brellow::testing {
namespace {

constexpr char kCardOne[] = "\\\\.\\PhysicalDrive1";

class CardGuards : public OperationWorld, public ::testing::WithParamInterface<bool> {
protected:
    // Whether another run could take card 1 now; the guard is given back.
    static bool CardOneFree() {
        HANDLE guard = nullptr;
        InstanceGuard taken = AcquireCardGuard(kCardOne, &guard);
        if (taken == InstanceGuard::First) ReleaseInstanceGuard(guard);
        return taken == InstanceGuard::First;
    }
};

// While the window backs the card up or writes it, another run cannot take
// it; once the window's operation is over, it can.
TEST_P(CardGuards, WindowHoldsTheCardFromItsStartToItsEnd) {
    const bool recovery = GetParam();
    {
        sim::VirtualCard* card = AttachCard(kCardSize);
        FillImagedParts(1);
        const std::filesystem::path image = Path("image.bin");
        if (recovery) FillPattern(image, 0, kImageSize, 4);
        ThenPrepare(image);
        ThenUncheckCompress();
        ThenClick(recovery ? IDC_RECOVERY : IDC_BACKUP);
        if (recovery) ThenConfirmRecovery(IDYES);
        Then([](headless::HeadlessDialogs&) { EXPECT_FALSE(CardOneFree()); });
        ThenCompleteWith(recovery ? kRecoveryTimer : kBackupTimer);
        ThenAnswerDone();
        Then([](headless::HeadlessDialogs&) { EXPECT_TRUE(CardOneFree()); });
        ThenExit();
        RunProgram({kSize32MiB});
        EXPECT_FALSE(card->Locked());
    }
}

// A card another run holds is refused with a box that names it, before the
// window opens it; the window stays as it was, and the card untouched.
TEST_P(CardGuards, WindowRefusesACardAnotherRunHolds) {
    const bool recovery = GetParam();
    {
        sim::VirtualCard* card = AttachCard(kCardSize);
        FillImagedParts(1);
        const std::vector<BYTE> before = ReadBytes(CardFile(), 0, kCardSize);
        const std::filesystem::path image = Path("image.bin");
        if (recovery) FillPattern(image, 0, kImageSize, 4);
        HANDLE other = nullptr;
        ASSERT_EQ(AcquireCardGuard(kCardOne, &other), InstanceGuard::First);
        ThenPrepare(image);
        ThenUncheckCompress();
        ThenClick(recovery ? IDC_RECOVERY : IDC_BACKUP);
        // Refused before any question: no answer could change it.
        ThenAnswer("The drive E: (Disk 1) is in use by another run of this program.\nExecute it "
                   "again when that run has finished.",
                   "Message", MB_ICONINFORMATION, IDOK);
        Then([&](headless::HeadlessDialogs&) {
            EXPECT_EQ(g_nState.load(), 0);
            EXPECT_EQ(g_hDevice, INVALID_HANDLE_VALUE);
            EXPECT_FALSE(card->Locked());
            EXPECT_TRUE(card->Writes().empty());
            // Given back at once: the other run finishing frees the card.
            ReleaseInstanceGuard(other);
            EXPECT_TRUE(CardOneFree());
        });
        ThenExit();
        RunProgram({kSize32MiB});
        EXPECT_EQ(ReadBytes(CardFile(), 0, kCardSize), before);
        EXPECT_EQ(std::filesystem::exists(image), recovery);
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, CardGuards, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Recovery" : "Backup"; });

}  // namespace
}  // namespace brellow::testing
