/*
 * Builds little-endian WMF and EMF byte streams in memory for the tests. put16 and put32 write
 * fields, colorRef and dib24 encode colours and bitmaps, and WmfWriter and EmfWriter collect
 * records through chained calls. Each writer only appends to its record buffer, so records appear
 * in call order. build may be called at any time; it frames the buffer with a header and an EOF
 * record without changing it.
 */
#pragma once

// Small writers that build WMF and EMF files record by record, so the tests
// can say exactly what a metafile contains.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace testpictures {

// Little-endian: the low byte goes first.
inline void put16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

inline void put32(QByteArray& b, quint32 v) {
    // The low half goes first, so 32-bit values are little-endian too.
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

inline quint32 floatBits(float f) {
    // memcpy copies the float's bits without a pointer cast; the value itself is not converted.
    quint32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// COLORREF as stored: red, green, blue, 0.
inline quint32 colorRef(QColor c) {
    // Red goes in the low byte and blue in bits 16..23, with the top byte 0; pure blue gives
    // 0x00FF0000.
    return quint32(c.red() | c.green() << 8 | c.blue() << 16);
}

// A bottom-up 24-bit DIB (BITMAPINFOHEADER + bits) of a small picture.
inline QByteArray dib24(const QImage& picture) {
    QByteArray b;
    const int w = picture.width(), h = picture.height();
    // Rows are padded to a multiple of 4 bytes: a width of 2 gives 6 bytes of colour plus 2 of
    // padding, a stride of 8.
    const int stride = (w * 3 + 3) & ~3;
    // Header size 40, then the width and a positive height, which marks the rows as bottom-up.
    put32(b, 40);
    put32(b, quint32(w));
    put32(b, quint32(h));
    // One plane, 24 bits per pixel and no compression, then the image size, the resolution fields
    // and zero colour counts.
    put16(b, 1);
    put16(b, 24);
    put32(b, 0);
    put32(b, quint32(stride * h));
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    // The last picture row is stored first, with each pixel as blue, green, red.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row;
        for (int x = 0; x < w; ++x) {
            const QRgb c = picture.pixel(x, y);
            row.append(char(qBlue(c)));
            row.append(char(qGreen(c)));
            row.append(char(qRed(c)));
        }
        row.append(stride - row.size(), '\0');
        b.append(row);
    }
    return b;
}

// Records are kept apart from the header, so build can compute the file size and the largest
// record from them.
class WmfWriter {
public:
    // Appends a record: the parameter words exactly in file order, then any
    // extra bytes (padded to a whole word).
    WmfWriter& record(quint16 function, std::initializer_list<qint16> words,
                      QByteArray extra = {}) {
        // Pads an odd number of extra bytes with a zero, so the record stays a whole number of
        // 16-bit words.
        if (extra.size() % 2) extra.append('\0');
        // Size in words: 2 for the 32-bit size, 1 for the function, then the parameters and extra
        // bytes; a rectangle gives 3 + 4 = 7.
        const quint32 size = 3 + quint32(words.size()) + quint32(extra.size() / 2);
        put32(records_, size);
        put16(records_, function);
        for (qint16 w : words)
            put16(records_, quint16(w));
        records_.append(extra);
        // Tracked for the header's largest-record field; it starts at 3, the size of the EOF
        // record that build appends.
        maxRecord_ = std::max(maxRecord_, size);
        return *this;
    }

    // Bytes appended as they are, for records no valid writer would produce.
    WmfWriter& raw(const QByteArray& bytes) {
        records_.append(bytes);
        return *this;
    }

    // Helpers in natural order; the writer reverses them as WMF wants.
    WmfWriter& windowOrg(int x, int y) { return record(0x020B, {qint16(y), qint16(x)}); }
    WmfWriter& windowExt(int x, int y) { return record(0x020C, {qint16(y), qint16(x)}); }
    WmfWriter& rectangle(int l, int t, int r, int b) {
        return record(0x041B, {qint16(b), qint16(r), qint16(t), qint16(l)});
    }
    WmfWriter& moveTo(int x, int y) { return record(0x0214, {qint16(y), qint16(x)}); }
    WmfWriter& lineTo(int x, int y) { return record(0x0213, {qint16(y), qint16(x)}); }
    WmfWriter& pen(int style, int width, QColor c) {
        const quint32 ref = colorRef(c);
        // Pen parameters: style, width, a zero word, then the COLORREF as low and high words.
        return record(0x02FA,
                      {qint16(style), qint16(width), 0, qint16(ref & 0xFFFF), qint16(ref >> 16)});
    }
    WmfWriter& brush(int style, QColor c, int hatch = 0) {
        const quint32 ref = colorRef(c);
        // Brush parameters: style, the COLORREF as low and high words, then the hatch.
        return record(0x02FC,
                      {qint16(style), qint16(ref & 0xFFFF), qint16(ref >> 16), qint16(hatch)});
    }
    WmfWriter& select(int index) { return record(0x012D, {qint16(index)}); }
    WmfWriter& deleteObject(int index) { return record(0x01F0, {qint16(index)}); }

    // The whole file; a placeable header when `bbox` is valid.
    QByteArray build(QRect bbox = {}, int unitsPerInch = 1440, int objects = 8) const {
        QByteArray out;
        // A default QRect is invalid, so the default call writes no placeable header.
        if (bbox.isValid()) {
            QByteArray ph;
            // The placeable header's fixed key, a zero handle word, the box as left, top, right
            // and bottom, the units per inch and a zero reserved field: 20 bytes.
            put32(ph, 0x9AC6CDD7);
            put16(ph, 0);
            put16(ph, quint16(bbox.left()));
            put16(ph, quint16(bbox.top()));
            put16(ph, quint16(bbox.left() + bbox.width()));
            put16(ph, quint16(bbox.top() + bbox.height()));
            put16(ph, quint16(unitsPerInch));
            put32(ph, 0);
            quint16 sum = 0;
            // The checksum is the XOR of those ten 16-bit words, which makes 22 bytes in all.
            for (int i = 0; i < 10; ++i)
                sum ^= qFromLittleEndian<quint16>(ph.constData() + 2 * i);
            put16(ph, sum);
            out.append(ph);
        }
        QByteArray eof;
        // The EOF record: size 3 words, function 0.
        put32(eof, 3);
        put16(eof, 0);
        // Standard header: type 1, a header size of 9 words (18 bytes) and version 0x0300.
        put16(out, 1);
        put16(out, 9);
        put16(out, 0x0300);
        // The total size in words covers the header, records and EOF; with 14 bytes of records it
        // is (18 + 14 + 6) / 2 = 19.
        put32(out, quint32((18 + records_.size() + eof.size()) / 2));
        // The object count, 8 by default, then the largest record and a zero parameter count.
        put16(out, quint16(objects));
        put32(out, maxRecord_);
        put16(out, 0);
        out.append(records_);
        out.append(eof);
        return out;
    }

private:
    QByteArray records_;
    quint32 maxRecord_ = 3;
};

class EmfWriter {
public:
    // Appends a record of 32-bit fields followed by extra bytes (padded).
    EmfWriter& record(quint32 type, std::initializer_list<quint32> fields, QByteArray extra = {}) {
        // EMF records are padded to a multiple of 4 bytes.
        while (extra.size() % 4)
            extra.append('\0');
        put32(body_, type);
        // The size in bytes includes the 8-byte type and size head; a rectangle gives 8 + 16 = 24.
        put32(body_, quint32(8 + 4 * fields.size() + extra.size()));
        for (quint32 f : fields)
            put32(body_, f);
        body_.append(extra);
        // Counted for the header's record count.
        ++count_;
        return *this;
    }

    EmfWriter& rectangle(int l, int t, int r, int b) {
        return record(43, {quint32(l), quint32(t), quint32(r), quint32(b)});
    }
    EmfWriter& moveTo(int x, int y) { return record(27, {quint32(x), quint32(y)}); }
    EmfWriter& lineTo(int x, int y) { return record(54, {quint32(x), quint32(y)}); }
    EmfWriter& pen(int index, int style, int width, QColor c) {
        return record(38, {quint32(index), quint32(style), quint32(width), 0, colorRef(c)});
    }
    EmfWriter& brush(int index, int style, QColor c, int hatch = 0) {
        return record(39, {quint32(index), quint32(style), colorRef(c), quint32(hatch)});
    }
    EmfWriter& select(quint32 index) { return record(37, {index}); }

    // EXTTEXTOUTW at (x, y) with the given UTF-16 text.
    EmfWriter& textOut(int x, int y, const QString& text) {
        QByteArray chars;
        for (QChar c : text)
            put16(chars, c.unicode());
        // Pads the UTF-16 characters so the record stays a multiple of 4; 'abc' is 6 bytes, padded
        // to 8.
        while (chars.size() % 4)
            chars.append('\0');
        // The 17 fields take 68 bytes after the 8-byte head, so the string sits at offset 76 from
        // the start of the record.
        const quint32 offString = 76;
        return record(84,
                      {0, 0, quint32(-1), quint32(-1), 1, floatBits(1), floatBits(1), quint32(x),
                       quint32(y), quint32(text.size()), offString, 0, 0, 0, quint32(-1),
                       quint32(-1), 0},
                      chars);
    }

    // Header with the given bounds (device pixels) and frame (0.01 mm), on
    // a reference device of 1000 x 1000 pixels and 250 x 250 mm.
    QByteArray build(QRect bounds, QRect frame) const {
        QByteArray eof;
        // EOF record: type 14, size 20, no palette entries, a palette offset of 16, and its own
        // size again as the last field.
        put32(eof, 14);
        put32(eof, 20);
        put32(eof, 0);
        put32(eof, 16);
        put32(eof, 20);
        QByteArray h;
        // Type 1 and size 88: the header is always 88 bytes, so the first record begins at offset
        // 88.
        put32(h, 1);
        put32(h, 88);
        for (int v : {bounds.left(), bounds.top(), bounds.right(), bounds.bottom(), frame.left(),
                      frame.top(), frame.right(), frame.bottom()})
            put32(h, quint32(v));
        // The signature lands at byte 40, after the 8-byte head, the bounds and the frame.
        put32(h, 0x464D4520);
        put32(h, 0x10000);
        // File size in bytes, then the record count, where the extra 2 are the header and EOF
        // records.
        put32(h, quint32(88 + body_.size() + eof.size()));
        put32(h, quint32(count_ + 2));
        // 16 handles and a reserved word, then a zero description length and offset and no palette
        // entries.
        put16(h, 16);
        put16(h, 0);
        put32(h, 0);
        put32(h, 0);
        put32(h, 0);
        // The reference device's size in pixels, then in millimetres.
        put32(h, 1000);
        put32(h, 1000);
        put32(h, 250);
        put32(h, 250);
        return h + body_ + eof;
    }

private:
    QByteArray body_;
    int count_ = 0;
};

} // namespace testpictures
