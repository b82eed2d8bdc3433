/*
 * Pins the arithmetic that decides how much of a card is transferred, where the gap lies, how
 * progress is rounded and how the command line selects a size. Each table row runs as its own
 * test; a size row goes through compute, check and layout in that order. The command line tests
 * communicate through the globals g_szCommandArg, g_nSizeMode and g_ullSpecifiedSize, which
 * outlive a single test, so each test sets up what it reads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "control/operation.h"
#include "transfer/size_policy.h"
#include "transfer/state.h"

namespace brellow {
namespace {

struct PolicyCase {
    const char* name;
    signed char cardType;
    int sizeMode;
    ULONGLONG device;
    ULONGLONG specified;
    PolicyCheck check;
    // Rows that expect a failed check leave out size, gap and tail; aggregate initialization
    // zeroes them, and the test returns before comparing them.
    ULONGLONG size;
    ULONGLONG gap;
    ULONGLONG tail;
};

class SizePolicyTable : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(SizePolicyTable, SizeCheckAndLayout) {
    const PolicyCase& c = GetParam();
    PolicySize policy = ComputePolicySize(c.cardType, c.sizeMode, c.device, c.specified);
    EXPECT_EQ(CheckPolicySize(policy, c.device), c.check);
    // In the accepted rows the gap is device minus size. An oversized value would wrap in that
    // unsigned subtraction, so the layout is computed only after the check has passed.
    if (c.check != PolicyCheck::Ok) return;
    DeviceLayout layout = ComputeDeviceLayout(policy, c.device);
    EXPECT_EQ(policy.size, c.size);
    EXPECT_EQ(layout.gap, c.gap);
    EXPECT_EQ(layout.tail, c.tail);
}

// In SdDefault the gap is 2000000000 - 1019215872 = 980784128. The size already includes the
// 512-byte tail, so the head is 1019215360 bytes; where the gap is 0, so is the tail. For card
// type 1 in mode 0, a device one sector short of 31142264832 gets 15804137472 instead. 0ull - 512
// is a multiple of 512, so it is refused for exceeding the device, not for its alignment.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizePolicyTable,
    ::testing::Values(
        PolicyCase{"SdDefault", 2, 0, 2000000000, 0, PolicyCheck::Ok, 1019215872, 980784128, 512},
        PolicyCase{"SdExactlyItsSize", 2, 0, 1019215872, 0, PolicyCheck::Ok, 1019215872, 0, 0},
        PolicyCase{"SdSmallerThanItsSize", 2, 0, 1019215360, 0, PolicyCheck::LargerThanDevice},
        PolicyCase{"CFastExactlyLargeSize", 1, 0, 31142264832, 0, PolicyCheck::Ok, 31142264832,
                   0, 0},
        PolicyCase{"CFastSectorSmaller", 1, 0, 31142264320, 0, PolicyCheck::Ok, 15804137472,
                   15338126848, 0},
        PolicyCase{"CFastLarger", 1, 0, 64023257088, 0, PolicyCheck::Ok, 31142264832,
                   32880992256, 0},
        PolicyCase{"WholeDevice", 2, 1, 2000000000, 0, PolicyCheck::Ok, 2000000000, 0, 0},
        PolicyCase{"GivenSize", 2, 2, 2000000000, 1048576, PolicyCheck::Ok, 1048576, 1998951424,
                   512},
        PolicyCase{"GivenSizeNotSectorMultiple", 2, 2, 2000000000, 1000,
                   PolicyCheck::NotSectorMultiple},
        PolicyCase{"GivenSizeTooLarge", 2, 2, 2000000000, 2000000512,
                   PolicyCheck::LargerThanDevice},
        PolicyCase{"GivenSizeMinus512", 2, 2, 2000000000, 0ull - 512,
                   PolicyCheck::LargerThanDevice},
        PolicyCase{"GivenZeroOnSd", 2, 2, 2000000000, 0, PolicyCheck::BelowTail},
        PolicyCase{"GivenZeroOnCFast", 1, 2, 2000000000, 0, PolicyCheck::Ok, 0, 2000000000, 0},
        PolicyCase{"GivenWholeSdCard", 2, 2, 1048576, 1048576, PolicyCheck::Ok, 1048576, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageFitsHeadLast, NeedsTheHeadAndTheTail) {
    // The image must hold the 16777216-byte head and the tail together, so with a tail of 512 an
    // image of exactly the head's size is one sector short.
    const ULONGLONG head = 16 * 1024 * 1024;
    EXPECT_TRUE(ImageFitsHeadLast(head, 0));
    EXPECT_FALSE(ImageFitsHeadLast(head - 512, 0));
    EXPECT_TRUE(ImageFitsHeadLast(head + 512, 512));
    EXPECT_FALSE(ImageFitsHeadLast(head, 512));
    EXPECT_FALSE(ImageFitsHeadLast(0, 512));
}

TEST(ProgressPercent, FollowsThousandths) {
    // Both amounts are cut to thousands and the result is rounded down. After two chunks
    // 1966445568 bytes remain, and (2000000 - 1966445) * 100 / 2000000 = 1.67 gives 1. With 512
    // bytes left the remainder becomes 0, hence 100 and not 99.
    const ULONGLONG card = 2000000000;
    const ULONGLONG chunk = 16777216;
    EXPECT_EQ(ProgressPercent(card, card - chunk), 0);
    EXPECT_EQ(ProgressPercent(card, card - 2 * chunk), 1);
    EXPECT_EQ(ProgressPercent(card, card - 60 * chunk), 50);
    EXPECT_EQ(ProgressPercent(card, 512), 100);
    EXPECT_EQ(ProgressPercent(999, 500), 100);  // no division by zero
    EXPECT_EQ(ProgressPercent(0, 0), 100);
}

struct ArgumentCase {
    std::vector<const char*> argv;
    const char* captured;
};

class CommandArgTable : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandArgTable, FirstArgumentThatIsNotASwitch) {
    // The parameter is const, so the row is copied before the program name goes in at index 0,
    // which must not be captured although it is no switch.
    std::vector<const char*> argv = GetParam().argv;
    argv.insert(argv.begin(), "brellow");
    CaptureCommandArg(static_cast<int>(argv.size()), argv.data());
    EXPECT_STREQ(g_szCommandArg, GetParam().captured);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandArgTable,
    ::testing::Values(ArgumentCase{{}, ""}, ArgumentCase{{"MODE=ALL"}, "MODE=ALL"},
                      ArgumentCase{{"/x", "MODE=ALL"}, "MODE=ALL"},
                      ArgumentCase{{"--vcard=file=a", "-y", "SIZE=512"}, "SIZE=512"},
                      ArgumentCase{{"SIZE=512", "MODE=ALL"}, "SIZE=512"},
                      ArgumentCase{{"MODE=ALL", "SIZE=512"}, "MODE=ALL"}));

TEST(CommandArg, LongArgumentKeepsItsFirst259Characters) {
    std::string longArgument = "SIZE=" + std::string(300, '1');
    const char* argv[] = {"brellow", longArgument.c_str()};
    CaptureCommandArg(2, argv);
    EXPECT_EQ(std::string(g_szCommandArg), longArgument.substr(0, 259));
}

struct OptionCase {
    const char* argument;
    int mode;
    ULONGLONG size;
};

class CommandOptionTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CommandOptionTable, ModeAndSize) {
    ResetOperationState();
    // strncpy fills the rest of its count with zeros, so no characters of a longer earlier row
    // survive.
    std::strncpy(g_szCommandArg, GetParam().argument, sizeof g_szCommandArg - 1);
    ReadCommandOptions();
    EXPECT_EQ(g_nSizeMode, GetParam().mode) << GetParam().argument;
    EXPECT_EQ(g_ullSpecifiedSize, GetParam().size) << GetParam().argument;
}

// MODE=ALL must match exactly, while SIZE= is also found behind other characters, except after
// MODE=. A negative number wraps to its unsigned value, and one too large stops at the signed
// 64-bit maximum.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandOptionTable,
    ::testing::Values(OptionCase{"", 0, 0}, OptionCase{"MODE=ALL", 1, 0},
                      OptionCase{"MODE=all", 0, 0}, OptionCase{"MODE=ALL ", 0, 0},
                      OptionCase{"MODE=ALLX", 0, 0}, OptionCase{"MODE=allSIZE=512", 0, 0},
                      OptionCase{"SIZE=1048576", 2, 1048576}, OptionCase{"SIZE=abc", 2, 0},
                      OptionCase{"SIZE=-512", 2, 0ull - 512},
                      OptionCase{"SIZE=99999999999999999999", 2, 9223372036854775807ull},
                      OptionCase{"xxSIZE=4096", 2, 4096}));

}  // namespace
}  // namespace brellow
