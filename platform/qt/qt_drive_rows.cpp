/*
 * Extends a row of text by reading the disk number and drive letter back out of it. The number
 * indexes the view's drives; the letter leads to a volume, whose `dev` selects a mount. When a
 * step finds nothing, the text gathered so far is returned.
 */
#include "platform/qt/qt_drive_rows.h"

#include <cstdlib>

namespace brellow::qt {

std::string DescribeDriveRow(const std::string& row, const native::SystemView& view) {
    const std::string marker = "(Disk ";
    const std::size_t at = row.find(marker);
    if (at == std::string::npos || at + marker.size() >= row.size()) return row;
    const char digit = row[at + marker.size()];
    if (digit < '0' || digit > '9') return row;
    const std::size_t disk = static_cast<std::size_t>(digit - '0');
    if (disk >= view.drives.size()) return row;
    std::string described = row;
    while (!described.empty() && described.back() == ' ') described.pop_back();
    described += "  /dev/" + view.drives[disk].name;
    // The row's letter is its first character, unless the row has none.
    if (row.rfind("Unknown", 0) == 0) return described;
    if (const native::Volume* volume = native::FindLetter(view, row[0])) {
        for (const native::MountEntry& entry : view.mounts) {
            // Root "/" picks a mount of the whole file system, not a bind mount of one folder; the
            // first match wins.
            if (entry.dev == volume->dev && entry.root == "/") {
                described += "  " + entry.mountPoint;
                break;
            }
        }
    }
    return described;
}

}  // namespace brellow::qt
