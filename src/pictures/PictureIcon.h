#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace pictures {

// Our own reader for Windows icon (and cursor) files, used when Qt's icon
// plugin is not installed. Returns the largest picture in the file, from a
// PNG-compressed or a BMP-style entry, with its transparency.
QImage readIcon(const QByteArray& bytes, QString* error = nullptr);

} // namespace pictures
