// Recognition by the marks each format's writers put at a fixed place: magic
// numbers at the start, the tar header's checksum, and the ZIP end record,
// which survives when an archive's first bytes do not.
#include "archive/image_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/zip_container.h"
#include "archive/zip_directory.h"
#include "platform/unique_handle.h"

namespace brellow {
namespace {

constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kEndCommentLengthAt = 20;
constexpr DWORD kSpannedMarker = 0x08074B50;
constexpr DWORD kZstdFrame = 0xFD2FB528;
constexpr DWORD kZstdSkippableFirst = 0x184D2A50;  // sixteen of them, ...50 to ...5F
constexpr std::size_t kTarHeaderBytes = 512;
constexpr std::size_t kTarChecksumAt = 148;
constexpr std::size_t kTarChecksumBytes = 8;
constexpr std::size_t kTarMagicAt = 257;

bool StartsWith(const BYTE* bytes, std::size_t length, const char* magic, std::size_t magicLength) {
    return length >= magicLength && std::memcmp(bytes, magic, magicLength) == 0;
}

DWORD FirstWord(const BYTE* head, std::size_t length) {
    return length >= 4 ? static_cast<DWORD>(LeValue(head, 4)) : 0;
}

bool ZipAtStart(const BYTE* head, std::size_t length) {
    const DWORD word = FirstWord(head, length);
    return word == kLocalHeaderSignature || word == kEndRecordSignature || word == kSpannedMarker;
}

// An end record whose comment reaches exactly to the end of the file, as the
// reader looks for it, or one that follows its central directory as its own
// fields say (an archive padded after its end, say to whole sectors); or the
// ZIP64 locator right before it. The tail ends where the file does and
// begins at `tailStart` in the file.
bool ZipEndRecordInTail(const BYTE* tail, std::size_t length, ULONGLONG tailStart) {
    constexpr std::size_t kDirectorySizeAt = 12;
    constexpr std::size_t kDirectoryOffsetAt = 16;
    constexpr std::size_t kLocatorBytes = 20;
    if (length < kEndRecordBytes) return false;
    for (std::size_t p = length - kEndRecordBytes + 1; p-- > 0;) {
        if (LeValue(tail + p, 4) != kEndRecordSignature) continue;
        if (p + kEndRecordBytes + LeValue(tail + p + kEndCommentLengthAt, 2) == length) return true;
        const ULONGLONG directoryEnd =
            LeValue(tail + p + kDirectoryOffsetAt, 4) + LeValue(tail + p + kDirectorySizeAt, 4);
        if (directoryEnd != 0 && directoryEnd == tailStart + p) return true;
        if (p >= kLocatorBytes && LeValue(tail + p - kLocatorBytes, 4) == kZip64LocatorSignature)
            return true;
    }
    return false;
}

bool ZstdAtStart(const BYTE* head, std::size_t length) {
    const DWORD word = FirstWord(head, length);
    return word == kZstdFrame || (word & ~DWORD{0xF}) == kZstdSkippableFirst;
}

bool Bzip2AtStart(const BYTE* head, std::size_t length) {
    return length >= 4 && StartsWith(head, length, "BZh", 3) && head[3] >= '1' && head[3] <= '9';
}

// The checksum field: octal digits after leading spaces or NULs, ended by a
// NUL, a space or the field's end. A field without digits reads as 0, which
// no header sums to: the field alone counts 8 spaces.
bool TarChecksumField(const BYTE* field, ULONGLONG* value) {
    std::size_t at = 0;
    while (at < kTarChecksumBytes && (field[at] == ' ' || field[at] == 0)) ++at;
    ULONGLONG number = 0;
    for (; at < kTarChecksumBytes && field[at] >= '0' && field[at] <= '7'; ++at)
        number = number * 8 + (field[at] - '0');
    if (at < kTarChecksumBytes && field[at] != ' ' && field[at] != 0) return false;
    *value = number;
    return true;
}

// "ustar" alone appears in raw disks that hold tar files; the header's own
// checksum is what makes the first sector a tar header. Old writers summed
// the bytes as signed chars, so either sum counts.
bool TarAtStart(const BYTE* head, std::size_t length) {
    if (length < kTarHeaderBytes) return false;
    if (std::memcmp(head + kTarMagicAt, "ustar\0", 6) != 0 &&
        std::memcmp(head + kTarMagicAt, "ustar ", 6) != 0)
        return false;
    ULONGLONG stored = 0;
    if (!TarChecksumField(head + kTarChecksumAt, &stored)) return false;
    LONGLONG unsignedSum = 0;
    LONGLONG signedSum = 0;
    for (std::size_t i = 0; i < kTarHeaderBytes; ++i) {
        const bool inField = i >= kTarChecksumAt && i < kTarChecksumAt + kTarChecksumBytes;
        const BYTE byte = inField ? BYTE{' '} : head[i];
        unsignedSum += byte;
        signedSum += static_cast<signed char>(byte);
    }
    return static_cast<LONGLONG>(stored) == unsignedSum ||
           static_cast<LONGLONG>(stored) == signedSum;
}

}  // namespace

ImageFormat ClassifyImage(const BYTE* head, std::size_t headLength, const BYTE* tail,
                          std::size_t tailLength, ULONGLONG fileLength) {
    // Bytes beyond the file's length are not the file's: a tail longer than
    // the file keeps only its last fileLength bytes, so it still ends at the
    // file's end.
    headLength = static_cast<std::size_t>(std::min<ULONGLONG>(headLength, fileLength));
    const std::size_t kept = static_cast<std::size_t>(std::min<ULONGLONG>(tailLength, fileLength));
    tail += tailLength - kept;
    tailLength = kept;
    if (ZipAtStart(head, headLength) ||
        ZipEndRecordInTail(tail, tailLength, fileLength - tailLength))
        return ImageFormat::Zip;
    if (StartsWith(head, headLength, "\x1F\x8B\x08", 3)) return ImageFormat::Gzip;
    if (StartsWith(head, headLength, "\xFD" "7zXZ\0", 6)) return ImageFormat::Xz;
    if (ZstdAtStart(head, headLength)) return ImageFormat::Zstd;
    if (Bzip2AtStart(head, headLength)) return ImageFormat::Bzip2;
    if (StartsWith(head, headLength, "7z\xBC\xAF\x27\x1C", 6)) return ImageFormat::SevenZip;
    if (TarAtStart(head, headLength)) return ImageFormat::Tar;
    return ImageFormat::Raw;
}

ImageFormat DetectImageFormat(LPCSTR path) {
    UniqueHandle file(
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{0};
    if (!file.Valid() || !GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0)
        return ImageFormat::Raw;
    const ULONGLONG length = static_cast<ULONGLONG>(size.QuadPart);
    // A file shorter than the tail is read whole, from its first byte.
    const DWORD headLength = static_cast<DWORD>(std::min<ULONGLONG>(kImageHeadBytes, length));
    const DWORD tailLength = static_cast<DWORD>(std::min<ULONGLONG>(kImageTailBytes, length));
    std::vector<BYTE> head = ReadAt(file.Get(), 0, headLength);
    std::vector<BYTE> tail = ReadAt(file.Get(), length - tailLength, tailLength);
    if (head.size() != headLength || tail.size() != tailLength) return ImageFormat::Raw;
    return ClassifyImage(head.data(), head.size(), tail.data(), tail.size(), length);
}

bool HeadCarriesContentCheck(ImageFormat format, const BYTE* head, std::size_t headLength) {
    switch (format) {
        case ImageFormat::Zip:
        case ImageFormat::Gzip:
        case ImageFormat::Bzip2: return true;
        // Stream flags after the 6-byte magic: 0, then the check's id.
        case ImageFormat::Xz: return headLength >= 8 && (head[7] & 0x0F) != 0;
        case ImageFormat::Zstd: {
            std::size_t at = 0;
            auto le32 = [head](std::size_t i) { return LeValue(head + i, 4); };
            // Skippable frames: magic 0x184D2A50 to 0x184D2A5F, then their length.
            while (at + 8 <= headLength && (le32(at) & 0xFFFFFFF0u) == 0x184D2A50u)
                at += 8 + static_cast<std::size_t>(le32(at + 4));
            if (at + 5 > headLength || le32(at) != 0xFD2FB528u) return false;
            return (head[at + 4] & 0x04) != 0;  // Content_Checksum_flag
        }
        case ImageFormat::Raw:
        case ImageFormat::Tar:
        case ImageFormat::SevenZip: break;
    }
    return false;
}

bool FormatChecksContent(LPCSTR path, ImageFormat format) {
    constexpr DWORD kLookedAt = 64 * 1024;  // room for a layout record's skippable frame
    UniqueHandle file(
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.Valid()) return false;
    const std::vector<BYTE> head = ReadAt(file.Get(), 0, kLookedAt);
    return HeadCarriesContentCheck(format, head.data(), head.size());
}

const char* ImageFormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::Zip: return "ZIP";
        case ImageFormat::Tar: return "tar";
        case ImageFormat::Gzip: return "gzip";
        case ImageFormat::Xz: return "xz";
        case ImageFormat::Zstd: return "zstd";
        case ImageFormat::Bzip2: return "bzip2";
        case ImageFormat::SevenZip: return "7z";
        case ImageFormat::Raw: break;
    }
    return "raw";
}

}  // namespace brellow
