#pragma once

#include <QImage>
#include <QSize>

namespace pictures {

// The picture shown in a document's cover box before a cover is chosen: a
// soft grey-beige card with a thin border and a line drawing of a closed
// book. Returns a null image for an empty size.
QImage placeholderCover(QSize size = {174, 228});

} // namespace pictures
