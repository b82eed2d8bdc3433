// The program's pictures for the Qt window: bitmaps, icons and the frames of
// the animation clips, loaded by resource number from the compiled-in files.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <vector>

namespace brellow::qt {

// A null pixmap while the resource is missing. Loaded once, kept for the run.
QPixmap Bitmap(unsigned resourceId);
QPixmap Icon(unsigned resourceId);

// The frames of an animation resource, the clip's background colour (its first
// frame's top-left pixel) made transparent; empty when missing or unreadable.
const std::vector<QImage>& AnimationFrames(unsigned resourceId);

// Decodes an AVI file of one 8-bit run-length-encoded video stream (the form
// of the program's clips). Empty when the file is not one.
std::vector<QImage> DecodeRle8Avi(const QByteArray& file);

}  // namespace brellow::qt
