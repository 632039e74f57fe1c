/*
 * Implements the GDI-style drawing device that metafile playback drives, plus free helpers that
 * turn GDI values (pen and brush style words, COLORREF bytes, charset text, DIB bitmaps) into Qt
 * objects. Each drawing call maps logical coordinates through the world transform, then the page
 * transform built from the mapping mode and window/viewport, then referenceToOutput_, and clamps
 * the result with sane(). The shape is then added to the open path bracket, or merged into
 * measured_ when there is no painter, or charged to the pixel budget and painted under the current
 * clip. All graphics state lives in state_; saveState/restoreState copy it to and from the saved_
 * stack. Painting, clip rasterising and clip boolean operations all reduce budget_, and drawing
 * stops once budget_ reaches zero.
 */
#include "pictures/MetafileCanvas.h"

#include "bytes/LittleEndian.h"
#include "pictures/JpegDecoder.h"
#include "richtext/CodePage.h"

#include <QFontMetricsF>
#include <QtEndian>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pictures::metafile {
namespace {

using bytes::s32;
using bytes::u16;
using bytes::u32;

// Output coordinates are clamped to this range before they reach QPainter:
// the raster engine works in fixed point and hostile extents would overflow.
constexpr double kFar = 100000.0;
// Output pen widths are clamped to at most this many pixels, and to at least 1, in
// penWidthOnOutput().
constexpr double kMaxPenWidth = 4096.0;
// Upper bound for the text pixel size computed in text(), after clamping to at least 1.
constexpr double kMaxFontPixels = 4096.0;
// combineClip() skips the operation, leaving the clip unchanged, when either operand has more path
// elements than this.
constexpr int kMaxClipElements = 2000;
// Largest embedded bitmap we decode, in pixels; the output is 2048 px at most.
constexpr qint64 kMaxDibPixels = 40'000'000;

// NaN and infinities become 0 and finite values are clamped to ±kFar, so 250000 gives 100000.
double sane(double v) {
    if (!std::isfinite(v)) return 0;
    return std::clamp(v, -kFar, kFar);
}

// Clamps every element of an output-space path, including curve control points, and rewrites only
// the elements that changed.
QPainterPath sanitized(QPainterPath path) {
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const double x = sane(e.x), y = sane(e.y);
        if (x != e.x || y != e.y) path.setElementPositionAt(i, x, y);
    }
    return path;
}

QPointF sane(QPointF p) {
    return {sane(p.x()), sane(p.y())};
}

// Length of the transformed unit x vector, so a 90° rotation combined with scale 2 (m11 0, m12 2)
// gives 2 and is not mistaken for 0.
double xScale(const QTransform& t) {
    return std::hypot(t.m11(), t.m12());
}
// Same measure for the y axis; text() uses it to size fonts.
double yScale(const QTransform& t) {
    return std::hypot(t.m21(), t.m22());
}

} // namespace

// Reads three bytes; the caller must supply at least that many, and the fourth (reserved) byte is
// ignored.
QColor colorRef(const uchar* p) {
    return QColor(p[0], p[1], p[2]);
}

QString decodeAnsiText(const QByteArray& bytes, int charset) {
    QByteArray in = bytes;
    // Trailing NUL padding is dropped so it does not show up as characters.
    while (!in.isEmpty() && in.back() == '\0')
        in.chop(1);
    // The default, symbol and OEM charsets name no code page: bytes as Latin-1.
    const int codePage = richtext::codePageForCharset(charset);
    if (codePage == 0 || in.isEmpty()) return QString::fromLatin1(in);
    return richtext::decodeCodePage(codePage, in);
}

Pen makePen(quint32 gdiStyle, double width, QColor color) {
    Pen pen;
    pen.color = color;
    pen.width = width;
    // A zero or negative width makes the pen one device pixel wide at any scale (see
    // penWidthOnOutput).
    pen.cosmetic = width <= 0;
    // The low nibble selects the dash style; 5 hides the pen and 8 is drawn dotted. Any other
    // value is solid.
    switch (gdiStyle & 0x0F) {
    case 1:
        pen.style = Qt::DashLine;
        break;
    case 2:
        pen.style = Qt::DotLine;
        break;
    case 3:
        pen.style = Qt::DashDotLine;
        break;
    case 4:
        pen.style = Qt::DashDotDotLine;
        break;
    case 5:
        pen.visible = false;
        break;
    case 8:
        pen.style = Qt::DotLine;
        break;
    default:
        pen.style = Qt::SolidLine;
        break;
    }
    // Bits 8–11 choose the end cap: 0x100 square, 0x200 flat, otherwise round. For example 0x2201
    // is dashed, flat-capped and miter-joined.
    switch (gdiStyle & 0x0F00) {
    case 0x100:
        pen.cap = Qt::SquareCap;
        break;
    case 0x200:
        pen.cap = Qt::FlatCap;
        break;
    default:
        pen.cap = Qt::RoundCap;
        break;
    }
    // Bits 12–15 choose the line join: 0x1000 bevel, 0x2000 miter, otherwise round.
    switch (gdiStyle & 0xF000) {
    case 0x1000:
        pen.join = Qt::BevelJoin;
        break;
    case 0x2000:
        pen.join = Qt::MiterJoin;
        break;
    default:
        pen.join = Qt::RoundJoin;
        break;
    }
    return pen;
}

Brush makeBrush(quint32 gdiStyle, QColor color, quint32 gdiHatch) {
    Brush brush;
    brush.color = color;
    // Only Solid, Null or Hatched come out of here. Style 1 is null, style 2 is hatched, and every
    // other style, including 3, becomes a solid fill of `color`.
    switch (gdiStyle) {
    case 1:
        brush.kind = Brush::Null;
        break;
    case 2:
        brush.kind = Brush::Hatched;
        switch (gdiHatch) {
        case 0:
            brush.hatch = Qt::HorPattern;
            break;
        case 1:
            brush.hatch = Qt::VerPattern;
            break;
        case 2:
            brush.hatch = Qt::FDiagPattern;
            break;
        case 3:
            brush.hatch = Qt::BDiagPattern;
            break;
        case 4:
            brush.hatch = Qt::CrossPattern;
            break;
        case 5:
            brush.hatch = Qt::DiagCrossPattern;
            break;
        // An unknown hatch index degrades to a solid brush rather than an invisible one.
        default:
            brush.kind = Brush::Solid;
            break;
        }
        break;
    default:
        brush.kind = Brush::Solid;
        break;
    }
    return brush;
}

// Validates the header, then wraps the data in a 14-byte BMP file header so Qt's BMP reader does
// the pixel decoding. JPEG and PNG payloads are handed to their own decoders.
QImage decodeDib(QByteArrayView info, QByteArrayView bits) {
    if (info.size() < 12) return {};
    const auto* p = reinterpret_cast<const uchar*>(info.data());
    const quint32 headerSize = u32(p);
    qint64 width = 0, height = 0;
    int bitCount = 0;
    quint32 compression = 0;
    qint64 colors = 0;
    int entrySize = 4;
    qint64 masks = 0;
    // A 12-byte core header stores 16-bit unsigned dimensions and 3-byte palette entries, and has
    // no compression or colour-count fields.
    if (headerSize == 12) {
        width = u16(p + 4);
        height = u16(p + 6);
        bitCount = u16(p + 10);
        entrySize = 3;
        colors = bitCount <= 8 ? (qint64(1) << bitCount) : 0;
    } else if (headerSize >= 40 && headerSize <= 1024 && qint64(headerSize) <= info.size()) {
        width = s32(p + 4);
        height = s32(p + 8);
        bitCount = u16(p + 14);
        compression = u32(p + 16);
        const quint32 used = u32(p + 32);
        // Up to 8 bits per pixel, a nonzero colour count below 2^bitCount is used as given;
        // otherwise the full table is assumed, e.g. 256 entries for 8 bits with a count of 0.
        // Deeper formats carry at most 256 optional entries.
        if (bitCount <= 8)
            colors = used && used < (1u << bitCount) ? used : (qint64(1) << bitCount);
        else
            colors = std::min<qint64>(used, 256);
        // A plain 40-byte header with compression 3 is followed by three 4-byte masks, and with
        // compression 6 by four.
        if (headerSize == 40 && compression == 3)
            masks = 12;
        else if (headerSize == 40 && compression == 6)
            masks = 16;
    } else {
        return {};
    }

    // A negative height marks rows stored top to bottom. Only the magnitude is checked here; the
    // signed value stays in the header bytes passed to the BMP reader.
    height = height < 0 ? -height : height;
    // Each side is limited to 65535, and the area to kMaxDibPixels, so the stride and size
    // products below stay well within 64 bits.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 ||
        width * height > kMaxDibPixels)
        return {};

    // Header, masks and palette length; for example 40 + 0 + 256 * 4 = 1064 bytes for an 8-bit
    // bitmap with a full table.
    const qint64 infoSize = qint64(headerSize) + masks + colors * entrySize;
    QByteArrayView header = info;
    QByteArrayView pixels = bits;
    // When the bits follow the BITMAPINFO in one buffer, infoSize is where they start, and the
    // buffer must be at least that long.
    if (bits.isEmpty()) {
        if (infoSize > info.size()) return {};
        header = info.first(infoSize);
        pixels = info.sliced(infoSize);
    }

    // Some writers embed a whole JPEG or PNG stream in place of the bits.
    if (compression == 4) return decodeJpeg(pixels.toByteArray());
    // For compression 4 and 5 the bit count is not checked, because the embedded stream carries
    // its own format.
    if (compression == 5) return QImage::fromData(pixels, "PNG");
    // Only the bit depths a BMP reader accepts are allowed; anything else gives a null image.
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return {};
    }
    // Uncompressed and bitfield rows are padded to 4 bytes. Width 3 at 24 bits gives ((72 + 31) /
    // 32) * 4 = 12 bytes per row, and the bits must cover stride × height. RLE data has no fixed
    // size, so it is not checked here.
    if (compression == 0 || compression == 3 || compression == 6) {
        const qint64 stride = ((width * bitCount + 31) / 32) * 4;
        if (pixels.size() < stride * height) return {};
    }

    // BMP file header: "BM", total file size, 4 reserved zero bytes, then the offset of the pixel
    // bits (14 + header size), all little-endian.
    QByteArray file;
    const qint64 offBits = 14 + header.size();
    const qint64 total = offBits + pixels.size();
    // The size fields are 32 bits wide, so larger files are refused before the casts below.
    if (total > std::numeric_limits<qint32>::max()) return {};
    file.reserve(total);
    file.append("BM", 2);
    uchar word[4];
    qToLittleEndian<quint32>(quint32(total), word);
    file.append(reinterpret_cast<const char*>(word), 4);
    file.append(4, '\0');
    qToLittleEndian<quint32>(quint32(offBits), word);
    file.append(reinterpret_cast<const char*>(word), 4);
    file.append(header.data(), header.size());
    file.append(pixels.data(), pixels.size());
    return QImage::fromData(file, "BMP");
}

// ---------------------------------------------------------------- Canvas

Canvas::Canvas(QImage* target, const Reference& reference)
    : target_(target), reference_(reference), budget_(limits_.pixelBudget) {
    // Maps `frame` onto the whole image. A frame at (100,50) of size 200x100 drawn into 400x200
    // gives scale 2 and offset (-200,-100), so (100,50) lands on pixel (0,0). An empty frame
    // leaves the identity.
    const QRectF frame = reference.frame;
    if (frame.width() > 0 && frame.height() > 0) {
        const double sx = target->width() / frame.width();
        const double sy = target->height() / frame.height();
        referenceToOutput_ = QTransform(sx, 0, 0, sy, -frame.x() * sx, -frame.y() * sy);
    }
    state_.mapMode = reference.mapMode;
    state_.winOrg = reference.windowOrg;
    state_.winExt = reference.windowExt;
    state_.vpOrg = reference.viewportOrg;
    state_.vpExt = reference.viewportExt;
    // The painter is active from construction until the destructor ends it; every paint call
    // assumes it.
    painter_.emplace(target);
    painter_->setRenderHint(QPainter::Antialiasing);
    painter_->setRenderHint(QPainter::TextAntialiasing);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform);
}

// No painter and an identity referenceToOutput_, so "output" coordinates here are reference device
// units and measuredBounds() is in those units.
Canvas::Canvas(const Reference& reference) : reference_(reference), budget_(limits_.pixelBudget) {
    state_.mapMode = reference.mapMode;
    state_.winOrg = reference.windowOrg;
    state_.winExt = reference.windowExt;
    state_.vpOrg = reference.viewportOrg;
    state_.vpExt = reference.viewportExt;
}

// Ending the painter completes all painting into the target image.
Canvas::~Canvas() {
    if (painter_) painter_->end();
}

void Canvas::selectStockObject(quint32 index) {
    // The top bit is cleared, so flagged and plain stock indices select the same object. Indices
    // 0–5 are brushes (white, three greys, black, null), 6–8 are pens (white, black, null), and
    // 18/19 are white brush / black pen.
    switch (index & 0x7FFFFFFF) {
    case 0:
        state_.brush = makeBrush(0, Qt::white, 0);
        break;
    case 1:
        state_.brush = makeBrush(0, QColor(0xC0, 0xC0, 0xC0), 0);
        break;
    case 2:
        state_.brush = makeBrush(0, QColor(0x80, 0x80, 0x80), 0);
        break;
    case 3:
        state_.brush = makeBrush(0, QColor(0x40, 0x40, 0x40), 0);
        break;
    case 4:
        state_.brush = makeBrush(0, Qt::black, 0);
        break;
    case 5:
        state_.brush = makeBrush(1, Qt::black, 0);
        break;
    case 6:
        state_.pen = makePen(0, 0, Qt::white);
        break;
    case 7:
        state_.pen = makePen(0, 0, Qt::black);
        break;
    case 8:
        state_.pen = makePen(5, 0, Qt::black);
        break;
    // All font indices reset to the default Font. Indices 9, 15 and unknown values change nothing.
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
        state_.font = Font{};
        break;
    case 18:
        state_.brush = makeBrush(0, Qt::white, 0);
        break;
    case 19:
        state_.pen = makePen(0, 0, Qt::black);
        break;
    default:
        break;
    }
}

void Canvas::setMapMode(int mode) {
    // Values outside 1..8 are ignored, so pageTransform() only ever sees a known mode.
    if (mode >= MM_TEXT && mode <= MM_ANISOTROPIC) state_.mapMode = mode;
}

void Canvas::setWindowExt(QSizeF s) {
    // Zero or non-finite extents are rejected, so pageTransform()'s divisions by the window extent
    // never use a zero set through here.
    if (std::isfinite(s.width()) && std::isfinite(s.height()) && s.width() != 0 && s.height() != 0)
        state_.winExt = s;
}

void Canvas::setViewportExt(QSizeF s) {
    if (std::isfinite(s.width()) && std::isfinite(s.height()) && s.width() != 0 && s.height() != 0)
        state_.vpExt = s;
}

void Canvas::scaleWindowExt(double xNum, double xDen, double yNum, double yDen) {
    // Window extent 1000x800 with x scaled 1/2 gives 500x800. A zero denominator is ignored, and a
    // zero numerator yields a zero extent that setWindowExt refuses.
    if (xDen != 0 && yDen != 0)
        setWindowExt({state_.winExt.width() * xNum / xDen, state_.winExt.height() * yNum / yDen});
}

void Canvas::scaleViewportExt(double xNum, double xDen, double yNum, double yDen) {
    if (xDen != 0 && yDen != 0)
        setViewportExt({state_.vpExt.width() * xNum / xDen, state_.vpExt.height() * yNum / yDen});
}

void Canvas::setWorldTransform(const QTransform& t) {
    if (std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
        std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy()))
        state_.world = t;
}

// Qt maps row vectors, so in `t * world` the point goes through t first. Mode 2 therefore applies
// t before the existing transform, and mode 3 applies it after. Mode 1 ignores t.
void Canvas::modifyWorldTransform(const QTransform& t, int mode) {
    switch (mode) {
    case 1:
        state_.world = QTransform();
        break;
    case 2:
        setWorldTransform(t * state_.world);
        break;
    case 3:
        setWorldTransform(state_.world * t);
        break;
    case 4:
        setWorldTransform(t);
        break;
    default:
        break;
    }
}

void Canvas::saveState() {
    // Saves beyond maxSavedStates are dropped without notice.
    if (int(saved_.size()) < limits_.maxSavedStates) saved_.push_back(state_);
}

void Canvas::restoreState(int which) {
    const qint64 depth = qint64(saved_.size());
    // With 3 saved states, -1 restores the newest (index 2) and 1 restores the oldest (index 0).
    // The stack is then cut back to that index, discarding it and everything newer. 0 and
    // out-of-range values are ignored.
    const qint64 index = which < 0 ? depth + which : qint64(which) - 1;
    if (index < 0 || index >= depth) return;
    state_ = saved_[size_t(index)];
    saved_.resize(size_t(index));
}

QTransform Canvas::pageTransform() const {
    const State& s = state_;
    double sx = 1, sy = 1;
    switch (s.mapMode) {
    case MM_TEXT:
        break;
    case MM_ANISOTROPIC:
        // The window-to-viewport ratio; a negative extent flips that axis.
        sx = s.vpExt.width() / s.winExt.width();
        sy = s.vpExt.height() / s.winExt.height();
        break;
    case MM_ISOTROPIC: {
        sx = s.vpExt.width() / s.winExt.width();
        sy = s.vpExt.height() / s.winExt.height();
        // Isotropic mode uses the smaller magnitude on both axes and keeps each sign. Viewport
        // 200x100 over window 100x100 gives ratios 2 and 1, so both become 1.
        const double m = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
        break;
    }
    default: {
        // Fixed modes count in physical units with y growing upwards.
        double mm = 0.1;
        // Millimetres per logical unit: 0.1 for LOMETRIC (the fallback), 0.01 HIMETRIC, 0.254 and
        // 0.0254 for hundredths and thousandths of an inch, and 1/1440 inch for twips. Extents are
        // ignored in these modes, but origins still apply.
        switch (s.mapMode) {
        case MM_HIMETRIC:
            mm = 0.01;
            break;
        case MM_LOENGLISH:
            mm = 0.254;
            break;
        case MM_HIENGLISH:
            mm = 0.0254;
            break;
        case MM_TWIPS:
            mm = 25.4 / 1440;
            break;
        default:
            break;
        }
        // At the default 96/25.4 units per mm, LOMETRIC gives sx ≈ 0.378 reference units per
        // logical unit.
        sx = mm * reference_.unitsPerMmX;
        sy = -mm * reference_.unitsPerMmY;
        break;
    }
    }
    // The offsets place the window origin exactly on the viewport origin.
    return QTransform(sx, 0, 0, sy, s.vpOrg.x() - s.winOrg.x() * sx,
                      s.vpOrg.y() - s.winOrg.y() * sy);
}

QTransform Canvas::toOutput() const {
    // World first, then page, then reference-to-image, following Qt's left-to-right order of
    // application.
    return state_.world * pageTransform() * referenceToOutput_;
}

double Canvas::penWidthOnOutput(const QTransform& t) const {
    const Pen& pen = state_.pen;
    if (pen.cosmetic || pen.width <= 0) return 1.0;
    // Only the x scale is used, so under unequal axis scaling the width follows x. A width of 10
    // at scale 0.5 gives 5 px; at scale 0.05 it is clamped up to 1.
    const double w = pen.width * xScale(t);
    if (!std::isfinite(w)) return 1.0;
    return std::clamp(w, 1.0, kMaxPenWidth);
}

QPen Canvas::outputPen(const QTransform& t) const {
    const Pen& pen = state_.pen;
    if (!pen.visible) return Qt::NoPen;
    QPen out(pen.color, penWidthOnOutput(t), pen.style, pen.cap, pen.join);
    // A user dash pattern, when present, overrides the style chosen in makePen.
    if (!pen.dashes.isEmpty()) out.setDashPattern(pen.dashes);
    return out;
}

QBrush Canvas::outputBrush() const {
    const Brush& b = state_.brush;
    switch (b.kind) {
    case Brush::Null:
        return Qt::NoBrush;
    case Brush::Hatched:
        return QBrush(b.color, b.hatch);
    case Brush::Pattern:
        // A pattern brush without an image falls back to a solid fill of the brush colour.
        return b.pattern.isNull() ? QBrush(b.color) : QBrush(b.pattern);
    case Brush::Solid:
        break;
    }
    return QBrush(b.color);
}

void Canvas::unite(const QRectF& outputBounds) {
    const QRectF r = outputBounds.normalized();
    if (!std::isfinite(r.width()) || !std::isfinite(r.height())) return;
    // Degenerate or non-finite bounds are skipped; otherwise the running extent grows and the
    // canvas counts as having drawn.
    measured_ = measured_.isNull() ? r : measured_.united(r);
    drawn_ = true;
}

bool Canvas::spend(const QRectF& outputBounds) {
    if (budget_ <= 0) return false;
    // Only the part inside the image is charged: a 100x50 rectangle fully on the page costs 5016,
    // and one fully off the page costs 16 and returns false. The call that pushes the budget below
    // zero still draws; later calls do not.
    const QRectF visible = outputBounds.normalized().intersected(QRectF(target_->rect()));
    const double area = visible.width() * visible.height();
    budget_ -= area + 16; // every call costs something, even off the page
    if (visible.isEmpty()) return false;
    drawn_ = true;
    return true;
}

void Canvas::applyClip() {
    // Re-applied before each paint because painter save/restore and earlier calls may have changed
    // the painter's clip. Without a clip, clipping is switched off.
    if (state_.clip) {
        // Rasterising a complicated clip costs time on every call.
        budget_ -= state_.clip->elementCount() * 64.0;
        painter_->setClipPath(*state_.clip);
    } else
        painter_->setClipping(false);
}

void Canvas::combineClip(const QPainterPath& area, int mode) {
    if (!painter_) return; // measuring ignores clipping: it wants the whole extent
    QPainterPath all;
    // With no clip yet, the current clip is taken to be the whole image, so an exclusion or xor
    // starts from the full page.
    all.addRect(QRectF(target_->rect()));
    const QPainterPath current = state_.clip ? *state_.clip : all;
    if (current.elementCount() > kMaxClipElements || area.elementCount() > kMaxClipElements) return;
    // Boolean operations on paths grow with their size; a file doing
    // thousands of them must run out of budget rather than keep us busy.
    budget_ -= (current.elementCount() + area.elementCount()) * 256.0;
    // Path boolean operations give GDI region modes. Xor is built as union minus intersection,
    // copy replaces the clip, and unknown modes leave it as it is.
    switch (mode) {
    case 1:
        state_.clip = current.intersected(area);
        break;
    case 2:
        state_.clip = current.united(area);
        break;
    case 3:
        state_.clip = current.united(area).subtracted(current.intersected(area));
        break;
    case 4:
        state_.clip = current.subtracted(area);
        break;
    case 5:
        state_.clip = area;
        break;
    default:
        break;
    }
}

void Canvas::clipToDeviceRects(const std::vector<QRectF>& rects, int mode) {
    // No rectangles with copy mode removes the clip; with any other mode, nothing changes.
    if (rects.empty()) {
        if (mode == 5) state_.clip.reset();
        return;
    }
    QPainterPath area;
    for (const QRectF& r : rects)
        area.addRect(r.normalized());
    // Region rectangles are in reference device units, so only referenceToOutput_ applies and the
    // world and page transforms are ignored.
    combineClip(sanitized(referenceToOutput_.map(area)), mode);
}

void Canvas::intersectClip(const QRectF& logical) {
    QPainterPath p;
    p.addRect(logical);
    // Logical rectangles go through the full logical-to-output transform, so rotation or shear can
    // turn the clip into a non-rectangular path.
    combineClip(sanitized(toOutput().map(p)), 1);
}

void Canvas::excludeClip(const QRectF& logical) {
    QPainterPath p;
    p.addRect(logical);
    combineClip(sanitized(toOutput().map(p)), 4);
}

void Canvas::paintOutputPath(const QPainterPath& path, bool fill, bool stroke) {
    const QTransform t = toOutput();
    // A null brush or hidden pen cancels that part, and if neither remains nothing is measured or
    // charged.
    const bool doFill = fill && state_.brush.kind != Brush::Null;
    const bool doStroke = stroke && state_.pen.visible;
    if (!doFill && !doStroke) return;
    // The bounds are widened by half the stroke plus one pixel so that measuring and the budget
    // cover the outline and its antialiasing.
    const double halfPen = doStroke ? penWidthOnOutput(t) / 2 + 1 : 0;
    const QRectF bounds = path.controlPointRect().adjusted(-halfPen, -halfPen, halfPen, halfPen);
    if (!painter_) {
        unite(bounds);
        return;
    }
    if (!spend(bounds)) return;
    applyClip();
    if (doFill) {
        QPainterPath filled = path;
        filled.setFillRule(state_.winding ? Qt::WindingFill : Qt::OddEvenFill);
        // With an opaque background, hatched fills are drawn over the background colour so the
        // gaps between hatch lines show it.
        if (state_.brush.kind == Brush::Hatched && state_.bkOpaque)
            painter_->fillPath(filled, state_.bkColor);
        painter_->fillPath(filled, outputBrush());
    }
    if (doStroke) painter_->strokePath(path, outputPen(t));
}

void Canvas::shape(const QPainterPath& logical, bool fill, bool stroke) {
    const QPainterPath out = sanitized(toOutput().map(logical));
    // Inside a path bracket the shape is stored in output coordinates under the transform in
    // effect now; later transform changes do not move it.
    if (inPath_) {
        path_.addPath(out);
        return;
    }
    paintOutputPath(out, fill, stroke);
}

// ---- drawing

void Canvas::moveTo(QPointF p) {
    state_.position = p;
    // Inside a bracket a move starts a new figure. Outside, it only updates the position.
    if (inPath_) path_.moveTo(sane(toOutput().map(p)));
}

void Canvas::lineTo(QPointF p) {
    if (inPath_) {
        // A path bracket whose first call is lineTo starts its figure at the current position.
        if (path_.elementCount() == 0) path_.moveTo(sane(toOutput().map(state_.position)));
        path_.lineTo(sane(toOutput().map(p)));
    } else {
        // Outside a bracket each segment is stroked and charged on its own, so polylineTo strokes
        // one separate line per point.
        QPainterPath line(state_.position);
        line.lineTo(p);
        shape(line, false, true);
    }
    state_.position = p;
}

void Canvas::polyline(const QPolygonF& points) {
    // polyline neither reads nor updates the current position, unlike polylineTo.
    if (points.size() < 2) return;
    QPainterPath path;
    path.addPolygon(points);
    shape(path, false, true);
}

void Canvas::polylineTo(const QPolygonF& points) {
    for (const QPointF& p : points)
        lineTo(p);
}

void Canvas::polygon(const QPolygonF& points) {
    if (points.size() < 2) return;
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    shape(path, true, true);
}

// All polygons form one path, so the fill rule works across them and odd-even filling can cut
// holes. Polygons with fewer than 2 points are skipped.
void Canvas::polyPolygon(const std::vector<QPolygonF>& polygons) {
    QPainterPath path;
    for (const QPolygonF& poly : polygons) {
        if (poly.size() < 2) continue;
        path.addPolygon(poly);
        path.closeSubpath();
    }
    if (!path.isEmpty()) shape(path, true, true);
}

void Canvas::polyPolyline(const std::vector<QPolygonF>& polylines) {
    QPainterPath path;
    for (const QPolygonF& line : polylines)
        if (line.size() >= 2) path.addPolygon(line);
    if (!path.isEmpty()) shape(path, false, true);
}

void Canvas::polyBezier(const QPolygonF& points, bool fromCurrent) {
    QPainterPath path;
    qsizetype i = 0;
    // When starting from the current position, every point belongs to a cubic triple; otherwise
    // the first point is the start and triples follow.
    if (fromCurrent) {
        path.moveTo(state_.position);
    } else {
        if (points.isEmpty()) return;
        path.moveTo(points[0]);
        i = 1;
    }
    // Leftover points that do not complete a triple are dropped. With 7 points from the current
    // position, two curves are drawn and the last point is ignored.
    for (; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    // Fewer than 2 elements means not one complete curve, so nothing is drawn and the position
    // stays unchanged.
    if (path.elementCount() < 2) return;
    if (fromCurrent) state_.position = path.currentPosition();
    if (inPath_ && fromCurrent && path_.elementCount() > 0) {
        // Continue the open figure instead of starting a new one.
        const QPainterPath out = sanitized(toOutput().map(path));
        // Element 0 of `out` is the start point and is skipped; each curve then contributes three
        // elements, appended so the figure continues from path_'s current point.
        for (int k = 1; k + 2 < out.elementCount(); k += 3)
            path_.cubicTo(out.elementAt(k), out.elementAt(k + 1), out.elementAt(k + 2));
        return;
    }
    shape(path, false, true);
}

void Canvas::rectangle(const QRectF& r) {
    QPainterPath path;
    path.addRect(r.normalized());
    shape(path, true, true);
}

void Canvas::roundRect(const QRectF& r, QSizeF corner) {
    const QRectF box = r.normalized();
    // GDI gives the full corner ellipse size, so it is halved into radii and capped at half the
    // box. A 100x40 box with corner 30x60 gets radii 15 and 20.
    const double rx = std::min(std::abs(corner.width()) / 2, box.width() / 2);
    const double ry = std::min(std::abs(corner.height()) / 2, box.height() / 2);
    QPainterPath path;
    path.addRoundedRect(box, rx, ry);
    shape(path, true, true);
}

void Canvas::ellipse(const QRectF& r) {
    QPainterPath path;
    path.addEllipse(r.normalized());
    shape(path, true, true);
}

void Canvas::arc(const QRectF& r, QPointF start, QPointF end, int kind) {
    const QRectF box = r.normalized();
    const double rx = box.width() / 2, ry = box.height() / 2;
    if (!(rx > 0 && ry > 0)) return;
    const QPointF c = box.center();
    auto angleOf = [&](QPointF p) {
        // Qt angles run counter-clockwise with y pointing down, hence the negated y. Dividing by
        // the radii gives the ellipse's parametric angle rather than the raw geometric one.
        return qRadiansToDegrees(std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx));
    };
    const double a0 = angleOf(start);
    double span = angleOf(end) - a0;
    // The sweep always runs counter-clockwise from start to end, and equal angles give a full
    // 360°. In box (0,0,100,100), a start at (100,50) is 0°, an end at (50,0) is 90°, and the span
    // is 90.
    if (span <= 0) span += 360;
    QPainterPath path;
    // A pie runs from the centre along the arc and back; a chord closes the arc with a straight
    // edge. Only chords and pies are filled.
    if (kind == 2) {
        path.moveTo(c);
        path.arcTo(box, a0, span);
        path.closeSubpath();
    } else {
        path.arcMoveTo(box, a0);
        path.arcTo(box, a0, span);
        if (kind == 1) path.closeSubpath();
    }
    shape(path, kind != 0, true);
}

void Canvas::patBlt(const QRectF& r, quint32 rop) {
    const Brush saved = state_.brush;
    const Pen savedPen = state_.pen;
    // Only blackness and whiteness replace the brush; every other raster operation fills with the
    // current brush. Both brush and pen are restored afterwards.
    if (rop == ROP_BLACKNESS)
        state_.brush = makeBrush(0, Qt::black, 0);
    else if (rop == ROP_WHITENESS)
        state_.brush = makeBrush(0, Qt::white, 0);
    state_.pen.visible = false;
    QPainterPath path;
    path.addRect(r.normalized());
    shape(path, true, false);
    state_.brush = saved;
    state_.pen = savedPen;
}

void Canvas::text(QPointF ref, const QString& fullText, const std::vector<double>& dx,
                  unsigned options, const std::optional<QRectF>& rect) {
    const QTransform t = toOutput();
    // The opaque rectangle is painted immediately, even inside a path bracket, using the
    // background colour, and is never added to the path.
    if (rect && (options & ETO_OPAQUE)) {
        const Brush saved = state_.brush;
        const bool savedInPath = inPath_;
        state_.brush = makeBrush(0, state_.bkColor, 0);
        inPath_ = false;
        QPainterPath box;
        box.addRect(rect->normalized());
        const bool penVisible = state_.pen.visible;
        state_.pen.visible = false;
        shape(box, true, false);
        state_.pen.visible = penVisible;
        state_.brush = saved;
        inPath_ = savedInPath;
    }
    // Text beyond maxTextLength UTF-16 units is cut off before any measuring.
    const QString str = fullText.left(limits_.maxTextLength);
    if (str.isEmpty()) return;

    const Font& font = state_.font;
    // Height -12 at y scale 2 gives 24 px; height +12 is scaled by 0.87 to 20.88 and rounds to 21.
    // Height 0 uses 16 reference units.
    double pixels = std::abs(font.height) * yScale(t);
    if (font.height > 0) pixels *= 0.87; // cell height includes the internal leading
    if (font.height == 0) pixels = 16 * yScale(referenceToOutput_);
    if (!std::isfinite(pixels)) return;
    pixels = std::clamp(pixels, 1.0, kMaxFontPixels);
    QFont qfont;
    if (!font.face.isEmpty()) qfont.setFamily(font.face);
    qfont.setPixelSize(std::max(1, qRound(pixels)));
    // Weight 0 or below means normal (400); other values are clamped to Qt's 1..1000.
    qfont.setWeight(QFont::Weight(font.weight <= 0 ? 400 : std::clamp(font.weight, 1, 1000)));
    qfont.setItalic(font.italic);
    qfont.setUnderline(font.underline);
    qfont.setStrikeOut(font.strikeOut);
    const QFontMetricsF metrics(qfont);

    // Per-character advances are used only when there is one for every UTF-16 unit; otherwise the
    // font's own advance is used.
    const bool useDx = dx.size() >= size_t(str.size());
    const double sx = xScale(t);
    double advance = 0;
    if (useDx) {
        for (qsizetype i = 0; i < str.size(); ++i)
            advance += dx[size_t(i)] * sx;
        if (!std::isfinite(advance)) return;
    } else {
        advance = metrics.horizontalAdvance(str);
    }

    const unsigned align = state_.textAlign;
    const QPointF logicalAnchor = (align & TA_UPDATECP) ? state_.position : ref;
    const QPointF anchor = sane(t.map(logicalAnchor));
    double x0 = 0;
    // TA_CENTER shares its bit with TA_RIGHT, so the full mask is tested first. An advance of 120
    // centred gives x0 = -60.
    if ((align & TA_CENTER) == TA_CENTER)
        x0 = -advance / 2;
    else if (align & TA_RIGHT)
        x0 = -advance;
    double baseline = 0;
    // TA_BASELINE likewise contains TA_BOTTOM's bit. Top alignment, the default, puts the baseline
    // one ascent below the anchor.
    if ((align & TA_BASELINE) == TA_BASELINE)
        baseline = 0;
    else if (align & TA_BOTTOM)
        baseline = -metrics.descent();
    else
        baseline = metrics.ascent();

    QTransform placement;
    placement.translate(anchor.x(), anchor.y());
    // Only translation and escapement rotation are applied to glyphs. The world transform affects
    // text only through the anchor, the font size and the dx scaling.
    placement.rotate(-font.escapement / 10.0);
    const QRectF box(x0, baseline - metrics.ascent(), advance, metrics.height());
    const QRectF outBounds = placement.mapRect(box);

    // The new current position is the end of the advance, mapped back to logical units. Centred
    // text of advance 120 ends 60 px right of the anchor.
    if (align & TA_UPDATECP) {
        bool invertible = false;
        const QTransform back = t.inverted(&invertible);
        if (invertible) state_.position = back.map(placement.map(QPointF(x0 + advance, 0)));
    }

    // Inside a bracket the glyph outlines join the path instead of being painted.
    if (inPath_) {
        QPainterPath glyphs;
        glyphs.addText(QPointF(x0, baseline), qfont, str);
        path_.addPath(sanitized(placement.map(glyphs)));
        return;
    }
    if (!painter_) {
        unite(outBounds);
        return;
    }
    if (!spend(outBounds)) return;

    painter_->save();
    applyClip();
    if (rect && (options & ETO_CLIPPED)) {
        QPainterPath clip;
        clip.addRect(rect->normalized());
        // ETO_CLIPPED narrows the clip to the rectangle for this call only; restore() drops it
        // afterwards.
        painter_->setClipPath(sanitized(t.map(clip)), Qt::IntersectClip);
    }
    painter_->setTransform(placement);
    // With an opaque background the text box is filled with the background colour before the
    // glyphs are drawn.
    if (state_.bkOpaque) painter_->fillRect(box, state_.bkColor);
    painter_->setFont(qfont);
    painter_->setPen(state_.textColor);
    if (useDx) {
        double x = x0;
        for (qsizetype i = 0; i < str.size();) {
            // A surrogate pair is drawn as one glyph, but the pen still moves by the dx entries of
            // both of its units.
            const qsizetype n = (str[i].isHighSurrogate() && i + 1 < str.size()) ? 2 : 1;
            painter_->drawText(QPointF(x, baseline), str.mid(i, n));
            for (qsizetype k = 0; k < n; ++k)
                x += dx[size_t(i + k)] * sx;
            i += n;
        }
    } else {
        painter_->drawText(QPointF(x0, baseline), str);
    }
    painter_->restore();
}

void Canvas::image(const QImage& img, QRectF source, const QRectF& dest, quint32 rop) {
    if (img.isNull()) return;
    const QRectF whole(img.rect());
    // The source is limited to the image, and an empty or disjoint source means the whole image.
    source = source.normalized().intersected(whole);
    if (source.isEmpty()) source = whole;
    // A zero-sized destination draws nothing, while a negative size mirrors the image through a
    // negative kx or ky.
    if (dest.width() == 0 || dest.height() == 0) return;
    const double kx = dest.width() / source.width();
    const double ky = dest.height() / source.height();
    // Maps source pixels onto the logical destination: source (0,0,10,10) onto dest
    // (100,100,50,50) gives k = 5 and offset 100.
    const QTransform toDest(kx, 0, 0, ky, dest.x() - source.x() * kx, dest.y() - source.y() * ky);
    const QTransform full = toDest * toOutput();
    const QRectF bounds = full.mapRect(source);
    // An image cannot be clamped point by point like a path, so one whose output bounds are
    // non-finite or reach beyond kFar is skipped entirely.
    if (!std::isfinite(bounds.left()) || !std::isfinite(bounds.right()) ||
        !std::isfinite(bounds.top()) || !std::isfinite(bounds.bottom()) ||
        std::abs(bounds.left()) > kFar || std::abs(bounds.right()) > kFar ||
        std::abs(bounds.top()) > kFar || std::abs(bounds.bottom()) > kFar)
        return;
    // Images never join a path bracket.
    if (inPath_) return;
    if (!painter_) {
        unite(bounds);
        return;
    }
    if (!spend(bounds)) return;
    painter_->save();
    applyClip();
    // Three raster operations map to Qt raster compositions; all others, including SRCCOPY, draw
    // normally over the destination.
    switch (rop) {
    case ROP_SRCAND:
        painter_->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        break;
    case ROP_SRCPAINT:
        painter_->setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        break;
    case ROP_SRCINVERT:
        painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
    default:
        break;
    }
    painter_->setTransform(full);
    painter_->drawImage(source, img, source);
    painter_->restore();
}

// ---- path brackets

void Canvas::beginPath() {
    // Starting a bracket discards any path left over from an earlier endPath.
    inPath_ = true;
    path_ = QPainterPath();
}

void Canvas::endPath() {
    // The collected path is kept so that drawPath or clipToPath can use it later.
    inPath_ = false;
}

void Canvas::closeFigure() {
    if (inPath_) path_.closeSubpath();
}

void Canvas::abortPath() {
    inPath_ = false;
    path_ = QPainterPath();
}

void Canvas::drawPath(int mode) {
    inPath_ = false;
    // The path is consumed: a second drawPath finds it empty and draws nothing.
    const QPainterPath path = path_;
    path_ = QPainterPath();
    if (!path.isEmpty()) paintOutputPath(path, mode & 1, mode & 2);
}

void Canvas::clipToPath(int mode) {
    inPath_ = false;
    const QPainterPath path = path_;
    path_ = QPainterPath();
    // path_ is already in output coordinates, the same space as the clip, so it is combined
    // directly. Measuring ignores it.
    combineClip(path, mode);
}

} // namespace pictures::metafile
