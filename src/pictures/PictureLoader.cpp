/*
 * Turns a picture file into a QImage for a document cover. loadPicture reads the file through
 * readRegularFile and hands the bytes to decodePicture. decodePicture picks a format from the
 * leading bytes via sniff, falling back to the suffix, then dispatches to the JPEG decoder, Qt's
 * BMP reader, decodeIcon or the metafile renderers. decodeIcon uses Qt's icon plugin when present
 * and readIcon otherwise, keeping the largest picture. Failure reasons travel through an optional
 * QString pointer, while the text shown to the user and the dialog filter come from
 * unsupportedMessage and coverFileFilter.
 */
#include "pictures/PictureLoader.h"

#include "bytes/LittleEndian.h"
#include "pictures/JpegDecoder.h"
#include "pictures/MetafileReader.h"
#include "pictures/PictureIcon.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictures {
namespace {

enum class Format { Unknown, Jpeg, Bmp, Ico, Wmf, Emf };

Format sniff(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    // JPEG start-of-image marker FF D8 followed by the first marker byte.
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return Format::Jpeg;
    // 26 bytes cover the 14-byte file header plus the smallest 12-byte info header.
    if (n >= 26 && p[0] == 'B' && p[1] == 'M') return Format::Bmp;
    // ICONDIR: reserved 0, type 1 (icon) or 2 (cursor), at least one entry.
    if (n >= 22 && bytes::u16(p) == 0 && (bytes::u16(p + 2) == 1 || bytes::u16(p + 2) == 2) &&
        bytes::u16(p + 4) > 0)
        return Format::Ico;
    // The first match wins, and EMF is tried before WMF.
    if (looksLikeEmf(bytes)) return Format::Emf;
    if (looksLikeWmf(bytes)) return Format::Wmf;
    return Format::Unknown;
}

Format fromSuffix(const QString& hint) {
    // A bare suffix or a file name is accepted: for "Cover.JPG" the text after the last dot,
    // "jpg", is compared, and text with no dot is compared whole.
    QString suffix = hint.trimmed().toLower();
    const qsizetype dot = suffix.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) suffix = suffix.mid(dot + 1);
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") ||
        suffix == QLatin1String("jpe") || suffix == QLatin1String("jfif"))
        return Format::Jpeg;
    if (suffix == QLatin1String("bmp") || suffix == QLatin1String("dib")) return Format::Bmp;
    if (suffix == QLatin1String("ico")) return Format::Ico;
    if (suffix == QLatin1String("wmf")) return Format::Wmf;
    if (suffix == QLatin1String("emf")) return Format::Emf;
    return Format::Unknown;
}

QImage decodeWithQt(const QByteArray& bytes, const char* format, QString* error) {
    QImage image;
    if (!image.loadFromData(bytes, format) || image.isNull()) {
        if (error) *error = QStringLiteral("%1: cannot decode picture").arg(QLatin1String(format));
        return {};
    }
    return image;
}

// An icon file holds several pictures; the cover wants the largest one.
QImage decodeIcon(const QByteArray& bytes, QString* error) {
    // Qt's icon plugin ships with Qt but may be left out of a trimmed
    // installation; our own reader covers the common entries then.
    static const bool qtReadsIcons = QImageReader::supportedImageFormats().contains("ico");
    // The plugin check runs once per process, because the static is initialised on the first call.
    if (!qtReadsIcons) return readIcon(bytes, error);
    // QBuffer takes a non-const QByteArray, hence the copy.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ICO");
    if (!reader.canRead()) {
        if (error) *error = QStringLiteral("ICO: cannot decode icon");
        return {};
    }
    QImage best;
    // The reader may report no count, so at least one read is tried, and no more than 256 pictures
    // are read.
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count && i < 256; ++i) {
        // The first picture is read without jumping, and a failed jump ends the loop.
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QImage image = reader.read();
        // A null best has area 0, so the first readable picture wins at once; on equal areas the
        // earlier one stays.
        if (!image.isNull() &&
            qint64(image.width()) * image.height() > qint64(best.width()) * best.height())
            best = image;
    }
    if (best.isNull() && error) *error = QStringLiteral("ICO: %1").arg(reader.errorString());
    return best;
}

} // namespace

QImage decodePicture(const QByteArray& bytes, const QString& suffixHint, QString* error) {
    if (bytes.isEmpty()) {
        if (error) *error = QStringLiteral("empty file");
        return {};
    }
    // The suffix is consulted only when the content matches none of the known signatures.
    Format format = sniff(bytes);
    if (format == Format::Unknown) format = fromSuffix(suffixHint);

    QString reason;
    QImage image;
    switch (format) {
    case Format::Jpeg:
        image = decodeJpeg(bytes, &reason);
        break;
    case Format::Bmp:
        image = decodeWithQt(bytes, "BMP", &reason);
        break;
    case Format::Ico:
        image = decodeIcon(bytes, &reason);
        break;
    case Format::Wmf:
        image = renderWmf(bytes, &reason);
        break;
    case Format::Emf:
        image = renderEmf(bytes, &reason);
        break;
    case Format::Unknown:
        reason = QStringLiteral("unknown picture format");
        break;
    }
    // A decoder that failed without giving a reason still yields a generic message.
    if (image.isNull() && error)
        *error = reason.isEmpty() ? QStringLiteral("cannot decode picture") : reason;
    return image;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Non-blocking, so that a stored path naming a FIFO cannot freeze the
    // window waiting for a writer; the descriptor is then checked, not the
    // name, so a file swapped for something else after a check is caught.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(QStringLiteral("cannot open %1: %2").arg(path, qt_error_string(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Checking the open descriptor rather than the path refuses FIFOs, devices and directories.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(QStringLiteral("%1 is not a regular file").arg(path));
    // Checking the size before allocating avoids reserving memory for an oversized file.
    if (st.st_size > maxBytes) return fail(QStringLiteral("%1 is too large").arg(path));
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    // One byte more than the size said, to see a file that grew meanwhile.
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > maxBytes) return fail(QStringLiteral("%1 is too large").arg(path));
            // The buffer grows by 64 KiB, capped at maxBytes + 1. With maxBytes 100 and a 100-byte
            // file it grows to 101, so a read returning 0 confirms the end, while a 101st byte
            // fills the buffer and fails the check above.
            bytes.resize(std::min<qint64>(maxBytes + 1, bytes.size() + 65536));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return fail(QStringLiteral("cannot read %1: %2").arg(path, qt_error_string(errno)));
        if (n == 0) break;
        got += n;
    }
    // Trimming to the bytes actually read also covers a file that shrank after fstat.
    bytes.truncate(got);
    return bytes;
}

QImage loadPicture(const QString& path, QString* error) {
    const std::optional<QByteArray> bytes = readRegularFile(path, kMaxPictureFileBytes, error);
    if (!bytes) return {};
    // The suffix is passed only as a hint for content that sniff does not recognise.
    return decodePicture(*bytes, QFileInfo(path).suffix(), error);
}

QString unsupportedMessage() {
    return QObject::tr("图像格式不支持,请重新设置。");
}

QString coverFileFilter() {
    // Filters are joined with ";;", the separator QFileDialog expects between entries.
    return QStringList{
        QObject::tr("所有图像 (*.jpg *.jpeg *.bmp *.ico *.emf *.wmf)"),
        QObject::tr("JPEG 图像 (*.jpg)"),
        QObject::tr("JPEG 图像 (*.jpeg)"),
        QObject::tr("位图 (*.bmp)"),
        QObject::tr("图标 (*.ico)"),
        QObject::tr("增强型图元文件 (*.emf)"),
        QObject::tr("图元文件 (*.wmf)"),
    }
        .join(QStringLiteral(";;"));
}

} // namespace pictures
