/*
 * Places image bytes on the card by arithmetic on four sizes that stay fixed after construction.
 * Backup and recovery share one walk: both get their lead and tail spans from Place, which cuts at
 * the end of the lead, so that one transfer never crosses the gap.
 */
#include "transfer/card_layout.h"

#include <algorithm>

namespace brellow {

CardLayout::CardLayout(ULONGLONG imageLength, ULONGLONG cardSize, ULONGLONG gap, ULONGLONG tail)
    : imageLength_(imageLength), cardSize_(cardSize), gap_(gap), tail_(tail) {}

CardLayout::CardLayout(PolicySize policy, ULONGLONG cardSize)
    : imageLength_(policy.size), cardSize_(cardSize) {
    const DeviceLayout layout = ComputeDeviceLayout(policy, cardSize);
    gap_ = layout.gap;
    tail_ = layout.tail;
}

CardLayout CardLayout::OfBackup() {
    return CardLayout(g_ullDeviceSize - g_ullGapBytes, g_ullDeviceSize, g_ullGapBytes,
                      g_ullTailBytes);
}

CardLayout CardLayout::OfRecovery() {
    return CardLayout(g_ullWriteTotal, g_ullDeviceSize, g_ullGapBytes, g_ullTailBytes);
}

CardLayout CardLayout::WithImage(ULONGLONG imageLength) const {
    return CardLayout(imageLength, cardSize_, gap_, tail_);
}

bool CardLayout::FitsHeadLast() const { return ImageFitsHeadLast(imageLength_, tail_); }

ULONGLONG CardLayout::CardOffset(ULONGLONG imageOffset) const {
    // With a lead of 100 and a gap of 50, image byte 99 lies at card byte 99 and image byte 100 at
    // 150.
    return imageOffset < Lead() ? imageOffset : imageOffset + gap_;
}

CardSpan CardLayout::Place(ULONGLONG from, ULONGLONG to) const {
    if (from < Lead())
        return {CardPiece::Lead, from, from, static_cast<DWORD>(std::min(to, Lead()) - from)};
    // Nothing is capped here: the caller must keep `to - from` within a DWORD.
    return {CardPiece::Tail, from, from + gap_, static_cast<DWORD>(to - from)};
}

CardSpan CardLayout::BackupRead(ULONGLONG imageOffset) const {
    // The offset may reach imageLength_, which gives length 0, but must not pass it, or `to -
    // from` wraps.
    return Place(imageOffset, std::min<ULONGLONG>(imageOffset + kChunkBytes, imageLength_));
}

ULONGLONG CardLayout::CardLeftAfter(const CardSpan& read) const {
    return cardSize_ - (read.cardOffset + read.length);
}

// The same chunks a backup reads, then the head.
CardSpan CardLayout::RecoveryWrite(ULONGLONG imageOffset) const {
    return imageOffset >= imageLength_ ? HeadWrite() : BackupRead(imageOffset);
}

CardSpan CardLayout::HeadWrite() { return {CardPiece::Head, 0, 0, kHeadBytes}; }

}  // namespace brellow
