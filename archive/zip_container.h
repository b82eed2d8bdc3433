// The compressed image: a ZIP archive holding one raw-deflate entry, with
// ZIP64 records for large cards. Every field is little-endian and written on
// its own, in the order of the format's records.
#pragma once

#include <vector>

#include "platform/storage.h"

namespace brellow {

struct LayoutRecord;  // transfer/layout_record.h
struct PieceRecord;   // archive/piece_record.h

inline constexpr DWORD kLocalHeaderSignature = 0x04034B50;
inline constexpr DWORD kCentralHeaderSignature = 0x02014B50;
inline constexpr DWORD kEndRecordSignature = 0x06054B50;
inline constexpr DWORD kZip64EndRecordSignature = 0x06064B50;
inline constexpr DWORD kZip64LocatorSignature = 0x07064B50;
inline constexpr WORD kZipVersion = 45;
inline constexpr WORD kMethodDeflate = 8;
inline constexpr WORD kMethodStored = 0;
inline constexpr DWORD kZip64Marker = 0xFFFFFFFFu;
inline constexpr WORD kZip64ExtraLength = 20;

// One record for all five header kinds: the writer emits the header its
// signature names; the reader fills it from a local file header.
struct ZipHeaderRecord {
    DWORD signature;
    WORD versionMadeBy;
    WORD versionNeeded;
    WORD flags;
    WORD method;
    WORD lastModDate;
    WORD lastModTime;
    DWORD crc32;  // the backup accumulates the running CRC here
    DWORD compressedSize;
    DWORD uncompressedSize;
    WORD fileNameLength;
    WORD extraFieldLength;
    WORD diskNumber;
    WORD internalAttributes;
    DWORD externalAttributes;
    ULONGLONG localHeaderOffset;  // written as 4 bytes
    DWORD commentLength;          // written as 2 bytes
    WORD centralDirectoryDisk;    // also the entry's disk number start
    WORD entriesOnDisk;
    WORD entriesTotal;
    DWORD centralDirectorySize;
    DWORD centralDirectoryOffset;
    ULONGLONG compressedSize64;
    ULONGLONG uncompressedSize64;  // also the planned entry size U of a ZIP64 backup
    ULONGLONG zip64EndRecordSize;
    DWORD zip64DiskNumber;  // also the locator's disk of the ZIP64 end record
    DWORD zip64CentralDirectoryDisk;
    ULONGLONG zip64EntriesOnDisk;
    ULONGLONG zip64EntriesTotal;
    ULONGLONG zip64CentralDirectorySize;
    ULONGLONG zip64CentralDirectoryOffset;
    ULONGLONG zip64EndRecordOffset;
    DWORD totalDisks;
    char fileName[260];
    BYTE extraField[256];
    char comment[256];
    // The central header's own blocks behind extraField, too large for it:
    // the piece record.
    std::vector<BYTE> directoryBlocks;
};

// Writes the header the record's signature names at the current position of
// g_hImageFile, with its name, extra field and comment where their lengths
// are not 0. False at the first failed write, or without writing for an
// unknown signature.
bool WriteZipHeader(const ZipHeaderRecord& record);

// What the reader makes of an image file.
enum class ZipImage {
    NotArchive,   // no local header at offset 0: a raw image
    Usable,       // one deflated or stored entry, its sizes and CRC-32 known
    Damaged,      // an archive cut short, or with fields that contradict each other
    Unsupported,  // an archive, but not one that holds a card image we can write
};

// Opens the image itself and reads the local file header at offset 0, and
// the central directory header that must follow the entry's data (found
// through the end records when the sizes follow the data). On Usable the
// record's 64-bit sizes, CRC-32 and method are set and *dataOffset is the
// offset of the first compressed byte; otherwise *dataOffset is unchanged.
// A file that begins with the local header's signature is never NotArchive.
// The caller zeroes the record first. On Usable, *hasLayout (when given) says
// whether the central directory header carries a trustworthy layout block,
// and *layout (when given) is set to it; an archive without one, or with one
// that is damaged, reads as any other.
ZipImage ReadLocalFileHeader(LPCSTR path, ZipHeaderRecord* record, LONGLONG* dataOffset,
                             LayoutRecord* layout = nullptr, bool* hasLayout = nullptr);

// The piece block of the one-entry archive open as `file` (any position),
// checked for its form only: PieceRecordFits says whether it can be used.
// False when the archive is not usable or carries none.
bool ReadPieceRecord(HANDLE file, PieceRecord* pieces);

// The entry name: the image file's name and extension, then ".0", cut on a
// character boundary when it does not fit.
void BuildEntryName(LPCSTR imagePath, char* name, std::size_t size);

// General-purpose flag bit 11: the name is UTF-8. Set when it is not ASCII.
inline constexpr WORD kFlagUtf8Name = 0x0800;
bool NameNeedsUtf8Flag(const char* name);

// MS-DOS date and time of a local moment.
struct DosTimestamp {
    WORD date;
    WORD time;
};
DosTimestamp DosTimestampOf(int year, int month, int day, int hour, int minute, int second);
DosTimestamp DosTimestampNow();

// ZIP64 when the card is 0xFFFFFFFF bytes or more, and also when the
// compressed data could reach 4 GiB, which its 4-byte fields cannot hold.
bool ChooseZip64(ULONGLONG deviceSize, ULONGLONG plannedSize);

// The archive's steps around the compressed data, on g_hImageFile.
// Begin (W2): fills the local header for an entry of `plannedSize` bytes and
// writes it; the data follows at once.
bool BeginArchive(ZipHeaderRecord* record, ULONGLONG plannedSize, bool zip64, DosTimestamp when,
                  LPCSTR imagePath);
// Finish (W4-W7): the central directory header, the ZIP64 end record and
// locator when the directory starts at 0xFFFFFFFF or later, the end record,
// then the CRC-32 and compressed size patched into the local header. Every
// step runs even after one fails; false when any failed. With a layout, the
// central directory header carries it in its extra field, behind the ZIP64
// block; so does it carry the pieces, when given and not too many.
bool FinishArchive(ZipHeaderRecord* record, ULONGLONG compressedBytes,
                   const LayoutRecord* layout = nullptr, const PieceRecord* pieces = nullptr);

}  // namespace brellow
