// The compressed files people download and keep: gzip, xz, zstd and bzip2,
// each read by its own library, which checks the format's checksums as it
// goes. A file is decoded whole, member after member, and may end in zero
// padding (an image padded to whole sectors); anything else after its last
// member is damage.
#pragma once

#include <memory>

#include "archive/deflate_engine.h"
#include "archive/image_format.h"

namespace brellow {

class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;
    // Takes input from *in and gives output to *out, moving both on.
    // `final`: *in holds the file's last bytes. Ended only once every member
    // has ended with its checksums matched and nothing but zero bytes came
    // after the last; Stalled when it needs more input than there is.
    virtual InflateStep Decode(const BYTE** in, DWORD* inLeft, bool final, BYTE** out,
                               DWORD* outLeft) = 0;
    // The content's length as the file's own records give it (xz's index,
    // the sizes in every zstd frame), read through `file`; false where the
    // format keeps none or the records cannot be read. The decode checks
    // the content against them later.
    virtual bool RecordedLength(HANDLE /*file*/, ULONGLONG /*fileLength*/, ULONGLONG* /*length*/) {
        return false;
    }
};

// One member (a gzip member, a zstd frame, a bzip2 stream) at a time; the
// stream around it joins members and checks what follows the last.
class MemberDecoder {
public:
    virtual ~MemberDecoder() = default;
    // Ready for a new member; false when the library could not be set up.
    virtual bool Restart() = 0;
    // Ended when the member has ended and been checked.
    virtual InflateStep Step(const BYTE** in, DWORD* inLeft, BYTE** out, DWORD* outLeft) = 0;
};

// A decoder for the whole file of `format`, or nullptr when this build reads
// no such file. Raw and ZIP have none.
std::unique_ptr<StreamDecoder> MakeStreamDecoder(ImageFormat format);

// gzip, xz, zstd and bzip2: the formats a whole file of which is one stream.
bool IsStreamFormat(ImageFormat format);

// Whether this build reads files of `format` through MakeStreamDecoder.
bool CanDecode(ImageFormat format);

// Members joined; used by every format whose library reads one at a time.
std::unique_ptr<StreamDecoder> JoinMembers(std::unique_ptr<MemberDecoder> member);

// Each library's own, by the build: nullptr when the build has no such library.
std::unique_ptr<StreamDecoder> MakeGzipDecoder();
std::unique_ptr<StreamDecoder> MakeXzDecoder();
std::unique_ptr<StreamDecoder> MakeZstdDecoder();
std::unique_ptr<StreamDecoder> MakeBzip2Decoder();

// The step of a library that has no more output to give for now: Stalled
// when it used up its input, Going otherwise.
inline InflateStep ProgressStep(DWORD inLeft, DWORD outLeft) {
    return inLeft == 0 && outLeft != 0 ? InflateStep::Stalled : InflateStep::Going;
}

}  // namespace brellow
