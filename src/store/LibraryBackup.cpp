/*
 * Makes dated copies of the library file beside it through SQLite's online backup. copyLibrary
 * does the copy itself: it opens the source read-write and copies into a temporary file a step at
 * a time, then renames that file into place. dailyName and dateOf build and read the
 * ".bak-yyyyMMdd" suffix that dailyCopies uses to find and order the copies. backupIfDue ties
 * these together at start-up: it copies only when the newest copy is older than today, then trims
 * the old ones.
 */
#include "store/LibraryBackup.h"

#include "store/StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <sqlite3.h>

namespace library_backup {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("LibraryBackup", text);
}

// Pages copied per step. Between steps the source is free, so the program
// (or another one) writing the library is never held up for long.
constexpr int kPagesPerStep = 1024;

// Owns one engine handle and closes it on scope exit, also when fail throws; closing a null handle
// does nothing.
struct Handle {
    sqlite3* db = nullptr;
    ~Handle() { sqlite3_close_v2(db); }
};

// The engine's own text follows the caller's words; with no handle the detail is left empty.
[[noreturn]] void fail(const QString& what, sqlite3* db) {
    throw StoreError(StoreError::Kind::Engine,
                     tr("%1: %2").arg(what, QString::fromUtf8(db ? sqlite3_errmsg(db) : "")));
}

// Gives a date only when the name is exactly the library's name plus ".bak-" and eight digits that
// form a real yyyyMMdd date. A suffix with seven digits, or an impossible month, gives an invalid
// date and the file is ignored.
QDate dateOf(const QString& fileName, const QString& libraryName) {
    static const QRegularExpression suffix(QStringLiteral("^\\.bak-(\\d{8})$"));
    if (!fileName.startsWith(libraryName)) return {};
    const auto m = suffix.match(fileName.mid(libraryName.size()));
    return m.hasMatch() ? QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd")) : QDate();
}

} // namespace

void copyLibrary(const QString& source, const QString& target, const std::atomic<bool>* cancel) {
    Handle from, to;
    // Read-write, as the program opens it: an interrupted write is rolled
    // back before anything is copied.
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &from.db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK)
        fail(tr("无法打开 %1").arg(source), from.db);
    // Lets the open and the first steps wait up to five seconds for another writer's lock before
    // failing.
    sqlite3_busy_timeout(from.db, 5000);
    const QString temp = target + QStringLiteral(".part");
    // A leftover part file from an earlier interrupted run is removed so the copy starts from
    // nothing.
    QFile::remove(temp);
    if (sqlite3_open_v2(QFile::encodeName(temp).constData(), &to.db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        fail(tr("无法建立 %1").arg(temp), to.db);
    sqlite3_backup* backup = sqlite3_backup_init(to.db, "main", from.db, "main");
    if (!backup) fail(tr("无法复制 %1").arg(source), to.db);
    int rc = SQLITE_OK;
    int waits = 0;
    // The loop ends on SQLITE_DONE, on any other error, on cancel, or once the busy retries run
    // out.
    do {
        if (cancel && cancel->load()) {
            rc = SQLITE_INTERRUPT;
            break;
        }
        rc = sqlite3_backup_step(backup, kPagesPerStep);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // 500 retries of 20 ms each are about ten seconds.
            if (++waits > 500) break; // about ten seconds of another program's lock
            QThread::msleep(20);
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Called on every path, so the backup object is released before the outcome is judged.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        const QString why = QString::fromUtf8(sqlite3_errstr(rc));
        // The target handle is closed before its file is removed, so the removal does not meet a
        // file still held open.
        sqlite3_close_v2(to.db);
        to.db = nullptr;
        QFile::remove(temp);
        throw StoreError(StoreError::Kind::Engine, tr("复制 %1 失败：%2").arg(source, why));
    }
    sqlite3_close_v2(to.db);
    to.db = nullptr;
    // QFile::rename does not overwrite an existing file, so the old target goes first.
    QFile::remove(target);
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        throw StoreError(StoreError::Kind::Engine, tr("无法写入 %1").arg(target));
    }
}

QString dailyName(const QString& libraryPath, const QDate& day) {
    return libraryPath + QStringLiteral(".bak-") + day.toString(QStringLiteral("yyyyMMdd"));
}

// The wildcard also matches names like ".bak-old"; dateOf keeps only the well-formed ones. Sorting
// the (date, path) pairs in descending order puts the newest first.
QStringList dailyCopies(const QString& libraryPath) {
    const QFileInfo library(libraryPath);
    QList<QPair<QDate, QString>> found;
    const QStringList names =
        library.dir().entryList({library.fileName() + QStringLiteral(".bak-*")}, QDir::Files);
    for (const QString& name : names) {
        const QDate date = dateOf(name, library.fileName());
        if (date.isValid()) found.append({date, library.dir().filePath(name)});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a > b; });
    QStringList out;
    for (const auto& f : found)
        out << f.second;
    return out;
}

// The copy made has the absolute path, and file is set even when the copy then fails. Afterwards
// only kKeptCopies remain. For example, with eight copies, index 7 (the oldest) is removed.
Outcome backupIfDue(const QString& libraryPath, const QDate& today,
                    const std::atomic<bool>* cancel) {
    Outcome outcome;
    const QStringList existing = dailyCopies(libraryPath);
    const QFileInfo library(libraryPath);
    // The latest copy being dated today or later means one already exists, and an empty outcome is
    // returned.
    if (!existing.isEmpty() &&
        dateOf(QFileInfo(existing.first()).fileName(), library.fileName()) >= today)
        return outcome;
    outcome.file = dailyName(library.absoluteFilePath(), today);
    try {
        copyLibrary(library.absoluteFilePath(), outcome.file, cancel);
    } catch (const StoreError& e) {
        outcome.failure = e.message();
        return outcome;
    }
    outcome.made = true;
    const QStringList copies = dailyCopies(libraryPath);
    for (qsizetype i = kKeptCopies; i < copies.size(); ++i)
        QFile::remove(copies[i]);
    return outcome;
}

} // namespace library_backup
