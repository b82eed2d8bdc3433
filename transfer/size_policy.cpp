#include "transfer/size_policy.h"

#include "transfer/state.h"

namespace brellow {

PolicySize ComputePolicySize(signed char cardType, int sizeMode, ULONGLONG deviceSize,
                             ULONGLONG specifiedSize) {
    PolicySize policy{};
    if (cardType == 1) {
        policy.tail = 0;
        policy.size = deviceSize >= kCFastLargeSize ? kCFastLargeSize : kCFastSmallSize;
    } else {
        policy.tail = kSdTail;
        policy.size = kSdSize;
    }
    if (sizeMode == 1) policy.size = deviceSize;
    if (sizeMode == 2) policy.size = specifiedSize;
    return policy;
}

PolicyCheck CheckPolicySize(PolicySize policy, ULONGLONG deviceSize) {
    if (policy.size % 512 != 0) return PolicyCheck::NotSectorMultiple;
    if (policy.size > deviceSize) return PolicyCheck::LargerThanDevice;
    // Only a size that leaves a gap uses the tail; without a gap the whole card
    // is the leading part and any size will do.
    if (policy.size != deviceSize && policy.size < policy.tail) return PolicyCheck::BelowTail;
    return PolicyCheck::Ok;
}

DeviceLayout ComputeDeviceLayout(PolicySize policy, ULONGLONG deviceSize) {
    DeviceLayout layout{};
    layout.gap = deviceSize - policy.size;
    layout.tail = layout.gap == 0 ? 0 : policy.tail;
    return layout;
}

bool ImageFitsHeadLast(ULONGLONG imageLength, ULONGLONG tail) {
    return imageLength >= kChunkBytes && imageLength - kChunkBytes >= tail;
}

}  // namespace brellow
