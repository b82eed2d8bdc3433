// The compressed workers' fixture: virtual cards with a pattern that half
// compresses, backups into image.zip and recoveries of it onto a second card,
// and the entry read back with real zlib.
#pragma once

#include <zlib.h>

#include "archive/compressed_workers.h"
#include "archive/zip_container.h"
#include "control/operation.h"
#include "sim_fixture.h"

namespace brellow::testing {

// The entry of an archive we wrote: its header and its inflated bytes.
struct Entry {
    bool readable = false;
    ZipHeaderRecord header{};
    std::vector<BYTE> data;
};

inline Entry ReadEntry(const std::filesystem::path& archive) {
    Entry entry;
    LONGLONG offset = 0;
    if (ReadLocalFileHeader(archive.string().c_str(), &entry.header, &offset) != ZipImage::Usable)
        return entry;
    std::vector<BYTE> compressed =
        ReadBytes(archive, static_cast<ULONGLONG>(offset), entry.header.compressedSize64);
    entry.data.resize(entry.header.uncompressedSize64 + 1);
    z_stream stream{};
    inflateInit2(&stream, -15);
    stream.next_in = compressed.data();
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = entry.data.data();
    stream.avail_out = static_cast<uInt>(entry.data.size());
    entry.readable = inflate(&stream, Z_FINISH) == Z_STREAM_END;
    entry.data.resize(stream.total_out);
    inflateEnd(&stream);
    return entry;
}

inline DWORD Crc(const std::vector<BYTE>& bytes) {
    return static_cast<DWORD>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

class Compressed : public SimWorld {
protected:
    // Card 1 with a pattern (half of it repeating text, so it compresses),
    // opened and locked, and the layout for a backup of it.
    void PrepareBackup(ULONGLONG size, signed char cardType, int sizeMode, ULONGLONG specified = 0) {
        source_ = AttachCard(size, "E", 1);
        ASSERT_NE(source_, nullptr);
        FillPattern(CardFile(1), 0, size / 2, 21);
        std::vector<BYTE> text;
        while (text.size() < size - size / 2) text.insert(text.end(), {'c', 'a', 'r', 'd', ' '});
        text.resize(size - size / 2);
        WriteBytes(CardFile(1), size / 2, text);
        Layout(size, cardType, sizeMode, specified);
        OpenDevice(1);
        SetImagePath(Path("image.zip"));
    }

    void Layout(ULONGLONG size, signed char cardType, int sizeMode, ULONGLONG specified) {
        g_ullDeviceSize = size;
        g_nCardType = cardType;
        g_nSizeMode = sizeMode;
        g_ullSpecifiedSize = specified;
        ASSERT_EQ(ApplySizePolicy(&g_ullRecoverySize), OperationError::None);
    }

    // Backs card 1 up into image.zip, then sets up a recovery of it onto a
    // blank card 2 of `targetSize` bytes whose first 16 MiB hold an old pattern.
    void PrepareRecovery(ULONGLONG sourceSize, ULONGLONG targetSize, signed char cardType,
                         int sizeMode, ULONGLONG specified = 0) {
        PrepareBackup(sourceSize, cardType, sizeMode, specified);
        CompressedBackupThread(&ShownJobOnWindowCard(JobKind::Backup));
        ASSERT_EQ(g_bFailed.load(), 0);
        CloseDevice();
        target_ = AttachCard(targetSize, "F", 2);
        ASSERT_NE(target_, nullptr);
        FillPattern(CardFile(2), 0, 16 * MiB, kOldSalt);
        Layout(targetSize, cardType, sizeMode, specified);
        LARGE_INTEGER length{static_cast<LONGLONG>(std::filesystem::file_size(Path("image.zip")))};
        bool compressed = false;
        ASSERT_EQ(ExamineImage(static_cast<ULONGLONG>(length.QuadPart), &compressed),
                  OperationError::None);
        ASSERT_TRUE(compressed);
        ASSERT_EQ(CheckImageFitsLayout(g_ullWriteTotal, g_ullRecoverySize), OperationError::None);
        OpenDevice(2);
    }

    bool TargetHeadUntouched() {
        std::vector<BYTE> old;
        for (ULONGLONG at = 0; at < 16 * MiB; at += 512) {
            std::vector<BYTE> sector = SectorPattern(at, kOldSalt);
            old.insert(old.end(), sector.begin(), sector.end());
        }
        return ReadBytes(CardFile(2), 0, 16 * MiB) == old;
    }

    void ExpectRecoveryFailed() {
        EXPECT_EQ(g_bFailed.load(), 1);
        EXPECT_EQ(g_ullWriteRemaining.load(), 0u);
        EXPECT_EQ(g_hRecoveryThread.load(), nullptr);
    }

    static constexpr BYTE kOldSalt = 9;
    sim::VirtualCard* source_ = nullptr;
    sim::VirtualCard* target_ = nullptr;
};

}  // namespace brellow::testing
