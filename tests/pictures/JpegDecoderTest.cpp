/*
 * Checks pictures::decodeJpeg against streams written by libjpeg's own compressor. makeJpeg builds
 * two-coloured pictures in baseline, progressive, grayscale and inverted CMYK form. The first test
 * decodes each one and compares size, format and the colour of both halves within a tolerance. The
 * second finds markers with scanAt and frameHeaderAt so it can cut, overwrite or enlarge good
 * streams, and expects each broken stream to give a null image and an error text rather than end
 * the process.
 */
#include "pictures/JpegDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

enum class Kind { Rgb, ProgressiveRgb, Gray, AdobeCmyk };

// Compresses a 32 x 16 picture, left half `left`, right half `right`, with
// libjpeg's own compressor.
QByteArray makeJpeg(Kind kind, QColor left, QColor right, int width = 32, int height = 16) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    switch (kind) {
    case Kind::Gray:
        c.input_components = 1;
        c.in_color_space = JCS_GRAYSCALE;
        break;
    case Kind::AdobeCmyk:
        c.input_components = 4;
        c.in_color_space = JCS_CMYK;
        break;
    default:
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        break;
    }
    // jpeg_set_defaults reads in_color_space, so the colour layout has to be set before it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (kind == Kind::ProgressiveRgb) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // One scanline buffer holds width times components samples, 128 for 32 CMYK pixels, and is
    // refilled and written once per row.
    std::vector<JSAMPLE> row(size_t(width * c.input_components));
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < width; ++x) {
            const QColor col = x < width / 2 ? left : right;
            JSAMPLE* px = &row[size_t(x * c.input_components)];
            if (kind == Kind::Gray) {
                px[0] = JSAMPLE(qGray(col.rgb()));
            } else if (kind == Kind::AdobeCmyk) {
                // Inverted inks as Adobe writers store them: 255 = no ink.
                const int k = 255 - std::max({col.red(), col.green(), col.blue()});
                // ink takes out the black share k and scales the rest back to 0..255; for red
                // (220, 30, 30) k is 35 and ink gives 0 for red and 220 for green and blue, so the
                // stored samples are 255, 35, 35, 220. A k of 255 (pure black) is handled on its
                // own to avoid dividing by zero.
                auto ink = [k](int v) { return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k); };
                px[0] = JSAMPLE(255 - ink(col.red()));
                px[1] = JSAMPLE(255 - ink(col.green()));
                px[2] = JSAMPLE(255 - ink(col.blue()));
                px[3] = JSAMPLE(255 - k);
            } else {
                px[0] = JSAMPLE(col.red());
                px[1] = JSAMPLE(col.green());
                px[2] = JSAMPLE(col.blue());
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), int(outSize));
    // jpeg_mem_dest allocates its output with malloc, so the buffer is freed with std::free once
    // copied.
    std::free(out);
    return bytes;
}

// Colours survive JPEG only roughly.
void expectNear(QRgb actual, QColor expected, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_NEAR(qRed(actual), expected.red(), 24);
    EXPECT_NEAR(qGreen(actual), expected.green(), 24);
    EXPECT_NEAR(qBlue(actual), expected.blue(), 24);
}

TEST(JpegDecoder, DecodesEveryColourLayout) {
    const QColor red(220, 30, 30), blue(30, 40, 200);
    struct Case {
        const char* name;
        Kind kind;
        QColor left, right;
        QImage::Format format;
    } cases[] = {
        {"baseline RGB", Kind::Rgb, red, blue, QImage::Format_RGB32},
        {"progressive RGB", Kind::ProgressiveRgb, red, blue, QImage::Format_RGB32},
        {"grayscale", Kind::Gray, QColor(40, 40, 40), QColor(210, 210, 210),
         QImage::Format_Grayscale8},
        {"Adobe CMYK", Kind::AdobeCmyk, red, blue, QImage::Format_RGB32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QImage image = pictures::decodeJpeg(makeJpeg(c.kind, c.left, c.right), &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_EQ(image.size(), QSize(32, 16));
        // Grayscale streams decode to an 8-bit grey image, and all the others to 32-bit RGB.
        EXPECT_EQ(image.format(), c.format);
        // Pixels 4 and 28 lie well inside each half, away from the blur at the colour edge at x =
        // 16.
        expectNear(image.pixel(4, 8), c.left, "left half");
        expectNear(image.pixel(28, 8), c.right, "right half");
    }
}

// Offset of the n-th (from 0) start-of-scan marker.
qsizetype scanAt(const QByteArray& jpeg, int n) {
    // The search starts at 2 to pass the start-of-image marker, and n counts down on each match so
    // that the n-th match is returned.
    for (qsizetype i = 2; i + 1 < jpeg.size(); ++i)
        if (uchar(jpeg[i]) == 0xFF && uchar(jpeg[i + 1]) == 0xDA && n-- == 0) return i;
    return -1;
}

// Returns the offset of the SOF0/SOF2 marker's height field.
qsizetype frameHeaderAt(const QByteArray& jpeg) {
    // The height sits at i + 5, after two marker bytes, a two-byte length and the one-byte sample
    // precision; the width follows in the next two bytes, which the huge case also overwrites.
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i)
        if (uchar(jpeg[i]) == 0xFF && (uchar(jpeg[i + 1]) == 0xC0 || uchar(jpeg[i + 1]) == 0xC2))
            return i + 5;
    return -1;
}

TEST(JpegDecoder, BrokenStreamsGiveAnErrorInsteadOfExiting) {
    // 256 x 256 pictures give scans long enough to cut in the middle, and the fourth scan of the
    // progressive stream lets a cut fall after earlier scans have been read.
    const QByteArray good = makeJpeg(Kind::Rgb, Qt::red, Qt::blue, 256, 256);
    const QByteArray progressive = makeJpeg(Kind::ProgressiveRgb, Qt::red, Qt::blue, 256, 256);
    // The first case cuts halfway between the baseline stream's first scan marker and its end.
    const qsizetype scan = scanAt(good, 0), laterScan = scanAt(progressive, 3);
    ASSERT_GT(scan, 0);
    ASSERT_GT(laterScan, 0);

    QByteArray huge = good; // claims 60000 x 60000 pixels
    const qsizetype sof = frameHeaderAt(huge);
    ASSERT_GT(sof, 0);
    huge[sof] = char(0xEA);
    huge[sof + 1] = char(0x60);
    huge[sof + 2] = char(0xEA);
    huge[sof + 3] = char(0x60);

    QByteArray badTables = good; // SOI followed by garbage
    // Everything from offset 4 on is overwritten, so only SOI and the first two bytes of the next
    // marker stay.
    for (qsizetype i = 4; i < badTables.size(); ++i)
        badTables[i] = char((i * 37) & 0xFF);

    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"cut in the middle of the scan", good.left((scan + good.size()) / 2)},
        {"cut progressive", progressive.left(laterScan + 40)},
        {"headers only", good.left(frameHeaderAt(good) + 20)},
        {"garbage after SOI", badTables},
        {"SOI only", QByteArray("\xFF\xD8", 2)},
        {"over the pixel limit", huge},
        {"not JPEG at all", QByteArray("GIF89a......")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QImage image = pictures::decodeJpeg(c.bytes, &error);
        EXPECT_TRUE(image.isNull());
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
