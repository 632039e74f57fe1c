#include "store/LibraryCheck.h"

#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/Schema.h"
#include "store/SearchIndex.h"
#include "store/StoreError.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("LibraryCheck", text);
}

bool typeFits(const schema::Column& c, QString type) {
    type = type.toUpper();
    if (c.isInteger()) return type.contains("INT");
    if (c.type == schema::ColumnType::Memo)
        return type.contains("BLOB") || type.contains("TEXT") || type.isEmpty();
    return type.contains("TEXT") || type.contains("CHAR") || type.contains("CLOB");
}

qint64 count(Connection& conn, const QString& sql) {
    Statement st(conn, sql);
    return st.step() ? st.integer(0) : 0;
}

} // namespace

QStringList checkLibrary(const QString& path) {
    QStringList problems;
    Connection conn;
    try {
        conn.open(path, connection_settings::databasePassword(), Connection::Mode::ReadOnly);
    } catch (const StoreError& e) {
        return {e.message()};
    }

    QStringList presentTables;
    try {
        for (const schema::Table& t : schema::tables()) {
            if (!conn.tableExists(t.name)) {
                problems << tr("Table \"%1\" is missing.").arg(t.name);
                continue;
            }
            presentTables << t.name;
            const auto columns = conn.tableColumns(t.name);
            for (const schema::Column& c : t.columns) {
                auto it = std::find_if(columns.begin(), columns.end(), [&](const auto& p) {
                    return p.first.compare(c.name, Qt::CaseInsensitive) == 0;
                });
                if (it == columns.end())
                    problems << tr("Table \"%1\" has no column \"%2\".").arg(t.name, c.name);
                else if (!typeFits(c, it->second))
                    problems << tr("Column \"%1\" of table \"%2\" has type %3, which does not fit.")
                                    .arg(c.name, t.name,
                                         it->second.isEmpty() ? "(none)" : it->second);
            }
        }
        if (!problems.isEmpty()) return problems;

        const qint64 counters = count(conn, "SELECT count(*) FROM temp");
        if (counters == 0)
            problems << tr("Table \"temp\" has no row: the ordering counter is missing.");
        else if (counters > 1)
            problems << tr("Table \"temp\" has %1 rows; it should have exactly one.").arg(counters);

        struct Reference {
            QString table, column, target, what;
        };
        const Reference refs[] = {
            {"gl", "fileid", "mainfile", tr("document")},
            {"gl", "ztid", "zt", tr("topic")},
            {"gl", "aztid", "zt", tr("topic")},
            {"gl", "bztid", "zt", tr("topic")},
            {"gl", "cztid", "zt", tr("topic")},
            {"gl", "dztid", "zt", tr("topic")},
            {"richfile", "fileid", "mainfile", tr("document")},
        };
        for (const Reference& r : refs) {
            const qint64 broken = count(
                conn, QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NOT NULL AND %2 <> 0 AND "
                                     "%2 NOT IN (SELECT id FROM %3)")
                          .arg(r.table, r.column, r.target));
            if (broken > 0)
                problems << tr("%1 row(s) of \"%2\" name a missing %3 in column \"%4\".")
                                .arg(broken)
                                .arg(r.table, r.what, r.column);
        }
        const qint64 rich = count(conn, "SELECT count(*) FROM (SELECT fileid FROM richfile "
                                        "GROUP BY fileid HAVING count(*) > 1)");
        if (rich > 0) problems << tr("%1 document(s) have more than one rich-text row.").arg(rich);
        const qint64 width = count(
            conn, "SELECT count(*) FROM mainfile WHERE length(name) > 200 OR length(othersource) > "
                  "200 OR length(othersourceb) > 50");
        if (width > 0)
            problems << tr("%1 document(s) have a value longer than its column.").arg(width);
        problems << search_index::verify(conn);
    } catch (const StoreError& e) {
        problems << e.message();
    }
    return problems;
}
