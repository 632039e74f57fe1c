#include "tools/JetImportCommand.h"

#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/StoreError.h"
#include "tools/JetImport.h"
#include "tools/JetReader.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTextStream>
#include <unistd.h>

namespace {

// Attachments and covers are files named relative to the library's folder;
// a library moved to another folder needs them moved along.
void reportAttachedFiles(const QString& library, QTextStream& out) {
    try {
        Connection conn;
        conn.open(library, connection_settings::databasePassword(), Connection::Mode::ReadOnly);
        Statement st(conn, "SELECT othersource FROM mainfile WHERE trim(othersource) <> '' "
                           "UNION ALL SELECT othersourceb FROM mainfile "
                           "WHERE trim(othersourceb) <> ''");
        const QDir folder = QFileInfo(library).absoluteDir();
        int paths = 0, found = 0;
        while (st.step()) {
            ++paths;
            if (QFileInfo(folder.filePath(st.value(0).toString())).isFile()) ++found;
        }
        if (paths == 0) return;
        out << "Attachments and covers: " << paths << " file paths, " << found
            << " of them found in " << folder.path() << ".\n";
        if (found < paths)
            out << "Copy the old program's attachment and cover folders next to the new "
                   "library; their paths are relative to its folder.\n";
    } catch (const StoreError&) {
        // Only advice; the library itself was checked already.
    }
}

} // namespace

int runImportJet(const QString& oldPath, const QString& newPath, QTextStream& out,
                 QTextStream& err) {
    // On a terminal one line per table is rewritten in place; into a file or
    // a pipe only each table's last line is written.
    const bool tty = isatty(STDERR_FILENO);
    int lastPercent = -1;
    QString lastTable;
    auto progress = [&](const QString& table, qint64 done, qint64 total) {
        if (table != lastTable) {
            if (tty && !lastTable.isEmpty()) err << "\n";
            lastTable = table;
            lastPercent = -1;
        }
        const int percent = total > 0 ? int(qMin<qint64>(100, done * 100 / total)) : 100;
        if (percent != lastPercent && (tty || done == total)) {
            err << (tty ? "\r" : "") << table << ": " << done << " of " << total << " rows ("
                << percent << "%)" << (tty ? "" : "\n");
            err.flush();
        }
        lastPercent = percent;
        return true;
    };

    jet::ImportResult result;
    try {
        result = jet::importLibrary(oldPath, newPath, progress);
    } catch (const jet::JetError& e) {
        if (tty && !lastTable.isEmpty()) err << "\n";
        err << "import-jet: " << e.message() << "\nNothing was written.\n";
        return 1;
    }
    if (tty) err << "\n";

    out << qSetFieldWidth(10) << Qt::left << "table" << qSetFieldWidth(0) << "      rows"
        << "    id sum    max id   (old file = new library)\n";
    for (int i = 0; i < result.oldFigures.size(); ++i) {
        const jet::TableFigures& f = result.oldFigures[i];
        const bool counter = f.table == QLatin1String("temp");
        out << qSetFieldWidth(10) << Qt::left << f.table << Qt::right << f.rows << f.idSum
            << f.maxId << qSetFieldWidth(0) << Qt::left
            << (counter ? "   (sum and highest of num)" : "") << "\n";
    }
    out << "Every table holds the same rows, ids and values as the old file; the library is "
           "sound.\n"
        << "Wrote " << newPath << "\n";
    reportAttachedFiles(newPath, out);
    // The rows go in with plain SQL, past whatever the datasets keep up to
    // date, so the search index is left for reindex to build.
    out << "The search index is not built yet: run scrivara-admin reindex " << newPath
        << " (or let the program build it on its first search).\n";
    return 0;
}
