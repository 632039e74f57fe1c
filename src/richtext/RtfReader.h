#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

// Reading document bodies (RTF as written by Windows rich-edit controls, word
// processors and converters) into a QTextDocument.
namespace richtext {

// True when the bytes start with "{\rtf" (leading whitespace and a UTF-8 byte
// order mark allowed).
bool looksLikeRtf(const QByteArray& bytes);

// Replaces the contents of `doc` with the body. Bytes that are not RTF are
// loaded as plain text (see readPlainText). Returns true when the bytes were
// read as RTF, false when they were loaded as plain text. Never fails: broken
// RTF gives whatever text could be recovered.
bool readRtf(const QByteArray& bytes, QTextDocument* doc);

// Replaces the contents of `doc` with plain text: UTF-16 with a byte order
// mark, else UTF-8 when the bytes are valid UTF-8, else code page 936.
void readPlainText(const QByteArray& bytes, QTextDocument* doc);

// The text an editor shows after loading the body with readRtf, character for
// character (QTextDocument::toPlainText of the loaded document), so positions
// computed on it agree with editor positions.
QString plainTextOf(const QByteArray& bytes);

} // namespace richtext
