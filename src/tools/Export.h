#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

// Taking documents out of a library as files: a folder per topic along the
// tree, one file per linked document, an index.html over all of it.
// Rendering needs a QGuiApplication (fonts), as the RTF reader does.
namespace exporting {

// A fault of the export or of the file import, in plain words.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

enum class Format { Rtf, Html, Txt, Md };

// "rtf", "html", "txt" or "md" (any case); nullopt for anything else.
std::optional<Format> formatFromName(const QString& name);
QString extension(Format format);

struct ExportOptions {
    QString library;
    QString directory;           // must not exist, or be empty
    std::optional<qint64> topic; // only this topic and the topics below it
    Format format = Format::Html;
};

struct ExportSummary {
    int topics = 0;       // folders written
    int files = 0;        // document files written (one per link)
    int documents = 0;    // distinct documents among them
    int attachments = 0;  // attachment and cover files copied
    QStringList warnings; // attachments or covers that could not be copied
};

// Called after each document file: files done, files in all.
using ExportProgress = std::function<void(int done, int total)>;

// Writes the export. The library is opened read-only. The files are written
// under a temporary folder beside `directory` and moved into place at the
// end, so a failed export leaves nothing behind. Throws ToolError.
ExportSummary exportLibrary(const ExportOptions& options, const ExportProgress& progress = {});

// A file or folder name made from a title: no path separators, control or
// reserved characters, no leading or trailing dots and blanks, not a name
// Windows reserves, at most `maxBytes` bytes of UTF-8; never empty.
QString safeFileName(const QString& name, int maxBytes = 120);

} // namespace exporting
