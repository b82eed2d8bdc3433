// Archives built field by field for the reader's and the recovery's tests:
// one entry (or a second one behind it), with the header fields, extra blocks
// and data descriptor that other tools write, and any of them made to lie.
#pragma once

#include <zlib.h>

#include <string>
#include <vector>

#include "zip_test_util.h"

namespace brellow::testing {

inline std::vector<BYTE> Zip64Block(ULONGLONG uncompressed, ULONGLONG compressed) {
    return LeBytes().U16(1).U16(16).U64(uncompressed).U64(compressed).Bytes();
}
// Info-ZIP's time stamp ("UT") and Unix ids ("ux") blocks.
inline std::vector<BYTE> InfoZipBlocks() {
    return LeBytes().U16(0x5455).U16(5).Le(3, 1).U32(1715953530).U16(0x7875).U16(11).Le(1, 1)
        .Le(4, 1).U32(1000).Le(4, 1).U32(1000).Bytes();
}

struct ArchiveSpec {
    std::vector<BYTE> data;  // the entry's bytes as stored in the archive
    ULONGLONG uncompressed = 0;
    DWORD crc = 0;
    WORD method = kMethodDeflate;
    WORD flags = 0;
    bool zip64 = false;              // sizes in ZIP64 blocks, 0xFFFFFFFF in the fields
    std::vector<BYTE> extraBefore;   // blocks of other tools ahead of the ZIP64 block
    bool descriptor = false;         // flag bit 3: sizes and CRC after the data
    bool descriptorSignature = true;
    std::string name = "card.bin.0";
    bool secondEntry = false;        // a small stored entry after the first
    // Changes to the local header's fields only, to make it disagree.
    long long localCompressedDelta = 0;
    long long localUncompressedDelta = 0;
};

// The local header, data, descriptor, central directory and end records.
inline std::vector<BYTE> BuildArchive(const ArchiveSpec& s) {
    const ULONGLONG z = s.data.size();
    const ULONGLONG u = s.uncompressed;
    const bool bit3 = s.descriptor;
    const ULONGLONG zLocal = z + s.localCompressedDelta;
    const ULONGLONG uLocal = u + s.localUncompressedDelta;
    std::vector<BYTE> localExtra = s.extraBefore;
    if (s.zip64) {
        std::vector<BYTE> block = Zip64Block(bit3 ? 0 : uLocal, bit3 ? 0 : zLocal);
        localExtra.insert(localExtra.end(), block.begin(), block.end());
    }
    LeBytes out;
    out.U32(kLocalHeaderSignature).U16(45).U16(s.flags | (bit3 ? 8 : 0)).U16(s.method);
    out.U16(kSampleTime).U16(kSampleDate).U32(bit3 ? 0 : s.crc);
    out.U32(s.zip64 ? kZip64Marker : bit3 ? 0 : zLocal);
    out.U32(s.zip64 ? kZip64Marker : bit3 ? 0 : uLocal);
    out.U16(s.name.size()).U16(localExtra.size()).Text(s.name);
    std::vector<BYTE> bytes = out.Bytes();
    bytes.insert(bytes.end(), localExtra.begin(), localExtra.end());
    bytes.insert(bytes.end(), s.data.begin(), s.data.end());
    if (bit3) {
        LeBytes d;
        if (s.descriptorSignature) d.U32(0x08074B50);
        d.U32(s.crc);
        if (s.zip64) d.U64(z).U64(u);
        else d.U32(z).U32(u);
        bytes.insert(bytes.end(), d.Bytes().begin(), d.Bytes().end());
    }
    ULONGLONG secondOffset = bytes.size();
    const std::string second = "notes.txt";
    const std::string secondData = "two entries";
    const DWORD secondCrc = static_cast<DWORD>(
        crc32(0, reinterpret_cast<const Bytef*>(secondData.data()), secondData.size()));
    if (s.secondEntry) {
        LeBytes e;
        e.U32(kLocalHeaderSignature).U16(20).U16(0).U16(0).U16(kSampleTime).U16(kSampleDate);
        e.U32(secondCrc).U32(secondData.size()).U32(secondData.size()).U16(second.size()).U16(0);
        e.Text(second).Text(secondData);
        bytes.insert(bytes.end(), e.Bytes().begin(), e.Bytes().end());
    }
    const ULONGLONG directory = bytes.size();
    std::vector<BYTE> centralExtra = s.extraBefore;
    if (s.zip64) {
        std::vector<BYTE> block = Zip64Block(u, z);
        centralExtra.insert(centralExtra.end(), block.begin(), block.end());
    }
    LeBytes c;
    c.U32(kCentralHeaderSignature).U16(45).U16(45).U16(s.flags | (bit3 ? 8 : 0)).U16(s.method);
    c.U16(kSampleTime).U16(kSampleDate).U32(s.crc);
    c.U32(s.zip64 ? kZip64Marker : z).U32(s.zip64 ? kZip64Marker : u);
    c.U16(s.name.size()).U16(centralExtra.size()).U16(0).U16(0).U16(0).U32(0).U32(0);
    c.Text(s.name);
    bytes.insert(bytes.end(), c.Bytes().begin(), c.Bytes().end());
    bytes.insert(bytes.end(), centralExtra.begin(), centralExtra.end());
    if (s.secondEntry) {
        LeBytes e;
        e.U32(kCentralHeaderSignature).U16(20).U16(20).U16(0).U16(0).U16(kSampleTime);
        e.U16(kSampleDate).U32(secondCrc).U32(secondData.size()).U32(secondData.size());
        e.U16(second.size()).U16(0).U16(0).U16(0).U16(0).U32(0).U32(secondOffset).Text(second);
        bytes.insert(bytes.end(), e.Bytes().begin(), e.Bytes().end());
    }
    const WORD entries = s.secondEntry ? 2 : 1;
    LeBytes end;
    end.U32(kEndRecordSignature).U16(0).U16(0).U16(entries).U16(entries);
    end.U32(bytes.size() - directory).U32(directory).U16(0);
    bytes.insert(bytes.end(), end.Bytes().begin(), end.Bytes().end());
    return bytes;
}

// Raw deflate of `data` at level 1, as the backup makes it.
inline std::vector<BYTE> Deflate(const std::vector<BYTE>& data) {
    z_stream stream{};
    deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<BYTE> out(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline DWORD Crc32Of(const std::vector<BYTE>& data) {
    return static_cast<DWORD>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// A deflated archive of `image`, ready to be changed by a test.
inline ArchiveSpec DeflatedSpec(const std::vector<BYTE>& image) {
    ArchiveSpec s;
    s.data = Deflate(image);
    s.uncompressed = image.size();
    s.crc = Crc32Of(image);
    return s;
}

}  // namespace brellow::testing
