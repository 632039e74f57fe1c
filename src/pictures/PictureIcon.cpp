/*
 * Reads a Windows icon or cursor file without Qt's icon plugin. readIcon checks the six-byte
 * directory header and keeps each sixteen-byte directory entry whose data lies inside the file. It
 * sorts those entries by pixel area, then bit depth, largest first, and returns the first one that
 * decodes, through Qt's PNG reader or decodeDibEntry. decodeDibEntry halves the stored height and
 * lets the shared DIB decoder read the colours. It then takes transparency from the 32-bit alpha
 * channel or, failing that, from the one-bit mask.
 */
#include "pictures/PictureIcon.h"

#include "bytes/LittleEndian.h"
#include "pictures/MetafileCanvas.h"

#include <QtEndian>

#include <algorithm>
#include <vector>

namespace pictures {
namespace {

using bytes::s32;
using bytes::u16;
using bytes::u32;

QImage fail(QString* error, const char* why) {
    if (error) *error = QStringLiteral("ICO: %1").arg(QLatin1String(why));
    return {};
}

// An entry stored as a DIB: the header counts the colour picture and the
// one-bit AND mask below it as one picture of twice the height.
QImage decodeDibEntry(QByteArray entry) {
    if (entry.size() < 40) return {};
    auto* p = reinterpret_cast<uchar*>(entry.data());
    const quint32 headerSize = u32(p);
    if (headerSize < 40 || headerSize > quint32(entry.size())) return {};
    const qint32 width = s32(p + 4);
    // The stored height spans colour rows plus mask rows, so a stored 64 gives a 32-pixel picture.
    const qint32 height = s32(p + 8) / 2;
    const int bitCount = u16(p + 14);
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024) return {};
    // Writing the halved height back makes decodeDib read only the colour rows and ignore the
    // mask.
    qToLittleEndian<qint32>(height, p + 8);
    qToLittleEndian<quint32>(0, p + 20); // image size: let the reader compute it

    QImage colours = metafile::decodeDib(QByteArrayView(entry), QByteArrayView());
    if (colours.isNull()) return {};
    colours = colours.convertToFormat(QImage::Format_ARGB32);

    // Where the bits start: after the header and the colour table.
    qint64 tableEntries = 0;
    if (bitCount <= 8) {
        const quint32 used = u32(p + 32);
        // A nonzero colour count at offset 32 that is below the maximum sizes the table; otherwise
        // the table is full, e.g. 256 entries at 8 bits.
        tableEntries = used && used < (1u << bitCount) ? used : (1 << bitCount);
    }
    // Rows are padded to four bytes: a 20-pixel 24-bit row takes (480 + 31) / 32 * 4 = 60 bytes.
    const qint64 colourStride = ((qint64(width) * bitCount + 31) / 32) * 4;
    const qint64 bitsAt = headerSize + tableEntries * 4;
    const qint64 maskAt = bitsAt + colourStride * height;
    const qint64 maskStride = ((qint64(width) + 31) / 32) * 4;

    bool alphaSeen = false;
    // Alpha is read only from uncompressed 32-bit entries whose rows fit in the data; if every
    // alpha byte is zero, the channel counts as unused and the mask decides instead.
    if (bitCount == 32 && u32(p + 16) == 0 && bitsAt + colourStride * height <= entry.size()) {
        for (int y = 0; y < height && !alphaSeen; ++y) {
            // DIB rows are stored bottom-up, so picture row y is stored row height - 1 - y.
            const uchar* row = p + bitsAt + colourStride * (height - 1 - y);
            for (int x = 0; x < width; ++x)
                if (row[4 * x + 3] != 0) {
                    alphaSeen = true;
                    break;
                }
        }
        if (alphaSeen)
            for (int y = 0; y < height; ++y) {
                const uchar* row = p + bitsAt + colourStride * (height - 1 - y);
                auto* out = reinterpret_cast<QRgb*>(colours.scanLine(y));
                for (int x = 0; x < width; ++x)
                    out[x] = qRgba(qRed(out[x]), qGreen(out[x]), qBlue(out[x]), row[4 * x + 3]);
            }
    }
    // The mask is skipped when it would run past the end of the entry, leaving the picture opaque.
    if (!alphaSeen && maskAt + maskStride * height <= entry.size()) {
        for (int y = 0; y < height; ++y) {
            const uchar* row = p + maskAt + maskStride * (height - 1 - y);
            auto* out = reinterpret_cast<QRgb*>(colours.scanLine(y));
            // Mask bits run from the most significant bit first: pixel 9 is bit 0x40 of byte 1,
            // and a set bit clears the pixel to transparent.
            for (int x = 0; x < width; ++x)
                if (row[x / 8] & (0x80 >> (x % 8))) out[x] = qRgba(0, 0, 0, 0);
        }
    }
    return colours;
}

} // namespace

QImage readIcon(const QByteArray& bytes, QString* error) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 size = bytes.size();
    // Reserved word 0, then type 1 for icons or 2 for cursors.
    if (size < 6 || u16(p) != 0 || (u16(p + 2) != 1 && u16(p + 2) != 2))
        return fail(error, "not an icon file");
    const int count = u16(p + 4);
    if (count == 0 || 6 + qint64(count) * 16 > size)
        return fail(error, "icon directory is damaged");

    // Try the entries from the largest down until one decodes.
    struct Entry {
        int area;
        int bits;
        qint64 offset, length;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        const uchar* e = p + 6 + 16 * i;
        // A width or height byte of 0 stands for 256.
        const int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        const qint64 length = u32(e + 8), offset = u32(e + 12);
        // Entries that start inside the header, run past the end of the file or hold under 8 bytes
        // are dropped; comparing length against size - offset avoids overflowing offset + length.
        if (offset < 6 || offset > size || length > size - offset || length < 8) continue;
        entries.push_back({w * h, u16(e + 6), offset, length});
    }
    // stable_sort keeps directory order among entries of equal area and depth.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.area != b.area ? a.area > b.area : a.bits > b.bits;
    });
    for (const Entry& e : entries) {
        const QByteArray data = bytes.mid(e.offset, e.length);
        QImage image =
            data.startsWith("\x89PNG") ? QImage::fromData(data, "PNG") : decodeDibEntry(data);
        if (!image.isNull()) return image;
    }
    // Reached when every entry was dropped or none decoded.
    return fail(error, "no readable picture in icon file");
}

} // namespace pictures
