// Cards inserted and removed: the kernel's uevents about block devices, read
// from a netlink socket. The parsing is apart from the socket, so it is tested
// on captured messages.
#pragma once

#include <cstddef>

namespace brellow::native {

// Whether one uevent message ("ACTION@DEVPATH\0KEY=VALUE\0...") tells of a
// disk or partition added, removed or changed (a loop device attached or
// detached, a medium inserted into a reader).
bool IsBlockDeviceEvent(const char* message, std::size_t size);

// The kernel's uevents, as a descriptor to watch. Without the socket (a
// system that refuses it) there is nothing to watch, and the drive list is
// refreshed by its button alone.
class BlockEvents {
public:
    BlockEvents();
    ~BlockEvents();
    BlockEvents(const BlockEvents&) = delete;
    BlockEvents& operator=(const BlockEvents&) = delete;

    // -1 when there is no socket.
    int Descriptor() const { return fd_; }
    // Reads every waiting message; true when one was about a block device.
    bool Drain();

private:
    int fd_ = -1;
};

}  // namespace brellow::native
