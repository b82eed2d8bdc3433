// How much of a card an image covers, and where the image's bytes sit on the
// card: the leading part [0, S - T), a gap that is not copied, and the tail,
// the card's last T bytes.
#pragma once

#include "platform/win32_types.h"

namespace brellow {

inline constexpr ULONGLONG kCFastLargeSize = 0x740394000ull;  // 31,142,264,832
inline constexpr ULONGLONG kCFastSmallSize = 0x3AE000000ull;  // 15,804,137,472
inline constexpr ULONGLONG kSdSize = 0x3CC00000ull;           // 1,019,215,872 (972 MiB)
inline constexpr ULONGLONG kSdTail = 0x200;                   // the card's last sector

struct PolicySize {
    ULONGLONG size;  // bytes the image holds
    ULONGLONG tail;  // bytes taken from the card's very end
};

// The card type's size and tail, then the size mode's replacement of the size.
PolicySize ComputePolicySize(signed char cardType, int sizeMode, ULONGLONG deviceSize,
                             ULONGLONG specifiedSize);

enum class PolicyCheck {
    Ok,
    NotSectorMultiple,  // message 126
    LargerThanDevice,   // message 114 (backup) or 113 (recovery)
    BelowTail,          // the leading part would be negative
};

// The checks in the order the commands make them.
PolicyCheck CheckPolicySize(PolicySize policy, ULONGLONG deviceSize);

struct DeviceLayout {
    ULONGLONG gap;
    ULONGLONG tail;
};

// The gap is what the image leaves out; without a gap the tail is part of the
// leading part, so it is 0.
DeviceLayout ComputeDeviceLayout(PolicySize policy, ULONGLONG deviceSize);

// A recovery writes the image's first 16 MiB last, so it needs an image of at
// least those 16 MiB plus the tail.
bool ImageFitsHeadLast(ULONGLONG imageLength, ULONGLONG tail);

}  // namespace brellow
