#pragma once

#include "store/KindedError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

// Reading the tables of a Microsoft Jet 4.0 (Access 2000) file through
// libmdb, one row at a time.
//
// Values are taken from the raw row bytes rather than from libmdb's bound
// columns: bound columns cut every value at the bind size (16 KB by default)
// and read NULL and a zero-length text alike. Here NULL stays NULL, memo
// values of any length are read whole from their page chain, and text is
// decoded from Jet's own encodings (UCS-2, or the compressed one-byte form).
namespace jet {

enum class JetErrorKind {
    Unreadable,   // missing or unreadable file
    NotJet,       // not a Jet database at all
    WrongVersion, // Jet 3 or ACE, not Jet 4.0
    Damaged,      // cut off or damaged
    NotALibrary,  // a table or column of the old program's library is missing or misfit
    TargetExists, // the new library's name is taken
    Cancelled,
    NotSound,    // the result fails the library check
    WriteFailed, // writing or verifying the new library failed
};

// A fault of the old file or of the import, in plain words for the user.
// Its kind lets a window say in its own words what went wrong.
class JetError : public KindedError<JetErrorKind> {
public:
    using KindedError::KindedError;
};

// Decodes a Jet 4 text value: UCS-2 little-endian, or, after the 0xFF 0xFE
// mark, the compressed form in which each 0x00 byte switches between one
// byte per character (U+0001..U+00FF) and two.
QString decodeText(const QByteArray& raw);

// True when the file starts like a Jet database (any version). Cheap: reads
// the first bytes only.
bool looksLikeJetFile(const QString& path);

class JetTable;

class JetFile {
public:
    // Opens the file read-only. Refuses anything that is not a whole Jet 4.0
    // file with a message that says what it is instead.
    explicit JetFile(const QString& path);
    ~JetFile();
    JetFile(const JetFile&) = delete;
    JetFile& operator=(const JetFile&) = delete;

    QString path() const { return m_path; }
    QStringList tableNames() const;
    // The user table of that name (any letter case); throws when missing.
    std::unique_ptr<JetTable> table(const QString& name);

private:
    friend class JetTable;
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    QString m_path;
    qint64 m_pages = 0;
};

class JetTable {
public:
    enum class Kind { Integer, Text };
    ~JetTable();
    JetTable(const JetTable&) = delete;
    JetTable& operator=(const JetTable&) = delete;

    QString name() const { return m_name; }
    // The number of rows the table's definition declares.
    qint64 declaredRows() const;

    // Chooses the columns `next` returns, in this order, and checks that each
    // exists and holds values of the kind given. Throws on the first misfit.
    void select(const QVector<QPair<QString, Kind>>& columns);

    // Reads the next row into `values`, one per selected column: an invalid
    // QVariant for NULL, qint64 for integers, QString for text and memo.
    // Returns false after the last row.
    bool next(QVariantList& values);

private:
    friend class JetFile;
    struct Def;
    JetTable(JetFile& file, void* def, const QString& name);
    QVariant readValue(int column, const void* field);
    QByteArray readMemo(const QString& column, int start, int size);
    [[noreturn]] void damaged(const QString& what) const;

    JetFile& m_file;
    std::unique_ptr<Def> m_def;
    QString m_name;
    QVector<int> m_selected;   // libmdb column numbers
    QVector<int> m_types;      // libmdb column types, by column number
    QStringList m_columnNames; // by column number
    qint64 m_rowsRead = 0;
};

} // namespace jet
