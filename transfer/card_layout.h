// Where an image's bytes lie on the card, and the order in which the workers
// move them. An image of W bytes holds the card's leading part [0, W - T),
// then its tail: T bytes that lie past a gap of G bytes the image leaves out,
// the card's last T bytes when W is the policy size. A backup reads the lead,
// skips the gap and reads the tail. A recovery writes the lead from 16 MiB
// on, then the tail, then the first 16 MiB: an interrupted recovery leaves a
// card that does not boot rather than one that boots half-written.
#pragma once

#include "platform/win32_types.h"
#include "transfer/size_policy.h"
#include "transfer/state.h"

namespace brellow {

enum class CardPiece {
    Lead,  // the card's leading part (in a recovery: from 16 MiB on)
    Tail,  // past the gap
    Head,  // a recovery's first 16 MiB, written last
};

// A stretch of image bytes that lies in one piece on the card.
struct CardSpan {
    CardPiece piece;
    ULONGLONG imageOffset;
    ULONGLONG cardOffset;
    DWORD length;  // at most a chunk: every span is one transfer
    bool operator==(const CardSpan&) const = default;
};

class CardLayout {
public:
    // The policy's layout on a card of `cardSize` bytes: an image of the
    // policy's size, the rest of the card as the gap, and a tail only where
    // there is a gap (without one the tail is part of the lead).
    CardLayout(PolicySize policy, ULONGLONG cardSize);
    // The layouts the command left in the shared state (g_ullDeviceSize,
    // g_ullGapBytes, g_ullTailBytes): a backup's image is the card less the
    // gap; a recovery's is the g_ullWriteTotal bytes it was measured at.
    static CardLayout OfBackup();
    static CardLayout OfRecovery();
    // The same card and gap with an image of another length: a recovery's
    // image may be shorter than the policy size where there is no tail.
    CardLayout WithImage(ULONGLONG imageLength) const;

    // The recovery holds back the image's first 16 MiB and writes them last.
    static constexpr DWORD kHeadBytes = kChunkBytes;

    ULONGLONG ImageLength() const { return imageLength_; }
    ULONGLONG CardSize() const { return cardSize_; }
    ULONGLONG Lead() const { return imageLength_ - tail_; }
    ULONGLONG Gap() const { return gap_; }
    ULONGLONG Tail() const { return tail_; }
    // Whether the image holds the head and the tail apart; a recovery of a
    // shorter one could not write its head last.
    bool FitsHeadLast() const;

    // Where the image's byte at `imageOffset` lies on the card.
    ULONGLONG CardOffset(ULONGLONG imageOffset) const;
    // The first stretch of the image bytes [from, to), at most a chunk, that
    // lies in one piece on the card; empty when from is to.
    CardSpan Place(ULONGLONG from, ULONGLONG to) const;

    // A backup's next read once the image holds `imageOffset` bytes: the lead
    // in chunks of up to 16 MiB, then the tail past the gap in one; empty at
    // the image's end.
    CardSpan BackupRead(ULONGLONG imageOffset) const;
    // The card bytes a backup still has to account for once `read` is done:
    // the gap counts as passed with the tail.
    ULONGLONG CardLeftAfter(const CardSpan& read) const;

    // A recovery's next write once the image's bytes from 16 MiB up to
    // `imageOffset` are on the card: the lead in chunks of up to 16 MiB, the
    // tail past the gap in one, and at the image's end the head.
    CardSpan RecoveryWrite(ULONGLONG imageOffset) const;
    // The head's place: the image's first 16 MiB at the card's offset 0.
    static CardSpan HeadWrite();

private:
    CardLayout(ULONGLONG imageLength, ULONGLONG cardSize, ULONGLONG gap, ULONGLONG tail);

    ULONGLONG imageLength_;
    ULONGLONG cardSize_;
    ULONGLONG gap_;
    ULONGLONG tail_;
};

}  // namespace brellow
