// Recognises a compressed image by its local file header. Anything it does
// not accept is recovered as a raw image, so it refuses rather than guesses.
#include "archive/zip_container.h"

namespace brellow {
namespace {

constexpr DWORD kLocalHeaderBytes = 30;
constexpr WORD kNameCapacity = sizeof(ZipHeaderRecord::fileName) - 1;      // 259: one for the NUL
constexpr WORD kExtraCapacity = sizeof(ZipHeaderRecord::extraField) - 1;   // 255

ULONGLONG Le(const BYTE* bytes, int width) {
    ULONGLONG value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// Reads fields one by one until a read call fails. A read past the end of
// the file succeeds with fewer bytes; the missing ones count as zeros.
class FieldReader {
public:
    explicit FieldReader(HANDLE file) : file_(file) {}

    template <typename T>
    FieldReader& Field(T* value) {
        BYTE bytes[sizeof(T)] = {};
        if (Bytes(bytes, sizeof(T))) *value = static_cast<T>(Le(bytes, sizeof(T)));
        return *this;
    }
    bool Bytes(void* buffer, DWORD length) {
        DWORD done = 0;
        if (ok_) ok_ = ReadFile(file_, buffer, length, &done, nullptr) != 0;
        return ok_;
    }
    // Steps over a part that does not fit the record.
    void Skip(DWORD length) {
        if (ok_)
            ok_ = SetFilePointerEx(file_, LARGE_INTEGER{length}, nullptr, FILE_CURRENT) != 0;
    }
    // Reads a part into `buffer` when it fits there, else steps over it.
    void Part(void* buffer, WORD length, WORD capacity) {
        if (length > capacity) Skip(length);
        else if (length != 0) Bytes(buffer, length);
    }
    bool Ok() const { return ok_; }

private:
    HANDLE file_;
    bool ok_ = true;
};

void ReadFixedFields(FieldReader& in, ZipHeaderRecord* r) {
    in.Field(&r->signature).Field(&r->versionNeeded).Field(&r->flags).Field(&r->method);
    in.Field(&r->lastModTime).Field(&r->lastModDate).Field(&r->crc32);
    in.Field(&r->compressedSize).Field(&r->uncompressedSize);
    in.Field(&r->fileNameLength).Field(&r->extraFieldLength);
}

// The ZIP64 extra field holds the sizes when the 4-byte fields are marked. It
// must hold both whole: id, data size, then 8 bytes each. One too long for the
// record was stepped over, so its sizes are unknown.
bool TakeSizes(ZipHeaderRecord* r) {
    if (r->uncompressedSize != kZip64Marker) {
        r->uncompressedSize64 = r->uncompressedSize;
        r->compressedSize64 = r->compressedSize;
    } else {
        if (r->extraFieldLength < kZip64ExtraLength || r->extraFieldLength > kExtraCapacity)
            return false;
        r->uncompressedSize64 = Le(r->extraField + 4, 8);
        r->compressedSize64 = Le(r->extraField + 12, 8);
    }
    return r->uncompressedSize64 != 0 && r->compressedSize64 != 0;
}

// The header with its name and extra field must lie whole in the file: a
// truncated one read zeros, and a skipped part may point beyond the end.
bool DataOffset(HANDLE file, const ZipHeaderRecord& r, LONGLONG* offset) {
    LARGE_INTEGER position{0};
    LARGE_INTEGER size{0};
    if (!SetFilePointerEx(file, LARGE_INTEGER{0}, &position, FILE_CURRENT)) return false;
    if (!GetFileSizeEx(file, &size)) return false;
    LONGLONG end = LONGLONG{kLocalHeaderBytes} + r.fileNameLength + r.extraFieldLength;
    if (position.QuadPart != end || end > size.QuadPart) return false;
    *offset = end;
    return true;
}

bool ReadHeader(HANDLE file, ZipHeaderRecord* r, LONGLONG* offset) {
    FieldReader in(file);
    ReadFixedFields(in, r);
    if (in.Ok()) in.Part(r->fileName, r->fileNameLength, kNameCapacity);
    if (in.Ok()) in.Part(r->extraField, r->extraFieldLength, kExtraCapacity);
    if (!in.Ok() || r->signature != kLocalHeaderSignature || r->method != kMethodDeflate)
        return false;
    return TakeSizes(r) && DataOffset(file, *r, offset);
}

}  // namespace

bool ReadLocalFileHeader(LPCSTR path, ZipHeaderRecord* record, LONGLONG* dataOffset) {
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LONGLONG offset = 0;
    bool usable = ReadHeader(file, record, &offset);
    CloseHandle(file);
    if (usable) *dataOffset = offset;
    return usable;
}

}  // namespace brellow
