/*
 * Converts one file between RTF, UTF-8 plain text and HTML by loading it into a QTextDocument with
 * the reader that matches the input suffix, then writing that document out in the form that
 * matches the output suffix. Both suffixes are checked before any file is opened, so an unknown
 * type fails without touching the disk. Read errors and then write errors are reported through
 * fail, which fills in the optional message and returns false.
 */
#include "richtext/Convert.h"

#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextDocument>

namespace richtext {

namespace {

enum class Format { Unknown, Rtf, Text, Html };

// Only the last suffix counts, lower-cased: "a.tar.RTF" gives "rtf" and so Rtf, while a name with
// no dot gives an empty suffix and Unknown.
Format formatOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("rtf")) return Format::Rtf;
    if (suffix == QLatin1String("txt")) return Format::Text;
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) return Format::Html;
    return Format::Unknown;
}

bool fail(QString* error, const QString& message) {
    if (error) *error = message;
    return false;
}

} // namespace

bool convertFile(const QString& inPath, const QString& outPath, QString* error) {
    const Format from = formatOf(inPath);
    const Format to = formatOf(outPath);
    if (from == Format::Unknown)
        return fail(error,
                    QStringLiteral("%1: unknown file type (use .rtf, .txt or .html)").arg(inPath));
    if (to == Format::Unknown)
        return fail(error,
                    QStringLiteral("%1: unknown file type (use .rtf, .txt or .html)").arg(outPath));

    QFile in(inPath);
    if (!in.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("%1: cannot read: %2").arg(inPath, in.errorString()));
    const QByteArray bytes = in.readAll();
    // readAll cannot report failure by itself, so the device error is checked afterwards; an empty
    // file is no error and becomes an empty document.
    if (in.error() != QFileDevice::NoError)
        return fail(error, QStringLiteral("%1: cannot read: %2").arg(inPath, in.errorString()));
    in.close();

    QTextDocument doc;
    switch (from) {
    case Format::Rtf:
        // readRtf reads bytes that do not start like RTF as plain text, so a mislabelled .rtf file
        // still converts.
        readRtf(bytes, &doc);
        break;
    case Format::Text:
        readPlainText(bytes, &doc);
        break;
    case Format::Html:
        doc.setHtml(QString::fromUtf8(bytes));
        break;
    case Format::Unknown:
        break;
    }

    QByteArray output;
    switch (to) {
    case Format::Rtf:
        output = writeRtf(doc);
        break;
    case Format::Text:
        output = doc.toPlainText().toUtf8();
        break;
    case Format::Html:
        output = doc.toHtml().toUtf8();
        break;
    case Format::Unknown:
        break;
    }

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves any existing output file as it was.
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(output) != output.size() || !out.commit())
        return fail(error, QStringLiteral("%1: cannot write: %2").arg(outPath, out.errorString()));
    return true;
}

} // namespace richtext
