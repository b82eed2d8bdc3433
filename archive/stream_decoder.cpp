/*
 * Turns a decoder for one compressed member into a decoder for a whole file, which may hold
 * several members in a row and zero bytes after the last. JoinedMembers tracks whether it is
 * inside a member, just after one or in the padding; FirstMember, wrapped inside it, reports a
 * failed setup as damage. MakeStreamDecoder picks the decoder by format.
 */
#include "archive/stream_decoder.h"

namespace brellow {
namespace {

class JoinedMembers : public StreamDecoder {
public:
    explicit JoinedMembers(std::unique_ptr<MemberDecoder> member) : member_(std::move(member)) {}

    InflateStep Decode(const BYTE** in, DWORD* inLeft, bool final, BYTE** out,
                       DWORD* outLeft) override {
        for (;;) {
            if (state_ == State::Member) {
                const InflateStep step = member_->Step(in, inLeft, out, outLeft);
                // Anything but Ended goes back to the caller with state_ still Member, so the next
                // call resumes inside the same member.
                if (step != InflateStep::Ended) return Truncated(step, *inLeft, final);
                state_ = State::Between;
                continue;
            }
            // After a member or in the padding the file may properly stop; without `final`, more
            // bytes may follow.
            if (*inLeft == 0) return final ? InflateStep::Ended : InflateStep::Stalled;
            // A member starts with its format's magic, never with a zero.
            if (state_ == State::Between && **in != 0) {
                // Restart waits for a non-zero byte, so a file that ends after its member does not
                // open another.
                if (!member_->Restart()) return InflateStep::Damaged;
                state_ = State::Member;
                continue;
            }
            // Padding is never left: the zeros may span several calls, but a non-zero byte after
            // them is damage.
            state_ = State::Padding;
            while (*inLeft != 0 && **in == 0) {
                ++*in;
                --*inLeft;
            }
            if (*inLeft != 0) return InflateStep::Damaged;
        }
    }

private:
    enum class State { Member, Between, Padding };

    // A member still open when the file has given its last byte was cut short.
    static InflateStep Truncated(InflateStep step, DWORD inLeft, bool final) {
        return step == InflateStep::Stalled && inLeft == 0 && final ? InflateStep::Damaged : step;
    }

    std::unique_ptr<MemberDecoder> member_;
    State state_ = State::Member;
};

// The first member is begun at once, so a library that cannot be set up
// fails the first step.
class FirstMember : public MemberDecoder {
public:
    explicit FirstMember(std::unique_ptr<MemberDecoder> member) : member_(std::move(member)) {
        ready_ = member_->Restart();
    }
    bool Restart() override { return ready_ = member_->Restart(); }
    InflateStep Step(const BYTE** in, DWORD* inLeft, BYTE** out, DWORD* outLeft) override {
        return ready_ ? member_->Step(in, inLeft, out, outLeft) : InflateStep::Damaged;
    }

private:
    std::unique_ptr<MemberDecoder> member_;
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> JoinMembers(std::unique_ptr<MemberDecoder> member) {
    return std::make_unique<JoinedMembers>(std::make_unique<FirstMember>(std::move(member)));
}

std::unique_ptr<StreamDecoder> MakeStreamDecoder(ImageFormat format) {
    switch (format) {
        case ImageFormat::Gzip: return MakeGzipDecoder();
        case ImageFormat::Xz: return MakeXzDecoder();
        case ImageFormat::Zstd: return MakeZstdDecoder();
        case ImageFormat::Bzip2: return MakeBzip2Decoder();
        default: return nullptr;
    }
}

bool IsStreamFormat(ImageFormat format) {
    return format == ImageFormat::Gzip || format == ImageFormat::Xz ||
           format == ImageFormat::Zstd || format == ImageFormat::Bzip2;
}

// Builds a decoder only to see whether there is one, so a null from a format's own maker also
// counts as no.
bool CanDecode(ImageFormat format) { return MakeStreamDecoder(format) != nullptr; }

}  // namespace brellow
