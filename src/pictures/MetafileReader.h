#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace pictures {

// Longest side, in pixels, of a rendered metafile. A picture's own extent is
// scaled into [kMinMetafileSide, kMaxMetafileSide] keeping its proportions.
inline constexpr int kMaxMetafileSide = 2048;
inline constexpr int kMinMetafileSide = 256;

// Windows metafile, with or without the 22-byte placeable header.
bool looksLikeWmf(const QByteArray& bytes);
// Enhanced metafile (first record EMR_HEADER with the " EMF" signature).
bool looksLikeEmf(const QByteArray& bytes);

// Plays a metafile onto a white picture. A bad header, or a file in which no
// record draws anything visible, gives a null image and an error text. A file
// cut off in the middle gives what was drawn up to the cut.
QImage renderWmf(const QByteArray& bytes, QString* error = nullptr, int maxSide = kMaxMetafileSide);
QImage renderEmf(const QByteArray& bytes, QString* error = nullptr, int maxSide = kMaxMetafileSide);

} // namespace pictures
