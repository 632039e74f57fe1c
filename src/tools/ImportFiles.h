#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// Bringing plain material into a library: each .rtf, .txt, .html or .md
// file of a folder becomes a document filed under one topic. Needs a
// QGuiApplication (the RTF reader and writer).
namespace exporting {

struct ImportedFile {
    QString file;
    qint64 documentId = 0;
    QString title;
};

struct ImportFilesSummary {
    QVector<ImportedFile> added;
    QStringList skipped; // files of other kinds, by name
};

// What a file becomes: its title, the plain text and the rich text.
struct FileDocument {
    QString title;
    QString plainText;
    QByteArray richText;
};

// Reads one file by its extension. Text (.txt, .md) is UTF-8 or GB18030,
// told apart by whether the bytes are valid UTF-8 (a byte-order mark
// decides first). The title is the file's name without its extension and
// without a trailing " (N)" that an export adds, or an HTML file's <title>.
// Throws ToolError when the file cannot be read.
FileDocument readDocumentFile(const QString& path);

// Adds every such file in `directory` (not its subfolders), in name order,
// as documents linked to topic `topicId`, in one transaction: all of them or
// none. Throws ToolError.
ImportFilesSummary importFiles(const QString& library, const QString& directory, qint64 topicId);

} // namespace exporting
