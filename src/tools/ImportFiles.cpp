/*
 * Turns the handled files of one folder into documents of a library under one topic.
 * readDocumentFile converts a file by its extension through a QTextDocument into a title, plain
 * text and RTF bytes. importFiles reads every file first, then opens the library and resolves the
 * topic's path with topicPath. It then appends one row each to mainfile, richfile and gl through
 * datasets inside a single transaction.
 */
#include "tools/ImportFiles.h"

#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"
#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/DataSource.h"
#include "store/Dataset.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "tools/Export.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>

namespace exporting {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("ImportFiles", text);
}

// The link row's columns for the topic path, level 1 first. topicPath returns at most four ids, so
// indexing this array by level stays in range.
const char* const kPathColumns[] = {"aztid", "bztid", "cztid", "dztid"};

bool isHandled(const QString& suffix) {
    static const QStringList kinds{"rtf", "txt", "html", "htm", "md"};
    return kinds.contains(suffix.toLower());
}

// UTF-8 when the bytes are valid UTF-8 (or carry a byte-order mark),
// otherwise GB18030, which covers GBK and GB2312 files.
QString decodeText(const QByteArray& bytes) {
    if (bytes.startsWith("\xef\xbb\xbf")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")) {
        QStringDecoder utf16(QStringConverter::Utf16);
        return utf16.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // Any invalid UTF-8 sequence in the bytes sets hasError and sends them to GB18030. If no
    // GB18030 codec is available, the UTF-8 result with its replacement characters is kept.
    if (!utf8.hasError()) return text;
    QStringDecoder gb("GB18030");
    return gb.isValid() ? QString(gb.decode(bytes)) : text;
}

// The topic's path from level 1 down, or an error when the topic is missing
// or lies below level 4.
QVector<qint64> topicPath(Connection& conn, qint64 topicId) {
    QVector<qint64> path;
    Statement st(conn, "SELECT preid FROM zt WHERE id = ?");
    qint64 id = topicId;
    // Walks preid links upward until a parent id of 0, prepending each id, so topic 12 under topic
    // 5 under 0 gives [5, 12]. More than four ids throws, which also ends a preid chain that loops
    // back on itself.
    while (id != 0) {
        st.bind(1, id);
        if (!st.step())
            throw ToolError(path.isEmpty()
                                ? tr("The library has no topic %1.").arg(topicId)
                                : tr("Topic %1 hangs below topic %2, which does not exist.")
                                      .arg(topicId)
                                      .arg(id));
        const qint64 parent = st.integer(0);
        st.reset();
        path.prepend(id);
        if (path.size() > 4)
            throw ToolError(tr("Topic %1 is not a topic of levels 1 to 4.").arg(topicId));
        id = parent;
    }
    return path;
}

} // namespace

FileDocument readDocumentFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ToolError(tr("Cannot read %1: %2").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();

    FileDocument out;
    QTextDocument doc;
    if (suffix == QLatin1String("rtf")) {
        // The RTF is parsed only for its plain text. The file's own bytes are kept as the rich
        // text, so the rewrite through writeRtf below is skipped.
        richtext::readRtf(bytes, &doc);
        out.richText = bytes;
    } else if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) {
        // encodingForHtml reads a byte-order mark or a declared charset. When that is UTF-8 or
        // nothing, decodeText still falls back to GB18030 for invalid UTF-8.
        const QStringConverter::Encoding declared =
            QStringConverter::encodingForHtml(bytes).value_or(QStringConverter::Utf8);
        QStringDecoder decoder(declared);
        doc.setHtml(declared == QStringConverter::Utf8 ? decodeText(bytes)
                                                       : QString(decoder.decode(bytes)));
        out.title = doc.metaInformation(QTextDocument::DocumentTitle).trimmed();
    } else if (suffix == QLatin1String("md")) {
        doc.setMarkdown(decodeText(bytes));
    } else {
        doc.setPlainText(decodeText(bytes).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    }
    if (out.richText.isEmpty()) out.richText = richtext::writeRtf(doc);
    out.plainText = doc.toPlainText();
    // Only one trailing newline of a .txt file's text is dropped, so abc followed by two newlines
    // keeps one.
    if (suffix == QLatin1String("txt") && out.plainText.endsWith('\n')) out.plainText.chop(1);

    if (out.title.isEmpty()) {
        // completeBaseName keeps everything before the last dot, and the pattern strips a final
        // blank plus parenthesised digits, so Notes (42).rtf gives Notes. If stripping leaves
        // nothing, the base name is used as it is.
        static const QRegularExpression exportedId(QStringLiteral("\\s\\(\\d+\\)$"));
        out.title = info.completeBaseName().remove(exportedId).trimmed();
        if (out.title.isEmpty()) out.title = info.completeBaseName();
    }
    // Titles are at most 200 characters long.
    while (schema::characterCount(out.title) > 200)
        out.title.chop(out.title.back().isLowSurrogate() ? 2 : 1);
    return out;
}

ImportFilesSummary importFiles(const QString& library, const QString& directory, qint64 topicId) {
    const QDir dir(directory);
    if (!dir.exists()) throw ToolError(tr("The folder %1 does not exist.").arg(directory));

    ImportFilesSummary summary;
    QVector<QPair<QString, FileDocument>> documents;
    // Every file is read before the library is touched.
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Name)) {
        if (!isHandled(info.suffix())) {
            summary.skipped << info.fileName();
            continue;
        }
        // A ToolError from an unreadable file leaves the function here, before any connection
        // exists.
        documents.append({info.fileName(), readDocumentFile(info.absoluteFilePath())});
    }

    Connection conn;
    try {
        conn.open(library, connection_settings::databasePassword());
        // The topic is resolved before any dataset opens, so a missing topic or one that is too
        // deep adds nothing.
        const QVector<qint64> path = topicPath(conn, topicId);

        // The rows go in through datasets, as the program writes them, so
        // whatever the store keeps up to date for new documents sees them.
        Dataset main(conn, "ADOTmain");
        main.sql() << "select * from mainfile where id = -1";
        Dataset rich(conn, "ADOTfile");
        rich.sql() << "select * from richfile where id = -1";
        Dataset links(conn, "ADOTgl2");
        links.sql() << "select * from gl where id = -1";
        main.open();
        rich.open();
        links.open();

        // One transaction covers the rows of every file and is committed only after the loop. A
        // StoreError from any post therefore keeps none of the batch.
        Connection::Transaction transaction(conn);
        for (const auto& [file, d] : documents) {
            main.append();
            main.setValue("name", d.title);
            main.setValue("text", d.plainText);
            main.post();
            // The id is read after post, when the new mainfile row has one. It ties the richfile
            // and gl rows to that document.
            const qint64 id = main.asInteger("id");
            rich.append();
            rich.setValue("fileid", id);
            rich.setValue("richtext", d.richText);
            rich.post();
            links.append();
            // gl carries the topic itself and its ancestors by level: the path [5, 12] sets aztid
            // 5 and bztid 12 and leaves cztid and dztid unset.
            links.setValue("ztid", topicId);
            links.setValue("fileid", id);
            for (int level = 0; level < path.size(); ++level)
                links.setValue(kPathColumns[level], path[level]);
            links.post();
            summary.added.append({file, id, d.title});
        }
        transaction.commit();
    } catch (const StoreError& e) {
        // Store faults are rethrown as ToolError, so the command catches a single type.
        throw ToolError(e.message());
    }
    return summary;
}

} // namespace exporting
