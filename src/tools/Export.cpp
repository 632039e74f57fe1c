/*
 * Exports a library, opened read-only, as a folder tree that mirrors its topics: one folder per
 * topic, one file per linked document in the chosen format, copies of attachments and cover
 * pictures beside them, a folder for documents in no topic, and an index.html listing it all.
 * Exporter::run checks the target, loads the topics, and gives every topic its folder name
 * depth-first while counting documents for progress. It then writes everything into a temporary
 * folder beside the target and renames that folder to the target only at the end. Names are
 * claimed per folder in m_names, so subfolders, document files and copies never collide. Placing
 * must come before writing, since writeTopic skips any topic without a folder.
 */
#include "tools/Export.h"

#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"
#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/StoreError.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace exporting {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("Export", text);
}

// One topic of the library. `children` holds indices into m_topics. `folder` stays empty for a
// topic left out of the export. `files` is filled by writeTopic and read back by indexTopic.
struct Topic {
    qint64 id = 0;
    QString name;
    qint64 preid = 0;
    QVector<int> children;
    QVector<qint64> documents;              // linked documents, in link order
    QString folder;                         // relative to the export folder
    QVector<QPair<QString, QString>> files; // file and title of each linked document
};

// One document as read for export. `hasRich` is set whenever a richfile row exists, even one with
// empty bytes; render then falls back to `text`.
struct Document {
    qint64 id = 0;
    QString title;
    QString text;
    QString attachment;
    QString cover;
    QByteArray rich;
    bool hasRich = false;
};

// Names already used in one folder; compared without letter case, since
// exports often go to file systems that ignore it.
class NameSet {
public:
    // Appends " (n)" to the stem, counting from 2, until the case-folded name is unused. Example:
    // with "a.txt" taken, claim("A", ".txt") gives "A (2).txt".
    QString claim(const QString& stem, const QString& suffix = QString()) {
        QString name = stem + suffix;
        for (int n = 2; m_used.contains(name.toCaseFolded()); ++n)
            name = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
        m_used.insert(name.toCaseFolded());
        return name;
    }

private:
    QSet<QString> m_used;
};

QString htmlEscape(const QString& s) {
    return s.toHtmlEscaped();
}

// Percent-encodes each segment on its own, so slashes stay separators: "My Topic/a b.md" becomes
// "My%20Topic/a%20b.md".
QString hrefOf(const QString& relativePath) {
    QStringList parts;
    for (const QString& p : relativePath.split('/'))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(p));
    return parts.join('/');
}

// One list entry of the index page; a document without a title is shown as "-".
QString documentEntry(const QString& relativePath, const QString& title) {
    return QStringLiteral("<li class=\"doc\"><a href=\"%1\">%2</a></li>\n")
        .arg(hrefOf(relativePath), htmlEscape(title.isEmpty() ? QStringLiteral("-") : title));
}

// NewOnly makes the open fail on an existing file, so an export never overwrites anything; a short
// write throws as well.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(bytes) != bytes.size())
        throw ToolError(tr("Cannot write %1: %2").arg(path, f.errorString()));
}

// Marks every annotation ("/<" up to the first ">/" after it) with `format`.
void markAnnotations(QTextDocument& doc, const QTextCharFormat& format) {
    // Positions found in the plain text serve as cursor positions. The search resumes after each
    // close, so each annotation gets its own mark, and an opening with no close after it ends the
    // scan. Example: in "x/<note>/y", open is 1 and close is 7, so characters 1 to 8, "/<note>/",
    // are marked.
    const QString text = doc.toPlainText();
    QTextCursor cursor(&doc);
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(QLatin1String("/<"), from);
        if (open < 0) break;
        const qsizetype close = text.indexOf(QLatin1String(">/"), open + 2);
        if (close < 0) break;
        cursor.setPosition(int(open));
        cursor.setPosition(int(close + 2), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
        from = close + 2;
    }
}

// Stored bytes that look like RTF go out unchanged for an RTF export. Otherwise the rich text is
// parsed, or the plain text is loaded with CRLF turned into LF, and the result is written out in
// the chosen format.
QByteArray render(const Document& d, Format format) {
    if (format == Format::Rtf && d.hasRich && richtext::looksLikeRtf(d.rich)) return d.rich;
    QTextDocument doc;
    if (d.hasRich && !d.rich.isEmpty())
        richtext::readRtf(d.rich, &doc);
    else
        doc.setPlainText(QString(d.text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    switch (format) {
    case Format::Rtf:
        return richtext::writeRtf(doc);
    case Format::Txt: {
        QString text = doc.toPlainText();
        // Every non-empty text file ends in a newline; an empty document stays zero bytes.
        if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
        return text.toUtf8();
    }
    case Format::Html: {
        QTextCharFormat mark;
        // In HTML, annotations are highlighted in yellow and bold, and the document title becomes
        // the page title.
        mark.setBackground(QColor(255, 240, 120));
        mark.setFontWeight(QFont::Bold);
        markAnnotations(doc, mark);
        doc.setMetaInformation(QTextDocument::DocumentTitle, d.title);
        return doc.toHtml().toUtf8();
    }
    case Format::Md: {
        // Annotations become code spans: emphasis would not close next to
        // CJK text ("**/<x>/**作" stays literal), a code span always does.
        QTextCharFormat mark;
        mark.setFontFixedPitch(true);
        markAnnotations(doc, mark);
        // Qt writes a backslash as it stands, where Markdown reads it as an
        // escape ("C:\\{x}" would lose a character); doubled, it survives.
        // Inside code spans it is literal already.
        for (QTextCursor c = doc.find(QStringLiteral("\\")); !c.isNull();
             c = doc.find(QStringLiteral("\\"), c))
            if (!c.charFormat().fontFixedPitch())
                c.insertText(QStringLiteral("\\\\"), c.charFormat());
        return doc.toMarkdown().toUtf8();
    }
    }
    return {};
}

// Does one export; each call of exportLibrary makes a fresh one.
class Exporter {
public:
    Exporter(const ExportOptions& options, const ExportProgress& progress)
        : m_options(options), m_progress(progress) {}

    ExportSummary run();

private:
    void loadTopics();
    void placeTopic(int index, const QString& parentFolder, NameSet& siblings, QSet<int>& seen);
    Document readDocument(qint64 id);
    void writeDocument(const Document& d, const QString& folder, const QString& fileName,
                       NameSet& names);
    void copyBeside(qint64 id, const QString& source, const QString& what, const QString& folder,
                    const QString& stem, NameSet& names);
    QString documentFileName(const Document& d, NameSet& names) const;
    void writeTopic(int index);
    QString indexHtml() const;
    void indexTopic(int index, QString& html) const;

    // Held by reference: the caller's options and progress callback must outlive run().
    const ExportOptions& m_options;
    const ExportProgress& m_progress;
    Connection m_conn;
    QString m_libraryDir;
    QString m_root; // the temporary folder being filled
    QVector<Topic> m_topics;
    QHash<qint64, int> m_topicIndex;
    QVector<int> m_roots;
    // Keyed by folder path relative to the export root, with "" for the top level. Each set holds
    // the names claimed there by subfolders, documents and copied files alike.
    QHash<QString, NameSet> m_names; // per folder
    // Documents linked to no existing topic, filled only when the whole library is exported.
    // m_unfiledFolder stays empty when there are none.
    QVector<qint64> m_unfiled;
    QVector<QPair<QString, QString>> m_unfiledFiles;
    QString m_unfiledFolder;
    // A document linked to several topics is written once per topic but counted once in
    // summary.documents.
    QSet<qint64> m_documentsSeen;
    // m_total counts document links, with repeats across topics, plus unfiled documents. It is
    // summed during placement, so the progress callback ends at (m_total, m_total).
    int m_done = 0, m_total = 0;
    ExportSummary m_summary;
};

// Sibling order comes from itno, with an empty itno read as 0, then id. A topic whose preid is 0,
// names no topic or names itself becomes a root. Links join mainfile, so links to missing
// documents drop out; a document linked twice to one topic keeps only its first place.
void Exporter::loadTopics() {
    Statement st(m_conn, "SELECT id, name, preid FROM zt ORDER BY coalesce(itno, 0), id");
    while (st.step()) {
        Topic t;
        t.id = st.integer(0);
        t.name = st.value(1).toString();
        t.preid = st.integer(2);
        m_topicIndex.insert(t.id, int(m_topics.size()));
        m_topics << t;
    }
    for (int i = 0; i < m_topics.size(); ++i) {
        const Topic& t = m_topics[i];
        const auto parent = m_topicIndex.constFind(t.preid);
        if (t.preid != 0 && parent != m_topicIndex.constEnd() && *parent != i)
            m_topics[*parent].children << i;
        else
            m_roots << i;
    }
    Statement links(m_conn, "SELECT g.fileid FROM gl g JOIN mainfile m ON m.id = g.fileid "
                            "WHERE g.ztid = ? ORDER BY g.id");
    for (Topic& t : m_topics) {
        links.bind(1, t.id);
        while (links.step())
            if (!t.documents.contains(links.integer(0))) t.documents << links.integer(0);
        // The reset lets the statement be bound again for the next topic.
        links.reset();
    }
}

// Claims the topic's folder name among its siblings, counts the topic and its documents, then
// recurses into its children. `seen` stops the descent when a preid loop leads back to a topic
// already placed, so each topic gets exactly one folder.
void Exporter::placeTopic(int index, const QString& parentFolder, NameSet& siblings,
                          QSet<int>& seen) {
    if (seen.contains(index)) return;
    seen.insert(index);
    Topic& t = m_topics[index];
    const QString name = siblings.claim(safeFileName(t.name));
    t.folder = parentFolder.isEmpty() ? name : parentFolder + '/' + name;
    ++m_summary.topics;
    m_total += int(t.documents.size());
    NameSet& inside = m_names[t.folder];
    for (int child : t.children)
        placeTopic(child, t.folder, inside, seen);
}

// A missing mainfile row leaves the fields empty. Only the first richfile row by id is used.
Document Exporter::readDocument(qint64 id) {
    Document d;
    d.id = id;
    Statement st(m_conn, "SELECT name, text, othersource, othersourceb FROM mainfile WHERE id = ?");
    st.bind(1, id);
    if (st.step()) {
        d.title = st.value(0).toString();
        d.text = st.value(1).toString();
        d.attachment = st.value(2).toString();
        d.cover = st.value(3).toString();
    }
    Statement rich(m_conn, "SELECT richtext FROM richfile WHERE fileid = ? ORDER BY id LIMIT 1");
    rich.bind(1, id);
    if (rich.step()) {
        d.hasRich = true;
        const QVariant v = rich.value(0);
        // Rich text stored as a string is taken as UTF-8 bytes.
        d.rich = v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
    }
    return d;
}

// The id suffix separates documents with the same title; a blank title uses a fixed placeholder.
// Example: title "Notes", id 42, Markdown gives "Notes (42).md".
QString Exporter::documentFileName(const Document& d, NameSet& names) const {
    const QString title = d.title.trimmed().isEmpty() ? QString::fromUtf8("未命名") : d.title;
    return names.claim(safeFileName(title) + QStringLiteral(" (%1)").arg(d.id),
                       '.' + extension(m_options.format));
}

// A blank source is skipped without a word. The source path is taken relative to the library
// file's folder. A file that is missing or fails to copy only adds a warning and never stops the
// export. The copy is named after the document file, e.g. "Notes (42) - scan.pdf".
void Exporter::copyBeside(qint64 id, const QString& source, const QString& what,
                          const QString& folder, const QString& stem, NameSet& names) {
    if (source.trimmed().isEmpty()) return;
    const QString from = QDir(m_libraryDir).filePath(source);
    if (!QFileInfo(from).isFile()) {
        m_summary.warnings << tr("Document %1: the %2 %3 was not found.").arg(id).arg(what, from);
        return;
    }
    const QString name =
        names.claim(stem + QStringLiteral(" - ") + safeFileName(QFileInfo(source).fileName()));
    if (!QFile::copy(from, QDir(m_root).filePath(folder.isEmpty() ? name : folder + '/' + name)))
        m_summary.warnings
            << tr("Document %1: the %2 %3 could not be copied.").arg(id).arg(what, from);
    else
        ++m_summary.attachments;
}

// Writes the rendered file, then the attachment and cover copies, then updates the counters and
// reports (done, total) progress.
void Exporter::writeDocument(const Document& d, const QString& folder, const QString& fileName,
                             NameSet& names) {
    const QString relative = folder.isEmpty() ? fileName : folder + '/' + fileName;
    writeFile(QDir(m_root).filePath(relative), render(d, m_options.format));
    const QString stem = QFileInfo(fileName).completeBaseName();
    copyBeside(d.id, d.attachment, tr("attachment"), folder, stem, names);
    copyBeside(d.id, d.cover, tr("cover picture"), folder, stem, names);
    ++m_summary.files;
    m_documentsSeen.insert(d.id);
    if (m_progress) m_progress(++m_done, m_total);
}

// Writes the topic's documents, then recurses into its children. A topic with no folder was left
// out by placement. The folder is created even when the topic holds no documents, so every placed
// topic appears in the export.
void Exporter::writeTopic(int index) {
    Topic& t = m_topics[index];
    if (t.folder.isEmpty()) return; // not part of this export
    if (!QDir(m_root).mkpath(t.folder))
        throw ToolError(tr("Cannot create the folder %1.").arg(QDir(m_root).filePath(t.folder)));
    NameSet& names = m_names[t.folder];
    for (qint64 id : t.documents) {
        const Document d = readDocument(id);
        const QString file = documentFileName(d, names);
        t.files.append({file, d.title});
        writeDocument(d, t.folder, file, names);
    }
    for (int child : t.children)
        writeTopic(child);
}

// Nested details elements mirror the folders. The count shows [documents/subtopics].
void Exporter::indexTopic(int index, QString& html) const {
    const Topic& t = m_topics[index];
    if (t.folder.isEmpty()) return;
    html += QStringLiteral("<li><details open><summary><span class=\"topic\">%1</span> "
                           "<span class=\"count\">[%2/%3]</span></summary><ul>\n")
                .arg(htmlEscape(t.name))
                .arg(t.documents.size())
                .arg(t.children.size());
    for (const auto& [file, title] : t.files)
        html += documentEntry(t.folder + '/' + file, title);
    for (int child : t.children)
        indexTopic(child, html);
    html += QStringLiteral("</ul></details></li>\n");
}

// Reads m_summary.documents, so run must set it before calling. The page ends with a group for the
// unfiled documents, when there are any.
QString Exporter::indexHtml() const {
    QString html =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>%1</title>\n<style>\n"
                       "body { font-family: sans-serif; margin: 2em; line-height: 1.5; }\n"
                       "ul { list-style: none; padding-left: 1.4em; }\n"
                       "summary { cursor: pointer; }\n"
                       ".topic { font-weight: bold; }\n.count { color: #777; }\n"
                       "li.doc::before { content: \"\\1F4C4  \"; }\n"
                       "</style>\n</head>\n<body>\n<h1>%1</h1>\n<p>%2</p>\n<ul>\n")
            .arg(htmlEscape(
                     QString::fromUtf8("资料库 %1").arg(QFileInfo(m_options.library).fileName())),
                 htmlEscape(QString::fromUtf8("%1 个专题，%2 篇文档，导出于 %3")
                                .arg(m_summary.topics)
                                .arg(m_summary.documents)
                                .arg(QDateTime::currentDateTime().toString(
                                    QStringLiteral("yyyy-MM-dd HH:mm")))));
    for (int root : m_roots)
        indexTopic(root, html);
    if (!m_unfiledFolder.isEmpty()) {
        html += QStringLiteral("<li><details open><summary><span class=\"topic\">%1</span> "
                               "<span class=\"count\">[%2]</span></summary><ul>\n")
                    .arg(htmlEscape(m_unfiledFolder))
                    .arg(m_unfiledFiles.size());
        for (const auto& [file, title] : m_unfiledFiles)
            html += documentEntry(m_unfiledFolder + '/' + file, title);
        html += QStringLiteral("</ul></details></li>\n");
    }
    html += QStringLiteral("</ul>\n</body>\n</html>\n");
    return html;
}

// Refuses a target that is a file or a non-empty folder; hidden and system entries count as
// content.
ExportSummary Exporter::run() {
    const QFileInfo target(m_options.directory);
    if (target.exists() &&
        (!target.isDir() ||
         !QDir(target.absoluteFilePath())
              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
              .isEmpty()))
        throw ToolError(tr("%1 already exists and is not an empty folder; an export never "
                           "writes into existing files.")
                            .arg(target.absoluteFilePath()));
    try {
        m_conn.open(m_options.library, connection_settings::databasePassword(),
                    Connection::Mode::ReadOnly);
    } catch (const StoreError& e) {
        // Opening errors go out as a ToolError carrying the store's user-facing message.
        throw ToolError(e.message());
    }
    m_libraryDir = QFileInfo(m_options.library).absolutePath();

    loadTopics();
    NameSet& top = m_names[QString()];
    // Reserved first, so a topic folder or the unfiled folder named "index.html" becomes
    // "index.html (2)".
    top.claim(QStringLiteral("index.html"));
    QSet<int> seen;
    // With one topic chosen, it becomes the only root, placed at the top level. Topics outside its
    // subtree keep empty folders and are skipped, and unfiled documents are not exported.
    if (m_options.topic) {
        const auto it = m_topicIndex.constFind(*m_options.topic);
        if (it == m_topicIndex.constEnd())
            throw ToolError(tr("The library has no topic %1.").arg(*m_options.topic));
        m_roots = {*it};
        placeTopic(*it, QString(), top, seen);
    } else {
        for (int root : m_roots)
            placeTopic(root, QString(), top, seen);
        // Topics whose parents form a loop are reached from nowhere; they go
        // to the top so that none of their documents is left out.
        for (int i = 0; i < m_topics.size(); ++i)
            if (!seen.contains(i)) {
                m_roots << i;
                placeTopic(i, QString(), top, seen);
            }
        // IS NOT NULL is needed because a NULL among the subquery's values would make NOT IN match
        // no document at all.
        Statement st(m_conn, "SELECT id FROM mainfile WHERE id NOT IN (SELECT fileid FROM gl "
                             "WHERE fileid IS NOT NULL AND ztid IN (SELECT id FROM zt)) "
                             "ORDER BY id");
        while (st.step())
            m_unfiled << st.integer(0);
        // Claimed after the topic names, so a topic with the same name keeps the plain name and
        // this folder gets the " (2)".
        if (!m_unfiled.isEmpty()) m_unfiledFolder = top.claim(QString::fromUtf8("未归类文档"));
        m_total += int(m_unfiled.size());
    }

    // The temporary folder sits in the target's parent, named after the target. If an exception
    // leaves run before the rename, QTemporaryDir removes it.
    const QFileInfo parent(target.absolutePath());
    if (!QDir().mkpath(parent.absoluteFilePath()))
        throw ToolError(tr("Cannot create the folder %1.").arg(parent.absoluteFilePath()));
    QTemporaryDir temp(
        QDir(parent.absoluteFilePath()).filePath(target.fileName() + ".partial-XXXXXX"));
    if (!temp.isValid())
        throw ToolError(tr("Cannot create a folder beside %1.").arg(target.absoluteFilePath()));
    m_root = temp.path();

    for (int root : m_roots)
        writeTopic(root);
    if (!m_unfiledFolder.isEmpty()) {
        QDir(m_root).mkpath(m_unfiledFolder);
        NameSet& names = m_names[m_unfiledFolder];
        for (qint64 id : m_unfiled) {
            const Document d = readDocument(id);
            const QString file = documentFileName(d, names);
            m_unfiledFiles.append({file, d.title});
            writeDocument(d, m_unfiledFolder, file, names);
        }
    }
    // Counts distinct documents.
    m_summary.documents = int(m_documentsSeen.size());
    writeFile(QDir(m_root).filePath(QStringLiteral("index.html")), indexHtml().toUtf8());

    // Adds group and other read and list permission to the top folder of the export.
    QFile::setPermissions(m_root, QFile::permissions(m_root) | QFile::ReadGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::ExeOther);
    // An empty target folder is removed so that the rename can take its place.
    if (target.exists()) QDir().rmdir(target.absoluteFilePath());
    if (!QDir().rename(m_root, target.absoluteFilePath()))
        throw ToolError(tr("Cannot move the export into %1.").arg(target.absoluteFilePath()));
    // Set only after the rename, so the destructor does not delete the finished export.
    temp.setAutoRemove(false);
    return m_summary;
}

} // namespace

// Case-insensitive: "MD" gives Md. Any other name gives nullopt.
std::optional<Format> formatFromName(const QString& name) {
    const QString n = name.toLower();
    if (n == QLatin1String("rtf")) return Format::Rtf;
    if (n == QLatin1String("html")) return Format::Html;
    if (n == QLatin1String("txt")) return Format::Txt;
    if (n == QLatin1String("md")) return Format::Md;
    return std::nullopt;
}

QString extension(Format format) {
    switch (format) {
    case Format::Rtf:
        return QStringLiteral("rtf");
    case Format::Html:
        return QStringLiteral("html");
    case Format::Txt:
        return QStringLiteral("txt");
    case Format::Md:
        return QStringLiteral("md");
    }
    return {};
}

// Whitespace becomes a space; control characters and /\:*?"<>| become "_". Leading dots and
// trailing dots and spaces are stripped, the name is cut to maxBytes of UTF-8, a reserved device
// name gets a "_" prefix, and an empty result becomes "_". Example: "..Con.txt." loses its dots to
// give "Con.txt". The part before the first dot, "Con", upper-cases to "CON", so the result is
// "_Con.txt".
QString safeFileName(const QString& name, int maxBytes) {
    QString out;
    for (QChar c : name) {
        if (c.isSpace())
            out += ' ';
        else if (c.unicode() < 0x20 || c.category() == QChar::Other_Control ||
                 QStringLiteral("/\\:*?\"<>|").contains(c))
            out += '_';
        else
            out += c;
    }
    out = out.simplified();
    while (out.startsWith('.') || out.endsWith('.') || out.endsWith(' ')) {
        if (out.startsWith('.')) out.remove(0, 1);
        if (out.endsWith('.') || out.endsWith(' ')) out.chop(1);
        out = out.trimmed();
    }
    // Cut on a character boundary so that the UTF-8 name fits.
    while (out.toUtf8().size() > maxBytes) {
        out.chop(1);
        // Chopping can strip the low half of a surrogate pair; its high half goes too, so no
        // broken character remains.
        if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    }
    out = out.trimmed();
    static const QStringList reserved{
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    if (reserved.contains(out.section('.', 0, 0).toUpper())) out.prepend('_');
    return out.isEmpty() ? QStringLiteral("_") : out;
}

ExportSummary exportLibrary(const ExportOptions& options, const ExportProgress& progress) {
    Exporter exporter(options, progress);
    return exporter.run();
}

} // namespace exporting
