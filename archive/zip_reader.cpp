// Recognises a compressed image by its local file header. A file that begins
// like an archive is never taken for a raw image: what the reader cannot use
// is refused, before anything touches a card.
#include "archive/zip_container.h"
#include "archive/zip_directory.h"
#include "platform/unique_handle.h"

namespace brellow {
namespace {

constexpr DWORD kLocalHeaderBytes = 30;
constexpr WORD kNameCapacity = sizeof(ZipHeaderRecord::fileName) - 1;      // 259: one for the NUL
constexpr WORD kExtraCapacity = sizeof(ZipHeaderRecord::extraField) - 1;   // 255
constexpr WORD kFlagEncrypted = 0x0001;
constexpr WORD kFlagDataDescriptor = 0x0008;
constexpr WORD kFlagStrongEncryption = 0x0040;
constexpr DWORD kDescriptorSignature = 0x08074B50;
constexpr ULONGLONG kSector = 512;

// Reads fields one by one until a read call fails. A read past the end of
// the file succeeds with fewer bytes; the missing ones count as zeros.
class FieldReader {
public:
    explicit FieldReader(HANDLE file) : file_(file) {}

    template <typename T>
    FieldReader& Field(T* value) {
        BYTE bytes[sizeof(T)] = {};
        if (Bytes(bytes, sizeof(T))) *value = static_cast<T>(LeValue(bytes, sizeof(T)));
        return *this;
    }
    bool Bytes(void* buffer, DWORD length) {
        DWORD done = 0;
        if (ok_) ok_ = ReadFile(file_, buffer, length, &done, nullptr) != 0;
        return ok_;
    }
    void Skip(DWORD length) {
        if (ok_)
            ok_ = SetFilePointerEx(file_, LARGE_INTEGER{length}, nullptr, FILE_CURRENT) != 0;
    }
    bool Ok() const { return ok_; }

private:
    HANDLE file_;
    bool ok_ = true;
};

void ReadFixedFields(FieldReader& in, ZipHeaderRecord* r) {
    in.Field(&r->versionNeeded).Field(&r->flags).Field(&r->method);
    in.Field(&r->lastModTime).Field(&r->lastModDate).Field(&r->crc32);
    in.Field(&r->compressedSize).Field(&r->uncompressedSize);
    in.Field(&r->fileNameLength).Field(&r->extraFieldLength);
}

// The name goes into the record when it fits there; the extra field is read
// whole, because its ZIP64 block may sit behind blocks of other tools, and
// kept in the record when it fits.
void ReadNameAndExtra(FieldReader& in, ZipHeaderRecord* r, std::vector<BYTE>* extra) {
    if (r->fileNameLength > kNameCapacity) in.Skip(r->fileNameLength);
    else if (r->fileNameLength != 0) in.Bytes(r->fileName, r->fileNameLength);
    extra->assign(r->extraFieldLength, 0);
    if (!extra->empty()) in.Bytes(extra->data(), r->extraFieldLength);
    if (in.Ok() && r->extraFieldLength <= kExtraCapacity)
        std::copy(extra->begin(), extra->end(), r->extraField);
}

// The header with its name and extra field must lie whole in the file.
bool DataOffset(HANDLE file, const ZipHeaderRecord& r, ULONGLONG fileSize, LONGLONG* offset) {
    LARGE_INTEGER position{0};
    if (!SetFilePointerEx(file, LARGE_INTEGER{0}, &position, FILE_CURRENT)) return false;
    LONGLONG end = LONGLONG{kLocalHeaderBytes} + r.fileNameLength + r.extraFieldLength;
    if (position.QuadPart != end || static_cast<ULONGLONG>(end) > fileSize) return false;
    *offset = end;
    return true;
}

// Sizes marked 0xFFFFFFFF are in the ZIP64 block.
bool TakeLocalSizes(ZipHeaderRecord* r, const std::vector<BYTE>& extra) {
    bool markedU = r->uncompressedSize == kZip64Marker;
    bool markedZ = r->compressedSize == kZip64Marker;
    Zip64Fields sizes{r->uncompressedSize, r->compressedSize, 0};
    if (!TakeZip64Fields(extra, markedU, markedZ, false, &sizes)) return false;
    r->uncompressedSize64 = sizes.uncompressed;
    r->compressedSize64 = sizes.compressed;
    return true;
}

// The central directory must follow the data at once, as the end records
// say, and describe the same entry; another local header there is a second
// entry. An archive cut anywhere is refused here. *central gets the header.
ZipImage CheckFollowingDirectory(HANDLE file, const ZipHeaderRecord& r, ULONGLONG fileSize,
                                 ULONGLONG dataEnd, CentralEntry* central) {
    std::vector<BYTE> mark = ReadAt(file, dataEnd, 4);
    if (mark.size() != 4) return ZipImage::Damaged;
    if (LeValue(mark.data(), 4) == kLocalHeaderSignature) return ZipImage::Unsupported;
    ULONGLONG directoryOffset = 0;
    ZipImage ends = ReadEndRecords(file, fileSize, &directoryOffset);
    if (ends != ZipImage::Usable) return ends;
    if (directoryOffset != dataEnd) return ZipImage::Damaged;
    if (ReadCentralHeader(file, dataEnd, central) != ZipImage::Usable) return ZipImage::Damaged;
    bool same = central->method == r.method && central->crc32 == r.crc32 &&
                central->compressedSize == r.compressedSize64 &&
                central->uncompressedSize == r.uncompressedSize64 &&
                central->localHeaderOffset == 0;
    return same ? ZipImage::Usable : ZipImage::Damaged;
}

// The data descriptor after the data (with or without its signature, with
// 4- or 8-byte sizes) must end where the central directory begins and agree
// with it.
bool DescriptorFits(HANDLE file, const CentralEntry& central, ULONGLONG dataEnd,
                    ULONGLONG directoryOffset) {
    if (directoryOffset < dataEnd) return false;
    const ULONGLONG length = directoryOffset - dataEnd;
    std::vector<BYTE> descriptor = ReadAt(file, dataEnd, 24);
    if (descriptor.size() < length) return false;
    bool signed_ = length >= 16 && LeValue(descriptor.data(), 4) == kDescriptorSignature;
    const std::size_t at = signed_ ? 4 : 0;
    if (length != at + 12 && length != at + 20) return false;
    const int width = length == at + 12 ? 4 : 8;
    return LeValue(&descriptor[at], 4) == central.crc32 &&
           LeValue(&descriptor[at + 4], width) == central.compressedSize &&
           LeValue(&descriptor[at + 4 + width], width) == central.uncompressedSize;
}

// Sizes and CRC-32 that follow the data are taken from the central
// directory, found through the end records. *central gets its header.
ZipImage TakeCentralSizes(HANDLE file, ULONGLONG fileSize, LONGLONG dataOffset,
                          ZipHeaderRecord* r, CentralEntry* central) {
    ULONGLONG directoryOffset = 0;
    ZipImage ends = ReadEndRecords(file, fileSize, &directoryOffset);
    if (ends != ZipImage::Usable) return ends;
    if (ReadCentralHeader(file, directoryOffset, central) != ZipImage::Usable ||
        central->method != r->method || central->localHeaderOffset != 0)
        return ZipImage::Damaged;
    r->crc32 = central->crc32;
    r->compressedSize64 = central->compressedSize;
    r->uncompressedSize64 = central->uncompressedSize;
    if (central->compressedSize > fileSize - static_cast<ULONGLONG>(dataOffset))
        return ZipImage::Damaged;
    return DescriptorFits(file, *central, dataOffset + central->compressedSize, directoryOffset)
               ? ZipImage::Usable
               : ZipImage::Damaged;
}

// What the sizes say of the entry: a card image is whole sectors, a stored
// one is as long as its data.
ZipImage CheckSizes(const ZipHeaderRecord& r) {
    if (r.uncompressedSize64 == 0 || r.uncompressedSize64 % kSector != 0)
        return ZipImage::Unsupported;
    if (r.compressedSize64 == 0) return ZipImage::Damaged;
    if (r.method == kMethodStored && r.compressedSize64 != r.uncompressedSize64)
        return ZipImage::Damaged;
    return ZipImage::Usable;
}

ZipImage ReadArchive(HANDLE file, ZipHeaderRecord* r, LONGLONG* offset, CentralEntry* central) {
    FieldReader in(file);
    in.Field(&r->signature);
    if (!in.Ok() || r->signature != kLocalHeaderSignature) return ZipImage::NotArchive;
    ReadFixedFields(in, r);
    std::vector<BYTE> extra;
    if (in.Ok()) ReadNameAndExtra(in, r, &extra);
    LARGE_INTEGER size{0};
    if (!in.Ok() || !GetFileSizeEx(file, &size)) return ZipImage::Damaged;
    const ULONGLONG fileSize = static_cast<ULONGLONG>(size.QuadPart);
    if (!DataOffset(file, *r, fileSize, offset)) return ZipImage::Damaged;
    if ((r->flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0) return ZipImage::Unsupported;
    if (r->method != kMethodDeflate && r->method != kMethodStored) return ZipImage::Unsupported;

    if ((r->flags & kFlagDataDescriptor) != 0) {
        ZipImage sizes = TakeCentralSizes(file, fileSize, *offset, r, central);
        if (sizes != ZipImage::Usable) return sizes;
        return CheckSizes(*r);
    }
    if (!TakeLocalSizes(r, extra)) return ZipImage::Damaged;
    ZipImage sizes = CheckSizes(*r);
    if (sizes != ZipImage::Usable) return sizes;
    // The data must lie whole in the file.
    if (r->compressedSize64 > fileSize - static_cast<ULONGLONG>(*offset)) return ZipImage::Damaged;
    return CheckFollowingDirectory(file, *r, fileSize,
                                   static_cast<ULONGLONG>(*offset) + r->compressedSize64, central);
}

}  // namespace

ZipImage ReadLocalFileHeader(LPCSTR path, ZipHeaderRecord* record, LONGLONG* dataOffset,
                             LayoutRecord* layout, bool* hasLayout) {
    // Shared with other readers: --info, or another run recovering the same
    // image onto another card, may hold it open too.
    UniqueHandle file(
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.Valid()) return ZipImage::NotArchive;
    LONGLONG offset = 0;
    CentralEntry central{};
    ZipImage image = ReadArchive(file.Get(), record, &offset, &central);
    if (image != ZipImage::Usable) return image;
    *dataOffset = offset;
    if (hasLayout != nullptr) *hasLayout = central.hasLayout;
    if (layout != nullptr && central.hasLayout) *layout = central.layout;
    return image;
}

bool ReadPieceRecord(HANDLE file, PieceRecord* pieces) {
    ZipHeaderRecord record{};
    LONGLONG offset = 0;
    CentralEntry central{};
    if (!SetFilePointerEx(file, LARGE_INTEGER{0}, nullptr, FILE_BEGIN) ||
        ReadArchive(file, &record, &offset, &central) != ZipImage::Usable || !central.hasPieces)
        return false;
    *pieces = std::move(central.pieces);
    return true;
}

}  // namespace brellow
