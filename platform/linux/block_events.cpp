/*
 * Listens on a non-blocking netlink socket for the kernel's uevents and, on each drain, reads one
 * datagram after another until recv fails, testing each for a block device event. The test needs
 * both a subsystem and an action field, in either order. If the socket or its bind fails, the
 * descriptor stays -1 and a drain reports false at once.
 */
#include "platform/linux/block_events.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace brellow::native {
namespace {

// The kernel's own multicast group; udev's rebroadcasts (group 2) need a
// running udev, which a container or a minimal system may lack.
constexpr unsigned kKernelGroup = 1;

}  // namespace

bool IsBlockDeviceEvent(const char* message, std::size_t size) {
    std::string_view rest(message, size);
    bool block = false;
    bool action = false;
    while (!rest.empty()) {
        // The "ACTION@DEVPATH" header is taken as a field like the others and matches nothing. A
        // last field without its NUL still counts, since npos makes substr take the rest.
        const std::size_t end = rest.find('\0');
        const std::string_view field = rest.substr(0, end);
        if (field == "SUBSYSTEM=block") block = true;
        if (field == "ACTION=add" || field == "ACTION=remove" || field == "ACTION=change")
            action = true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return block && action;
}

BlockEvents::BlockEvents() {
    fd_ = socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd_ < 0) return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelGroup;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

BlockEvents::~BlockEvents() {
    if (fd_ >= 0) close(fd_);
}

bool BlockEvents::Drain() {
    if (fd_ < 0) return false;
    bool seen = false;
    char message[8192];
    for (;;) {
        const ssize_t size = recv(fd_, message, sizeof message, 0);
        if (size < 0) return seen;  // nothing more waiting (or the socket failed)
        if (IsBlockDeviceEvent(message, static_cast<std::size_t>(size))) seen = true;
    }
}

}  // namespace brellow::native
