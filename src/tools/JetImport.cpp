/*
 * Converts an old Jet file into a new library. Each schema table is first opened and selected in
 * the old file. copyTable then streams the rows into a fresh library under a temporary name inside
 * one transaction, turning memo text into code-page bytes and rejecting text that is too long. Row
 * count, id sum, highest id and an order-independent digest are gathered while copying and again
 * by readBack. The two lists must match and checkLibrary must find nothing before the file is
 * renamed into place; any failure removes the temporary files.
 */
#include "tools/JetImport.h"

#include "richtext/CodePage.h"
#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/LibraryCheck.h"
#include "store/Schema.h"
#include "store/SearchIndex.h"
#include "store/StoreError.h"
#include "tools/JetReader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <memory>

namespace jet {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("JetImport", text);
}

// Folds one row into a digest that does not depend on the order of rows.
class RowDigest {
public:
    // Each value goes in with a type tag and, except null, its length, so text 12 and integer 12
    // differ and neighbouring values cannot trade bytes: text ab becomes T2:ab. Values that are
    // neither bytes nor text go in as toLongLong.
    void add(const QVariant& v) {
        if (!v.isValid() || v.isNull()) {
            m_hash.addData(QByteArrayView("N", 1));
        } else if (v.typeId() == QMetaType::QByteArray) {
            addTagged('B', v.toByteArray());
        } else if (v.typeId() == QMetaType::QString) {
            addTagged('T', v.toString().toUtf8());
        } else {
            addTagged('I', QByteArray::number(v.toLongLong()));
        }
    }
    quint64 finish() {
        // The first eight bytes of the SHA-1, read little-endian, give the row's number. The reset
        // lets one object serve row after row. Order independence comes from account adding these
        // numbers up.
        const QByteArray r = m_hash.result();
        m_hash.reset();
        return qFromLittleEndian<quint64>(r.constData());
    }

private:
    void addTagged(char tag, const QByteArray& bytes) {
        const QByteArray head = tag + QByteArray::number(bytes.size()) + ':';
        m_hash.addData(head);
        m_hash.addData(bytes);
    }
    QCryptographicHash m_hash{QCryptographicHash::Sha1};
};

// The kind of value the old file must hold for a column of the new schema.
JetTable::Kind kindFor(const schema::Column& c) {
    // Integer columns are read as integers, and every other column, memo included, as text.
    return c.isInteger() ? JetTable::Kind::Integer : JetTable::Kind::Text;
}

// The column whose values the id sums add up.
int keyColumn(const schema::Table& t) {
    // Falls back to the first column when the table has no id column.
    for (int i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].name == QLatin1String("id")) return i;
    return 0;
}

void account(TableFigures& f, const QVariantList& row, int key, RowDigest& digest) {
    ++f.rows;
    const qint64 k = row.value(key).toLongLong();
    f.idSum += k;
    // The first row sets maxId whatever its value, so negative keys work: keys 3, 7 and 5 give 3
    // rows, id sum 15 and maxId 7.
    if (f.rows == 1 || k > f.maxId) f.maxId = k;
    for (const QVariant& v : row)
        digest.add(v);
    f.digest += digest.finish();
}

// Removes the temporary library and whatever SQLite left beside it.
void removeLibraryFiles(const QString& path) {
    // The plain file plus the journal, WAL and shared-memory files SQLite may create beside it; a
    // file that is absent is simply not removed.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

TableFigures copyTable(JetFile& jet, Connection& conn, const schema::Table& t,
                       const ImportProgress& progress) {
    std::unique_ptr<JetTable> source = jet.table(t.name);
    QVector<QPair<QString, JetTable::Kind>> wanted;
    QStringList names;
    for (const schema::Column& c : t.columns) {
        wanted.append({c.name, kindFor(c)});
        names << c.name;
    }
    source->select(wanted);

    // One placeholder per column in schema order, so three columns give VALUES (?, ?, ?). row[i]
    // is bound for t.columns[i], so rows must come in the order the columns were selected.
    Statement insert(conn, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(t.name, names.join(", "),
                                    QStringList(names.size(), QStringLiteral("?")).join(", ")));
    TableFigures figures{t.name};
    RowDigest digest;
    const int key = keyColumn(t);
    const qint64 total = source->declaredRows();
    // Progress is reported once with 0 before any row. A false return from it, here or after any
    // row, cancels the import.
    if (progress && !progress(t.name, 0, total))
        throw JetError(JetError::Kind::Cancelled, tr("The import was cancelled."));
    QVariantList row;
    while (source->next(row)) {
        for (int i = 0; i < row.size(); ++i) {
            const schema::Column& c = t.columns[i];
            // Memo text is stored as the bytes from richTextBytes. The figures are taken from this
            // converted row, so they are comparable with what readBack reads from the file.
            if (c.type == schema::ColumnType::Memo && row[i].isValid())
                row[i] = richTextBytes(row[i].toString());
            // Widths are counted with schema::characterCount against the new schema's width. A
            // longer value marks the old file as damaged; it is not cut.
            if (c.type == schema::ColumnType::Text && row[i].isValid() &&
                schema::characterCount(row[i].toString()) > c.width)
                throw JetError(JetError::Kind::Damaged,
                               tr("%1: table \"%2\", row with %3 %4: column \"%5\" holds more than "
                                  "%6 characters.")
                                   .arg(jet.path(), t.name, t.columns[key].name,
                                        row.value(key).toString(), c.name)
                                   .arg(c.width));
            insert.bind(i + 1, row[i]);
        }
        try {
            insert.step();
        } catch (const StoreError& e) {
            throw JetError(JetError::Kind::WriteFailed,
                           tr("%1: table \"%2\", row with %3 %4 cannot be written: %5")
                               .arg(jet.path(), t.name, t.columns[key].name,
                                    row.value(key).toString(), e.message()));
        }
        insert.reset();
        account(figures, row, key, digest);
        if (progress && !progress(t.name, figures.rows, total))
            throw JetError(JetError::Kind::Cancelled, tr("The import was cancelled."));
    }
    // The definition's row count is kept up to date by the engine; fewer rows
    // on the pages means pages are missing.
    if (figures.rows != total)
        throw JetError(JetError::Kind::Damaged,
                       tr("%1 is damaged or truncated: table \"%2\" declares %3 rows but %4 could "
                          "be read.")
                           .arg(jet.path(), t.name)
                           .arg(total)
                           .arg(figures.rows));
    return figures;
}

TableFigures readBack(Connection& conn, const schema::Table& t) {
    QStringList names;
    for (const schema::Column& c : t.columns)
        names << c.name;
    Statement select(conn, QStringLiteral("SELECT %1 FROM %2").arg(names.join(", "), t.name));
    TableFigures figures{t.name};
    RowDigest digest;
    const int key = keyColumn(t);
    QVariantList row;
    // Reads the same columns in the same order, with the same key and digest as copyTable, so its
    // figures can be compared with those taken during the copy.
    while (select.step()) {
        row.clear();
        for (int i = 0; i < names.size(); ++i)
            row << select.value(i);
        account(figures, row, key, digest);
    }
    return figures;
}

} // namespace

QByteArray richTextBytes(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            out.append(char(c.unicode()));
            continue;
        }
        const bool pair =
            c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const QString ch = pair ? text.mid(i, 2) : QString(c);
        QByteArray bytes;
        if (richtext::encodeCodePage(936, ch, &bytes)) {
            out.append(bytes);
        } else {
            for (QChar unit : ch)
                out.append("\\u" + QByteArray::number(qint16(unit.unicode())) + '?');
        }
        if (pair) ++i;
    }
    return out;
}

ImportResult importLibrary(const QString& oldPath, const QString& newPath,
                           const ImportProgress& progress) {
    const QFileInfo target(newPath);
    const QString finalPath = target.absoluteFilePath();
    // isSymLink also catches a link whose target is missing, which exists reports as absent.
    if (target.exists() || target.isSymLink())
        throw JetError(JetError::Kind::TargetExists,
                       tr("%1 already exists; a library is never written over.").arg(finalPath));
    // Both paths are made absolute first, so a relative name and an absolute name for one file are
    // caught.
    if (QFileInfo(oldPath).absoluteFilePath() == finalPath)
        throw JetError(JetError::Kind::TargetExists,
                       tr("The old file and the new library must be different files."));

    // Everything about the old file is checked before anything is written.
    JetFile jet(oldPath);
    // Each table is opened and selected here as copyTable will do it, so whatever these calls
    // reject is rejected before the temporary library is created.
    for (const schema::Table& t : schema::tables()) {
        std::unique_ptr<JetTable> table = jet.table(t.name);
        QVector<QPair<QString, JetTable::Kind>> wanted;
        for (const schema::Column& c : t.columns)
            wanted.append({c.name, kindFor(c)});
        table->select(wanted);
    }

    const QString temp = finalPath + QStringLiteral(".importing");
    // Leftovers of an earlier run under the same temporary name are removed first.
    removeLibraryFiles(temp);
    ImportResult result;
    try {
        Connection::createLibrary(temp, connection_settings::databasePassword());
        Connection conn;
        conn.open(temp, connection_settings::databasePassword());
        {
            Connection::Transaction transaction(conn);
            // The new library starts with a counter row; the old one's replaces it.
            conn.exec(QStringLiteral("DELETE FROM temp"));
            // All tables go in through one transaction, so a cancel or a fault in any table
            // commits nothing.
            for (const schema::Table& t : schema::tables())
                result.oldFigures << copyTable(jet, conn, t, progress);
            // The rows went in without the keyword index: it is marked as not
            // built, so searches scan until it is built.
            search_index::invalidate(conn);
            transaction.commit();
        }
        // Read back after the commit, in the same table order as the copy, so oldFigures and
        // newFigures line up by index.
        for (const schema::Table& t : schema::tables())
            result.newFigures << readBack(conn, t);
        // Closed before checkLibrary, which is given only the path.
        conn.close();

        for (int i = 0; i < result.oldFigures.size(); ++i) {
            const TableFigures& a = result.oldFigures[i];
            const TableFigures& b = result.newFigures[i];
            if (!(a == b))
                throw JetError(JetError::Kind::WriteFailed,
                               tr("Table \"%1\" differs after the copy: %2 rows, id sum %3 read; "
                                  "%4 rows, id sum %5 written.")
                                   .arg(a.table)
                                   .arg(a.rows)
                                   .arg(a.idSum)
                                   .arg(b.rows)
                                   .arg(b.idSum));
        }
        const QStringList problems = checkLibrary(temp);
        if (!problems.isEmpty())
            throw JetError(JetError::Kind::NotSound,
                           tr("The converted library is not sound:\n%1").arg(problems.join('\n')));
        // The rename is the last step, so the final path appears only for a library that passed
        // every check.
        if (!QFile::rename(temp, finalPath))
            throw JetError(JetError::Kind::WriteFailed,
                           tr("The converted library cannot be renamed to %1.").arg(finalPath));
    } catch (const StoreError& e) {
        removeLibraryFiles(temp);
        throw JetError(JetError::Kind::WriteFailed, e.message());
    } catch (...) {
        removeLibraryFiles(temp);
        throw;
    }
    return result;
}

} // namespace jet
