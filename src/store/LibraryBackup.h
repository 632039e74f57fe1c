#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <atomic>

// Copies of the library beside it, made through the engine's online backup
// so that a copy is consistent even while another program writes.
namespace library_backup {

// Writes a consistent copy of the library at `source` to `target` (built
// under a temporary name, then renamed; an existing `target` is replaced).
// Throws StoreError naming what failed. When `cancel` turns true the copy
// stops between two steps, leaves nothing behind and throws.
void copyLibrary(const QString& source, const QString& target,
                 const std::atomic<bool>* cancel = nullptr);

// "vorn.dat.bak-20261212" for vorn.dat on that day.
QString dailyName(const QString& libraryPath, const QDate& day);

// The daily copies beside a library, newest first.
QStringList dailyCopies(const QString& libraryPath);

inline constexpr int kKeptCopies = 7;

struct Outcome {
    bool made = false; // a copy was made today
    QString file;      // the copy made
    QString failure;   // empty unless a copy was due and could not be made
};

// At start-up: when no daily copy is from `today` or later, makes one and
// keeps only the newest seven. Never throws; a failure is in the outcome.
Outcome backupIfDue(const QString& libraryPath, const QDate& today,
                    const std::atomic<bool>* cancel = nullptr);

} // namespace library_backup
