// The window's drive list follows the cards: a block device added, removed or
// changed (a card inserted into a reader, a loop device attached) asks for a
// refresh, once the burst of events one card makes has settled.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "platform/linux/block_events.h"

namespace brellow::qt {

class DriveWatch final : public QObject {
public:
    // `refresh` runs on the interface thread; it returns false when the
    // window cannot take a refresh now, and is asked again a moment later.
    DriveWatch(QObject* parent, std::function<bool()> refresh);

private:
    native::BlockEvents events_;
    QTimer settle_;
    std::function<bool()> refresh_;
};

// What names a row of the drive list whatever its place: the device and
// mount point after "(Disk N)", which a disk inserted before it renumbers;
// the whole text when it has none.
QString RowIdentity(const QString& shown);

}  // namespace brellow::qt
