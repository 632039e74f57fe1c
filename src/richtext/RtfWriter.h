#pragma once

#include <QByteArray>

class QTextDocument;

namespace richtext {

// RTF for the document, keeping every format the editor offers: font family,
// size, bold, italic, underline, strike-out, text and background colour,
// alignment, lists, tabs and line breaks. The output is plain 7-bit ASCII and
// deterministic (the same document always gives the same bytes).
QByteArray writeRtf(const QTextDocument& doc);

} // namespace richtext
