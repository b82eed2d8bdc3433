// Copies the card into a compressed image: the same walk over the card as the
// raw backup, through a raw deflate stream at level 1, laid down as a ZIP
// archive of one entry.
#include <zlib.h>

#include <memory>

#include "archive/compressed_workers.h"
#include "archive/zip_container.h"
#include "transfer/backup_steps.h"
#include "transfer/state.h"

namespace brellow {
namespace {

class CompressedBackup {
public:
    DWORD Run();

private:
    bool Start();
    bool Transfer();
    bool ReadNextChunk();
    bool WriteBlock();
    DWORD Complete();

    z_stream stream_{};
    bool streamReady_ = false;
    ZipHeaderRecord record_{};
    ULONGLONG remaining_ = 0;
    ULONGLONG compressedBytes_ = 0;
    bool failed_ = false;
};

bool CompressedBackup::Start() {
    stream_ = z_stream{};
    stream_.next_out = g_bufDeflate;
    stream_.avail_out = kChunkBytes;
    ULONGLONG planned = g_ullDeviceSize - g_ullGapBytes;
    if (!BeginArchive(&record_, planned, ChooseZip64(g_ullDeviceSize, planned),
                      DosTimestampNow(), g_szImagePath))
        return false;
    streamReady_ = deflateInit2(&stream_, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    return streamReady_;
}

// The next piece of the card, into the stream's input. Past the leading part
// the walk skips the gap; an empty tail leaves nothing to read.
bool CompressedBackup::ReadNextChunk() {
    DWORD length = NextBackupChunk(&remaining_);
    if (length == 0) return true;
    DWORD bytesRead = 0;
    // A short read would leave a hole in the image: the backup fails instead.
    if (!ReadFile(g_hDevice, g_bufDeviceData, length, &bytesRead, nullptr) || bytesRead != length)
        return false;
    remaining_ -= bytesRead;
    PublishReadRemaining(remaining_);
    stream_.next_in = g_bufDeviceData;
    stream_.avail_in = bytesRead;
    record_.crc32 = static_cast<DWORD>(crc32(record_.crc32, g_bufDeviceData, bytesRead));
    return true;
}

bool CompressedBackup::WriteBlock() {
    DWORD length = kChunkBytes - stream_.avail_out;
    stream_.next_out = g_bufDeflate;
    stream_.avail_out = kChunkBytes;
    if (!WriteImageBlock(g_bufDeflate, length)) return false;
    compressedBytes_ += length;
    return true;
}

// Passes until the stream has ended; false on a failure or a stop.
bool CompressedBackup::Transfer() {
    for (;;) {
        if (WaitForSingleObject(g_hStopEvent, 0) == WAIT_OBJECT_0) return false;
        if (g_bSuspend.load() != 1) {
            if (stream_.avail_in == 0 && remaining_ != 0 && !ReadNextChunk()) return false;
            int result = deflate(&stream_, remaining_ == 0 ? Z_FINISH : Z_NO_FLUSH);
            if ((result == Z_STREAM_END || stream_.avail_out == 0) && !WriteBlock()) return false;
            if (result == Z_STREAM_END) return true;
            if (result != Z_OK && result != Z_BUF_ERROR) return false;
        }
        Sleep(1);
    }
}

// Closes the archive over whatever was written, so even a stopped image is a
// well-formed archive until it is deleted; the counter reads 0 only once the
// file is closed.
DWORD CompressedBackup::Complete() {
    if (streamReady_ && deflateEnd(&stream_) != Z_OK) failed_ = true;
    if (!FinishArchive(&record_, compressedBytes_)) failed_ = true;
    return EndBackupRun(failed_);
}

DWORD CompressedBackup::Run() {
    ClearBuffer(g_bufDeviceData);
    ClearBuffer(g_bufDeflate);
    ClearBuffer(g_bufVerify);
    remaining_ = g_ullDeviceSize;
    g_ullReadRemaining.store(remaining_, std::memory_order_release);
    g_hImageFile = CreateFileA(g_szImagePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) return EndBackupCannotCreate();
    if (!Start() || !Transfer()) {
        failed_ = true;
        g_bFailed.store(1, std::memory_order_release);
    }
    return Complete();
}

}  // namespace

DWORD CompressedBackupThread(void*) {
    // The stream's state is large; it lives on the heap, not on the stack.
    auto backup = std::make_unique<CompressedBackup>();
    return backup->Run();
}

}  // namespace brellow
