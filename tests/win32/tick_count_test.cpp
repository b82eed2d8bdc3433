/*
 * Checks how a 32-bit millisecond count is widened to 64 bits, and that the runtime's imported
 * 64-bit count agrees with the system's. A table hands WidenTickCount the last widened value and a
 * new raw reading, covering forward steps, wraps and late readings. The second test looks the real
 * function up by name and compares the two.
 */
#include <windows.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "platform/win32/tick_count.h"

namespace {

using brellow::win32::kStaleReadingMs;
using brellow::win32::WidenTickCount;

struct WidenCase {
    const char* name;
    std::uint64_t last;
    std::uint32_t now;
    std::uint64_t expected;
};

TEST(TickCount, WidensTheThirtyTwoBitCountAcrossItsWraps) {
    constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
    // A reading at most kStaleReadingMs behind, counted modulo 2^32, yields last; anything else is
    // time gone forward. With last at 2^32 + 0xFFFFFFF0 and now at 3, 19 ms have passed and the
    // result is 2 * 2^32 + 3.
    const WidenCase cases[] = {
        {"first reading", 0, 1000, 1000},
        {"first reading just before a wrap", 0, 0xFFFFFFF0u, 0xFFFFFFF0u},
        {"forward", 1000, 5000, 5000},
        {"same reading", 5000, 5000, 5000},
        {"forward after two wraps", 2 * kWrap + 7, 9, 2 * kWrap + 9},
        {"wrap", 0xFFFFFF00u, 0x10, kWrap + 0x10},
        {"wrap after one wrap", kWrap + 0xFFFFFFF0u, 3, 2 * kWrap + 3},
        {"stale reading of another thread", 5000, 4990, 5000},
        {"stale reading from before a wrap", kWrap + 2, 0xFFFFFFFEu, kWrap + 2},
        {"as stale as a reading may be", 100000, 100000 - kStaleReadingMs, 100000},
        {"a millisecond more is a reading 49.7 days on", 100000, 100000 - kStaleReadingMs - 1,
         100000 + kWrap - kStaleReadingMs - 1},
        {"a long gap without a wrap", 10, 0xF0000000u, 0xF0000000u},
    };
    for (const WidenCase& c : cases)
        EXPECT_EQ(WidenTickCount(c.last, c.now), c.expected) << c.name;
}

// Where kernel32 has GetTickCount64 (Wine, Windows 6.0 and later), the
// runtime's import slot reaches it.
TEST(TickCount, TheRuntimesSlotCallsTheRealFunctionWhereItExists) {
    using TickCount64Function = ULONGLONG(WINAPI*)();
    const auto real = reinterpret_cast<TickCount64Function>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
    ASSERT_NE(real, nullptr);
    // The order of the three calls matters: the count does not run backwards, so the middle value
    // must lie between the others, or equal them within one tick.
    const std::uint64_t before = real();
    const std::uint64_t imported = brellow::win32::ImportedTickCount64();
    const std::uint64_t after = real();
    EXPECT_LE(before, imported);
    EXPECT_LE(imported, after);
}

}  // namespace
