// An open regular file, whole disk or volume behind a handle.
#pragma once

#include <string>

#include "platform/storage_provider.h"

namespace brellow::native {

enum class FileKind { Regular, Disk, Volume };

// The alignment of direct I/O on a regular file: a whole page covers every
// file system's block.
inline constexpr unsigned kDirectBlock = 4096;

class LinuxFile final : public FileObject {
public:
    // Takes the descriptor. direct: the descriptor was opened with O_DIRECT,
    // so every transfer must be a whole number of blockSize-byte sectors.
    // `uncached`: every read comes from the medium (a device, or a file
    // opened without buffering); with `direct` the descriptor has O_DIRECT.
    LinuxFile(int fd, FileKind kind, std::string path, bool direct, unsigned blockSize,
              bool uncached = true);
    ~LinuxFile() override;

    bool Read(void* buffer, DWORD length, DWORD* done) override;
    bool Write(const void* buffer, DWORD length, DWORD* done) override;
    bool Seek(LONGLONG distance, DWORD method, LONGLONG* position) override;
    bool Flush() override;
    bool SetEnd() override;
    bool Size(ULONGLONG* size) override;
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override;  // device_control.cpp

private:
    bool IsDevice() const { return kind_ != FileKind::Regular; }
    bool CheckTransfer(DWORD length) const;
    bool NeedsBounce(const void* buffer) const;
    bool FailTransfer(int error) const;

    // Device controls (device_control.cpp).
    bool Lock();
    bool Unlock();
    bool Dismount();
    bool MountsIdle();
    bool Geometry(bool extended, void* out, DWORD outSize, DWORD* returned);
    bool Extents(void* out, DWORD outSize, DWORD* returned);
    bool Eject();
    bool MediaRemoval(const void* in, DWORD inSize);

    int fd_;
    int claimFd_ = -1;  // the O_EXCL descriptor of a locked disk or volume
    bool claimOnDismount_ = false;  // a mounted volume locked while nothing used it
    FileKind kind_;
    std::string path_;
    bool direct_;
    unsigned blockSize_;
    bool uncached_;
    LONGLONG position_ = 0;
};

}  // namespace brellow::native
