// The card's layout for every size rule: where each piece of the image lies
// on the card, and the order in which a backup reads and a recovery writes
// them, walked chunk by chunk as the workers walk them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "transfer/card_layout.h"

namespace brellow {
namespace {

constexpr ULONGLONG MiB = 1024 * 1024;
constexpr ULONGLONG kHead = 16 * MiB;

struct LayoutCase {
    const char* name;
    signed char cardType;  // 1 CFast, 2 SD
    int sizeMode;          // 0 the card type's size, 1 MODE=ALL, 2 SIZE=
    ULONGLONG specified;
    ULONGLONG card;
    ULONGLONG image;       // what the image holds
    ULONGLONG gap;
    ULONGLONG tail;
    ULONGLONG tailOnCard;  // where the image's tail lies: the card's last bytes
};

// A piece of the image on the card; its length may pass 4 GiB.
struct Stretch {
    CardPiece piece;
    ULONGLONG image;
    ULONGLONG card;
    ULONGLONG length;
    bool operator==(const Stretch&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Stretch& s) {
    return out << "{piece " << static_cast<int>(s.piece) << ", image " << s.image << ", card "
               << s.card << ", length " << s.length << "}";
}

// The chunks of a walk joined into the pieces they belong to. Every chunk is
// at most 16 MiB, and only a piece's last chunk may be shorter.
std::vector<Stretch> JoinChunks(const std::vector<CardSpan>& chunks) {
    std::vector<Stretch> pieces;
    for (const CardSpan& chunk : chunks) {
        EXPECT_LE(chunk.length, kHead);
        if (chunk.length == 0) continue;
        if (!pieces.empty()) {
            Stretch& last = pieces.back();
            if (last.piece == chunk.piece && last.image + last.length == chunk.imageOffset &&
                last.card + last.length == chunk.cardOffset) {
                EXPECT_EQ(last.length % kHead, 0u) << "a short chunk inside a piece";
                last.length += chunk.length;
                continue;
            }
        }
        pieces.push_back({chunk.piece, chunk.imageOffset, chunk.cardOffset, chunk.length});
    }
    return pieces;
}

CardSpan Span(CardPiece piece, ULONGLONG image, ULONGLONG card, DWORD length) {
    return {piece, image, card, length};
}

class CardLayoutTable : public ::testing::TestWithParam<LayoutCase> {
protected:
    CardLayout Layout() const {
        const LayoutCase& c = GetParam();
        const PolicySize policy = ComputePolicySize(c.cardType, c.sizeMode, c.card, c.specified);
        EXPECT_EQ(CheckPolicySize(policy, c.card), PolicyCheck::Ok);
        return CardLayout(policy, c.card);
    }
};

TEST_P(CardLayoutTable, PiecesOfTheImageOnTheCard) {
    const LayoutCase& c = GetParam();
    const CardLayout layout = Layout();
    EXPECT_EQ(layout.ImageLength(), c.image);
    EXPECT_EQ(layout.CardSize(), c.card);
    EXPECT_EQ(layout.Gap(), c.gap);
    EXPECT_EQ(layout.Tail(), c.tail);
    EXPECT_EQ(layout.Lead(), c.image - c.tail);
    EXPECT_TRUE(layout.FitsHeadLast());
    // Byte by byte at the pieces' edges: the lead stays where it is, the
    // tail moves over the gap to the card's end.
    EXPECT_EQ(layout.CardOffset(0), 0u);
    EXPECT_EQ(layout.CardOffset(c.image - c.tail - 1), c.image - c.tail - 1);
    if (c.tail != 0) {
        EXPECT_EQ(layout.CardOffset(c.image - c.tail), c.tailOnCard);
        EXPECT_EQ(layout.CardOffset(c.image - 1), c.card - 1);
    }
}

// Lead, a skip over the gap, then the tail; the count of card bytes left
// drops by the gap together with the tail and reaches 0 with the last read.
TEST_P(CardLayoutTable, BackupReadsTheLeadThenTheTailPastTheGap) {
    const LayoutCase& c = GetParam();
    const CardLayout layout = Layout();
    std::vector<CardSpan> reads;
    std::vector<ULONGLONG> left;
    ULONGLONG imageOffset = 0;
    do {
        ASSERT_LT(reads.size(), 4000u);
        reads.push_back(layout.BackupRead(imageOffset));
        left.push_back(layout.CardLeftAfter(reads.back()));
        imageOffset += reads.back().length;
    } while (left.back() != 0);

    EXPECT_EQ(imageOffset, c.image);
    std::vector<Stretch> expected = {{CardPiece::Lead, 0, 0, c.image - c.tail}};
    if (c.tail != 0) expected.push_back({CardPiece::Tail, c.image - c.tail, c.tailOnCard, c.tail});
    EXPECT_EQ(JoinChunks(reads), expected);
    // An empty last read only where the gap has no tail behind it: the skip
    // reaches the card's end, and nothing is left to read.
    EXPECT_EQ(reads.back().length == 0, c.gap != 0 && c.tail == 0);
    if (reads.back().length == 0) {
        EXPECT_EQ(reads.back().cardOffset, c.tailOnCard);
    }
    for (std::size_t i = 1; i < left.size(); ++i) EXPECT_LT(left[i], left[i - 1]);
    if (c.gap != 0) {
        const ULONGLONG beforeTail = left[left.size() - 2];
        EXPECT_EQ(beforeTail, c.gap + c.tail);
    }
}

// The lead from 16 MiB on, the tail at the card's end, the head last.
TEST_P(CardLayoutTable, RecoveryWritesTheBodyTheTailAndTheHeadLast) {
    const LayoutCase& c = GetParam();
    const CardLayout layout = Layout();
    std::vector<CardSpan> writes;
    ULONGLONG imageOffset = CardLayout::kHeadBytes;
    do {
        ASSERT_LT(writes.size(), 4000u);
        writes.push_back(layout.RecoveryWrite(imageOffset));
        imageOffset += writes.back().length;
    } while (writes.back().piece != CardPiece::Head);

    std::vector<Stretch> expected;
    if (c.image - c.tail > kHead)
        expected.push_back({CardPiece::Lead, kHead, kHead, c.image - c.tail - kHead});
    if (c.tail != 0) expected.push_back({CardPiece::Tail, c.image - c.tail, c.tailOnCard, c.tail});
    expected.push_back({CardPiece::Head, 0, 0, kHead});
    EXPECT_EQ(JoinChunks(writes), expected);
    EXPECT_EQ(layout.HeadWrite(), Span(CardPiece::Head, 0, 0, kHead));
}

const LayoutCase kCases[] = {
    {"SdDefault", 2, 0, 0, 2000000000, 1019215872, 980784128, 512, 1999999488},
    {"SdExactlyTheLayout", 2, 0, 0, 1019215872, 1019215872, 0, 0, 1019215872},
    {"SdOneSectorLarger", 2, 0, 0, 1019216384, 1019215872, 512, 512, 1019215872},
    {"SizeHeadAndTail", 2, 2, 16777728, 67108864, 16777728, 50331136, 512, 67108352},
    {"Size32MiB", 2, 2, 33554432, 67108864, 33554432, 33554432, 512, 67108352},
    {"Size48MiBOnASectorMore", 2, 2, 50331648, 50332160, 50331648, 512, 512, 50331648},
    {"SizeOfTheWholeCard", 2, 2, 67108864, 67108864, 67108864, 0, 0, 67108864},
    {"SizeOnCFast", 1, 2, 1073741824, 32017047552, 1073741824, 30943305728, 0, 32017047552},
    {"ModeAll", 2, 1, 0, 2000000000, 2000000000, 0, 0, 2000000000},
    {"CFast15GB", 1, 0, 0, 16013942784, 15804137472, 209805312, 0, 16013942784},
    {"CFast15GBExactly", 1, 0, 0, 15804137472, 15804137472, 0, 0, 15804137472},
    {"CFast31GB", 1, 0, 0, 32017047552, 31142264832, 874782720, 0, 32017047552},
    {"CFast31GBExactly", 1, 0, 0, 31142264832, 31142264832, 0, 0, 31142264832},
    {"CFast31GBOneSectorLarger", 1, 0, 0, 31142265344, 31142264832, 512, 0, 31142265344},
    {"CFast31GBOneSectorSmaller", 1, 0, 0, 31142264320, 15804137472, 15338126848, 0, 31142264320},
};

INSTANTIATE_TEST_SUITE_P(Cases, CardLayoutTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A recovery's image may be shorter than the policy size where the layout has
// no tail: the body runs to the image's end and the head follows; an image
// without 16 MiB and the tail apart cannot be written head last.
TEST(CardLayout, RecoveryOfAShorterImageWithoutTail) {
    const CardLayout card(ComputePolicySize(1, 1, 48 * MiB, 0), 48 * MiB);
    const CardLayout image = card.WithImage(40 * MiB);
    EXPECT_EQ(image.RecoveryWrite(16 * MiB), Span(CardPiece::Lead, 16 * MiB, 16 * MiB, 16 * MiB));
    EXPECT_EQ(image.RecoveryWrite(32 * MiB), Span(CardPiece::Lead, 32 * MiB, 32 * MiB, 8 * MiB));
    EXPECT_EQ(image.RecoveryWrite(40 * MiB), image.HeadWrite());
    EXPECT_TRUE(card.WithImage(16 * MiB).FitsHeadLast());
    EXPECT_FALSE(card.WithImage(16 * MiB - 512).FitsHeadLast());

    const CardLayout sd(ComputePolicySize(2, 2, 64 * MiB, 16 * MiB + 512), 64 * MiB);
    EXPECT_TRUE(sd.FitsHeadLast());
    EXPECT_FALSE(sd.WithImage(16 * MiB).FitsHeadLast());
}

// A block of a compressed image that holds the lead's end goes to the card
// in two parts, the second past the gap.
TEST(CardLayout, BlockAcrossTheLeadsEndSplitsAtTheGap) {
    const CardLayout layout(ComputePolicySize(2, 2, 48 * MiB, 33 * MiB), 48 * MiB);
    EXPECT_EQ(layout.Place(32 * MiB, 33 * MiB),
              Span(CardPiece::Lead, 32 * MiB, 32 * MiB, MiB - 512));
    EXPECT_EQ(layout.Place(33 * MiB - 512, 33 * MiB),
              Span(CardPiece::Tail, 33 * MiB - 512, 48 * MiB - 512, 512));
    EXPECT_EQ(layout.Place(33 * MiB, 33 * MiB).length, 0u);
}

}  // namespace
}  // namespace brellow
