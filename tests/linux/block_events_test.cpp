// Cards coming and going as the kernel tells them, and the system's own names
// of the drives: captured uevent messages, then real loop devices.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "loop_disk.h"
#include "platform/linux/block_events.h"
#include "platform/storage.h"
#include "temp_dir.h"

namespace brellow::testing {
namespace {

using native::BlockEvents;
using native::IsBlockDeviceEvent;

// Builds a message as the kernel lays it out, each field closed by a zero byte. Because the fields
// arrive as C strings, the closing byte can't be left off here; the unterminated case builds its
// string by hand.
std::string Message(std::initializer_list<const char*> fields) {
    std::string message;
    for (const char* field : fields) message.append(field).push_back('\0');
    return message;
}

// Two things must hold together: the subsystem is exactly "block" and the action is add, remove or
// change. A bind of a block device fails the second, a USB device the first. The unterminated
// message gives its length, 10 + 1 + 15 = 26, since a plain C string would end at the first zero
// byte.
TEST(BlockEvents, TellsBlockDevicesAddedRemovedOrChanged) {
    struct Case {
        const char* name;
        std::string message;
        bool block;
    } cases[] = {
        {"loop attached", Message({"change@/devices/virtual/block/loop0", "ACTION=change",
                                   "DEVPATH=/devices/virtual/block/loop0", "SUBSYSTEM=block",
                                   "MAJOR=7", "MINOR=0", "DEVNAME=loop0", "DEVTYPE=disk"}),
         true},
        {"card inserted", Message({"add@/devices/pci0000:00/usb1/1-1/host6/block/sdb",
                                   "ACTION=add", "SUBSYSTEM=block", "DEVNAME=sdb", "DEVTYPE=disk"}),
         true},
        {"partition removed", Message({"remove@/block/sdb/sdb1", "ACTION=remove", "SUBSYSTEM=block",
                                       "DEVNAME=sdb1", "DEVTYPE=partition"}),
         true},
        {"a device of another kind", Message({"add@/devices/usb1/1-1", "ACTION=add",
                                              "SUBSYSTEM=usb", "DEVTYPE=usb_device"}),
         false},
        {"a block device bound to its driver", Message({"bind@/block/sdb", "ACTION=bind",
                                                        "SUBSYSTEM=block"}),
         false},
        // The last field without its terminator, and a value that only starts alike.
        {"unterminated", std::string("ACTION=add\0SUBSYSTEM=block", 26), true},
        {"look-alike", Message({"ACTION=add", "SUBSYSTEM=blockish"}), false},
        {"empty", std::string(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsBlockDeviceEvent(c.message.data(), c.message.size()), c.block) << c.name;
}

// A loop device attached is heard from the kernel, and named by its device.
TEST(BlockEvents, HearsALoopDeviceAttached) {
    if (std::string why = LoopUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
    // Opened before the loop device is attached. The socket receives only what is sent after it
    // starts listening, so in the other order the event would be missed.
    BlockEvents events;
    ASSERT_GE(events.Descriptor(), 0) << "no uevent socket";
    TempDir dir;
    LoopDisk disk(dir.path(), false);
    ASSERT_TRUE(disk.error().empty()) << disk.error();
    bool heard = false;
    // Waits at most 50 times 100 ms, about five seconds. Events of other devices can also wake the
    // poll, so the loop ends early only when Drain returns true; a timeout just uses up one round.
    for (int wait = 0; wait < 50 && !heard; ++wait) {
        pollfd ready{events.Descriptor(), POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) heard = events.Drain();
    }
    EXPECT_TRUE(heard);

    UseStorage(nullptr);
    // A negative number has to stop the test here: cast to unsigned below, -1 would become
    // 4294967295 and ask for a drive that doesn't exist.
    ASSERT_GE(disk.DriveNumber(), 0);
    EXPECT_EQ(GetDriveDeviceName(static_cast<unsigned>(disk.DriveNumber())), disk.device());
}

}  // namespace
}  // namespace brellow::testing
