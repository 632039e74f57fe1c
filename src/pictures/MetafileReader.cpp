/*
 * Renders Windows metafiles (WMF) and enhanced metafiles (EMF) into raster images. For each format
 * a header parser (wmfLayout, emfHeader) checks the fixed header and extracts any stated extent. A
 * player class then walks the records in file order, keeps a table of created pens, brushes and
 * fonts, and forwards state changes and drawing calls to a metafile::Canvas. renderWmf and
 * renderEmf build a Canvas::Reference and a natural size from the header, then pass render a
 * lambda that constructs and runs a player. When no extent is stated, render plays the file once
 * on a measuring canvas to find the bounds, then plays it again onto a white image sized by
 * outputSize. Failures come back as an empty image plus an optional message.
 */
#include "pictures/MetafileReader.h"

#include "bytes/LittleEndian.h"
#include "pictures/MetafileCanvas.h"

#include <cmath>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

namespace pictures {

using metafile::Brush;
using metafile::Canvas;
using metafile::Font;
using metafile::Pen;

using bytes::f32;
using bytes::s16;
using bytes::s32;
using bytes::u16;
using bytes::u32;

namespace {

// A file with more records than this is not a cover picture.
constexpr qint64 kMaxRecords = 5'000'000;

// Something created but of no use to us (palettes, regions, bitmaps): it
// still occupies its slot in the object table.
struct OtherObject {};
using Object = std::variant<Pen, Brush, Font, OtherObject>;

// Applies a stored object according to which alternative it holds; an OtherObject matches no
// branch, so selecting a palette or region leaves the current pen, brush and font unchanged.
void select(Canvas& canvas, const Object& object) {
    if (const auto* pen = std::get_if<Pen>(&object))
        canvas.setPen(*pen);
    else if (const auto* brush = std::get_if<Brush>(&object))
        canvas.setBrush(*brush);
    else if (const auto* font = std::get_if<Font>(&object))
        canvas.setFont(*font);
}

// The error pointer may be null, and then the message is dropped.
void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

// The output size for a picture whose natural size (at 96 dpi) is `natural`.
std::optional<QSize> outputSize(QSizeF natural, int maxSide) {
    // Absolute values let a box given with flipped corners still measure as positive.
    const double w = std::abs(natural.width()), h = std::abs(natural.height());
    // A zero, negative or non-finite side yields nullopt, which render reports as "no usable
    // extent".
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return std::nullopt;
    // A maxSide below 1 is treated as 1.
    maxSide = std::max(1, maxSide);
    // The minimum is capped at maxSide, so upscaling a small picture can never push it past the
    // limit.
    const int minSide = std::min(kMinMetafileSide, maxSide);
    const double longest = std::max(w, h);
    double scale = 1;
    // Only the longest side is compared, which keeps the aspect ratio: a natural 2000x1000 with
    // maxSide 500 gives scale 0.25 and output 500x250. Pictures smaller than minSide are enlarged
    // until their longest side equals minSide.
    if (longest > maxSide)
        scale = maxSide / longest;
    else if (longest < minSide)
        scale = minSide / longest;
    // Each side is clamped to at least 1 pixel; a 1000x1 picture at maxSide 500 gets height
    // lround(0.5) = 1.
    const int ow = std::clamp(int(std::lround(w * scale)), 1, maxSide);
    const int oh = std::clamp(int(std::lround(h * scale)), 1, maxSide);
    return QSize(ow, oh);
}

// Whether a DIB (starting with its header) is stored bottom-up, which is
// what the source coordinates of StretchDIBits-style records refer to.
bool bottomUp(QByteArrayView info) {
    // A header too short to read defaults to bottom-up, the ordinary DIB orientation.
    if (info.size() < 12) return true;
    const auto* p = reinterpret_cast<const uchar*>(info.data());
    // A header whose size field is 12 is the small form, which stores no signed height and is
    // treated as bottom-up.
    if (u32(p) == 12) return true;
    // Otherwise the height at offset 8 is signed: a positive height means bottom-up and a negative
    // height means top-down.
    return info.size() >= 12 && s32(p + 8) > 0;
}

// Source rectangle of a blit in the coordinates of the decoded image.
QRectF sourceRect(const QImage& img, double x, double y, double w, double h, bool fromBottom) {
    // A zero source width or height means the whole decoded image is used as the source.
    if (w == 0 || h == 0) return QRectF(img.rect());
    // Flips the source y for bottom-up data: with an image 100 high, y = 10 and h = 20 become y =
    // 70.
    if (fromBottom) y = img.height() - y - h;
    return QRectF(x, y, w, h);
}

// ================================================================ WMF

constexpr quint32 kPlaceableKey = 0x9AC6CDD7;

// Filled by wmfLayout; bbox and unitsPerInch carry values only when the placeable prefix is
// present.
struct WmfLayout {
    bool placeable = false;
    QRectF bbox;
    double unitsPerInch = 0;
    qint64 recordsStart = 0;
    int objectCount = 0;
};

// Accepts an optional 22-byte placeable prefix, recognised by its key, followed by the 18-byte
// standard header. Any other input gives nullopt, which also makes looksLikeWmf false.
std::optional<WmfLayout> wmfLayout(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 n = bytes.size();
    WmfLayout layout;
    qint64 header = 0;
    if (n >= 22 && u32(p) == kPlaceableKey) {
        layout.placeable = true;
        // Coordinates are signed 16-bit values, and normalized() keeps the box's size positive
        // even when it is stored with inverted corners.
        const double left = s16(p + 6), top = s16(p + 8), right = s16(p + 10), bottom = s16(p + 12);
        layout.bbox = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
        layout.unitsPerInch = u16(p + 14);
        header = 22;
    }
    // The standard header must fit after the prefix, if there is one.
    if (n < header + 18) return std::nullopt;
    const uchar* h = p + header;
    const quint16 type = u16(h), headerWords = u16(h + 2), version = u16(h + 4);
    // Accepts only header types 1 and 2, a header length of 9 words, and one of two version
    // values.
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
        return std::nullopt;
    // The count at offset 10 of the standard header sizes the initial object table.
    layout.objectCount = u16(h + 10);
    layout.recordsStart = header + 18;
    return layout;
}

// Plays WMF records onto a canvas. The object table works like the WMF handle table: each create
// fills the lowest free slot, and SELECTOBJECT and DELETEOBJECT refer to objects by slot index.
// The player keeps pointers into the byte array and a reference to the layout, so both must
// outlive it.
class WmfPlayer {
public:
    // The object table starts with objectCount empty slots.
    WmfPlayer(const QByteArray& bytes, const WmfLayout& layout, Canvas& canvas)
        : data_(reinterpret_cast<const uchar*>(bytes.constData())), size_(bytes.size()),
          layout_(layout), canvas_(canvas), objects_(size_t(layout.objectCount)) {}

    void play() {
        qint64 offset = layout_.recordsStart;
        qint64 count = 0;
        // Playback stops at the end of the data, after kMaxRecords records, or once the canvas
        // reports it is exhausted.
        while (offset + 6 <= size_ && count++ < kMaxRecords && !canvas_.exhausted()) {
            // A record's size is counted in 16-bit words and includes its 6-byte header (a 32-bit
            // size and a 16-bit function).
            const qint64 words = u32(data_ + offset);
            const quint16 function = u16(data_ + offset + 4);
            // Fewer than 3 words cannot even hold the header, and a size larger than the bytes
            // left means the record was cut off. Dividing the remaining bytes by 2 avoids overflow
            // when multiplying words.
            if (words < 3 || words > (size_ - offset) / 2)
                break; // damaged or cut off: keep what we have
            // Function 0 is the end-of-file record.
            if (function == 0x0000) break;
            // The parameter bytes are whatever follows the header: a 5-word record has 10 - 6 = 4
            // parameter bytes.
            record(function, data_ + offset + 6, words * 2 - 6);
            offset += words * 2;
        }
    }

private:
    // Reuses the first empty slot, so indexes freed by DELETEOBJECT are given out again just as
    // the file expects. When no slot is free the table grows, up to 65535 entries; after that the
    // object is not stored.
    void create(Object object) {
        for (auto& slot : objects_) {
            if (!slot) {
                slot = std::move(object);
                return;
            }
        }
        if (objects_.size() < 65535) objects_.push_back(std::move(object));
    }

    // The whole remaining parameter block goes in as the first view and the second view is empty.
    QImage dib(const uchar* p, qint64 size) {
        return metafile::decodeDib(QByteArrayView(reinterpret_cast<const char*>(p), size),
                                   QByteArrayView());
    }

    void record(quint16 function, const uchar* p, qint64 size);

    const uchar* data_;
    qint64 size_;
    const WmfLayout& layout_;
    Canvas& canvas_;
    std::vector<std::optional<Object>> objects_;
    // Charset of the most recently selected font, used to decode the 8-bit strings in TEXTOUT and
    // EXTTEXTOUT.
    int fontCharset_ = 0;
};

// Builds a rectangle from two corners without normalizing it, so the canvas receives the corners
// exactly as stored.
QRectF ltrb(double left, double top, double right, double bottom) {
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Handles one record's parameters. WMF stores parameters in reverse order, so the last word in the
// record is the first argument: a point is built as {w(1), w(0)}, that is (x, y).
void WmfPlayer::record(quint16 function, const uchar* p, qint64 size) {
    // Parameter i as a signed 16-bit word; callers check `size` first.
    auto w = [p](int i) { return double(s16(p + 2 * i)); };
    // Each case checks that its parameters fit before reading them; a record that is too short is
    // skipped, apart from the object cases below.
    auto need = [size](qint64 bytes) { return size >= bytes; };

    switch (function) {
    case 0x0201: // SETBKCOLOR
        if (need(4)) canvas_.setBkColor(metafile::colorRef(p));
        break;
    case 0x0209: // SETTEXTCOLOR
        if (need(4)) canvas_.setTextColor(metafile::colorRef(p));
        break;
    case 0x0102: // SETBKMODE
        if (need(2)) canvas_.setBkMode(u16(p));
        break;
    case 0x0103: // SETMAPMODE
        if (need(2)) canvas_.setMapMode(u16(p));
        break;
    case 0x0106: // SETPOLYFILLMODE
        if (need(2)) canvas_.setPolyFillMode(u16(p));
        break;
    case 0x012E: // SETTEXTALIGN
        if (need(2)) canvas_.setTextAlign(u16(p));
        break;
    case 0x020B: // SETWINDOWORG
        if (need(4)) canvas_.setWindowOrg({w(1), w(0)});
        break;
    case 0x020C: // SETWINDOWEXT
        if (need(4)) canvas_.setWindowExt({w(1), w(0)});
        break;
    case 0x020D: // SETVIEWPORTORG
        if (need(4)) canvas_.setViewportOrg({w(1), w(0)});
        break;
    case 0x020E: // SETVIEWPORTEXT
        if (need(4)) canvas_.setViewportExt({w(1), w(0)});
        break;
    case 0x020F: // OFFSETWINDOWORG
        if (need(4)) canvas_.offsetWindowOrg({w(1), w(0)});
        break;
    case 0x0211: // OFFSETVIEWPORTORG
        if (need(4)) canvas_.offsetViewportOrg({w(1), w(0)});
        break;
    case 0x0410: // SCALEWINDOWEXT
        // The four words are reversed too, so w(3) is the first argument.
        if (need(8)) canvas_.scaleWindowExt(w(3), w(2), w(1), w(0));
        break;
    case 0x0412: // SCALEVIEWPORTEXT
        if (need(8)) canvas_.scaleViewportExt(w(3), w(2), w(1), w(0));
        break;
    case 0x001E: // SAVEDC
        canvas_.saveState();
        break;
    case 0x0127: // RESTOREDC
        if (need(2)) canvas_.restoreState(int(w(0)));
        break;
    case 0x0415: // EXCLUDECLIPRECT
        if (need(8)) canvas_.excludeClip(ltrb(w(3), w(2), w(1), w(0)));
        break;
    case 0x0416: // INTERSECTCLIPRECT
        if (need(8)) canvas_.intersectClip(ltrb(w(3), w(2), w(1), w(0)));
        break;

    // ---- objects
    case 0x02FA: // CREATEPENINDIRECT
        // Pen style is read from word 0, width from word 1, and the color from byte 6. A record
        // that is too short still takes a slot, so that later indexes keep lining up with the
        // file's numbering.
        if (need(10))
            create(metafile::makePen(u16(p), w(1), metafile::colorRef(p + 6)));
        else
            create(OtherObject{});
        break;
    case 0x02FC: // CREATEBRUSHINDIRECT
        if (need(8))
            create(metafile::makeBrush(u16(p), metafile::colorRef(p + 2), u16(p + 6)));
        else
            create(OtherObject{});
        break;
    case 0x02FB: // CREATEFONTINDIRECT
        // The 18 fixed bytes hold height, width, escapement, weight and the style and charset
        // bytes. The face name of up to 32 bytes follows; it is cut at the first NUL and decoded
        // with the font's own charset.
        if (need(18)) {
            Font font;
            font.height = w(0);
            font.width = w(1);
            font.escapement = int(w(2));
            font.weight = int(w(4));
            font.italic = p[10] != 0;
            font.underline = p[11] != 0;
            font.strikeOut = p[12] != 0;
            font.charset = p[13];
            QByteArray face(reinterpret_cast<const char*>(p + 18),
                            int(std::min<qint64>(size - 18, 32)));
            const int nul = face.indexOf('\0');
            if (nul >= 0) face.truncate(nul);
            font.face = metafile::decodeAnsiText(face, font.charset);
            create(font);
        } else {
            create(OtherObject{});
        }
        break;
    case 0x0142: // DIBCREATEPATTERNBRUSH
        // With any style word other than 3, the packed DIB after the 4-byte header becomes the
        // pattern. Style 3 or a short record gives a plain gray brush, which still takes a slot.
        if (need(4) && u16(p) != 3) {
            Brush brush;
            brush.kind = Brush::Pattern;
            brush.color = Qt::gray;
            brush.pattern = dib(p + 4, size - 4);
            create(brush);
        } else {
            create(metafile::makeBrush(0, Qt::gray, 0));
        }
        break;
    // These objects cannot be drawn, but they still take slots so that indexes stay aligned.
    case 0x00F7: // CREATEPALETTE
    case 0x01F9: // CREATEPATTERNBRUSH
    case 0x06FF: // CREATEREGION
        create(OtherObject{});
        break;
    case 0x012D: // SELECTOBJECT
        if (need(2)) {
            const quint16 index = u16(p);
            // An out-of-range index or an empty slot is ignored.
            if (index < objects_.size() && objects_[index]) {
                select(canvas_, *objects_[index]);
                // Remembers the charset only when the selected object is a font; selecting a pen
                // or brush keeps the previous value.
                if (const auto* font = std::get_if<Font>(&*objects_[index]))
                    fontCharset_ = font->charset;
            }
        }
        break;
    case 0x01F0: // DELETEOBJECT
        // Emptying the slot lets create reuse this index.
        if (need(2) && u16(p) < objects_.size()) objects_[u16(p)].reset();
        break;

    // ---- drawing
    case 0x0214: // MOVETO
        if (need(4)) canvas_.moveTo({w(1), w(0)});
        break;
    case 0x0213: // LINETO
        if (need(4)) canvas_.lineTo({w(1), w(0)});
        break;
    case 0x0324: // POLYGON
    case 0x0325: // POLYLINE
        if (need(2)) {
            // A count is followed by n points of 4 bytes each, x first: for n = 3 the record needs
            // 2 + 12 = 14 bytes.
            const qint64 n = u16(p);
            if (!need(2 + n * 4)) break;
            QPolygonF points;
            points.reserve(n);
            for (qint64 i = 0; i < n; ++i)
                points << QPointF(w(int(1 + 2 * i)), w(int(2 + 2 * i)));
            if (function == 0x0324)
                canvas_.polygon(points);
            else
                canvas_.polyline(points);
        }
        break;
    case 0x0538: // POLYPOLYGON
        if (need(2)) {
            // Layout is a polygon count, then one 16-bit point count per polygon, then all the
            // points. With counts 3 and 4, the record needs 2 + 4 + 28 = 34 bytes.
            const qint64 polys = u16(p);
            if (!need(2 + polys * 2)) break;
            // Each count is at most 65535, so this sum cannot overflow a qint64.
            qint64 total = 0;
            for (qint64 i = 0; i < polys; ++i)
                total += u16(p + 2 + 2 * i);
            if (!need(2 + polys * 2 + total * 4)) break;
            std::vector<QPolygonF> list;
            list.reserve(size_t(polys));
            const uchar* pts = p + 2 + polys * 2;
            for (qint64 i = 0; i < polys; ++i) {
                const int n = u16(p + 2 + 2 * i);
                QPolygonF poly;
                poly.reserve(n);
                for (int k = 0; k < n; ++k, pts += 4)
                    poly << QPointF(s16(pts), s16(pts + 2));
                list.push_back(std::move(poly));
            }
            canvas_.polyPolygon(list);
        }
        break;
    case 0x041B: // RECTANGLE
        if (need(8)) canvas_.rectangle(ltrb(w(3), w(2), w(1), w(0)));
        break;
    case 0x0418: // ELLIPSE
        if (need(8)) canvas_.ellipse(ltrb(w(3), w(2), w(1), w(0)));
        break;
    case 0x061C: // ROUNDRECT
        // The corner ellipse size is stored last, as height then width.
        if (need(12)) canvas_.roundRect(ltrb(w(5), w(4), w(3), w(2)), QSizeF(w(1), w(0)));
        break;
    case 0x0817: // ARC
    case 0x0830: // CHORD
    case 0x081A: // PIE
        // The last argument tells the canvas the kind: 0 for arc, 1 for chord, 2 for pie.
        if (need(16))
            canvas_.arc(ltrb(w(7), w(6), w(5), w(4)), {w(3), w(2)}, {w(1), w(0)},
                        function == 0x0817 ? 0 : (function == 0x0830 ? 1 : 2));
        break;
    case 0x061D: // PATBLT
        // The raster operation is the first 32-bit value; the rectangle is an origin plus a size,
        // not two corners.
        if (need(12)) canvas_.patBlt(QRectF(w(5), w(4), w(3), w(2)), u32(p));
        break;

    // ---- text
    case 0x0521: // TEXTOUT
        if (need(2)) {
            // A negative length counts as zero. The string is padded to an even number of bytes
            // and followed by y and then x; a length of 5 pads to 6 and needs 12 bytes.
            const qint64 length = std::max<qint64>(0, s16(p));
            const qint64 padded = (length + 1) & ~qint64(1);
            if (!need(2 + padded + 4)) break;
            const QByteArray bytes(reinterpret_cast<const char*>(p + 2), int(length));
            const uchar* tail = p + 2 + padded;
            canvas_.text({double(s16(tail + 2)), double(s16(tail))},
                         metafile::decodeAnsiText(bytes, fontCharset_), {}, 0, std::nullopt);
        }
        break;
    case 0x0A32: // EXTTEXTOUT
        if (need(8)) {
            const QPointF at(w(1), w(0));
            // Fixed part: y, x, character count and options. A clip or opaque rectangle of 8 bytes
            // comes next only when the options ask for one.
            const qint64 length = std::max<qint64>(0, s16(p + 4));
            const unsigned options = u16(p + 6);
            qint64 at8 = 8;
            std::optional<QRectF> rect;
            if ((options & (metafile::ETO_OPAQUE | metafile::ETO_CLIPPED)) &&
                need(8 + 8 + length)) {
                // Unlike the other WMF rectangles, this one is stored in forward order.
                rect = ltrb(w(4), w(5), w(6), w(7));
                at8 += 8;
            }
            // If the string does not fit, the whole record is skipped.
            if (!need(at8 + length)) break;
            const QByteArray bytes(reinterpret_cast<const char*>(p + at8), int(length));
            // The spacing array starts after the string, padded to an even number of bytes.
            const qint64 dxAt = at8 + ((length + 1) & ~qint64(1));
            std::vector<double> dx;
            const QString text = metafile::decodeAnsiText(bytes, fontCharset_);
            // Widths come per byte; with a single-byte charset that is one
            // per character and we can place each glyph where it was.
            if (need(dxAt + length * 2) && text.size() == length) {
                dx.reserve(size_t(length));
                for (qint64 i = 0; i < length; ++i)
                    dx.push_back(s16(p + dxAt + 2 * i));
            }
            canvas_.text(at, text, dx, options, rect);
        }
        break;

    // ---- bitmaps
    case 0x0940: // DIBBITBLT
        // A record with exactly 18 parameter bytes carries no bitmap and is drawn as a pattern
        // fill of the rectangle in words 8 to 5.
        if (size == 18) {
            if (need(18)) canvas_.patBlt(QRectF(w(8), w(7), w(6), w(5)), u32(p));
        } else if (need(16)) {
            // The bitmap follows 16 fixed bytes. The source origin is at words 3 and 2, and the
            // source size equals the destination size.
            const QImage img = dib(p + 16, size - 16);
            canvas_.image(img, sourceRect(img, w(3), w(2), w(5), w(4), false),
                          QRectF(w(7), w(6), w(5), w(4)), u32(p));
        }
        break;
    case 0x0B41: // DIBSTRETCHBLT
        // Exactly 22 parameter bytes means no bitmap, so this is a pattern fill.
        if (size == 22) {
            canvas_.patBlt(QRectF(w(10), w(9), w(8), w(7)), u32(p));
        } else if (need(20)) {
            // The source rectangle is at words 5 to 2 and the destination at words 9 to 6; they
            // can differ, which stretches the image.
            const QImage img = dib(p + 20, size - 20);
            canvas_.image(img, sourceRect(img, w(5), w(4), w(3), w(2), false),
                          QRectF(w(9), w(8), w(7), w(6)), u32(p));
        }
        break;
    case 0x0F43: // STRETCHDIB
        if (need(22)) {
            // The DIB header decides whether the source y must be flipped.
            const QByteArrayView info(reinterpret_cast<const char*>(p + 22), size - 22);
            const QImage img = dib(p + 22, size - 22);
            canvas_.image(img, sourceRect(img, w(6), w(5), w(4), w(3), bottomUp(info)),
                          QRectF(w(10), w(9), w(8), w(7)), u32(p));
        }
        break;
    case 0x0D33: // SETDIBTODEV
        if (need(18)) {
            const QByteArrayView info(reinterpret_cast<const char*>(p + 18), size - 18);
            const QImage img = dib(p + 18, size - 18);
            // Width and height are shared between source and destination, and the pixels are
            // always copied straight with no other raster operation.
            canvas_.image(img, sourceRect(img, w(4), w(3), w(6), w(5), bottomUp(info)),
                          QRectF(w(8), w(7), w(6), w(5)), metafile::ROP_SRCCOPY);
        }
        break;
    default:
        break; // not drawn by us; skipped by its size
    }
}

// Looks for the window the metafile sets up for itself.
void scanWmfWindow(const QByteArray& bytes, const WmfLayout& layout, std::optional<QPointF>* org,
                   std::optional<QSizeF>* ext) {
    // Walks the records with the same framing checks as WmfPlayer::play, but draws nothing. The
    // first SETWINDOWORG and the first SETWINDOWEXT with both sides nonzero are kept, and the walk
    // stops once both are found.
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 size = bytes.size();
    qint64 offset = layout.recordsStart;
    qint64 count = 0;
    while (offset + 6 <= size && count++ < kMaxRecords) {
        const qint64 words = u32(data + offset);
        const quint16 function = u16(data + offset + 4);
        if (words < 3 || words > (size - offset) / 2 || function == 0) break;
        const uchar* p = data + offset + 6;
        // At least 5 words guarantees 4 parameter bytes. The values are stored y first.
        if (words >= 5 && function == 0x020B && !*org) *org = QPointF(s16(p + 2), s16(p));
        if (words >= 5 && function == 0x020C && !*ext && s16(p) != 0 && s16(p + 2) != 0)
            *ext = QSizeF(s16(p + 2), s16(p));
        if (*org && *ext) break;
        offset += words * 2;
    }
}

// ================================================================ EMF

constexpr quint32 kEmfSignature = 0x464D4520;

// Extent fields read from fixed offsets of the EMF header record.
struct EmfHeader {
    QRect bounds; // reference device pixels, inclusive
    QRect frame;  // 0.01 mm, inclusive
    QSize device; // reference device in pixels
    QSize millimeters;
};

// The first record must be type 1 with the signature at offset 40, and its stated size must be at
// least 88 bytes and no larger than the data.
std::optional<EmfHeader> emfHeader(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() < 88 || u32(p) != 1 || u32(p + 40) != kEmfSignature) return std::nullopt;
    const quint32 size = u32(p + 4);
    if (size < 88 || size > quint32(bytes.size())) return std::nullopt;
    EmfHeader h;
    // Both rectangles are built from stored inclusive corners, without normalizing.
    h.bounds = QRect(QPoint(s32(p + 8), s32(p + 12)), QPoint(s32(p + 16), s32(p + 20)));
    h.frame = QRect(QPoint(s32(p + 24), s32(p + 28)), QPoint(s32(p + 32), s32(p + 36)));
    h.device = QSize(s32(p + 72), s32(p + 76));
    h.millimeters = QSize(s32(p + 80), s32(p + 84));
    return h;
}

// Plays EMF records onto a canvas. Objects live in a map keyed by the handle number the file
// assigns, so creating an object under an existing handle replaces it. Stock objects never enter
// the map; they go straight to the canvas.
class EmfPlayer {
public:
    EmfPlayer(const QByteArray& bytes, Canvas& canvas)
        : data_(reinterpret_cast<const uchar*>(bytes.constData())), size_(bytes.size()),
          canvas_(canvas) {}

    void play() {
        qint64 offset = 0;
        qint64 count = 0;
        // Each record starts with a 32-bit type and a 32-bit length in bytes that includes this
        // 8-byte header.
        while (offset + 8 <= size_ && count++ < kMaxRecords && !canvas_.exhausted()) {
            const quint32 type = u32(data_ + offset);
            const qint64 length = u32(data_ + offset + 4);
            if (length < 8 || length > size_ - offset)
                break;      // damaged or cut off: keep what we have
            if (type == 14) // EOF
                break;
            record(type, data_ + offset, length);
            // Lengths are not forced to be multiples of 4; the next record is read wherever this
            // one ends.
            offset += length;
        }
    }

private:
    void record(quint32 type, const uchar* r, qint64 size);

    // Offsets are relative to the record start. Each range is checked against the remaining bytes
    // by subtraction, so a large offset cannot overflow. A header offset below 8 would overlap the
    // record header and is rejected. Any failed check returns a null image, and then *fromBottom
    // is left untouched.
    QImage bitmap(const uchar* r, qint64 size, qint64 offBmi, qint64 cbBmi, qint64 offBits,
                  qint64 cbBits, bool* fromBottom) {
        if (cbBmi <= 0 || offBmi < 8 || offBmi > size || cbBmi > size - offBmi || offBits < 0 ||
            cbBits < 0 || offBits > size || cbBits > size - offBits)
            return {};
        const QByteArrayView info(reinterpret_cast<const char*>(r + offBmi), cbBmi);
        // fromBottom may be null when the caller does not need the orientation.
        if (fromBottom) *fromBottom = bottomUp(info);
        return metafile::decodeDib(
            info, QByteArrayView(reinterpret_cast<const char*>(r + offBits), cbBits));
    }

    void put(quint32 index, Object object) {
        // Handles of 65536 and above are dropped, and an existing entry under the same handle is
        // replaced.
        if (index == 0 || index >= 65536) return; // index 0 is the metafile itself
        objects_[index] = std::move(object);
    }

    // Wide points take 8 bytes (two 32-bit values) and narrow points take 4 bytes (two 16-bit
    // values). The caller must check that n points fit.
    QPolygonF points(const uchar* p, qint64 n, bool wide) {
        QPolygonF out;
        out.reserve(n);
        for (qint64 i = 0; i < n; ++i, p += wide ? 8 : 4)
            out << (wide ? QPointF(s32(p), s32(p + 4)) : QPointF(s16(p), s16(p + 2)));
        return out;
    }

    void text(const uchar* r, qint64 size, bool wide);

    const uchar* data_;
    qint64 size_;
    Canvas& canvas_;
    std::unordered_map<quint32, Object> objects_;
    int fontCharset_ = 0;
};

// Left, top, right and bottom as signed 32-bit values, kept as corners without normalizing.
QRectF rectl(const uchar* p) {
    return QRectF(QPointF(s32(p), s32(p + 4)), QPointF(s32(p + 8), s32(p + 12)));
}

QPointF pointl(const uchar* p) {
    return QPointF(s32(p), s32(p + 4));
}

// Six floats in the order m11, m12, m21, m22, dx, dy.
QTransform xform(const uchar* p) {
    return QTransform(f32(p), f32(p + 4), f32(p + 8), f32(p + 12), f32(p + 16), f32(p + 20));
}

// Reads an EXTTEXTOUT record: reference point at 36, character count at 44, string offset at 48,
// options at 52, rectangle at 56, spacing offset at 72. All offsets are relative to the record
// start.
void EmfPlayer::text(const uchar* r, qint64 size, bool wide) {
    if (size < 76) return;
    const QPointF reference = pointl(r + 36);
    const qint64 chars = u32(r + 44);
    const qint64 offString = u32(r + 48);
    const unsigned options = u32(r + 52);
    const QRectF rect = rectl(r + 56);
    const qint64 offDx = u32(r + 72);
    const qint64 unit = wide ? 2 : 1;
    // The count is checked by dividing the remaining bytes, which avoids overflow from chars *
    // unit.
    if (offString > size || chars > (size - offString) / unit) return;
    QString str;
    // Wide strings are UTF-16 code units copied one by one; 8-bit strings are decoded with the
    // charset of the last selected font.
    if (wide) {
        str.resize(chars);
        for (qint64 i = 0; i < chars; ++i)
            str[i] = QChar(u16(r + offString + 2 * i));
    } else {
        str = metafile::decodeAnsiText(
            QByteArray(reinterpret_cast<const char*>(r + offString), int(chars)), fontCharset_);
    }
    std::vector<double> dx;
    // With ETO_PDY each spacing entry is an x,y pair of 8 bytes, and only the x part is read: with
    // 3 characters, entries start at offDx, offDx + 8 and offDx + 16.
    const qint64 step = (options & metafile::ETO_PDY) ? 8 : 4;
    // Spacing is kept only when the decoded string has exactly one character per entry; a
    // multibyte decoding that changes the length leaves dx empty.
    if (offDx >= 8 && offDx <= size && chars <= (size - offDx) / step && str.size() == chars) {
        dx.reserve(size_t(chars));
        for (qint64 i = 0; i < chars; ++i)
            dx.push_back(s32(r + offDx + step * i));
    }
    std::optional<QRectF> clipRect;
    if (options & (metafile::ETO_OPAQUE | metafile::ETO_CLIPPED)) clipRect = rect;
    canvas_.text(reference, str, dx, options, clipRect);
}

// r points at the record header, so parameters start at offset 8. Records that are too short are
// skipped.
void EmfPlayer::record(quint32 type, const uchar* r, qint64 size) {
    auto need = [size](qint64 bytes) { return size >= bytes; };
    switch (type) {
    case 9: // SETWINDOWEXTEX
        if (need(16)) canvas_.setWindowExt(QSizeF(s32(r + 8), s32(r + 12)));
        break;
    case 10: // SETWINDOWORGEX
        if (need(16)) canvas_.setWindowOrg(pointl(r + 8));
        break;
    case 11: // SETVIEWPORTEXTEX
        if (need(16)) canvas_.setViewportExt(QSizeF(s32(r + 8), s32(r + 12)));
        break;
    case 12: // SETVIEWPORTORGEX
        if (need(16)) canvas_.setViewportOrg(pointl(r + 8));
        break;
    case 31: // SCALEVIEWPORTEXTEX
    case 32: // SCALEWINDOWEXTEX
        if (need(24)) {
            // Numerator and denominator pairs, x first and then y.
            const double xn = s32(r + 8), xd = s32(r + 12), yn = s32(r + 16), yd = s32(r + 20);
            if (type == 31)
                canvas_.scaleViewportExt(xn, xd, yn, yd);
            else
                canvas_.scaleWindowExt(xn, xd, yn, yd);
        }
        break;
    case 17: // SETMAPMODE
        if (need(12)) canvas_.setMapMode(int(u32(r + 8)));
        break;
    case 18: // SETBKMODE
        if (need(12)) canvas_.setBkMode(int(u32(r + 8)));
        break;
    case 19: // SETPOLYFILLMODE
        if (need(12)) canvas_.setPolyFillMode(int(u32(r + 8)));
        break;
    case 22: // SETTEXTALIGN
        if (need(12)) canvas_.setTextAlign(u32(r + 8));
        break;
    case 24: // SETTEXTCOLOR
        if (need(12)) canvas_.setTextColor(metafile::colorRef(r + 8));
        break;
    case 25: // SETBKCOLOR
        if (need(12)) canvas_.setBkColor(metafile::colorRef(r + 8));
        break;
    case 33: // SAVEDC
        canvas_.saveState();
        break;
    case 34: // RESTOREDC
        if (need(12)) canvas_.restoreState(s32(r + 8));
        break;
    case 35: // SETWORLDTRANSFORM
        if (need(32)) canvas_.setWorldTransform(xform(r + 8));
        break;
    case 36: // MODIFYWORLDTRANSFORM
        // The combining mode follows the 24-byte transform.
        if (need(36)) canvas_.modifyWorldTransform(xform(r + 8), int(u32(r + 32)));
        break;
    case 29: // EXCLUDECLIPRECT
        if (need(24)) canvas_.excludeClip(rectl(r + 8));
        break;
    case 30: // INTERSECTCLIPRECT
        if (need(24)) canvas_.intersectClip(rectl(r + 8));
        break;
    case 75: // EXTSELECTCLIPRGN
        if (need(16)) {
            // cb is the size of the region data and mode is how it combines with the current clip.
            // A cb of 0 passes an empty rectangle list.
            const qint64 cb = u32(r + 8);
            const int mode = int(u32(r + 12));
            std::vector<QRectF> rects;
            // The region data is a 32-byte header, with the rectangle count at offset 8, followed
            // by 16-byte rectangles. The count must fit inside cb and is capped at 10000.
            if (cb >= 32 && cb <= size - 16) {
                const uchar* rgn = r + 16;
                const qint64 n = u32(rgn + 8);
                if (n <= (cb - 32) / 16 && n <= 10000)
                    for (qint64 i = 0; i < n; ++i)
                        rects.push_back(rectl(rgn + 32 + 16 * i));
            } else if (cb != 0) {
                // A region size from 1 to 31 bytes, or one larger than the record, makes the
                // record be ignored.
                break;
            }
            canvas_.clipToDeviceRects(rects, mode);
        }
        break;

    // ---- objects
    case 37: // SELECTOBJECT
        if (need(12)) {
            const quint32 index = u32(r + 8);
            // A set high bit marks a stock object. Stock indexes 10 through 17 in the low bits
            // also reset the remembered charset to 0.
            if (index & 0x80000000u) {
                canvas_.selectStockObject(index);
                if ((index & 0x7FFFFFFF) >= 10 && (index & 0x7FFFFFFF) <= 17) fontCharset_ = 0;
            } else if (auto it = objects_.find(index); it != objects_.end()) {
                select(canvas_, it->second);
                if (const auto* font = std::get_if<Font>(&it->second)) fontCharset_ = font->charset;
            }
        }
        break;
    case 40: // DELETEOBJECT
        if (need(12)) objects_.erase(u32(r + 8));
        break;
    case 38: // CREATEPEN
        // Style at 12, width at 16 (the 32-bit value at 20 is not read), color at 24.
        if (need(28))
            put(u32(r + 8),
                metafile::makePen(u32(r + 12), s32(r + 16), metafile::colorRef(r + 24)));
        break;
    case 95: // EXTCREATEPEN
        if (need(52)) {
            const quint32 style = u32(r + 28);
            // The width at 32 is used only when the style's type bits mark the pen as geometric;
            // otherwise the width passed is 0.
            const bool geometric = (style & 0xF0000) == 0x10000;
            Pen pen = metafile::makePen(style, geometric ? double(u32(r + 32)) : 0,
                                        metafile::colorRef(r + 40));
            if (u32(r + 36) == 1) // BS_NULL
                pen.visible = false;
            // User dash lengths are kept only for style 7 in the low bits, between 1 and 16
            // entries, and with a positive width. They become multiples of the pen width, each at
            // least 0.1. An odd count repeats the last entry: width 2 with lengths 6, 2, 2 gives
            // 3, 1, 1, 1.
            const qint64 entries = u32(r + 48);
            if ((style & 0x0F) == 7 && entries > 0 && entries <= 16 && need(52 + entries * 4) &&
                pen.width > 0) {
                for (qint64 i = 0; i < entries; ++i)
                    pen.dashes << std::max(0.1, u32(r + 52 + 4 * i) / pen.width);
                if (pen.dashes.size() % 2) pen.dashes << pen.dashes.back();
            }
            put(u32(r + 8), pen);
        }
        break;
    case 39: // CREATEBRUSHINDIRECT
        if (need(24))
            put(u32(r + 8),
                metafile::makeBrush(u32(r + 12), metafile::colorRef(r + 16), u32(r + 20)));
        break;
    case 93: // CREATEMONOBRUSH
    case 94: // CREATEDIBPATTERNBRUSHPT
        if (need(32)) {
            Brush brush;
            brush.kind = Brush::Pattern;
            brush.color = Qt::gray;
            // Bitmap header and bits offsets and sizes sit at 16 to 28; an invalid range leaves
            // the pattern as a null image.
            brush.pattern =
                bitmap(r, size, u32(r + 16), u32(r + 20), u32(r + 24), u32(r + 28), nullptr);
            put(u32(r + 8), brush);
        }
        break;
    case 82: // EXTCREATEFONTINDIRECTW
        if (need(40)) {
            Font font;
            font.height = s32(r + 12);
            font.width = s32(r + 16);
            font.escapement = s32(r + 20);
            font.weight = s32(r + 28);
            font.italic = r[32] != 0;
            font.underline = r[33] != 0;
            font.strikeOut = r[34] != 0;
            font.charset = r[35];
            // The face name is UTF-16 from offset 40 up to offset 104, so at most 32 code units;
            // it stops at a NUL or at the end of the record.
            for (qint64 at = 40; at + 2 <= std::min<qint64>(size, 104); at += 2) {
                const quint16 c = u16(r + at);
                if (c == 0) break;
                font.face += QChar(c);
            }
            put(u32(r + 8), font);
        }
        break;
    case 49: // CREATEPALETTE
        // A palette cannot be drawn but still occupies its handle.
        if (need(12)) put(u32(r + 8), OtherObject{});
        break;

    // ---- drawing
    case 27: // MOVETOEX
        if (need(16)) canvas_.moveTo(pointl(r + 8));
        break;
    case 54: // LINETO
        if (need(16)) canvas_.lineTo(pointl(r + 8));
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: // 32-bit poly records
    case 85:
    case 86:
    case 87:
    case 88:
    case 89: { // 16-bit poly records
        if (!need(28)) break;
        // Types 2 to 6 use 32-bit points and types 85 to 89 use 16-bit points. Subtracting 83 maps
        // the narrow types onto the wide ones: 87 - 83 = 4, polyline.
        const bool wide = type < 85;
        // The point count follows a 16-byte bounds rectangle, which is not used.
        const qint64 n = u32(r + 24);
        // Dividing the remaining bytes avoids overflow when checking n.
        if (n > (size - 28) / (wide ? 8 : 4)) break;
        const QPolygonF pts = points(r + 28, n, wide);
        switch (wide ? type : type - 83) {
        case 2:
            canvas_.polyBezier(pts, false);
            break;
        case 3:
            canvas_.polygon(pts);
            break;
        case 4:
            canvas_.polyline(pts);
            break;
        case 5:
            canvas_.polyBezier(pts, true);
            break;
        case 6:
            canvas_.polylineTo(pts);
            break;
        default:
            break;
        }
        break;
    }
    case 7:
    case 8: // POLYPOLYLINE, POLYPOLYGON
    case 90:
    case 91: { // their 16-bit forms
        if (!need(32)) break;
        const bool wide = type < 90;
        // Layout: polygon count at 24, total points at 28, one 32-bit count per polygon from 32,
        // then all the points.
        const qint64 polys = u32(r + 24);
        const qint64 total = u32(r + 28);
        if (polys > (size - 32) / 4) break;
        const qint64 pointsAt = 32 + polys * 4;
        if (total > (size - pointsAt) / (wide ? 8 : 4)) break;
        std::vector<QPolygonF> list;
        list.reserve(size_t(polys));
        qint64 used = 0;
        for (qint64 i = 0; i < polys; ++i) {
            const qint64 n = u32(r + 32 + 4 * i);
            // A count larger than the points left stops the loop; the polygons read so far are
            // still drawn.
            if (n > total - used) break;
            list.push_back(points(r + pointsAt + used * (wide ? 8 : 4), n, wide));
            used += n;
        }
        if (type == 7 || type == 90)
            canvas_.polyPolyline(list);
        else
            canvas_.polyPolygon(list);
        break;
    }
    case 42: // ELLIPSE
        if (need(24)) canvas_.ellipse(rectl(r + 8));
        break;
    case 43: // RECTANGLE
        if (need(24)) canvas_.rectangle(rectl(r + 8));
        break;
    case 44: // ROUNDRECT
        if (need(32)) canvas_.roundRect(rectl(r + 8), QSizeF(s32(r + 24), s32(r + 28)));
        break;
    case 45: // ARC
    case 46: // CHORD
    case 47: // PIE
        // Subtracting 45 gives 0 for arc, 1 for chord and 2 for pie, the same kinds the WMF player
        // uses.
        if (need(40)) canvas_.arc(rectl(r + 8), pointl(r + 24), pointl(r + 32), int(type - 45));
        break;

    // ---- paths
    case 59:
        canvas_.beginPath();
        break;
    case 60:
        canvas_.endPath();
        break;
    case 61:
        canvas_.closeFigure();
        break;
    case 62:
        // drawPath takes 1 for fill, 2 for stroke and 3 for both, as the labels show.
        canvas_.drawPath(1);
        break; // FILLPATH
    case 63:
        canvas_.drawPath(3);
        break; // STROKEANDFILLPATH
    case 64:
        canvas_.drawPath(2);
        break; // STROKEPATH
    case 67:   // SELECTCLIPPATH
        if (need(12)) canvas_.clipToPath(int(u32(r + 8)));
        break;
    case 68:
        canvas_.abortPath();
        break;

    // ---- text
    case 83:
        text(r, size, false);
        break; // EXTTEXTOUTA
    case 84:
        text(r, size, true);
        break; // EXTTEXTOUTW

    // ---- bitmaps
    case 76: // BITBLT
    case 77: // STRETCHBLT
        // The destination is x, y, width and height from offset 24. The raster operation is at 40
        // and the source origin at 44 and 48; the bitmap offsets and sizes are at 84 to 96.
        if (need(100)) {
            const QRectF dest(s32(r + 24), s32(r + 28), s32(r + 32), s32(r + 36));
            const quint32 rop = u32(r + 40);
            const qint64 cbBmi = u32(r + 88);
            // With no bitmap header the record is a pattern fill of the destination.
            if (cbBmi == 0) {
                canvas_.patBlt(dest, rop);
                break;
            }
            double cxSrc = dest.width(), cySrc = dest.height();
            // Only STRETCHBLT stores its own source size, at 100 and 104; BITBLT copies a source
            // the same size as the destination.
            if (type == 77) {
                if (!need(108)) break;
                cxSrc = s32(r + 100);
                cySrc = s32(r + 104);
            }
            const QImage img =
                bitmap(r, size, u32(r + 84), cbBmi, u32(r + 92), u32(r + 96), nullptr);
            canvas_.image(img, sourceRect(img, s32(r + 44), s32(r + 48), cxSrc, cySrc, false), dest,
                          rop);
        }
        break;
    case 81: // STRETCHDIBITS
        if (need(80)) {
            // Stays true if bitmap rejects the ranges before reading the header.
            bool fromBottom = true;
            const QImage img =
                bitmap(r, size, u32(r + 48), u32(r + 52), u32(r + 56), u32(r + 60), &fromBottom);
            // The destination size comes from 72 and 76, after the raster operation at 68. The
            // source rectangle is at 32 to 44.
            const QRectF dest(s32(r + 24), s32(r + 28), s32(r + 72), s32(r + 76));
            canvas_.image(
                img,
                sourceRect(img, s32(r + 32), s32(r + 36), s32(r + 40), s32(r + 44), fromBottom),
                dest, u32(r + 68));
        }
        break;
    case 80: // SETDIBITSTODEVICE
        if (need(76)) {
            bool fromBottom = true;
            const QImage img =
                bitmap(r, size, u32(r + 48), u32(r + 52), u32(r + 56), u32(r + 60), &fromBottom);
            // One width and height serve as both the source size and the destination size.
            const double w = s32(r + 40), h = s32(r + 44);
            canvas_.image(img, sourceRect(img, s32(r + 32), s32(r + 36), w, h, fromBottom),
                          QRectF(s32(r + 24), s32(r + 28), w, h), metafile::ROP_SRCCOPY);
        }
        break;
    default:
        break; // not drawn by us; skipped by its size
    }
}

// Plays `play` twice when needed: once measuring (when the file states no
// usable extent), then drawing onto an image of the right size.
template <typename Play>
QImage render(Canvas::Reference reference, QSizeF natural, bool measureFirst, int maxSide,
              QString* error, Play play) {
    // The measuring canvas has no image. Its measured bounds replace the frame and become the
    // natural size for the real pass. An empty result stops here with an error.
    if (measureFirst) {
        Canvas measuring(reference);
        play(measuring);
        const QRectF bounds = measuring.measuredBounds();
        if (!measuring.hasDrawn() || bounds.isEmpty()) {
            setError(error, QStringLiteral("metafile has no drawable content"));
            return {};
        }
        reference.frame = bounds;
        natural = bounds.size();
    }
    const std::optional<QSize> size = outputSize(natural, maxSide);
    // Writing !(x > 0) also rejects NaN widths, which a plain comparison with <= would let
    // through.
    if (!size || !(reference.frame.width() > 0) || !(reference.frame.height() > 0)) {
        setError(error, QStringLiteral("metafile has no usable extent"));
        return {};
    }
    // The image is null when it cannot be allocated.
    QImage image(*size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        setError(error, QStringLiteral("out of memory for metafile picture"));
        return {};
    }
    image.fill(Qt::white);
    bool drawn = false;
    {
        Canvas canvas(&image, reference);
        play(canvas);
        drawn = canvas.hasDrawn();
    }
    if (!drawn) {
        setError(error, QStringLiteral("metafile has no drawable content"));
        return {};
    }
    // Converting to RGB32 drops the alpha channel; the white fill shows through wherever nothing
    // was drawn.
    return std::move(image).convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Runs only the header check; no records are read.
bool looksLikeWmf(const QByteArray& bytes) {
    return wmfLayout(bytes).has_value();
}

bool looksLikeEmf(const QByteArray& bytes) {
    return emfHeader(bytes).has_value();
}

// Returns a null image, and sets *error when error is not null, if the header is invalid or if
// nothing drawable results.
QImage renderWmf(const QByteArray& bytes, QString* error, int maxSide) {
    const std::optional<WmfLayout> layout = wmfLayout(bytes);
    if (!layout) {
        setError(error, QStringLiteral("not a Windows metafile"));
        return {};
    }

    // The player (like any program showing a metafile in a box) works in
    // anisotropic mode so the file's own window maps onto the picture.
    Canvas::Reference reference;
    reference.mapMode = metafile::MM_ANISOTROPIC;
    QSizeF natural;
    bool measureFirst = false;
    // A placeable file with a non-empty box uses that box. A units-per-inch value of 0 is treated
    // as 96. For example, a 1440x720 box at 1440 units per inch gives a natural size of 96x48.
    if (layout->placeable && !layout->bbox.isEmpty()) {
        reference.frame = layout->bbox;
        const double perInch = layout->unitsPerInch > 0 ? layout->unitsPerInch : 96;
        natural = layout->bbox.size() * (96.0 / perInch);
        reference.unitsPerMmX = reference.unitsPerMmY = perInch / 25.4;
    } else {
        std::optional<QPointF> org;
        std::optional<QSizeF> ext;
        // Without a usable placeable box, the window the file sets for itself serves as the frame,
        // and the origin defaults to (0, 0).
        scanWmfWindow(bytes, *layout, &org, &ext);
        if (ext) {
            reference.frame = QRectF(org.value_or(QPointF()), *ext).normalized();
            natural = reference.frame.size();
        } else {
            // No window extent found, so the bounds must be measured by playing the file once.
            measureFirst = true;
        }
    }
    if (!measureFirst) {
        // Window and viewport both start equal to the frame, so the mapping is the identity until
        // the file's own records change them.
        reference.windowOrg = reference.viewportOrg = reference.frame.topLeft();
        reference.windowExt = reference.viewportExt = reference.frame.size();
    }

    return render(reference, natural, measureFirst, maxSide, error,
                  [&](Canvas& canvas) { WmfPlayer(bytes, *layout, canvas).play(); });
}

QImage renderEmf(const QByteArray& bytes, QString* error, int maxSide) {
    const std::optional<EmfHeader> header = emfHeader(bytes);
    if (!header) {
        setError(error, QStringLiteral("not an enhanced metafile"));
        return {};
    }

    Canvas::Reference reference;
    reference.mapMode = metafile::MM_TEXT;
    // Device pixels per millimetre are set only when all four header values are positive.
    if (header->device.width() > 0 && header->device.height() > 0 &&
        header->millimeters.width() > 0 && header->millimeters.height() > 0) {
        reference.unitsPerMmX = double(header->device.width()) / header->millimeters.width();
        reference.unitsPerMmY = double(header->device.height()) / header->millimeters.height();
    }
    // 96 dpi in millimetres.
    constexpr double kPixelsPerMm = 96 / 25.4;
    QSizeF natural;
    bool measureFirst = false;
    const QRect frame = header->frame;
    const QRect bounds = header->bounds;
    // The frame, in hundredths of a millimetre, is preferred when its width and height are
    // strictly positive. A frame from (0,0) to (2540,1270) is 25.4 x 12.7 mm, which gives a
    // natural size of 96x48 at 96 dpi. The reference frame is the same box converted to device
    // units.
    if (frame.right() > frame.left() && frame.bottom() > frame.top()) {
        // The frame is in hundredths of a millimetre.
        const double l = frame.left() / 100.0, t = frame.top() / 100.0;
        const double w = (double(frame.right()) - frame.left()) / 100.0;
        const double h = (double(frame.bottom()) - frame.top()) / 100.0;
        reference.frame = QRectF(l * reference.unitsPerMmX, t * reference.unitsPerMmY,
                                 w * reference.unitsPerMmX, h * reference.unitsPerMmY);
        natural = QSizeF(w * kPixelsPerMm, h * kPixelsPerMm);
    } else if (bounds.right() >= bounds.left() && bounds.bottom() >= bounds.top()) {
        // Bounds are inclusive, so one is added: bounds from 0 to 99 are 100 units wide.
        const double w = double(bounds.right()) - bounds.left() + 1;
        const double h = double(bounds.bottom()) - bounds.top() + 1;
        reference.frame = QRectF(bounds.left(), bounds.top(), w, h);
        natural = QSizeF(w / reference.unitsPerMmX * kPixelsPerMm,
                         h / reference.unitsPerMmY * kPixelsPerMm);
    } else {
        // Neither rectangle is usable, so render measures the drawing first.
        measureFirst = true;
    }

    return render(reference, natural, measureFirst, maxSide, error,
                  [&](Canvas& canvas) { EmfPlayer(bytes, canvas).play(); });
}

} // namespace pictures
