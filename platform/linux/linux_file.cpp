// I/O on a handle. Positions are kept here and every transfer is a positioned
// pread/pwrite, so a failed transfer never moves the file pointer.
#include "platform/linux/linux_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/linux/errors.h"
#include "platform/win32_names.h"

namespace brellow::native {
namespace {

inline constexpr DWORD kErrorNegativeSeek = 131;
inline constexpr std::size_t kBounceAlignment = 4096;

// Whole length or end of file; -1 with errno on failure.
ssize_t ReadFully(int fd, void* buffer, std::size_t length, off_t offset) {
    std::size_t total = 0;
    while (total < length) {
        ssize_t n = pread(fd, static_cast<char*>(buffer) + total, length - total, offset + total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

// Through the page cache a 16 MiB write costs the kernel several times what
// sixteen writes of 1 MiB do (measured: about 1 s against 0.25 s of system
// time per GiB), so buffered writes go in pieces; direct ones go whole.
inline constexpr std::size_t kBufferedPieceBytes = 1024 * 1024;

// Whole length, in pieces of at most `piece` bytes; -1 with errno on failure.
ssize_t WriteFully(int fd, const void* buffer, std::size_t length, off_t offset,
                   std::size_t piece) {
    std::size_t total = 0;
    while (total < length) {
        const std::size_t part = length - total < piece ? length - total : piece;
        ssize_t n = pwrite(fd, static_cast<const char*>(buffer) + total, part, offset + total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) {
            errno = ENOSPC;
            return -1;
        }
        total += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

// The kernel keeps a file's dirty pages until a tenth of the memory is dirty
// or they are old (half a minute by default, ten on some machines), so an
// image written through the cache would reach the disk only at the closing
// flush, all of it after the transfer. Handing each block to the disk as it
// is written lets the disk work while the card is read; the flush then finds
// little left. Only a hint: the flush still reports any failure of the
// writeback.
void StartWriteBack(int fd, off_t offset, ssize_t length) {
    if (length > 0) sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<char, FreeDeleter>;

AlignedBuffer AllocateAligned(std::size_t length) {
    std::size_t rounded = (length + kBounceAlignment - 1) / kBounceAlignment * kBounceAlignment;
    return AlignedBuffer(static_cast<char*>(std::aligned_alloc(kBounceAlignment, rounded)));
}

}  // namespace

LinuxFile::LinuxFile(int fd, FileKind kind, std::string path, bool direct, unsigned blockSize,
                     bool uncached)
    : fd_(fd), kind_(kind), path_(std::move(path)), direct_(direct), blockSize_(blockSize),
      uncached_(uncached) {}

LinuxFile::~LinuxFile() {
    if (claimFd_ >= 0) close(claimFd_);
    close(fd_);
}

// Like Windows on a raw disk: offsets and lengths must be whole sectors.
bool LinuxFile::CheckTransfer(DWORD length) const {
    if (!IsDevice()) return true;
    if (position_ % blockSize_ != 0 || length % blockSize_ != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return true;
}

bool LinuxFile::NeedsBounce(const void* buffer) const {
    return direct_ && reinterpret_cast<std::uintptr_t>(buffer) % blockSize_ != 0;
}

bool LinuxFile::FailTransfer(int error) const {
    // Past the end of a disk the kernel says "no space"; Windows names the
    // missing sector.
    if (IsDevice() && error == ENOSPC) return Fail(ERROR_SECTOR_NOT_FOUND);
    return FailErrno(error);
}

bool LinuxFile::Read(void* buffer, DWORD length, DWORD* done) {
    *done = 0;
    if (length == 0) return true;
    if (!CheckTransfer(length)) return false;
    if (uncached_ && !direct_) {
        // No O_DIRECT here: write the range back and drop it from the cache
        // so the read comes from the medium.
        if (!IsDevice())
            sync_file_range(fd_, position_, length,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                SYNC_FILE_RANGE_WAIT_AFTER);
        posix_fadvise(fd_, position_, length, POSIX_FADV_DONTNEED);
    }
    ssize_t n;
    if (NeedsBounce(buffer)) {
        AlignedBuffer bounce = AllocateAligned(length);
        if (!bounce) return Fail(kErrorNotEnoughMemory);
        n = ReadFully(fd_, bounce.get(), length, position_);
        if (n > 0) std::memcpy(buffer, bounce.get(), static_cast<std::size_t>(n));
    } else {
        n = ReadFully(fd_, buffer, length, position_);
    }
    if (n < 0) return FailTransfer(errno);
    position_ += n;
    *done = static_cast<DWORD>(n);
    return true;
}

bool LinuxFile::Write(const void* buffer, DWORD length, DWORD* done) {
    *done = 0;
    if (length == 0) return true;
    if (!CheckTransfer(length)) return false;
    const std::size_t piece = direct_ ? length : kBufferedPieceBytes;
    ssize_t n;
    if (NeedsBounce(buffer)) {
        AlignedBuffer bounce = AllocateAligned(length);
        if (!bounce) return Fail(kErrorNotEnoughMemory);
        std::memcpy(bounce.get(), buffer, length);
        n = WriteFully(fd_, bounce.get(), length, position_, piece);
    } else {
        n = WriteFully(fd_, buffer, length, position_, piece);
    }
    if (n < 0) return FailTransfer(errno);
    // Without O_DIRECT the data must still be on the device before success.
    if (IsDevice() && !direct_ && fdatasync(fd_) != 0) return FailTransfer(errno);
    if (!IsDevice() && !direct_) StartWriteBack(fd_, position_, n);
    position_ += n;
    *done = static_cast<DWORD>(n);
    return true;
}

bool LinuxFile::Seek(LONGLONG distance, DWORD method, LONGLONG* position) {
    LONGLONG base = 0;
    if (method == FILE_CURRENT) {
        base = position_;
    } else if (method == FILE_END) {
        ULONGLONG size = 0;
        if (!Size(&size)) return false;
        base = static_cast<LONGLONG>(size);
    } else if (method != FILE_BEGIN) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    LONGLONG target = 0;
    if (__builtin_add_overflow(base, distance, &target)) return Fail(ERROR_INVALID_PARAMETER);
    if (target < 0) return Fail(kErrorNegativeSeek);
    position_ = target;
    *position = target;
    return true;
}

bool LinuxFile::Flush() {
    if (fsync(fd_) != 0) return FailErrno(errno);
    return true;
}

bool LinuxFile::SetEnd() {
    if (IsDevice()) return Fail(ERROR_INVALID_PARAMETER);  // a disk's size is fixed
    if (ftruncate(fd_, position_) != 0) return FailErrno(errno);
    return true;
}

bool LinuxFile::Size(ULONGLONG* size) {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return FailErrno(errno);
    if (!S_ISBLK(info.st_mode)) {
        *size = static_cast<ULONGLONG>(info.st_size);
        return true;
    }
    std::uint64_t bytes = 0;
    if (ioctl(fd_, BLKGETSIZE64, &bytes) != 0) return FailErrno(errno);
    *size = bytes;
    return true;
}

}  // namespace brellow::native
