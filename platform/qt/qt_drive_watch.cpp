#include "platform/qt/qt_drive_watch.h"

#include <QSocketNotifier>

namespace brellow::qt {
namespace {

// A reader announces a card as a disk, then each partition, then a media
// change: one refresh for them all.
constexpr int kSettleMs = 400;

}  // namespace

DriveWatch::DriveWatch(QObject* parent, std::function<bool()> refresh)
    : QObject(parent), refresh_(std::move(refresh)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    QObject::connect(&settle_, &QTimer::timeout, this, [this] {
        if (!refresh_()) settle_.start();
    });
    if (events_.Descriptor() < 0) return;  // the refresh button alone
    auto* notifier = new QSocketNotifier(events_.Descriptor(), QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [this] {
        if (events_.Drain()) settle_.start();
    });
}

QString RowIdentity(const QString& shown) {
    const qsizetype disk = shown.indexOf(QLatin1String("(Disk "));
    const qsizetype end = disk < 0 ? -1 : shown.indexOf(QLatin1Char(')'), disk);
    if (end < 0 || shown.mid(end + 1).trimmed().isEmpty()) return shown;
    return shown.left(disk) + shown.mid(end + 1);
}

}  // namespace brellow::qt
