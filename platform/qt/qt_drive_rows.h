// The rows of the Linux window's drive list carry what Linux calls the card:
// its device and, where it is mounted, the mount point of the row's volume.
#pragma once

#include <string>

#include "platform/linux/system_disks.h"

namespace brellow::qt {

// "E Drive    (Disk 1) " becomes "E Drive    (Disk 1)  /dev/sdb  /media/card";
// "Unknown (Disk 2) " gets the device alone. A row whose disk the view does
// not have stays as it is.
std::string DescribeDriveRow(const std::string& row, const native::SystemView& view);

}  // namespace brellow::qt
