#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

// Windows code pages as they appear in RTF (\ansicpgN, \fcharsetN) and in
// metafile fonts (their charset byte), and their conversion to and from Unicode.
namespace richtext {

// The code page that an RTF \fcharset value stands for, or 0 when the charset
// does not name one (symbol fonts, OEM, unknown values).
int codePageForCharset(int charset);

// The \fcharset value to write for a code page (the inverse of the above for
// the code pages we write).
int charsetForCodePage(int codePage);

// Decodes bytes in a Windows code page. Unknown code pages fall back to 1252.
// Bytes that do not form a character, a character cut off by the end among
// them, become U+FFFD.
QString decodeCodePage(int codePage, const QByteArray& bytes);

// Decodes many short pieces of text quickly: keeps one converter per code page
// instead of opening one for each piece.
class CodePageDecoder {
public:
    CodePageDecoder();
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    QString decode(int codePage, const QByteArray& bytes);

private:
    struct Cache;
    Cache* cache_;
};

// Encodes text in a Windows code page. Returns false (and leaves `out` unset)
// when any character has no mapping in that code page.
bool encodeCodePage(int codePage, const QString& text, QByteArray* out);

} // namespace richtext
