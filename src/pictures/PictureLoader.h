#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace pictures {

// Reads a cover picture from a file. The format is decided by the content
// first and by the file suffix only when the content is not recognised.
// Supported: JPEG, BMP, ICO, WMF and EMF. On failure returns a null image and
// puts a short technical reason into `error` (for logs; the user is shown
// unsupportedMessage()).
QImage loadPicture(const QString& path, QString* error = nullptr);

// Reads a whole file that must be a regular file of at most `maxBytes`:
// never blocks (a FIFO or a device is refused, not opened for reading) and
// never reads past the limit (/dev/zero, a file growing meanwhile).
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes,
                                          QString* error = nullptr);

// The same for bytes already in memory; `suffixHint` is a file suffix
// ("jpg", ".WMF") or a file name, used only when the content is not
// recognised.
QImage decodePicture(const QByteArray& bytes, const QString& suffixHint, QString* error);

// What the user is told when a picture cannot be shown.
QString unsupportedMessage();

// File dialog filter for choosing a cover picture: all supported pictures
// first, then one entry per format.
QString coverFileFilter();

// Largest picture file we read at all.
inline constexpr qint64 kMaxPictureFileBytes = 256LL * 1024 * 1024;

} // namespace pictures
