/*
 * Checks the picture loader that turns cover files into images. decodePicture picks a decoder from
 * the bytes before the suffix, and readIcon takes the largest usable icon entry. loadPicture reads
 * from disk, coverFileFilter lists the accepted formats and placeholderCover draws a default card.
 * Inputs are made in memory with Qt's encoders, a local icon builder and the metafile writers.
 * Every refusal must come with a non-empty error.
 */
#include "pictures/PictureLoader.h"
#include "pictures/MetafileWriter.h"
#include "pictures/PictureIcon.h"
#include "pictures/PicturePlaceholder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <random>

using namespace testpictures;

namespace {

QByteArray encodeWithQt(const QImage& image, const char* format) {
    // Encodes into memory through a QBuffer; a failed save is recorded by the EXPECT, yet the
    // bytes, possibly empty, are still returned.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

QImage filled(QSize size, QColor color) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

// An icon file with one 32-bit BMP-encoded entry per picture.
QByteArray iconFile(const QList<QImage>& pictures) {
    // The 6-byte directory head (reserved 0, type 1, count) is followed by one 16-byte entry per
    // picture, so image data starts at 6 + 16n; for three pictures that is 54.
    QByteArray dir, data;
    put16(dir, 0);
    put16(dir, 1);
    put16(dir, quint16(pictures.size()));
    const int dataStart = 6 + 16 * int(pictures.size());
    for (const QImage& pic : pictures) {
        const int w = pic.width(), h = pic.height();
        QByteArray entry;
        put32(entry, 40);
        put32(entry, quint32(w));
        // In icon bitmaps the height counts the colour rows and the AND mask together, hence 2h.
        put32(entry, quint32(2 * h)); // picture and AND mask
        put16(entry, 1);
        put16(entry, 32);
        // The remaining 24 bytes of the 40-byte header are zero.
        entry.append(24, '\0');
        // Bottom-up rows of blue, green, red and alpha; at 32 bits each row is already a multiple
        // of 4 bytes.
        for (int y = h - 1; y >= 0; --y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = pic.pixel(x, y);
                entry.append(char(qBlue(c)));
                entry.append(char(qGreen(c)));
                entry.append(char(qRed(c)));
                entry.append(char(qAlpha(c)));
            }
        // An all-zero AND mask with one bit per pixel and rows padded to 32 bits: a width of 48
        // gives 8 bytes a row, 384 bytes in all.
        entry.append(((w + 31) / 32) * 4 * h, '\0');

        // Width and height are stored as one byte each, so 256 would become 0.
        dir.append(char(w & 0xFF));
        dir.append(char(h & 0xFF));
        dir.append('\0');
        dir.append('\0');
        put16(dir, 1);
        put16(dir, 32);
        // Each entry records its byte size and its offset from the start of the file.
        put32(dir, quint32(entry.size()));
        put32(dir, quint32(dataStart + data.size()));
        data.append(entry);
    }
    return dir + data;
}

TEST(PictureLoader, BitmapsAndIconsGoThroughQt) {
    QString error;
    const QImage bmp = pictures::decodePicture(
        encodeWithQt(filled({20, 10}, QColor(10, 200, 30)), "BMP"), "bmp", &error);
    ASSERT_FALSE(bmp.isNull()) << error.toStdString();
    EXPECT_EQ(bmp.size(), QSize(20, 10));
    EXPECT_EQ(QColor(bmp.pixel(5, 5)), QColor(10, 200, 30));

    // The largest of the icon's pictures becomes the cover.
    const QByteArray ico = iconFile(
        {filled({16, 16}, Qt::red), filled({48, 48}, Qt::blue), filled({32, 32}, Qt::green)});
    // The 48 x 48 entry is in the middle, so the choice follows size and not position.
    const QImage icon = pictures::decodePicture(ico, "ico", &error);
    ASSERT_FALSE(icon.isNull()) << error.toStdString();
    EXPECT_EQ(icon.size(), QSize(48, 48));
    EXPECT_EQ(QColor(icon.pixel(24, 24)).rgb(), QColor(Qt::blue).rgb());
}

TEST(PictureIcon, OwnReaderTakesTheLargestEntryWithItsTransparency) {
    QImage big(48, 48, QImage::Format_ARGB32);
    big.fill(Qt::blue);
    // The right half is made fully transparent to check that alpha survives.
    for (int y = 0; y < 48; ++y)
        for (int x = 24; x < 48; ++x)
            big.setPixel(x, y, qRgba(0, 0, 0, 0));
    QByteArray ico = iconFile({filled({16, 16}, Qt::red), big, filled({32, 32}, Qt::green)});
    QString error;
    const QImage icon = pictures::readIcon(ico, &error);
    ASSERT_FALSE(icon.isNull()) << error.toStdString();
    EXPECT_EQ(icon.size(), QSize(48, 48));
    EXPECT_EQ(icon.pixel(10, 10), qRgba(0, 0, 255, 255));
    EXPECT_EQ(qAlpha(icon.pixel(40, 10)), 0);

    // A largest entry that points past the end is passed over.
    QByteArray damaged = ico;
    // The second entry starts at byte 22, and byte 15 of an entry is the top byte of its data
    // offset. Setting it to 0x7F pushes the 48 x 48 entry far past the end, so 32 x 32 becomes the
    // largest usable one.
    damaged[6 + 16 + 15] = char(0x7F);
    const QImage fallback = pictures::readIcon(damaged, &error);
    ASSERT_FALSE(fallback.isNull());
    EXPECT_EQ(fallback.size(), QSize(32, 32));

    // Twenty bytes end inside the first 16-byte entry, which needs 22.
    EXPECT_TRUE(pictures::readIcon(ico.left(20), &error).isNull());
    EXPECT_FALSE(error.isEmpty());
}

QByteArray sampleWmf() {
    WmfWriter w;
    // Red fills the whole 100 x 100 window, so any pixel of the result is red.
    w.windowExt(100, 100).brush(0, Qt::red).select(0).rectangle(0, 0, 100, 100);
    return w.build(QRect(0, 0, 100, 100), 96);
}

QByteArray sampleEmf() {
    EmfWriter e;
    e.brush(1, 0, Qt::red).select(1).rectangle(0, 0, 1000, 1000);
    return e.build(QRect(0, 0, 1000, 1000), QRect(QPoint(0, 0), QPoint(25000, 25000)));
}

TEST(PictureLoader, ContentDecidesTheFormatBeforeTheSuffix) {
    const QByteArray bmp = encodeWithQt(filled({8, 8}, Qt::red), "BMP");
    // A headerless WMF has weak magic; it is still recognised by content.
    WmfWriter plain;
    // There is no placeable header here, so only the standard header identifies the file.
    plain.windowExt(10, 10).brush(0, Qt::red).select(0).rectangle(0, 0, 10, 10);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString suffix;
    } cases[] = {
        {"BMP named .jpg", bmp, "jpg"},
        {"WMF named .emf", sampleWmf(), "emf"},
        {"EMF named .bmp", sampleEmf(), ".BMP"},
        {"plain WMF named .ico", plain.build(), "cover.ico"},
        {"BMP without a suffix", bmp, ""},
    };
    // The suffixes come bare, with a dot in upper case, as a whole file name and empty; in every
    // case the content must win.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QImage image = pictures::decodePicture(c.bytes, c.suffix, &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        // Every sample is entirely red, so the centre is red only if the bytes were decoded as the
        // format they really are.
        EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)).rgb(),
                  QColor(Qt::red).rgb());
    }
}

TEST(PictureLoader, UndecodableInputGivesAnError) {
    std::mt19937 random(7);
    // The fixed seed 7 gives the same 4096 noise bytes on each run.
    QByteArray noise(4096, '\0');
    for (char& c : noise)
        c = char(random() & 0xFF);
    // Qt can decode this PNG, so refusing it shows the loader limits itself to cover formats.
    QByteArray png = encodeWithQt(filled({4, 4}, Qt::red), "PNG");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString suffix;
    } cases[] = {
        {"empty", {}, "jpg"},
        {"random bytes named .jpg", noise, "jpg"},
        {"random bytes named .wmf", noise, "wmf"},
        {"random bytes named .emf", noise, "emf"},
        {"random bytes named .bmp", noise, "bmp"},
        {"random bytes named .ico", noise, "ico"},
        {"random bytes, no suffix", noise, ""},
        {"BMP magic and nothing else", QByteArray("BM").append(30, '\xFF'), "bmp"},
        {"PNG is not a cover format", png, "png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_TRUE(pictures::decodePicture(c.bytes, c.suffix, &error).isNull());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(PictureLoader, LoadsFromFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("cover.wmf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sampleWmf());
    }
    QString error;
    // The inner scope has closed the file before it is loaded.
    EXPECT_FALSE(pictures::loadPicture(path, &error).isNull()) << error.toStdString();

    // A missing file must also fill the error.
    EXPECT_TRUE(
        pictures::loadPicture(dir.filePath(QStringLiteral("missing.jpg")), &error).isNull());
    EXPECT_FALSE(error.isEmpty());
}

TEST(PictureLoader, FilterListsEveryFormatUnderAllPictures) {
    // Entries are split on ';;', the separator Qt file dialogs use.
    const QStringList entries = pictures::coverFileFilter().split(QStringLiteral(";;"));
    ASSERT_EQ(entries.size(), 7);
    const QStringList suffixes{"jpg", "jpeg", "bmp", "ico", "emf", "wmf"};
    // Entry 0 must mention every pattern, and entries 1..6 must each end with one pattern, in the
    // order jpg, jpeg, bmp, ico, emf, wmf.
    for (int i = 1; i < entries.size(); ++i) {
        const QString pattern = QStringLiteral("(*.%1)").arg(suffixes[i - 1]);
        EXPECT_TRUE(entries[i].endsWith(pattern)) << entries[i].toStdString();
        EXPECT_TRUE(entries[0].contains(QStringLiteral("*.%1").arg(suffixes[i - 1])));
    }
}

TEST(PicturePlaceholder, IsACardWithABorderAndASymbol) {
    const QImage cover = pictures::placeholderCover();
    ASSERT_EQ(cover.size(), QSize(174, 228));
    // A point inside the card but outside the symbol region is taken as the background colour.
    const QRgb background = cover.pixel(20, 30);
    // Column 0 must differ from the background, which shows a border.
    EXPECT_NE(cover.pixel(0, 100), background); // border
    EXPECT_GT(qGray(background), 180);          // light card
    int symbol = 0;
    // Counts non-background pixels in the middle region; more than 200 means a symbol was drawn.
    for (int y = 40; y < 190; ++y)
        for (int x = 30; x < 145; ++x)
            symbol += cover.pixel(x, y) != background;
    EXPECT_GT(symbol, 200);

    // An explicit size is honoured, and a zero width gives a null image.
    EXPECT_EQ(pictures::placeholderCover({60, 80}).size(), QSize(60, 80));
    EXPECT_TRUE(pictures::placeholderCover({0, 10}).isNull());
}

} // namespace
