// The five records of a one-entry archive, written field by field in
// little-endian order, and the steps that put them around the deflate data.
#include <cstring>

#include "archive/zip_container.h"
#include "archive/piece_record.h"
#include "archive/zip_layout.h"
#include "transfer/state.h"

namespace brellow {
namespace {

constexpr WORD kZip64ExtraId = 0x0001;
constexpr WORD kZip64ExtraDataSize = 16;
constexpr DWORD kArchiveAttribute = 0x20;
constexpr ULONGLONG kZip64EndRecordRest = 44;  // the record's size without its first 12 bytes
constexpr DWORD kCentralHeaderBytes = 46;
constexpr LONGLONG kLocalCrcOffset = 14;
constexpr LONGLONG kLocalCompressedOffset = 18;
constexpr LONGLONG kLocalExtraOffset = 30;
constexpr LONGLONG kExtraCompressedOffset = 12;  // in the ZIP64 extra field

// Writes fields one by one to the image until one write fails or comes up
// short; after that nothing more is written.
class FieldWriter {
public:
    FieldWriter& Bytes(const void* data, DWORD length) {
        if (ok_ && length != 0) {
            DWORD done = 0;
            ok_ = WriteFile(g_hImageFile, data, length, &done, nullptr) && done == length;
        }
        return *this;
    }
    FieldWriter& Le(ULONGLONG value, int width) {
        BYTE bytes[8];
        for (int i = 0; i < width; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
        return Bytes(bytes, static_cast<DWORD>(width));
    }
    FieldWriter& U16(ULONGLONG value) { return Le(value, 2); }
    FieldWriter& U32(ULONGLONG value) { return Le(value, 4); }
    FieldWriter& U64(ULONGLONG value) { return Le(value, 8); }
    bool Ok() const { return ok_; }

private:
    bool ok_ = true;
};

void PutLe(BYTE* at, ULONGLONG value, int width) {
    for (int i = 0; i < width; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

// Lengths beyond the record's arrays would make the writer read past them.
bool LengthsFit(const ZipHeaderRecord& r) {
    return r.fileNameLength <= sizeof r.fileName && r.extraFieldLength <= sizeof r.extraField &&
           r.commentLength <= sizeof r.comment &&
           r.extraFieldLength + r.directoryBlocks.size() <= 0xFFFF;
}

// The central header's extra field: the record's, then its own blocks.
WORD DirectoryExtraLength(const ZipHeaderRecord& r) {
    return static_cast<WORD>(r.extraFieldLength + r.directoryBlocks.size());
}

bool WriteLocalHeader(const ZipHeaderRecord& r) {
    FieldWriter w;
    w.U32(r.signature).U16(r.versionNeeded).U16(r.flags).U16(r.method);
    w.U16(r.lastModTime).U16(r.lastModDate).U32(r.crc32);
    w.U32(r.compressedSize).U32(r.uncompressedSize);
    w.U16(r.fileNameLength).U16(r.extraFieldLength);
    w.Bytes(r.fileName, r.fileNameLength).Bytes(r.extraField, r.extraFieldLength);
    return w.Ok();
}

bool WriteCentralHeader(const ZipHeaderRecord& r) {
    FieldWriter w;
    w.U32(r.signature).U16(r.versionMadeBy).U16(r.versionNeeded).U16(r.flags).U16(r.method);
    w.U16(r.lastModTime).U16(r.lastModDate).U32(r.crc32);
    w.U32(r.compressedSize).U32(r.uncompressedSize);
    w.U16(r.fileNameLength).U16(DirectoryExtraLength(r)).U16(r.commentLength);
    w.U16(r.centralDirectoryDisk).U16(r.internalAttributes).U32(r.externalAttributes);
    w.U32(r.localHeaderOffset);
    w.Bytes(r.fileName, r.fileNameLength).Bytes(r.extraField, r.extraFieldLength);
    w.Bytes(r.directoryBlocks.data(), static_cast<DWORD>(r.directoryBlocks.size()));
    w.Bytes(r.comment, r.commentLength);
    return w.Ok();
}

bool WriteZip64EndRecord(const ZipHeaderRecord& r) {
    FieldWriter w;
    w.U32(r.signature).U64(r.zip64EndRecordSize).U16(r.versionMadeBy).U16(r.versionNeeded);
    w.U32(r.zip64DiskNumber).U32(r.zip64CentralDirectoryDisk);
    w.U64(r.zip64EntriesOnDisk).U64(r.zip64EntriesTotal);
    w.U64(r.zip64CentralDirectorySize).U64(r.zip64CentralDirectoryOffset);
    return w.Ok();
}

bool WriteZip64Locator(const ZipHeaderRecord& r) {
    FieldWriter w;
    w.U32(r.signature).U32(r.zip64DiskNumber).U64(r.zip64EndRecordOffset).U32(r.totalDisks);
    return w.Ok();
}

bool WriteEndRecord(const ZipHeaderRecord& r) {
    FieldWriter w;
    w.U32(r.signature).U16(r.diskNumber).U16(r.centralDirectoryDisk);
    w.U16(r.entriesOnDisk).U16(r.entriesTotal);
    w.U32(r.centralDirectorySize).U32(r.centralDirectoryOffset);
    w.U16(r.commentLength).Bytes(r.comment, r.commentLength);
    return w.Ok();
}

// The ZIP64 extra field: header id, data size, uncompressed then compressed size.
void SetZip64Extra(ZipHeaderRecord* r, ULONGLONG uncompressed, ULONGLONG compressed) {
    PutLe(r->extraField, kZip64ExtraId, 2);
    PutLe(r->extraField + 2, kZip64ExtraDataSize, 2);
    PutLe(r->extraField + 4, uncompressed, 8);
    PutLe(r->extraField + 12, compressed, 8);
    r->extraFieldLength = kZip64ExtraLength;
}

static_assert(kZip64ExtraLength + kLayoutBlockLength <= sizeof ZipHeaderRecord::extraField,
              "the central header's extra field holds both blocks");

// The layout block behind whatever the extra field holds already.
void AppendLayoutExtra(ZipHeaderRecord* r, const LayoutRecord& layout) {
    const std::vector<BYTE> block = LayoutExtraBlock(layout);
    std::memcpy(r->extraField + r->extraFieldLength, block.data(), block.size());
    r->extraFieldLength = static_cast<WORD>(r->extraFieldLength + block.size());
}

bool Position(ULONGLONG* position) {
    LARGE_INTEGER at{0};
    if (!SetFilePointerEx(g_hImageFile, LARGE_INTEGER{0}, &at, FILE_CURRENT)) return false;
    *position = static_cast<ULONGLONG>(at.QuadPart);
    return true;
}

bool PatchAt(LONGLONG offset, ULONGLONG value, int width) {
    if (!SetFilePointerEx(g_hImageFile, LARGE_INTEGER{offset}, nullptr, FILE_BEGIN)) return false;
    return FieldWriter().Le(value, width).Ok();
}

// W4: the record becomes the central directory header of the one entry.
// Only this header carries the layout: the local header's length was fixed
// before the data, and readers take private blocks from the directory.
bool WriteCentralDirectory(ZipHeaderRecord* r, ULONGLONG compressedBytes,
                           const LayoutRecord* layout, const PieceRecord* pieces) {
    r->signature = kCentralHeaderSignature;
    r->versionMadeBy = kZipVersion;
    r->externalAttributes = kArchiveAttribute;
    r->internalAttributes = 0;
    r->centralDirectoryDisk = 0;
    r->localHeaderOffset = 0;
    r->commentLength = 0;
    r->extraFieldLength = 0;
    r->compressedSize64 = compressedBytes;
    if (r->uncompressedSize == kZip64Marker) {
        r->compressedSize = kZip64Marker;
        SetZip64Extra(r, r->uncompressedSize64, compressedBytes);
    } else {
        r->compressedSize = static_cast<DWORD>(compressedBytes);
    }
    if (layout != nullptr) AppendLayoutExtra(r, *layout);
    r->directoryBlocks = pieces != nullptr ? PieceExtraBlock(*pieces) : std::vector<BYTE>{};
    return WriteZipHeader(*r);
}

// W5: only a directory that starts beyond the 4-byte offsets needs these two.
bool WriteZip64Records(ZipHeaderRecord* r, ULONGLONG directoryOffset, ULONGLONG directoryEnd,
                       DWORD directorySize) {
    r->signature = kZip64EndRecordSignature;
    r->zip64EndRecordSize = kZip64EndRecordRest;
    r->versionMadeBy = kZipVersion;
    r->versionNeeded = kZipVersion;
    r->zip64DiskNumber = 0;
    r->zip64CentralDirectoryDisk = 0;
    r->zip64EntriesOnDisk = 1;
    r->zip64EntriesTotal = 1;
    r->zip64CentralDirectorySize = directorySize;
    r->zip64CentralDirectoryOffset = directoryOffset;
    bool ok = WriteZipHeader(*r);
    r->signature = kZip64LocatorSignature;
    r->zip64EndRecordOffset = directoryEnd;
    r->totalDisks = 1;
    return WriteZipHeader(*r) && ok;
}

// W6.
bool WriteEnd(ZipHeaderRecord* r, ULONGLONG directoryOffset, DWORD directorySize) {
    r->signature = kEndRecordSignature;
    r->diskNumber = 0;
    r->centralDirectoryDisk = 0;
    r->entriesOnDisk = 1;
    r->entriesTotal = 1;
    r->centralDirectorySize = directorySize;
    r->centralDirectoryOffset =
        directoryOffset >= kZip64Marker ? kZip64Marker : static_cast<DWORD>(directoryOffset);
    r->commentLength = 0;
    return WriteZipHeader(*r);
}

// W7: the CRC and the compressed size were unknown when the local header was
// written. The name length is the local header's: the central header kept it.
bool PatchLocalHeader(const ZipHeaderRecord& r, bool zip64, ULONGLONG compressedBytes) {
    bool ok = PatchAt(kLocalCrcOffset, r.crc32, 4);
    if (zip64)
        return PatchAt(kLocalExtraOffset + r.fileNameLength + kExtraCompressedOffset,
                       compressedBytes, 8) && ok;
    return PatchAt(kLocalCompressedOffset, compressedBytes, 4) && ok;
}

}  // namespace

bool WriteZipHeader(const ZipHeaderRecord& record) {
    if (!LengthsFit(record)) return false;
    switch (record.signature) {
    case kLocalHeaderSignature: return WriteLocalHeader(record);
    case kCentralHeaderSignature: return WriteCentralHeader(record);
    case kZip64EndRecordSignature: return WriteZip64EndRecord(record);
    case kZip64LocatorSignature: return WriteZip64Locator(record);
    case kEndRecordSignature: return WriteEndRecord(record);
    default: return false;
    }
}

bool BeginArchive(ZipHeaderRecord* record, ULONGLONG plannedSize, bool zip64, DosTimestamp when,
                  LPCSTR imagePath) {
    *record = ZipHeaderRecord{};
    record->signature = kLocalHeaderSignature;
    record->versionNeeded = kZipVersion;
    record->method = kMethodDeflate;
    record->lastModTime = when.time;
    record->lastModDate = when.date;
    if (zip64) {
        record->compressedSize = kZip64Marker;
        record->uncompressedSize = kZip64Marker;
        record->uncompressedSize64 = plannedSize;
        SetZip64Extra(record, plannedSize, 0);
    } else {
        record->uncompressedSize = static_cast<DWORD>(plannedSize);
    }
    BuildEntryName(imagePath, record->fileName, sizeof record->fileName);
    record->fileNameLength = static_cast<WORD>(std::strlen(record->fileName));
    // Names are UTF-8 inside the program; readers learn it from this flag.
    if (NameNeedsUtf8Flag(record->fileName)) record->flags |= kFlagUtf8Name;
    return WriteZipHeader(*record);
}

bool FinishArchive(ZipHeaderRecord* record, ULONGLONG compressedBytes,
                   const LayoutRecord* layout, const PieceRecord* pieces) {
    ULONGLONG directoryOffset = 0;
    bool ok = Position(&directoryOffset);
    bool zip64 = record->uncompressedSize == kZip64Marker;
    ok = WriteCentralDirectory(record, compressedBytes, layout, pieces) && ok;
    DWORD directorySize = kCentralHeaderBytes + record->fileNameLength + DirectoryExtraLength(*record);
    ULONGLONG directoryEnd = directoryOffset + directorySize;
    if (directoryOffset >= kZip64Marker)
        ok = WriteZip64Records(record, directoryOffset, directoryEnd, directorySize) && ok;
    ok = WriteEnd(record, directoryOffset, directorySize) && ok;
    return PatchLocalHeader(*record, zip64, compressedBytes) && ok;
}

}  // namespace brellow
