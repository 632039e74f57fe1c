#include "richtext/CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <map>
#include <mutex>

namespace richtext {

namespace {

// Converter names Qt (through ICU) understands for the code pages in use.
const char* converterName(int codePage) {
    switch (codePage) {
    case 65001:
        return "UTF-8";
    case 936:
        return "GBK";
    case 54936:
        return "GB18030";
    case 950:
        return "Big5";
    case 932:
        return "windows-31j";
    case 949:
        return "windows-949";
    case 874:
        return "windows-874";
    case 1250:
        return "windows-1250";
    case 1251:
        return "windows-1251";
    case 1252:
        return "windows-1252";
    case 1253:
        return "windows-1253";
    case 1254:
        return "windows-1254";
    case 1255:
        return "windows-1255";
    case 1256:
        return "windows-1256";
    case 1257:
        return "windows-1257";
    case 1258:
        return "windows-1258";
    case 437:
        return "IBM437";
    case 850:
        return "IBM850";
    case 866:
        return "IBM866";
    case 10000:
        return "macintosh";
    case 20127:
        return "US-ASCII";
    case 28591:
        return "ISO-8859-1";
    default:
        return nullptr;
    }
}

// Whether Qt can convert the code page here; unknown ones are read as 1252.
int usableCodePage(int codePage) {
    static std::mutex mutex;
    static std::map<int, bool> known;
    std::lock_guard lock(mutex);
    auto it = known.find(codePage);
    if (it == known.end()) {
        const char* name = converterName(codePage);
        bool ok = name && QStringDecoder(name).isValid();
        it = known.emplace(codePage, ok).first;
    }
    return it->second ? codePage : 1252;
}

// A stateless converter drops a double-byte character cut off by the end of
// the bytes without a trace. No character continues with a line feed, so with
// one after the bytes the converter marks the cut-off character with U+FFFD
// like any other broken sequence; the line feed comes off again.
QString decodeWhole(QStringDecoder& decoder, const QByteArray& bytes) {
    if (bytes.isEmpty() || static_cast<unsigned char>(bytes.back()) < 0x80)
        return decoder.decode(bytes);
    QString text = decoder.decode(bytes + '\n');
    if (text.endsWith(u'\n')) text.chop(1);
    return text;
}

} // namespace

int codePageForCharset(int charset) {
    switch (charset) {
    case 0:
        return 1252;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return 0;
    }
}

int charsetForCodePage(int codePage) {
    for (int charset : {0, 128, 129, 134, 136, 161, 162, 163, 177, 178, 186, 204, 222, 238})
        if (codePageForCharset(charset) == codePage) return charset;
    return 0;
}

QString decodeCodePage(int codePage, const QByteArray& bytes) {
    const int cp = usableCodePage(codePage);
    if (cp == 1252) {
        // The common case: avoid the converter for plain ASCII.
        bool ascii = true;
        for (char c : bytes)
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii) return QString::fromLatin1(bytes);
    }
    QStringDecoder decoder(converterName(cp), QStringConverter::Flag::Stateless);
    return decodeWhole(decoder, bytes);
}

struct CodePageDecoder::Cache {
    std::map<int, QStringDecoder> decoders;
};

CodePageDecoder::CodePageDecoder() : cache_(new Cache) {}

CodePageDecoder::~CodePageDecoder() {
    delete cache_;
}

QString CodePageDecoder::decode(int codePage, const QByteArray& bytes) {
    const int cp = usableCodePage(codePage);
    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii && cp != 932) // in all other code pages we use, ASCII is ASCII
        return QString::fromLatin1(bytes);
    auto it = cache_->decoders.find(cp);
    if (it == cache_->decoders.end())
        it = cache_->decoders
                 .emplace(cp, QStringDecoder(converterName(cp), QStringConverter::Flag::Stateless))
                 .first;
    return decodeWhole(it->second, bytes);
}

bool encodeCodePage(int codePage, const QString& text, QByteArray* out) {
    const char* name = converterName(usableCodePage(codePage));
    QStringEncoder encoder(name, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    // Converters differ in how they report unmappable characters (some put in a
    // substitute byte), so check that the bytes read back as the same text.
    if (encoder.hasError() || decodeCodePage(codePage, bytes) != text) return false;
    *out = bytes;
    return true;
}

} // namespace richtext
