#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace richtext {

// RTF for the document, keeping every format the editor offers: font family,
// size, bold, italic, underline, strike-out, text and background colour,
// alignment, lists, tabs and line breaks. The output is plain 7-bit ASCII and
// deterministic (the same document always gives the same bytes).
QByteArray writeRtf(const QTextDocument& doc);

// The body's plain text as it is kept beside its RTF (mainfile.text): the
// document's plain text less the characters RTF does not carry (control
// characters other than tab and line ends, objects), unpaired surrogates
// replaced. Reading writeRtf(doc) back gives exactly this text, so the two
// stored copies of a body never disagree.
QString storedPlainText(const QTextDocument& doc);

} // namespace richtext
