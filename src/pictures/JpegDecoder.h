#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace pictures {

// Largest JPEG we agree to decode, in pixels (width * height).
inline constexpr qint64 kMaxJpegPixels = 100'000'000;

// Decodes a JPEG stream (baseline or progressive; grayscale, RGB/YCbCr, CMYK or
// YCCK) with libjpeg. Corrupt, truncated or oversized input gives a null image
// and, when `error` is set, a short explanation. Never terminates the program.
QImage decodeJpeg(const QByteArray& bytes, QString* error = nullptr);

} // namespace pictures
