/*
 * Holds the table definitions in one static list built on first use. From that list it derives the
 * SQL that creates a new library: each column type maps to a SQLite declaration, text widths
 * become CHECK constraints, and memo columns are moved after the others. Tables and columns are
 * looked up by name regardless of case. characterCount counts a surrogate pair once, the way the
 * widths are counted.
 */
#include "store/Schema.h"

#include "store/SearchIndex.h"

namespace schema {

namespace {

// Columns are listed in their logical order. createStatements changes that order only by moving
// memo columns to the end.
QVector<Table> makeTables() {
    using T = ColumnType;
    return {
        {"mainfile",
         {{"id", T::AutoIncrement},
          {"name", T::Text, 200},
          {"text", T::UnicodeMemo},
          {"times", T::Integer},
          {"othersource", T::Text, 200},
          {"othersourceb", T::Text, 50}}},
        {"richfile", {{"id", T::AutoIncrement}, {"fileid", T::Integer}, {"richtext", T::Memo}}},
        {"zt",
         {{"id", T::AutoIncrement},
          {"name", T::Text, 50},
          {"itno", T::Integer},
          {"preid", T::Integer}}},
        {"gl",
         {{"id", T::AutoIncrement},
          {"ztid", T::Integer},
          {"fileid", T::Integer},
          {"aztid", T::Integer},
          {"bztid", T::Integer},
          {"cztid", T::Integer},
          {"dztid", T::Integer}}},
        {"temp", {{"num", T::Integer}}},
    };
}

QString columnSql(const Column& c) {
    switch (c.type) {
    case ColumnType::AutoIncrement:
        // Makes the column the rowid alias. AUTOINCREMENT stops SQLite from reusing the ids of
        // deleted rows.
        return c.name + " INTEGER PRIMARY KEY AUTOINCREMENT";
    case ColumnType::Integer:
        return c.name + " INTEGER";
    case ColumnType::Text:
        // For example, name of width 200 becomes "name TEXT CHECK (name IS NULL OR length(name) <=
        // 200)". SQLite's length counts characters of text, as characterCount does.
        return QStringLiteral("%1 TEXT CHECK (%1 IS NULL OR length(%1) <= %2)")
            .arg(c.name)
            .arg(c.width);
    case ColumnType::UnicodeMemo:
        return c.name + " TEXT";
    case ColumnType::Memo:
        return c.name + " BLOB";
    }
    // Reached only if type holds a value outside the enumeration.
    return {};
}

} // namespace

// Returns the first column whose name matches regardless of case, or nullptr if none does.
const Column* Table::column(const QString& wanted) const {
    for (const Column& c : columns)
        if (c.name.compare(wanted, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

bool Table::hasAutoIncrement() const {
    for (const Column& c : columns)
        if (c.type == ColumnType::AutoIncrement) return true;
    return false;
}

const QVector<Table>& tables() {
    // Initialised once, on the first call. Pointers returned by table() and column() point into
    // this list and stay valid for the rest of the program.
    static const QVector<Table> all = makeTables();
    return all;
}

const Table* table(const QString& name) {
    for (const Table& t : tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

// Tables come first, because the indexes, the counter row and the search index statements all need
// them to exist.
QStringList createStatements() {
    QStringList out;
    for (const Table& t : tables()) {
        // Memo columns go last in the file's rows, so reading the short
        // columns of a document never has to step over its body.
        QStringList cols, memos;
        for (const Column& c : t.columns)
            (c.isMemo() ? memos : cols) << columnSql(c);
        // For example, mainfile is created with the columns id, name, times, othersource,
        // othersourceb, text.
        cols << memos;
        out << QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, cols.join(", "));
    }
    // The filter and master fields the datasets look rows up by.
    out << "CREATE INDEX zt_preid ON zt (preid)"
        << "CREATE INDEX gl_ztid ON gl (ztid)"
        << "CREATE INDEX gl_fileid ON gl (fileid)"
        << "CREATE INDEX richfile_fileid ON richfile (fileid)"
        << "INSERT INTO temp (num) VALUES (1)";
    // A new library starts with its keyword index, complete because empty.
    out << search_index::createStatements(true);
    return out;
}

// A high surrogate followed by a low one counts as one character; a lone surrogate counts as one
// on its own. For example, "a" followed by one emoji has size 3 but gives 2.
int characterCount(const QString& text) {
    int n = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

} // namespace schema
