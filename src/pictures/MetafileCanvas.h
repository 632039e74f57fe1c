#pragma once

// The drawing side of our WMF/EMF player: a GDI-like device context (pens,
// brushes, fonts, mapping modes, saved states, current position, clipping and
// path brackets) that turns logical-coordinate drawing calls into QPainter
// calls on a QImage. The record parsers live in MetafileReader.cpp.
//
// The canvas can also run without an image ("measuring"): then it only
// collects the bounding box of everything that would be drawn, in reference
// device units, which is how we size a metafile that names no extent.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <optional>
#include <vector>

namespace pictures::metafile {

// GDI mapping modes.
enum MapMode {
    MM_TEXT = 1,
    MM_LOMETRIC = 2,
    MM_HIMETRIC = 3,
    MM_LOENGLISH = 4,
    MM_HIENGLISH = 5,
    MM_TWIPS = 6,
    MM_ISOTROPIC = 7,
    MM_ANISOTROPIC = 8,
};

// Text alignment flags.
enum : unsigned {
    TA_UPDATECP = 0x1,
    TA_RIGHT = 0x2,
    TA_CENTER = 0x6,
    TA_BOTTOM = 0x8,
    TA_BASELINE = 0x18,
};

// ExtTextOut options.
enum : unsigned { ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4, ETO_PDY = 0x2000 };

// Raster operations we give a meaning to.
enum : quint32 {
    ROP_SRCCOPY = 0x00CC0020,
    ROP_SRCPAINT = 0x00EE0086,
    ROP_SRCAND = 0x008800C6,
    ROP_SRCINVERT = 0x00660046,
    ROP_PATCOPY = 0x00F00021,
    ROP_BLACKNESS = 0x00000042,
    ROP_WHITENESS = 0x00FF0062,
};

struct Pen {
    bool visible = true;
    Qt::PenStyle style = Qt::SolidLine;
    double width = 0; // logical units; 0 means one device pixel
    bool cosmetic = true;
    QColor color = Qt::black;
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
    QList<qreal> dashes; // user-defined dash pattern, in pen widths
};

// Builds a pen from a GDI pen style word (PS_*) and colour.
Pen makePen(quint32 gdiStyle, double width, QColor color);

struct Brush {
    enum Kind { Solid, Null, Hatched, Pattern } kind = Solid;
    QColor color = Qt::white;
    Qt::BrushStyle hatch = Qt::SolidPattern;
    QImage pattern;
};

// Builds a brush from a GDI brush style (BS_*), colour and hatch (HS_*).
Brush makeBrush(quint32 gdiStyle, QColor color, quint32 gdiHatch);

struct Font {
    double height = 0; // logical units; negative means character height
    double width = 0;
    int escapement = 0; // tenths of a degree, counter-clockwise
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charset = 0;
    QString face;
};

// Decodes the bytes of a GDI COLORREF (red, green, blue, reserved).
QColor colorRef(const uchar* p);

// Turns 8-bit text in a GDI font charset into Unicode.
QString decodeAnsiText(const QByteArray& bytes, int charset);

// Decodes a device-independent bitmap: a BITMAPINFO (header and colour
// table) and the pixel bits. `info` may already be followed by the bits, in
// which case `bits` is empty. Returns a null image on bad or hostile input.
QImage decodeDib(QByteArrayView info, QByteArrayView bits);

struct Limits {
    // Total painted area (in output pixels) after which playback stops, so a
    // file of a million full-page fills cannot keep us busy for minutes.
    double pixelBudget = 600.0 * 1000 * 1000;
    int maxSavedStates = 4096;
    int maxTextLength = 8192;
};

class Canvas {
public:
    // Describes the reference device the metafile was recorded for and the
    // state the player sets up before the first record.
    struct Reference {
        QRectF frame; // the picture's area in reference device units
        double unitsPerMmX = 96 / 25.4;
        double unitsPerMmY = 96 / 25.4;
        int mapMode = MM_TEXT;
        QPointF windowOrg{0, 0};
        QSizeF windowExt{1, 1};
        QPointF viewportOrg{0, 0};
        QSizeF viewportExt{1, 1};
    };

    // Drawing into `target` (which must outlive the canvas); `frame` of the
    // reference space fills the whole image.
    Canvas(QImage* target, const Reference& reference);
    // Measuring: nothing is painted, measuredBounds() collects the extent.
    explicit Canvas(const Reference& reference);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool hasDrawn() const { return drawn_; }
    bool exhausted() const { return budget_ <= 0; }
    QRectF measuredBounds() const { return measured_; }

    // ---- state
    void setPen(const Pen& pen) { state_.pen = pen; }
    void setBrush(const Brush& brush) { state_.brush = brush; }
    void setFont(const Font& font) { state_.font = font; }
    void selectStockObject(quint32 index);
    void setTextColor(QColor c) { state_.textColor = c; }
    void setBkColor(QColor c) { state_.bkColor = c; }
    void setBkMode(int mode) { state_.bkOpaque = (mode == 2); }
    void setPolyFillMode(int mode) { state_.winding = (mode == 2); }
    void setTextAlign(unsigned align) { state_.textAlign = align; }
    void setMapMode(int mode);
    void setWindowOrg(QPointF p) { state_.winOrg = p; }
    void setWindowExt(QSizeF s);
    void setViewportOrg(QPointF p) { state_.vpOrg = p; }
    void setViewportExt(QSizeF s);
    void offsetWindowOrg(QPointF d) { state_.winOrg += d; }
    void offsetViewportOrg(QPointF d) { state_.vpOrg += d; }
    void scaleWindowExt(double xNum, double xDen, double yNum, double yDen);
    void scaleViewportExt(double xNum, double xDen, double yNum, double yDen);
    QPointF windowOrg() const { return state_.winOrg; }
    QSizeF windowExt() const { return state_.winExt; }
    void setWorldTransform(const QTransform& t);
    // GDI's ModifyWorldTransform modes: 1 identity, 2 left-multiply,
    // 3 right-multiply, 4 set.
    void modifyWorldTransform(const QTransform& t, int mode);
    void saveState();
    // GDI semantics: negative is relative to the top, positive is absolute.
    void restoreState(int which);
    void intersectClip(const QRectF& logical);
    void excludeClip(const QRectF& logical);
    // Combines the clip with rectangles given in reference device units
    // (how regions are stored); no rectangles with mode 5 removes the clip.
    void clipToDeviceRects(const std::vector<QRectF>& rects, int mode);

    // ---- drawing, all in logical units
    void moveTo(QPointF p);
    void lineTo(QPointF p);
    void polyline(const QPolygonF& points);
    void polylineTo(const QPolygonF& points);
    void polygon(const QPolygonF& points);
    void polyPolygon(const std::vector<QPolygonF>& polygons);
    void polyPolyline(const std::vector<QPolygonF>& polylines);
    void polyBezier(const QPolygonF& points, bool fromCurrent);
    void rectangle(const QRectF& r);
    void roundRect(const QRectF& r, QSizeF corner);
    void ellipse(const QRectF& r);
    // kind: 0 arc, 1 chord, 2 pie.
    void arc(const QRectF& box, QPointF start, QPointF end, int kind);
    // Fills a rectangle with the current brush (or black/white for the
    // corresponding raster operations), without outline.
    void patBlt(const QRectF& r, quint32 rop);
    void text(QPointF ref, const QString& text, const std::vector<double>& dx, unsigned options,
              const std::optional<QRectF>& rect);
    void image(const QImage& img, QRectF source, const QRectF& dest, quint32 rop);

    // ---- path brackets
    void beginPath();
    void endPath();
    void closeFigure();
    void abortPath();
    // mode bits: 1 fill, 2 stroke.
    void drawPath(int mode);
    // GDI region modes: 1 and, 2 or, 3 xor, 4 diff, 5 copy.
    void clipToPath(int mode);

private:
    struct State {
        Pen pen;
        Brush brush;
        Font font;
        QColor textColor = Qt::black;
        QColor bkColor = Qt::white;
        bool bkOpaque = true;
        bool winding = false;
        unsigned textAlign = 0;
        int mapMode = MM_TEXT;
        QPointF winOrg{0, 0};
        QSizeF winExt{1, 1};
        QPointF vpOrg{0, 0};
        QSizeF vpExt{1, 1};
        QTransform world;
        QPointF position;                 // current position, logical
        std::optional<QPainterPath> clip; // output coordinates
    };

    QTransform pageTransform() const;
    QTransform toOutput() const; // logical -> output pixels
    double penWidthOnOutput(const QTransform& t) const;
    QPen outputPen(const QTransform& t) const;
    QBrush outputBrush() const;
    void shape(const QPainterPath& logical, bool fill, bool stroke);
    void paintOutputPath(const QPainterPath& path, bool fill, bool stroke);
    bool spend(const QRectF& outputBounds);
    void applyClip();
    void combineClip(const QPainterPath& outputArea, int mode);
    void unite(const QRectF& outputBounds);

    QImage* target_ = nullptr;
    std::optional<QPainter> painter_;
    Reference reference_;
    QTransform referenceToOutput_;
    State state_;
    std::vector<State> saved_;
    Limits limits_;
    double budget_;
    bool drawn_ = false;
    QRectF measured_;
    bool inPath_ = false;
    QPainterPath path_; // output coordinates
};

} // namespace pictures::metafile
