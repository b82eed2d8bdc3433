/*
 * Loads pictures from Qt resources by kind and number and keeps each result for later calls.
 * Bitmaps and icons go through Qt's own readers, while animations are decoded here: the RIFF
 * chunks are walked down to the stream format and the frame data, then each frame is drawn over
 * the one before it. A malformed clip gives no frames at all, not the part that decoded.
 */
#include "platform/qt/qt_pictures.h"

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QtEndian>
#include <map>
#include <mutex>
#include <optional>

namespace brellow::qt {
namespace {

// For example, kind "icon" and id 5 give ":/brellow/icon/5".
QString ResourcePath(const char* kind, unsigned id) {
    return QStringLiteral(":/brellow/%1/%2").arg(QLatin1String(kind)).arg(id);
}

std::uint32_t Le32(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<std::uint32_t>(data.constData() + at);
}

struct Chunk {
    QByteArray fourcc;
    qsizetype body;  // offset of the chunk's data
    qsizetype size;
};

// The chunks of a RIFF list body [from, end); nullopt when one runs past it.
std::optional<std::vector<Chunk>> Chunks(const QByteArray& data, qsizetype from, qsizetype end) {
    std::vector<Chunk> chunks;
    while (from + 8 <= end) {
        Chunk chunk{data.mid(from, 4), from + 8, static_cast<qsizetype>(Le32(data, from + 4))};
        // The size comes from the file, so it is checked here before a caller reads the chunk's
        // data.
        if (chunk.body + chunk.size > end) return std::nullopt;
        chunks.push_back(chunk);
        // Chunks start on even offsets: a body at 20 with size 5 ends at 25, and the next chunk
        // starts at 26.
        from = chunk.body + chunk.size + (chunk.size & 1);
    }
    return chunks;
}

// A list's first four data bytes name its kind, which is why callers walk its contents from body +
// 4. The result points into `chunks`, so that vector must outlive it.
const Chunk* FindList(const std::vector<Chunk>& chunks, const QByteArray& data, const char* kind) {
    for (const Chunk& chunk : chunks)
        if (chunk.fourcc == "LIST" && chunk.size >= 4 && data.mid(chunk.body, 4) == kind)
            return &chunk;
    return nullptr;
}

// BI_RLE8 onto the previous frame's pixels: runs, absolute runs, line ends,
// deltas and the end of the bitmap, lines bottom-up. False on a malformed code.
bool DecodeRle8(const QByteArray& data, qsizetype at, qsizetype end, QImage* image) {
    const int width = image->width(), height = image->height();
    int x = 0, line = 0;
    auto put = [&](int value) {
        if (x < width && line < height) image->scanLine(height - 1 - line)[x] = static_cast<uchar>(value);
        ++x;
    };
    while (at + 2 <= end) {
        const uchar count = static_cast<uchar>(data[at]), value = static_cast<uchar>(data[at + 1]);
        at += 2;
        if (count != 0) {
            for (int i = 0; i < count; ++i) put(value);
        } else if (value == 0) {
            x = 0;
            ++line;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (at + 2 > end) return false;
            // A delta only moves the position; the pixels it skips keep the previous frame's
            // values.
            x += static_cast<uchar>(data[at]);
            line += static_cast<uchar>(data[at + 1]);
            at += 2;
        } else {
            if (at + value > end) return false;
            for (int i = 0; i < value; ++i) put(static_cast<uchar>(data[at + i]));
            // Absolute runs are padded to an even length: 3 pixels take up 4 bytes.
            at += value + (value & 1);
        }
    }
    return true;  // a frame may end without its end-of-bitmap code
}

}  // namespace

std::vector<QImage> DecodeRle8Avi(const QByteArray& file) {
    if (file.size() < 12 || file.left(4) != "RIFF" || file.mid(8, 4) != "AVI ") return {};
    // The RIFF size does not count the first 8 bytes, and the file's real length caps it if the
    // header claims more.
    auto top = Chunks(file, 12, std::min<qsizetype>(file.size(), 8 + Le32(file, 4)));
    if (!top) return {};
    const Chunk* hdrl = FindList(*top, file, "hdrl");
    const Chunk* movi = FindList(*top, file, "movi");
    if (hdrl == nullptr || movi == nullptr) return {};
    auto header = Chunks(file, hdrl->body + 4, hdrl->body + hdrl->size);
    if (!header) return {};
    const Chunk* strl = FindList(*header, file, "strl");
    if (strl == nullptr) return {};
    auto stream = Chunks(file, strl->body + 4, strl->body + strl->size);
    if (!stream) return {};
    const Chunk* format = nullptr;
    for (const Chunk& chunk : *stream)
        if (chunk.fourcc == "strf") format = &chunk;
    // The offsets below are those of a BITMAPINFOHEADER, 40 bytes long, with the palette straight
    // after it.
    if (format == nullptr || format->size < 40) return {};
    const qsizetype info = format->body;
    const int width = static_cast<int>(Le32(file, info + 4));
    const int height = static_cast<int>(Le32(file, info + 8));
    const int bits = qFromLittleEndian<std::uint16_t>(file.constData() + info + 14);
    const std::uint32_t compression = Le32(file, info + 16);
    std::uint32_t colours = Le32(file, info + 32);
    // Zero stands for the full palette of an 8-bit image.
    if (colours == 0) colours = 256;
    // Compression 1 is BI_RLE8. The last test keeps the palette inside the chunk: 256 colours need
    // 40 + 1024 = 1064 bytes.
    if (bits != 8 || compression != 1 || width <= 0 || height <= 0 || width > 4096 ||
        height > 4096 || colours > 256 || format->size < 40 + 4 * static_cast<qsizetype>(colours))
        return {};
    QList<QRgb> palette;
    for (std::uint32_t i = 0; i < colours; ++i) {
        const uchar* entry = reinterpret_cast<const uchar*>(file.constData() + info + 40 + 4 * i);
        // Palette entries are stored as blue, green, red and a spare byte, hence the reversed
        // order.
        palette.push_back(qRgb(entry[2], entry[1], entry[0]));
    }
    auto frames = Chunks(file, movi->body + 4, movi->body + movi->size);
    if (!frames) return {};
    QImage canvas(width, height, QImage::Format_Indexed8);
    canvas.setColorTable(palette);
    // The first frame has no predecessor, so pixels it skips show palette entry 0.
    canvas.fill(0);
    std::vector<QImage> decoded;
    for (const Chunk& chunk : *frames) {
        // A frame's code is a two-digit stream number and a type, as in "00dc"; sound and other
        // chunks are passed over.
        if (chunk.fourcc.mid(2, 2) != "dc" && chunk.fourcc.mid(2, 2) != "db") continue;
        if (!DecodeRle8(file, chunk.body, chunk.body + chunk.size, &canvas)) return {};
        // The conversion makes a separate image, so drawing the next frame on the canvas leaves
        // this one alone. An empty chunk repeats the previous picture.
        decoded.push_back(canvas.convertToFormat(QImage::Format_ARGB32));
    }
    if (decoded.empty()) return {};
    // The clip's background is shown as the dialog's own.
    const QRgb background = decoded.front().pixel(0, 0);
    // The colour is taken from the first frame's top left pixel before this loop clears it, and is
    // then cleared wherever it occurs, inside the drawing too.
    for (QImage& frame : decoded)
        for (int y = 0; y < frame.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
            for (int x = 0; x < frame.width(); ++x)
                if (row[x] == background) row[x] = qRgba(0, 0, 0, 0);
        }
    return decoded;
}

QPixmap Bitmap(unsigned resourceId) {
    static std::map<unsigned, QPixmap> loaded;
    auto found = loaded.find(resourceId);
    if (found != loaded.end()) return found->second;
    QPixmap picture(ResourcePath("bitmap", resourceId), "BMP");
    // A picture that fails to load is stored as a null pixmap, so it is not tried again.
    return loaded[resourceId] = picture;
}

QPixmap Icon(unsigned resourceId) {
    static std::map<unsigned, QPixmap> loaded;
    auto found = loaded.find(resourceId);
    if (found != loaded.end()) return found->second;
    // The largest image of the icon file, at its own size.
    QImageReader reader(ResourcePath("icon", resourceId), "ICO");
    QImage best;
    do {
        QImage image = reader.read();
        // Only a wider image replaces the best one, so the first of equal width stays.
        if (!image.isNull() && image.width() > best.width()) best = image;
    } while (reader.jumpToNextImage());
    return loaded[resourceId] = QPixmap::fromImage(best);
}

// The reference stays valid because map entries do not move and none is erased. A missing or
// malformed clip is kept as an empty list, which callers must expect.
const std::vector<QImage>& AnimationFrames(unsigned resourceId) {
    static std::map<unsigned, std::vector<QImage>> loaded;
    auto found = loaded.find(resourceId);
    if (found != loaded.end()) return found->second;
    QFile file(ResourcePath("animation", resourceId));
    std::vector<QImage> frames;
    if (file.open(QIODevice::ReadOnly)) frames = DecodeRle8Avi(file.readAll());
    return loaded[resourceId] = std::move(frames);
}

}  // namespace brellow::qt
