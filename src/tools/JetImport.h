#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <functional>

// Turning a library of the old program (a Jet 4.0 file) into a Scrivara
// library. Widget-free, so both scrivara-admin and the program run it.
namespace jet {

// What one table held: rows, the sum and the highest of its ids (for temp,
// of its counter values), and a digest of every value, the same on both
// sides when the copy is faithful.
struct TableFigures {
    QString table;
    qint64 rows = 0;
    qint64 idSum = 0;
    qint64 maxId = 0;
    quint64 digest = 0;

    bool operator==(const TableFigures&) const = default;
};

struct ImportResult {
    QVector<TableFigures> oldFigures; // as read from the old file
    QVector<TableFigures> newFigures; // as read back from the new library
};

// Called as rows are copied: the table, rows done, rows the table declares.
// Returning false cancels the import (nothing is written).
using ImportProgress = std::function<bool(const QString& table, qint64 done, qint64 total)>;

// Reads `oldPath` and writes a new library at `newPath`, keeping every id,
// value and NULL. `newPath` must not exist. The library is built under a
// temporary name in one transaction, read back and compared with the old
// file table by table, checked as `scrivara-admin check` checks, and only
// then renamed into place. The old file is only ever read. Throws JetError
// with a message for the user; after an error nothing is left at `newPath`.
ImportResult importLibrary(const QString& oldPath, const QString& newPath,
                           const ImportProgress& progress = {});

// The bytes a rich-text memo is stored as: RTF is 7-bit text, and any other
// character is kept as code page 936 bytes, the code page the RTF declares,
// or as an RTF Unicode escape where that code page has no such character.
QByteArray richTextBytes(const QString& text);

} // namespace jet
