// Copies the card into a compressed image: the same walk over the card as the
// raw backup, through a raw deflate stream at level 1 made on all cores,
// laid down as a ZIP archive of one entry.
#include <zlib.h>

#include <memory>

#include "archive/compressed_workers.h"
#include "archive/parallel_deflate.h"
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
    bool Pass(bool* ended);
    bool WriteChunk();
    DWORD Complete();

    std::unique_ptr<ParallelDeflate> deflate_;
    ZipHeaderRecord record_{};
    ULONGLONG remaining_ = 0;
    ULONGLONG compressedBytes_ = 0;
    bool failed_ = false;
};

bool CompressedBackup::Start() {
    ULONGLONG planned = g_ullDeviceSize - g_ullGapBytes;
    if (!BeginArchive(&record_, planned, ChooseZip64(g_ullDeviceSize, planned),
                      DosTimestampNow(), g_szImagePath))
        return false;
    deflate_ = std::make_unique<ParallelDeflate>();
    return true;
}

// The chunk's deflated pieces, in order, into the image.
bool CompressedBackup::WriteChunk() {
    for (std::size_t piece = 0; piece < deflate_->Pieces(); ++piece) {
        DWORD length = deflate_->OutputLength(piece);
        if (length != 0 && !WriteImageBlock(deflate_->Output(piece), length)) return false;
        compressedBytes_ += length;
    }
    return true;
}

// One chunk of the card: read, deflated on all cores, written. Past the
// leading part the walk skips the gap; an empty tail leaves only the
// stream's final block to write.
bool CompressedBackup::Pass(bool* ended) {
    DWORD length = NextBackupChunk(&remaining_);
    if (length != 0) {
        DWORD bytesRead = 0;
        // A short read would leave a hole in the image: the backup fails instead.
        if (!ReadFile(g_hDevice, g_bufDeviceData, length, &bytesRead, nullptr) ||
            bytesRead != length)
            return false;
        record_.crc32 = static_cast<DWORD>(crc32(record_.crc32, g_bufDeviceData, bytesRead));
    }
    *ended = remaining_ - length == 0;
    if (!deflate_->Compress(g_bufDeviceData, length, *ended) || !WriteChunk()) return false;
    remaining_ -= length;
    PublishReadRemaining(remaining_);
    return true;
}

// Passes until the stream has ended; false on a failure or a stop.
bool CompressedBackup::Transfer() {
    for (;;) {
        if (WaitForSingleObject(g_hStopEvent, 0) == WAIT_OBJECT_0) return false;
        if (g_bSuspend.load() != 1) {
            bool ended = false;
            if (!Pass(&ended)) return false;
            if (ended) return true;
        }
        Sleep(1);
    }
}

// Closes the archive over whatever was written, so even a stopped image is a
// well-formed archive until it is deleted; the counter reads 0 only once the
// file is closed.
DWORD CompressedBackup::Complete() {
    deflate_.reset();
    if (!FinishArchive(&record_, compressedBytes_)) failed_ = true;
    return EndBackupRun(failed_);
}

DWORD CompressedBackup::Run() {
    ClearBuffer(g_bufDeviceData);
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
    // The record is large; it lives on the heap, not on the stack.
    auto backup = std::make_unique<CompressedBackup>();
    return backup->Run();
}

}  // namespace brellow
