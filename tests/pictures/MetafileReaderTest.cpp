/*
 * Checks that the metafile reader turns WMF and EMF bytes into images with the right size and
 * colours, and that hostile or damaged input never crashes it or runs long. When such input is
 * refused, the result must be a null image with an error. Each test builds a file record by record
 * with WmfWriter or EmfWriter and renders it with renderWmf or renderEmf. Pixels are sampled at
 * fractions of the image size through at and expectColor, so the checks do not depend on exact
 * pixel dimensions. renderAny is the shared entry for the robustness tests: it requires every
 * failure to set an error and every image to stay within kMaxMetafileSide.
 */
#include "pictures/MetafileReader.h"
#include "pictures/MetafileCanvas.h"
#include "pictures/MetafileWriter.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <climits>
#include <cmath>

#include <random>

using namespace testpictures;

namespace {

// The colour at a fraction of the picture's width and height.
QColor at(const QImage& image, double fx, double fy) {
    // Scales the fraction by the size and clamps it to the last row or column, so a fraction of
    // 1.0 still reads a pixel inside the image; with a width of 256, 0.30 reads column 76.
    return QColor(image.pixel(std::min(image.width() - 1, int(fx * image.width())),
                              std::min(image.height() - 1, int(fy * image.height()))));
}

void expectColor(const QImage& image, double fx, double fy, QColor expected) {
    const QColor actual = at(image, fx, fy);
    // Compares exact RGB values with no tolerance, so the sample points in the tests sit well
    // inside shapes and away from antialiased edges.
    EXPECT_EQ(actual.rgb(), expected.rgb())
        << "at (" << fx << ", " << fy << "): got " << actual.name().toStdString() << ", want "
        << expected.name().toStdString();
}

// 2 x 2: red, white / blue, green.
QImage quadPicture() {
    // Four distinct colours show which DIB row and column lands where, so a flipped or mirrored
    // blit fails at least one check.
    QImage img(2, 2, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(255, 255, 255));
    img.setPixel(0, 1, qRgb(0, 0, 255));
    img.setPixel(1, 1, qRgb(0, 255, 0));
    return img;
}

// A placeable WMF of 1000 x 1000 units: a red square without outline in the
// top-left quarter region and a thick blue vertical line at x = 750.
QByteArray wmfSquareAndLine() {
    WmfWriter w;
    // The 1000 x 1000 window matches the 1000-unit bounding box passed to build, so logical units
    // map one to one onto the box; the rectangle from 100 to 500 therefore covers 10% to 50% of
    // each side.
    w.windowOrg(0, 0).windowExt(1000, 1000);
    w.brush(0, Qt::red).select(0);    // object 0
    w.pen(5, 0, Qt::black).select(1); // object 1: PS_NULL
    w.rectangle(100, 100, 500, 500);
    w.pen(0, 40, Qt::blue).select(2); // object 2
    w.moveTo(750, 100).lineTo(750, 900);
    // One thousand units per inch over a 1000-unit box makes the picture one inch square.
    return w.build(QRect(0, 0, 1000, 1000), 1000);
}

TEST(MetafileReader, WmfWithPlaceableHeaderDrawsShapesWhereTheyBelong) {
    const QByteArray file = wmfSquareAndLine();
    ASSERT_TRUE(pictures::looksLikeWmf(file));
    QString error;
    const QImage image = pictures::renderWmf(file, &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    // One inch at 96 dpi, raised to the smallest size we render.
    EXPECT_EQ(image.size(), QSize(256, 256));
    // The point 0.30 lies inside the square, which spans 0.10 to 0.50; the point 0.60 lies to its
    // right, where only paper shows.
    expectColor(image, 0.30, 0.30, Qt::red);
    expectColor(image, 0.05, 0.05, Qt::white);
    expectColor(image, 0.60, 0.30, Qt::white);
    // The line is drawn with a 40-unit pen at x = 750, so the sample at 0.75 falls on its centre.
    expectColor(image, 0.75, 0.50, Qt::blue);
    expectColor(image, 0.75, 0.95, Qt::white); // the line ends at 900
}

TEST(MetafileReader, WmfWindowRecordsMapOntoThePicture) {
    // Without a placeable header the file's own window is the picture; with
    // one, a different window is stretched onto the bounding box.
    WmfWriter plain;
    // The window starts at -200 and is 400 wide, so the rectangle from -200 to 0 fills exactly the
    // top-left quarter.
    plain.windowOrg(-200, -200).windowExt(400, 400);
    plain.brush(0, Qt::green).select(0).rectangle(-200, -200, 0, 0);
    const QImage a = pictures::renderWmf(plain.build());
    ASSERT_FALSE(a.isNull());
    expectColor(a, 0.25, 0.25, Qt::green);
    expectColor(a, 0.75, 0.75, Qt::white);

    WmfWriter flipped; // y grows upwards: the rectangle ends up at the bottom
    // With origin y = 1000 and extent -1000, logical y = 0 lands at the bottom edge and y = 500 at
    // the middle, so the rectangle from 0 to 500 fills the lower half.
    flipped.windowOrg(0, 1000).windowExt(1000, -1000);
    flipped.brush(0, Qt::green).select(0).rectangle(0, 0, 1000, 500);
    // The box is 2000 x 1000 units, so the picture comes out twice as wide as it is tall and the
    // 1000-unit window is stretched sideways.
    const QImage b = pictures::renderWmf(flipped.build(QRect(0, 0, 2000, 1000), 1440));
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(b.width(), 2 * b.height());
    expectColor(b, 0.5, 0.75, Qt::green);
    expectColor(b, 0.5, 0.25, Qt::white);
}

TEST(MetafileReader, WmfWithoutAnyExtentIsSizedByItsDrawing) {
    WmfWriter w;
    // Neither a window extent nor a placeable header is written, so the drawing's own bounds,
    // 50..150 by 20..120, give a square picture; blue fills its top half and red its bottom half.
    w.brush(0, Qt::blue).select(0).rectangle(50, 20, 150, 70);
    w.brush(0, Qt::red).select(1).rectangle(50, 70, 150, 120);
    QString error;
    const QImage image = pictures::renderWmf(w.build(), &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    EXPECT_NEAR(double(image.width()) / image.height(), 1.0, 0.05);
    expectColor(image, 0.5, 0.25, Qt::blue);
    expectColor(image, 0.5, 0.75, Qt::red);
}

TEST(MetafileReader, WmfEmbeddedDibIsDrawnRightSideUp) {
    const QByteArray dib = dib24(quadPicture());
    // Both record kinds get the same DIB and the same expected colours.
    for (quint16 function : {quint16(0x0B41), quint16(0x0F43)}) { // DIBSTRETCHBLT, STRETCHDIB
        SCOPED_TRACE(function);
        WmfWriter w;
        w.windowOrg(0, 0).windowExt(100, 100);
        // Destination: the lower-right quarter, source: the whole 2 x 2 DIB.
        if (function == 0x0B41)
            w.record(function, {0x0020, 0x00CC, 2, 2, 0, 0, 50, 50, 50, 50}, dib);
        else
            w.record(function, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 50, 50, 50, 50}, dib);
        QString error;
        const QImage image = pictures::renderWmf(w.build(QRect(0, 0, 100, 100), 96), &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        expectColor(image, 0.25, 0.25, Qt::white); // untouched paper
        // Destination x = 56 maps to source x (56 - 50) / 50 * 2 = 0.24, which is column 0; the
        // same holds for y, so a right-side-up DIB shows its top-left red pixel here.
        expectColor(image, 0.56, 0.56, Qt::red);
        expectColor(image, 0.94, 0.56, Qt::white);
        expectColor(image, 0.56, 0.94, Qt::blue);
        expectColor(image, 0.94, 0.94, Qt::green);
    }
}

TEST(MetafileReader, WmfDibSourceOriginDependsOnTheRecord) {
    // A blit from a memory bitmap counts source rows from the top; the
    // StretchDIBits family counts them from the bottom of a bottom-up DIB.
    const QByteArray dib = dib24(quadPicture());
    WmfWriter blt;
    // A 1 x 1 source at (0, 0) is stretched over the whole 100 x 100 picture, so the centre shows
    // whichever DIB pixel the record takes as its first row.
    blt.windowExt(100, 100).record(0x0B41, {0x0020, 0x00CC, 1, 1, 0, 0, 100, 100, 0, 0}, dib);
    WmfWriter stretch;
    stretch.windowExt(100, 100).record(0x0F43, {0x0020, 0x00CC, 0, 1, 1, 0, 0, 100, 100, 0, 0},
                                       dib);
    expectColor(pictures::renderWmf(blt.build(QRect(0, 0, 100, 100), 96)), 0.5, 0.5, Qt::red);
    expectColor(pictures::renderWmf(stretch.build(QRect(0, 0, 100, 100), 96)), 0.5, 0.5, Qt::blue);
}

TEST(MetafileReader, WmfTextUsesTheFontCharset) {
    struct Case {
        const char* bytes;
        int charset;
        const char* text;
    };
    // Each byte string is decoded with its font charset and normalised to composed form before
    // comparing, so decomposed combining marks still match.
    for (const Case& c : {
             Case{"\xD6\xD0\xCE\xC4", 134, "中文"}, // GB2312 fonts: GBK
             Case{"\xA4\xA4\xA4\xE5", 136, "中文"}, // Big5
             Case{"caf\xE9", 1, "café"},            // the default charset: Latin-1
             // Vietnamese combines marks; the last letter must not stay behind.
             Case{"Vi\xEA\xF2t", 163, "Việt"},
             // A cut-off double-byte character does not swallow the text before it.
             Case{"ab\xD6", 134, "ab\uFFFD"},
         })
        EXPECT_EQ(pictures::metafile::decodeAnsiText(QByteArray(c.bytes), c.charset)
                      .normalized(QString::NormalizationForm_C),
                  QString::fromUtf8(c.text))
            << c.bytes << " in charset " << c.charset;

    // Black Chinese text on white shows up as dark pixels.
    WmfWriter w;
    w.windowOrg(0, 0).windowExt(200, 100);
    // An 18-byte font record with every field zero except two: the height, a little-endian 16-bit
    // -60 in bytes 0 and 1, and the charset in byte 13.
    QByteArray font(18, '\0');
    font[0] = char(-60 & 0xFF); // height -60
    font[1] = char(0xFF);
    font[13] = char(134); // GB2312
    // As the first object created, the font takes slot 0, which the select then uses.
    w.record(0x02FB, {}, font).select(0);
    w.record(0x0102, {1}); // transparent background
    QByteArray text("\xD6\xD0\xCE\xC4");
    w.record(0x0521, {4}, text + QByteArray("\x1E\x00\x0A\x00", 4)); // y = 30, x = 10
    const QImage image = pictures::renderWmf(w.build(QRect(0, 0, 200, 100), 96));
    ASSERT_FALSE(image.isNull());
    // Counts pixels darker than mid-grey anywhere in the image; more than 50 shows that glyphs
    // were drawn.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 50);
}

// 1000 x 1000 device pixels = 250 mm; the frame covers all of it.
const QRect kEmfBounds(0, 0, 1000, 1000);
// The frame is built from corners, so its right and bottom stay at 25000. kEmfBounds is built from
// a size, so its right() is 999. EmfWriter::build writes right() and bottom(), so the bounds cover
// pixels 0..999 inclusive.
const QRect kEmfFrame(QPoint(0, 0), QPoint(25000, 25000));

TEST(MetafileReader, EmfDrawsShapesAndText) {
    EmfWriter e;
    e.brush(1, 0, Qt::red).select(1);
    e.select(0x80000008); // NULL_PEN
    e.rectangle(100, 100, 500, 500);
    e.pen(2, 0x10000, 30, Qt::blue).select(2); // geometric solid pen
    e.moveTo(750, 100).lineTo(750, 900);
    // Record 82 creates font object 3 with height -80 and weight 700; the 64 zero bytes fill the
    // rest of the font fields.
    e.record(82, {3, quint32(-80), 0, 0, 0, 700, 0}, QByteArray(64, '\0')).select(3);
    e.textOut(100, 700, QString::fromUtf8("Scrivara 文献"));
    const QByteArray file = e.build(kEmfBounds, kEmfFrame);
    ASSERT_TRUE(pictures::looksLikeEmf(file));
    QString error;
    const QImage image = pictures::renderEmf(file, &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    EXPECT_EQ(image.width(), image.height());
    // 250 mm is 250 / 25.4 * 96 = 944.9 pixels, hence 945 with a margin of 2.
    EXPECT_NEAR(image.width(), 945, 2); // 250 mm at 96 dpi
    expectColor(image, 0.30, 0.30, Qt::red);
    expectColor(image, 0.05, 0.05, Qt::white);
    expectColor(image, 0.75, 0.50, Qt::blue);
    int dark = 0; // the text, below the square
    // The scanned band, 62% to 78% down and 8% to 60% across, lies below the square and left of
    // the line, so only text can make pixels dark there.
    for (int y = int(image.height() * 0.62); y < image.height() * 0.78; ++y)
        for (int x = int(image.width() * 0.08); x < image.width() * 0.6; ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 100);
}

TEST(MetafileReader, EmfMappingModesAndSavedStates) {
    EmfWriter e;
    e.record(17, {8});          // MM_ANISOTROPIC
    e.record(9, {10, 10});      // window ext 10 x 10
    e.record(11, {1000, 1000}); // viewport ext: one logical unit = 100 pixels
    // The green brush object 1 is selected, then the stock null pen, before the state is saved.
    e.brush(1, 0, Qt::green).select(1).select(0x80000008);
    e.record(33, {}); // SAVEDC
    e.brush(2, 0, Qt::red).select(2);
    // Had the restore not undone this, logical 0 would land at (0 + 5) * 100 = 500 pixels and the
    // rectangle would be drawn in red in the lower-right quarter.
    e.record(10, {quint32(-5), quint32(-5)}); // window origin moves
    e.record(34, {quint32(-1)});              // RESTOREDC: green, origin 0 again
    // After the restore, 0..5 units become 0..500 pixels, the top-left quarter of the 1000-pixel
    // picture.
    e.rectangle(0, 0, 5, 5);
    const QImage image = pictures::renderEmf(e.build(kEmfBounds, kEmfFrame));
    ASSERT_FALSE(image.isNull());
    expectColor(image, 0.25, 0.25, Qt::green);
    expectColor(image, 0.75, 0.75, Qt::white);
}

TEST(MetafileReader, EmfStretchDibIsDrawnRightSideUp) {
    const QByteArray dib = dib24(quadPicture());
    EmfWriter e;
    // The record has 18 fields, 72 bytes after its 8-byte head, so the DIB header starts at offset
    // 80; that header is 40 bytes, so the bits follow at 120. The 2 x 2 source goes to the 500 x
    // 500 destination at (500, 500).
    const quint32 offBmi = 80, cbBmi = 40, offBits = 120;
    e.record(81,
             {0, 0, 1000, 1000, 500, 500, 0, 0, 2, 2, offBmi, cbBmi, offBits,
              quint32(dib.size() - 40), 0, 0x00CC0020, 500, 500},
             dib);
    QString error;
    const QImage image = pictures::renderEmf(e.build(kEmfBounds, kEmfFrame), &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    expectColor(image, 0.25, 0.25, Qt::white);
    expectColor(image, 0.56, 0.56, Qt::red);
    expectColor(image, 0.94, 0.56, Qt::white);
    expectColor(image, 0.56, 0.94, Qt::blue);
    expectColor(image, 0.94, 0.94, Qt::green);
}

TEST(MetafileReader, FilesWithNothingToDrawOrABadHeaderAreRefused) {
    WmfWriter settingsOnly;
    // These records only create and select objects and draw nothing, so both renderers must refuse
    // and set an error.
    settingsOnly.windowExt(100, 100).brush(0, Qt::red).select(0);
    EmfWriter emptyEmf;
    emptyEmf.brush(1, 0, Qt::red).select(1);
    QByteArray badVersion = wmfSquareAndLine();
    // The placeable header is 22 bytes, and the version word sits 4 bytes into the standard header
    // that follows it.
    badVersion[22 + 4] = 0x07; // header version
    QByteArray noSignature = EmfWriter().rectangle(0, 0, 10, 10).build(kEmfBounds, kEmfFrame);
    // The signature starts at byte 40, after 8 bytes of record type and size, 16 of bounds and 16
    // of frame.
    noSignature[40] = 'X';

    QString error;
    EXPECT_TRUE(pictures::renderWmf(settingsOnly.build(QRect(0, 0, 100, 100)), &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_TRUE(pictures::renderEmf(emptyEmf.build(kEmfBounds, kEmfFrame), &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(pictures::looksLikeWmf(badVersion));
    EXPECT_TRUE(pictures::renderWmf(badVersion).isNull());
    EXPECT_FALSE(pictures::looksLikeEmf(noSignature));
    EXPECT_TRUE(pictures::renderEmf(noSignature).isNull());
}

// Runs a render that must come back (image or error) and never crash.
QImage renderAny(const QByteArray& bytes) {
    QString error;
    // Content decides the reader: anything not recognised as EMF goes to the WMF reader, which
    // must then refuse it itself.
    QImage image = pictures::looksLikeEmf(bytes) ? pictures::renderEmf(bytes, &error)
                                                 : pictures::renderWmf(bytes, &error);
    // Either outcome is accepted, but a null image must come with an error, and a real one must
    // stay within kMaxMetafileSide on both sides.
    if (image.isNull()) {
        EXPECT_FALSE(error.isEmpty());
    } else {
        EXPECT_LE(std::max(image.width(), image.height()), pictures::kMaxMetafileSide);
    }
    return image;
}

TEST(MetafileReader, HostileRecordsAreContained) {
    struct Case {
        const char* name;
        QByteArray bytes;
        // drawsSomething only demands an image; when it is false, a null result with an error
        // passes as well.
        bool drawsSomething;
    };
    std::vector<Case> cases;
    {
        WmfWriter w; // record of size 0 right before the drawing
        // Six zero bytes form a record whose size field is 0 words.
        w.windowExt(100, 100).raw(QByteArray(6, '\0')).rectangle(0, 0, 50, 50);
        QByteArray bytes = w.build(QRect(0, 0, 100, 100));
        cases.push_back({"WMF record of size 0", bytes, false});
    }
    {
        WmfWriter w;
        w.windowExt(100, 100).rectangle(0, 0, 50, 50);
        QByteArray bytes = w.build(QRect(0, 0, 100, 100));
        QByteArray tooLong = bytes;
        // The EOF record is 3 words, the last 6 bytes; the header's file size is left as it was
        // built.
        tooLong.chop(6);                               // drop EOF
        tooLong.append("\xFF\xFF\xFF\x0F\x1B\x04", 6); // a record claiming 0x0FFFFFFF words
        cases.push_back({"WMF record beyond the end", tooLong, true});
    }
    {
        WmfWriter w;
        // A count of -1 reads as 65535 when taken as unsigned, far more points than the record
        // holds.
        w.windowExt(100, 100).record(0x0324, {qint16(-1), 0, 0, 10, 10}); // POLYGON of 65535
        w.record(0x0538, {qint16(-1), 3, 3});                             // POLYPOLYGON
        w.record(0x0521, {qint16(0x7FFF), 0x4141});                       // TEXTOUT
        w.record(0x0A32, {10, 10, qint16(0x7FFF), 6, 0, 0});              // EXTTEXTOUT
        w.record(0x0F43, {0x20, 0xCC, 0, 2, 2, 0, 0, 50, 50, 0, 0, 40, 0, 0x7FFF, 0x7FFF}); // DIB
        w.rectangle(0, 0, 10, 10);
        cases.push_back({"WMF huge counts", w.build(QRect(0, 0, 100, 100)), true});
    }
    {
        WmfWriter w;
        w.pen(0, 32767, Qt::black).select(0);
        w.record(0x061C, {32767, 32767, 32767, 32767, -32768, -32768}); // ROUNDRECT
        w.record(0x0418, {32767, 32767, -32768, -32768});               // ELLIPSE
        // The box reaches from -32768 to 32767 at one unit per inch, a picture tens of thousands
        // of inches wide, so the cap on kMaxMetafileSide must apply.
        cases.push_back({"WMF huge extent", w.build(QRect(-32768, -32768, 65535, 65535), 1), true});
    }
    {
        WmfWriter w; // a window of 1 x 1 blows every coordinate up
        // The 1 x 1 window is stretched over a 10-unit box, so ±30000 grows to ±300000 before any
        // clipping.
        w.windowOrg(0, 0).windowExt(1, 1).rectangle(-30000, -30000, 30000, 30000);
        cases.push_back({"WMF tiny window", w.build(QRect(0, 0, 10, 10)), true});
    }
    {
        EmfWriter e;
        e.record(3, {0, 0, 0, 0, 0x7FFFFFFF, 1, 2});           // POLYGON count
        e.record(91, {0, 0, 0, 0, 0x40000000, 0x7FFFFFFF, 1}); // POLYPOLYGON16
        e.record(84, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0x7FFFFFFF, 76, 0, 0, 0, 0, 0, 0xFFFFFFF0});
        e.record(81, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0xFFFFFFF0, 0xFFFF, 0, 0xFFFFFFFF, 0, 0, 5, 5});
        e.record(35, {floatBits(1e30f), 0, 0, floatBits(NAN), 0, 0}); // SETWORLDTRANSFORM
        e.record(37, {0xFFFFFFFF});                                   // SELECTOBJECT
        e.rectangle(10, 10, 100, 100);
        cases.push_back({"EMF huge counts and offsets", e.build(kEmfBounds, kEmfFrame), true});
    }
    {
        EmfWriter e;
        // A world transform scaling by 3e9 and an ellipse reaching INT_MAX, in a header whose
        // bounds and frame span the whole int range.
        e.record(35, {floatBits(3e9f), 0, 0, floatBits(3e9f), 0, 0});
        e.record(42, {0, 0, 0x7FFFFFFF, 0x7FFFFFFF});
        cases.push_back({"EMF huge world transform",
                         e.build(QRect(QPoint(INT_MIN, INT_MIN), QPoint(INT_MAX, INT_MAX)),
                                 QRect(QPoint(INT_MIN, INT_MIN), QPoint(INT_MAX, INT_MAX))),
                         false});
    }
    {
        EmfWriter e;
        e.rectangle(10, 10, 100, 100);
        QByteArray bytes = e.build(kEmfBounds, kEmfFrame);
        // The header is exactly 88 bytes, so the first record starts at 88 and its size field at
        // 92; the rectangle's size, 24, fits in that low byte alone.
        bytes[88 + 4] = 0; // the rectangle's size becomes 0
        cases.push_back({"EMF record of size 0", bytes, false});
    }

    {
        WmfWriter w; // many full-page fills: playback gives up after a while
        w.brush(0, Qt::red).select(0);
        // Each fill covers the whole 64000-unit box, so this case is bounded only by the time
        // limit below.
        for (int i = 0; i < 30000; ++i)
            w.rectangle(-32000, -32000, 32000, 32000);
        cases.push_back(
            {"WMF with endless fills", w.build(QRect(-32000, -32000, 64000, 64000), 96), true});
    }
    {
        WmfWriter w; // a clip region cut into many pieces, then used over and over
        w.brush(0, Qt::red).select(0);
        // Each of the 400 excluded squares is 10 x 10 at (20i, 20i), along the diagonal up to
        // 7990, so the clip becomes a staircase of many pieces.
        for (int i = 0; i < 400; ++i)
            w.record(0x0415, {qint16(i * 20 + 10), qint16(i * 20 + 10), qint16(i * 20),
                              qint16(i * 20)}); // EXCLUDECLIPRECT
        // Each intersection with the full 8000 x 8000 area leaves the clip as it is, and every
        // following rectangle is drawn through it.
        for (int i = 0; i < 20000; ++i)
            w.record(0x0416, {8000, 8000, 0, 0}).rectangle(0, 0, 8000, 8000);
        cases.push_back({"WMF with a busy clip", w.build(QRect(0, 0, 8000, 8000), 96), true});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        const QImage image = renderAny(c.bytes);
        // Each case must finish within 10000 ms as measured here, whatever it draws.
        EXPECT_LT(timer.elapsed(), 10000);
        if (c.drawsSomething) {
            EXPECT_FALSE(image.isNull());
        }
    }
}

TEST(MetafileReader, DamagedCopiesOfGoodFilesNeverCrash) {
    EmfWriter e;
    e.brush(1, 0, Qt::red).select(1).pen(2, 0x10000, 4, Qt::blue).select(2);
    e.rectangle(100, 100, 500, 500).moveTo(0, 0).lineTo(900, 900);
    // POLYGON16 with zero bounds and 3 points, each field packing two 16-bit coordinates.
    e.record(86, {0, 0, 0, 0, 3, 0x00000000, 0x00640064, 0x000000C8}); // POLYGON16
    e.textOut(10, 10, QStringLiteral("abc"));
    const QByteArray emf = e.build(kEmfBounds, kEmfFrame);
    const QByteArray wmf = wmfSquareAndLine();

    // Every prefix, from 0 bytes up to one short of the whole file, is rendered, so each header
    // field and record gets cut at every byte.
    for (const QByteArray& good : {wmf, emf}) {
        // Every cut.
        for (qsizetype n = 0; n < good.size(); ++n)
            renderAny(good.left(n));
        // Random byte changes, reproducibly.
        std::mt19937 random(1234);
        // Reseeding with 1234 for each file gives the same 300 damaged copies on every run, each
        // with 1 to 4 bytes replaced by random values at random positions.
        for (int round = 0; round < 300; ++round) {
            QByteArray bad = good;
            const int changes = 1 + int(random() % 4);
            for (int k = 0; k < changes; ++k)
                bad[qsizetype(random() % quint32(bad.size()))] = char(random() & 0xFF);
            renderAny(bad);
        }
    }
}

} // namespace
