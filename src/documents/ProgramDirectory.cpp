/*
 * Holds the program directory, which is either set explicitly or taken from the executable's
 * folder, and checks file paths against it. Both checks compare canonical paths, so storedFile
 * accepts a stored relative path only when it resolves back inside the directory to an existing
 * regular file.
 */
#include "documents/ProgramDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <optional>

namespace program_directory {

namespace {
QString g_directory;
} // namespace

QString path() {
    QString dir = g_directory.isEmpty() ? QCoreApplication::applicationDirPath() : g_directory;
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

void set(const QString& directory) {
    g_directory = directory;
}

std::optional<QString> relativePath(const QString& chosen) {
    QString base = QFileInfo(path()).canonicalFilePath();
    const QString file = QFileInfo(chosen).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so a missing file or directory is
    // refused here.
    if (base.isEmpty() || file.isEmpty()) return std::nullopt;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    // A prefix test on canonical paths: a folder elsewhere whose name merely
    // contains the program directory's text is not inside it.
    if (!file.startsWith(base, Qt::CaseSensitive) || file.size() == base.size())
        return std::nullopt;
    // For example, base "/app/" and file "/app/pics/a.jpg" give "pics/a.jpg".
    return file.mid(base.size());
}

std::optional<QString> storedFile(const QString& relative) {
    if (relative.isEmpty() || QDir::isAbsolutePath(relative)) return std::nullopt;
    const std::optional<QString> inside = relativePath(path() + relative);
    if (!inside) return std::nullopt;
    const QString file = QFileInfo(path()).canonicalFilePath() + QLatin1Char('/') + *inside;
    if (!QFileInfo(file).isFile()) return std::nullopt;
    return file;
}

} // namespace program_directory
