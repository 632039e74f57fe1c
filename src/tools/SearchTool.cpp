/*
 * Backs the search and reindex commands. Each one opens a library through Connection, runs a
 * search or the index build, and reports StoreError as a message with exit status 1.
 */
#include "tools/SearchTool.h"

#include "search/SearchCommand.h"
#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/SearchIndex.h"
#include "store/StoreError.h"

#include <QElapsedTimer>

namespace {

// Turns a search method into the word shown in the timing line.
const char* methodName(SearchResult::Method m) {
    switch (m) {
    case SearchResult::Method::All:
        return "all documents";
    case SearchResult::Method::Index:
        return "index";
    case SearchResult::Method::Scan:
        return "scan";
    }
    return "";
}

} // namespace

// Usage errors give exit status 2, a store failure gives 1 and success gives 0. Ids and names go
// to out, and the count and timing go to err, so out holds only results.
int runSearch(const QStringList& args, QTextStream& out, QTextStream& err) {
    // args: PATH [--title|--body] KEYWORD (the keyword may be empty or blanks)
    if (args.size() != 2 && args.size() != 3) {
        err << "Usage: scrivara-admin search PATH [--title|--body] KEYWORD\n";
        return 2;
    }
    SearchRequest request;
    if (args.size() == 3) {
        if (args[1] == "--title")
            request.titles = true;
        else if (args[1] == "--body")
            request.titles = false;
        else {
            err << "Unknown option " << args[1] << "; use --title or --body.\n";
            return 2;
        }
    }
    // The keyword is always the last argument, with or without an option in between.
    request.keyword = args.last();
    try {
        Connection conn;
        conn.open(args[0], connection_settings::databasePassword(), Connection::Mode::ReadOnly);
        QElapsedTimer timer;
        timer.start();
        SearchCommand command(conn);
        const SearchResult result = command.run(request);
        // Only the search itself is timed; the name lookups below are not.
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // One prepared statement serves every id, and reset clears it for the next one. An id with
        // no row prints an empty name.
        Statement name(conn, "SELECT name FROM mainfile WHERE id = ?");
        for (qint64 id : result.ids) {
            name.bind(1, id);
            out << id << '\t' << (name.step() ? name.value(0).toString() : QString()) << '\n';
            name.reset();
        }
        out.flush();
        err << result.ids.size() << " document(s) in " << QString::number(ms, 'f', 1) << " ms ("
            << methodName(result.method);
        if (result.method == SearchResult::Method::Index)
            err << ", " << result.textsRead << " text(s) read to confirm";
        err << ")\n";
    } catch (const StoreError& e) {
        err << e.message() << "\n";
        return 1;
    }
    return 0;
}

int runReindex(const QString& path, QTextStream& out, QTextStream& err) {
    try {
        Connection conn;
        conn.open(path, connection_settings::databasePassword());
        const bool wasComplete = search_index::complete(conn);
        // Whether the index was already complete is passed to startBuild, so the build starts over
        // or carries on from it.
        search_index::startBuild(conn, wasComplete);
        QElapsedTimer timer;
        timer.start();
        search_index::Progress p = search_index::progress(conn);
        if (p.done > 0) out << "Going on from document " << p.done << " of " << p.total << "\n";
        while (!p.complete) {
            // One document per step, so the counter line is rewritten after every document.
            p = search_index::buildStep(conn, 1);
            out << "\rIndexed " << p.done << " of " << p.total << " documents" << Qt::flush;
        }
        out << "\nThe keyword index of " << path << " is complete ("
            << QString::number(double(timer.elapsed()) / 1000.0, 'f', 1) << " s).\n";
    } catch (const StoreError& e) {
        err << e.message() << "\n";
        return 1;
    }
    return 0;
}
