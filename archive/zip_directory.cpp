/*
 * Finds the one entry of an archive by working back from the end of the file. ReadEndRecords
 * locates the end record, lets ZIP64 records override its values where a locator is present, and
 * yields the directory's offset; ReadCentralHeader takes that offset and fills a CentralEntry.
 * Both read through ReadAt, which moves the handle's file pointer, so no caller may count on the
 * position afterwards. A failed or short read shows only as a shorter vector, so the length has to
 * be checked before any byte is used.
 */
#include "archive/zip_directory.h"

#include "archive/zip_layout.h"

namespace brellow {
namespace {

constexpr DWORD kCentralHeaderBytes = 46;
constexpr DWORD kEndRecordBytes = 22;
constexpr DWORD kLocatorBytes = 20;
constexpr DWORD kZip64EndRecordBytes = 56;
constexpr DWORD kLongestComment = 0xFFFF;
constexpr WORD kZip64BlockId = 1;

// The length test makes a short or empty read a plain mismatch instead of a read past the buffer.
bool SignatureAt(const std::vector<BYTE>& bytes, std::size_t at, DWORD signature) {
    return at + 4 <= bytes.size() && LeValue(bytes.data() + at, 4) == signature;
}

// The last end record whose comment reaches exactly to the end of the file.
bool FindEndRecord(const std::vector<BYTE>& tail, std::size_t* at) {
    if (tail.size() < kEndRecordBytes) return false;
    // Runs from the last place a whole record fits down to 0; the decrement inside the test lets
    // the unsigned index reach 0 and still stop.
    for (std::size_t p = tail.size() - kEndRecordBytes + 1; p-- > 0;) {
        if (!SignatureAt(tail, p, kEndRecordSignature)) continue;
        // Signature bytes may also occur inside a comment, so the comment length must fit too: in
        // a 30-byte tail, a record at 0 needs a length of 8, as 0 + 22 + 8 = 30.
        if (p + kEndRecordBytes + LeValue(tail.data() + p + 20, 2) == tail.size()) {
            *at = p;
            return true;
        }
    }
    return false;
}

// A ZIP64 end record, found through the locator before the end record.
ZipImage ReadZip64End(HANDLE file, ULONGLONG locatorOffset, ULONGLONG* entries,
                      ULONGLONG* directoryOffset) {
    std::vector<BYTE> locator = ReadAt(file, locatorOffset, kLocatorBytes);
    if (locator.size() != kLocatorBytes || !SignatureAt(locator, 0, kZip64LocatorSignature))
        return ZipImage::Damaged;
    if (LeValue(&locator[4], 4) != 0 || LeValue(&locator[16], 4) != 1)
        return ZipImage::Unsupported;  // split over several files
    std::vector<BYTE> end = ReadAt(file, LeValue(&locator[8], 8), kZip64EndRecordBytes);
    if (end.size() != kZip64EndRecordBytes || !SignatureAt(end, 0, kZip64EndRecordSignature))
        return ZipImage::Damaged;
    if (LeValue(&end[16], 4) != 0 || LeValue(&end[20], 4) != 0) return ZipImage::Unsupported;
    *entries = LeValue(&end[32], 8);
    *directoryOffset = LeValue(&end[48], 8);
    return ZipImage::Usable;
}

}  // namespace

ULONGLONG LeValue(const BYTE* bytes, int width) {
    ULONGLONG value = 0;
    // Starts at the highest byte: 34 12 gives 0x12, then 0x1234. A width above 8 would shift the
    // top bytes out.
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

std::vector<BYTE> ReadAt(HANDLE file, ULONGLONG offset, DWORD length) {
    std::vector<BYTE> bytes(length);
    DWORD done = 0;
    // An offset of 2^63 or more turns negative in the cast; the seek then fails and the result is
    // empty.
    if (!SetFilePointerEx(file, LARGE_INTEGER{static_cast<LONGLONG>(offset)}, nullptr,
                          FILE_BEGIN) ||
        !ReadFile(file, bytes.data(), length, &done, nullptr))
        done = 0;
    bytes.resize(done);
    return bytes;
}

bool TakeZip64Fields(const std::vector<BYTE>& extra, bool markedUncompressed,
                     bool markedCompressed, bool markedOffset, Zip64Fields* fields) {
    std::size_t at = 0;
    const BYTE* block = nullptr;
    std::size_t blockSize = 0;
    // Steps over blocks of id, size and data up to the first ZIP64 one. A block reaching past the
    // end fails the call even when no field is marked; one to three leftover bytes are ignored.
    while (at + 4 <= extra.size()) {
        std::size_t size = LeValue(&extra[at + 2], 2);
        if (at + 4 + size > extra.size()) return false;
        if (LeValue(&extra[at], 2) == kZip64BlockId) {
            block = &extra[at + 4];
            blockSize = size;
            break;
        }
        at += 4 + size;
    }
    std::size_t next = 0;
    // The block holds values for marked fields only, packed together, so an unmarked field must
    // not advance the position: with only the compressed size marked, its value is at 0, not 8.
    // Unmarked fields keep what the caller put in.
    auto take = [&](bool marked, ULONGLONG* value) {
        if (!marked) return true;
        if (block == nullptr || next + 8 > blockSize) return false;
        *value = LeValue(block + next, 8);
        next += 8;
        return true;
    };
    return take(markedUncompressed, &fields->uncompressed) &&
           take(markedCompressed, &fields->compressed) &&
           take(markedOffset, &fields->localOffset);
}

ZipImage ReadCentralHeader(HANDLE file, ULONGLONG offset, CentralEntry* entry) {
    std::vector<BYTE> header = ReadAt(file, offset, kCentralHeaderBytes);
    if (header.size() != kCentralHeaderBytes || !SignatureAt(header, 0, kCentralHeaderSignature))
        return ZipImage::Damaged;
    entry->flags = static_cast<WORD>(LeValue(&header[8], 2));
    entry->method = static_cast<WORD>(LeValue(&header[10], 2));
    entry->crc32 = static_cast<DWORD>(LeValue(&header[16], 4));
    // The order is that of Zip64Fields, uncompressed first, while the header stores the compressed
    // size first, at 20.
    Zip64Fields sizes{LeValue(&header[24], 4), LeValue(&header[20], 4), LeValue(&header[42], 4)};
    const ULONGLONG nameLength = LeValue(&header[28], 2);
    const DWORD extraLength = static_cast<DWORD>(LeValue(&header[30], 2));
    std::vector<BYTE> extra = ReadAt(file, offset + kCentralHeaderBytes + nameLength, extraLength);
    if (extra.size() != extraLength) return ZipImage::Damaged;
    if (!TakeZip64Fields(extra, sizes.uncompressed == kZip64Marker,
                         sizes.compressed == kZip64Marker, sizes.localOffset == kZip64Marker,
                         &sizes))
        return ZipImage::Damaged;
    entry->uncompressedSize = sizes.uncompressed;
    entry->compressedSize = sizes.compressed;
    entry->localHeaderOffset = sizes.localOffset;
    entry->hasLayout = FindLayoutExtraBlock(extra.data(), extra.size(), &entry->layout);
    entry->hasPieces = FindPieceExtraBlock(extra.data(), extra.size(), &entry->pieces);
    return ZipImage::Usable;
}

ZipImage ReadEndRecords(HANDLE file, ULONGLONG fileSize, ULONGLONG* directoryOffset) {
    // An end record can start at most 22 + 65535 = 65557 bytes before the end; a shorter file is
    // read whole.
    const ULONGLONG tailLength =
        fileSize < kEndRecordBytes + kLongestComment ? fileSize : kEndRecordBytes + kLongestComment;
    const ULONGLONG tailStart = fileSize - tailLength;
    std::vector<BYTE> tail = ReadAt(file, tailStart, static_cast<DWORD>(tailLength));
    std::size_t at = 0;
    if (tail.size() != tailLength || !FindEndRecord(tail, &at)) return ZipImage::Damaged;
    const BYTE* end = &tail[at];
    if (LeValue(end + 4, 2) != 0 || LeValue(end + 6, 2) != 0) return ZipImage::Unsupported;
    ULONGLONG entries = LeValue(end + 10, 2);
    *directoryOffset = LeValue(end + 16, 4);
    const ULONGLONG endOffset = tailStart + at;
    // Keeps the unsigned subtraction below from wrapping when the end record starts within the
    // first 20 bytes.
    if (endOffset >= kLocatorBytes) {
        std::vector<BYTE> mark = ReadAt(file, endOffset - kLocatorBytes, 4);
        if (SignatureAt(mark, 0, kZip64LocatorSignature)) {
            ZipImage zip64 = ReadZip64End(file, endOffset - kLocatorBytes, &entries, directoryOffset);
            if (zip64 != ZipImage::Usable) return zip64;
        }
    }
    // Tested last because a ZIP64 end record replaces the 2-byte count.
    return entries == 1 ? ZipImage::Usable : ZipImage::Unsupported;
}

}  // namespace brellow
