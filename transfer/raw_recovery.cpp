// Writes a raw image onto the card. The first 16 MiB go last, so an
// interrupted recovery leaves a card that does not boot rather than one that
// boots half-written.
#include "transfer/recovery_steps.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {
namespace {

// The length of the next transfer of the body or the tail. Past the leading
// part it skips the gap on the card; the gap is not counted.
DWORD NextRecoveryChunk(ULONGLONG remaining) {
    ULONGLONG leading = remaining - g_ullTailBytes;
    if (leading > kChunkBytes) return kChunkBytes;
    if (leading != 0) return static_cast<DWORD>(leading);
    if (g_ullGapBytes != 0)
        SetFilePointerEx(g_hDevice, LARGE_INTEGER{static_cast<LONGLONG>(g_ullGapBytes)}, nullptr,
                         FILE_CURRENT);
    return static_cast<DWORD>(g_ullTailBytes);
}

// One chunk from the image to the card at the current positions. An image
// read that stops short means the file changed since the command measured
// it; writing the padding would put wrong bytes on the card.
bool ReadImageChunk(DWORD length) {
    DWORD bytesRead = 0;
    return ReadFile(g_hImageFile, g_bufFileData, length, &bytesRead, nullptr) && bytesRead == length;
}

bool WriteCardChunk(DWORD length) {
    if (!WriteToCard(g_bufFileData, length)) return false;
    return g_bVerify == 0 || VerifyOnCard(g_bufFileData, length, g_bufVerify);
}

void SkipHead() {
    SetFilePointer(g_hDevice, static_cast<LONG>(kChunkBytes), nullptr, FILE_CURRENT);
    SetFilePointer(g_hImageFile, static_cast<LONG>(kChunkBytes), nullptr, FILE_CURRENT);
}

// The last pass: the image's first 16 MiB onto the card's.
DWORD WriteHeadPass() {
    SetFilePointer(g_hImageFile, 0, nullptr, FILE_BEGIN);
    if (!ReadImageChunk(kChunkBytes)) return EndRecoveryRun(true, FailureCause::Image);
    if (!WriteHeadToCard(g_bufFileData, g_bufVerify)) return EndRecoveryRun(true);
    return EndRecoveryRun(false);
}

}  // namespace

// The loop runs on its own count: a stop zeroes the shared counter, and must
// end the run as a stop, never as the normal end.
DWORD RawRecoveryThread(void*) {
    bool headSkipped = false;
    ClearBuffer(g_bufFileData);
    ClearBuffer(g_bufVerify);
    ULONGLONG remaining = g_ullWriteTotal;
    g_ullWriteRemaining.store(remaining, std::memory_order_release);
    g_hImageFile = CreateFileA(g_szImagePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (g_hImageFile == INVALID_HANDLE_VALUE) return EndRecoveryCannotOpen();

    for (;;) {
        if (WaitForSingleObject(g_hStopEvent, 0) == WAIT_OBJECT_0)
            return EndRecoveryRun(true, FailureCause::Stop);
        if (g_bSuspend.load() == 1) {
            Sleep(1);
            continue;
        }
        if (!headSkipped) {
            SkipHead();
            remaining -= kChunkBytes;
            headSkipped = true;
        } else if (remaining == 0) {
            return WriteHeadPass();
        } else {
            DWORD length = NextRecoveryChunk(remaining);
            if (!ReadImageChunk(length)) return EndRecoveryRun(true, FailureCause::Image);
            if (!WriteCardChunk(length)) return EndRecoveryRun(true);
            remaining -= length;
        }
        // The body and the tail are written: the first 16 MiB are next. The
        // counter goes straight from the tail's value to 16 MiB, never through
        // 0, which would tell the timer the recovery is over.
        g_ullWriteRemaining.store(remaining == 0 ? kChunkBytes : remaining,
                                  std::memory_order_release);
        Sleep(1);
    }
}

}  // namespace brellow
