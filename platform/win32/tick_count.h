// The 64-bit millisecond count that the thread runtime asks kernel32 for,
// made from the 32-bit one where kernel32 has only that (tick_count.cpp).
#pragma once

#include <cstdint>

namespace brellow::win32 {

// How far behind the last reading a reading may be and still be taken for an
// older one of another thread rather than for one after nearly 49.7 days.
constexpr std::uint32_t kStaleReadingMs = 60000;

// The count after `last` for a 32-bit reading `now`: `last` plus the
// milliseconds since its lower half, across a wrap of the 32-bit count too;
// `last` itself for a reading at most kStaleReadingMs behind. A `last` of 0
// is no reading yet: the count starts at `now`.
std::uint64_t WidenTickCount(std::uint64_t last, std::uint32_t now);

// A call through the import slot the runtime uses, as it makes it.
std::uint64_t ImportedTickCount64();

}  // namespace brellow::win32
