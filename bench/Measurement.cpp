/*
 * Measures how the application's data module opens and works on a library file, and checks its
 * results against direct SQL on the same file. measureLibrary opens TMastData step by step, timing
 * each step and reading memory from /proc. It then rebuilds the topic tree several times under a
 * StatementCounter, compares that with a single counting statement, and times clicks on the
 * busiest topic and on a topic with no links. Every figure goes out through Table; the function
 * returns 1 when any result disagrees with the file. verifyGeneratedLibrary checks a generated
 * file on its own.
 */
#include "Measurement.h"

#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/LibraryCheck.h"
#include "store/MastData.h"
#include "topics/TopicWalk.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Finds the first line that starts with key and returns the first number after it; for "VmRSS:
// 123456 kB" that is 123456. Returns -1 when the key is missing or the number does not parse, and
// megabytes shows -1 as n/a.
qint64 statusField(const QByteArray& status, const QByteArray& key) {
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith(key)) continue;
        const QByteArray rest = line.mid(key.size()).trimmed(); // "123456 kB"
        bool ok = false;
        const qint64 kb = rest.split(' ').value(0).toLongLong(&ok);
        return ok ? kb : -1;
    }
    return -1;
}

QByteArray readProcFile(const char* name) {
    // /proc files report size 0, so read until the end rather than by size.
    QFile f(QString::fromLatin1(name));
    // An unreadable file gives an empty array, so every field looked up in it comes back as -1.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QString megabytes(qint64 kb) {
    // Divides kB by 1024, so 204800 kB prints as 200.0 MB.
    return kb < 0 ? QStringLiteral("n/a") : QStringLiteral("%1 MB").arg(kb / 1024.0, 0, 'f', 1);
}

QString millis(double seconds) {
    return QStringLiteral("%1 ms").arg(seconds * 1000.0, 0, 'f', 1);
}

QString fileSize(qint64 bytes) {
    // Switches to GB at 2^30 bytes: 1.5 GiB prints as 1.50 GB, and 500 MiB as 500.0 MB.
    if (bytes >= qint64(1) << 30)
        return QStringLiteral("%1 GB").arg(bytes / double(1 << 30), 0, 'f', 2);
    return QStringLiteral("%1 MB").arg(bytes / double(1 << 20), 0, 'f', 1);
}

// Returns the first column of the first row, or 0 when there is no row. A bind value below 0 means
// no parameter is bound.
qint64 scalar(Connection& conn, const QString& sql, qint64 bind = -1) {
    Statement st(conn, sql);
    if (bind >= 0) st.bind(1, bind);
    return st.step() ? st.integer(0) : 0;
}

// Tells the kernel to forget the file's cached pages, so that opening reads
// from the disk as after a reboot. Clean pages only; the file was closed.
bool dropFromPageCache(const QString& path) {
    // fdatasync first writes back any dirty pages, so the advice can drop all of them. If opening
    // or advising fails, the function returns false and the report says eviction failed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return false;
    ::fdatasync(fd);
    const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

// Counts the statements the engine runs on a connection while it lives: a
// figure that tells a per-row query from a per-dataset one.
class StatementCounter {
public:
    explicit StatementCounter(Connection& conn) : m_db(conn.handle()) {
        // Registers onTrace for statement starts, with this object as its context. The destructor
        // removes the callback, so the object must not outlive the connection. A connection holds
        // one trace callback at a time, so a new counter replaces any earlier one.
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementCounter::onTrace, this);
    }
    ~StatementCounter() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    StatementCounter(const StatementCounter&) = delete;
    StatementCounter& operator=(const StatementCounter&) = delete;
    qint64 count() const { return m_count; }
    // The statements run most often, as "count x text", most frequent first.
    QStringList mostFrequent(int n) const {
        QVector<QPair<qint64, QString>> all;
        for (auto it = m_byText.begin(); it != m_byText.end(); ++it)
            all.append({it.value(), it.key()});
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        QStringList out;
        for (int i = 0; i < std::min<int>(n, all.size()); ++i)
            out << QStringLiteral("%1 x %2").arg(all[i].first).arg(all[i].second);
        return out;
    }

private:
    // Runs at each statement start. sqlite3_sql gives the text as prepared, with its ?
    // placeholders, so differently bound runs share one key. SQL built by joining strings gets a
    // separate key for each value.
    static int onTrace(unsigned, void* self, void* stmt, void*) {
        auto* me = static_cast<StatementCounter*>(self);
        ++me->m_count;
        ++me->m_byText[QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)))];
        return 0;
    }
    sqlite3* m_db;
    qint64 m_count = 0;
    QHash<QString, qint64> m_byText;
};

class Table {
public:
    explicit Table(QTextStream& out) : m_out(out) {}
    void section(const QString& title) { m_out << "\n" << title << "\n"; }
    void row(const QString& what, const QString& value) {
        // Labels are padded to 46 columns so the values line up. Each row is flushed at once, so
        // rows already measured are in the output if a later step stalls or fails.
        m_out << "  " << what.leftJustified(46, QLatin1Char(' ')) << "  " << value << "\n";
        m_out.flush();
    }

private:
    QTextStream& m_out;
};

} // namespace

MemoryFigures currentMemory() {
    const QByteArray status = readProcFile("/proc/self/status");
    // VmHWM is the peak resident size and VmRSS the current one, both in kB.
    return {statusField(status, "VmHWM:"), statusField(status, "VmRSS:")};
}

// Times one full walk of the topic tree and records each node's text, the node count per level and
// the sum of the link counts. perLevel is indexed by level - 1, so the walk must report levels 1
// to 4 only.
RebuildFigures rebuildTopicTree(TMastData& d) {
    RebuildFigures r;
    QElapsedTimer clock;
    clock.start();
    // The tree's own walk, with the node texts collected instead of shown.
    topic_walk::walk(d, [&r](const topic_walk::Topic& t) {
        r.texts.append(topic_walk::nodeText(t.name, t.links, t.children));
        ++r.nodes;
        ++r.perLevel[t.level - 1];
        r.linkSum += int(t.links);
    });
    r.seconds = clock.nsecsElapsed() / 1e9;
    return r;
}

// Replaces ADOQuery1's SQL with a select of one topic's links, then times the open and the row
// count. The first row's looked-up name is read after the clock stops. Because the id is joined
// into the SQL text, each topic gives a new statement text.
ClickFigures clickTopic(TMastData& d, qint64 topicId) {
    ClickFigures c;
    c.topicId = topicId;
    QElapsedTimer clock;
    clock.start();
    Dataset* q = d.ADOQuery1;
    // The query is closed before its SQL is replaced.
    if (q->isActive()) q->close();
    q->sql().clear();
    q->sql() << QStringLiteral("select * from gl where ztid = ") + QString::number(topicId);
    q->open();
    c.rows = q->recordCount(); // the count label reads it
    c.seconds = clock.nsecsElapsed() / 1e9;
    q->first();
    if (!q->eof()) c.firstName = q->asString("name");
    return c;
}

// Returns 1 when the file is missing or any result disagrees with direct SQL on the file, and 0
// otherwise. All output goes to out.
int measureLibrary(const QString& path, const MeasureOptions& options, QTextStream& out) {
    Table table(out);
    QStringList mismatches;
    const QFileInfo info(path);
    if (!info.isFile()) {
        out << "scrivara-bench: no library at " << path << "\n";
        return 1;
    }

    table.section(
        QStringLiteral("Library %1 (%2)").arg(info.absoluteFilePath(), fileSize(info.size())));
    const QByteArray meminfo = readProcFile("/proc/meminfo");
    table.row("machine",
              QStringLiteral("%1 cores, %2 GB RAM")
                  .arg(QThread::idealThreadCount())
                  .arg(statusField(meminfo, "MemTotal:") / (1024.0 * 1024.0), 0, 'f', 1));
    // With dropCache off, the cache is left alone. With it on, the row records whether the
    // eviction worked.
    const bool dropped = options.dropCache && dropFromPageCache(path);
    table.row("page cache before opening", options.dropCache
                                               ? (dropped ? "file evicted" : "eviction failed")
                                               : "as it is (warm)");

    // Memory is read before and after the three opening steps, so their cost in resident size
    // shows.
    const MemoryFigures before = currentMemory();
    QElapsedTimer clock;
    clock.start();
    TMastData data(path);
    const double construct = clock.nsecsElapsed() / 1e9;
    clock.restart();
    data.openStandingDatasets();
    const double standing = clock.nsecsElapsed() / 1e9;
    clock.restart();
    data.openDocumentDatasets();
    const double documents = clock.nsecsElapsed() / 1e9;
    const MemoryFigures opened = currentMemory();

    table.section("Opening the data module");
    table.row("TMastData constructor (connection, password)", millis(construct));
    table.row("openStandingDatasets()", millis(standing));
    table.row("openDocumentDatasets() (ADOTmain, ADOTfile)", millis(documents));
    table.row("total", millis(construct + standing + documents));
    table.row("resident before opening (VmRSS)", megabytes(before.residentKb));
    table.row("resident after opening (VmRSS)", megabytes(opened.residentKb));
    table.row("peak resident after opening (VmHWM)", megabytes(opened.peakKb));
    table.row("ADOTmain rows held", QString::number(data.ADOTmain->recordCount()));

    Connection& conn = data.connection();
    // ADOTable1 keeps its fixed filter from the start.
    const qint64 roots = scalar(conn, "SELECT count(*) FROM zt WHERE preid = 0");
    // ADOTable1's row count must equal the number of level-1 topics (preid 0). On a mismatch, its
    // filter text and whether the filter is on go into the message.
    if (data.ADOTable1->recordCount() != roots)
        mismatches << QStringLiteral("ADOTable1 holds %1 rows with its filter \"%2\" switched %3; "
                                     "the file has %4 level-1 topics")
                          .arg(data.ADOTable1->recordCount())
                          .arg(data.ADOTable1->filter(), data.ADOTable1->filtered()
                                                             ? QStringLiteral("on")
                                                             : QStringLiteral("off"))
                          .arg(roots);
    // What the tree should show: every topic within four levels of a root.
    const QString reachable = QStringLiteral(
        "WITH RECURSIVE t(id, lvl) AS (SELECT id, 1 FROM zt WHERE preid = 0 "
        "UNION ALL SELECT zt.id, t.lvl + 1 FROM zt JOIN t ON zt.preid = t.id WHERE t.lvl < 4) ");

    table.section("Tree rebuild (SpeedButton16Click's dataset walk)");
    RebuildFigures first;
    QVector<double> times;
    qint64 rebuildStatements = 0;
    QStringList rebuildFrequent;
    // At least one rebuild runs even when rebuilds is 0. Each rebuild gets a fresh counter, so the
    // printed statement figures come from the last rebuild. Every later rebuild's texts must equal
    // the first one's.
    for (int i = 0; i < std::max(1, options.rebuilds); ++i) {
        StatementCounter counter(conn);
        RebuildFigures r = rebuildTopicTree(data);
        rebuildStatements = counter.count();
        rebuildFrequent = counter.mostFrequent(4);
        times << r.seconds;
        if (i == 0)
            first = std::move(r);
        else if (r.texts != first.texts)
            mismatches << "a second rebuild gave other node texts";
    }
    QStringList each;
    for (double t : times)
        each << QString::number(t * 1000.0, 'f', 1);
    // each keeps the times in run order. times is sorted afterwards, so its first entry is the
    // best and its last the worst.
    std::sort(times.begin(), times.end());
    table.row("nodes (level 1/2/3/4)", QStringLiteral("%1 (%2/%3/%4/%5)")
                                           .arg(first.nodes)
                                           .arg(first.perLevel[0])
                                           .arg(first.perLevel[1])
                                           .arg(first.perLevel[2])
                                           .arg(first.perLevel[3]));
    table.row("first rebuild", millis(first.seconds));
    table.row("every rebuild, in order (ms)", each.join(QStringLiteral(", ")));
    table.row(QStringLiteral("best of %1 rebuilds").arg(times.size()), millis(times.first()));
    // Best time divided by the node count: 30 ms over 1000 nodes prints 30.0 us.
    table.row("per node (best)", first.nodes ? QStringLiteral("%1 us").arg(
                                                   times.first() * 1e6 / first.nodes, 0, 'f', 1)
                                             : QStringLiteral("n/a"));
    // The reference: one statement that computes every topic's link and
    // subtopic counts, run in the same process as the rebuilds.
    QVector<double> plain;
    // The reference statement runs at least three times and is prepared anew on each run.
    for (int i = 0; i < std::max(3, options.rebuilds); ++i) {
        QElapsedTimer timer;
        timer.start();
        Statement counts(conn,
                         QStringLiteral("SELECT zt.id, zt.name, zt.preid, "
                                        "(SELECT count(*) FROM gl WHERE gl.ztid = zt.id), "
                                        "(SELECT count(*) FROM zt AS c WHERE c.preid = zt.id) "
                                        "FROM zt ORDER BY zt.itno, zt.rowid"));
        while (counts.step()) {
        }
        plain << timer.nsecsElapsed() / 1e9;
    }
    std::sort(plain.begin(), plain.end());
    // For an even count the median is the upper middle: with 4 runs it is the third fastest.
    const double plainMedian = plain[plain.size() / 2];
    const double rebuildMedian = times[times.size() / 2];
    table.row("min / median / max rebuild", QStringLiteral("%1 / %2 / %3 ms")
                                                .arg(times.first() * 1000.0, 0, 'f', 1)
                                                .arg(rebuildMedian * 1000.0, 0, 'f', 1)
                                                .arg(times.last() * 1000.0, 0, 'f', 1));
    table.row("plain count statement (median)", millis(plainMedian));
    table.row("rebuild / plain statement (medians)",
              plainMedian > 0 ? QString::number(rebuildMedian / plainMedian, 'f', 2)
                              : QStringLiteral("n/a"));
    table.row("SQL statements per rebuild", QString::number(rebuildStatements));
    for (const QString& f : rebuildFrequent)
        table.row("  most run", f);
    table.row("sample node texts", first.texts.mid(0, 3).join(QStringLiteral("  ")));

    // reachable stops recursing at level 4. Topics below that, or not connected to a root, are not
    // counted among the expected nodes and links.
    const qint64 expectedNodes = scalar(conn, reachable + "SELECT count(*) FROM t");
    const qint64 expectedLinks =
        scalar(conn, reachable + "SELECT count(*) FROM gl WHERE ztid IN (SELECT id FROM t)");
    if (first.nodes != expectedNodes)
        mismatches << QStringLiteral(
                          "the rebuild made %1 nodes; the file has %2 topics in the tree")
                          .arg(first.nodes)
                          .arg(expectedNodes);
    if (first.linkSum != expectedLinks)
        mismatches << QStringLiteral("the node texts count %1 links; the file has %2")
                          .arg(first.linkSum)
                          .arg(expectedLinks);

    table.section("Topic click (ADOQuery1 with the look-up of titles)");
    // The busiest topic is the one with the most links, with ties going to the lowest id. With no
    // links at all there is no row, and scalar gives 0.
    const qint64 hot =
        scalar(conn, "SELECT ztid FROM gl GROUP BY ztid ORDER BY count(*) DESC, ztid LIMIT 1");
    const qint64 hotLinks = scalar(conn, "SELECT count(*) FROM gl WHERE ztid = ?", hot);
    // The lowest topic id that has no links, or 0 when every topic has links.
    const qint64 quiet =
        scalar(conn, "SELECT id FROM zt WHERE id NOT IN (SELECT ztid FROM gl) ORDER BY id LIMIT 1");
    // The counter is read right after the first click, so its figure covers that click only.
    StatementCounter clickCounter(conn);
    const ClickFigures c1 = clickTopic(data, hot);
    const qint64 clickStatements = clickCounter.count();
    const ClickFigures c2 = clickTopic(data, hot);
    const ClickFigures c3 = clickTopic(data, quiet);
    table.row("topic with the most links", QStringLiteral("id %1, %2 links").arg(hot).arg(c1.rows));
    table.row("first click on it", millis(c1.seconds));
    table.row("SQL statements of the first click", QString::number(clickStatements));
    table.row("second click on it", millis(c2.seconds));
    table.row("click on a topic without links", millis(c3.seconds));
    table.row("first row's title", c1.firstName.left(40));
    // Both clicks on the busiest topic must list exactly as many rows as the file holds for it.
    if (c1.rows != hotLinks || c2.rows != hotLinks)
        mismatches << QStringLiteral("ADOQuery1 holds %1 rows for topic %2; the file has %3")
                          .arg(c1.rows)
                          .arg(hot)
                          .arg(hotLinks);
    if (hotLinks > 0 && c1.firstName.isEmpty())
        mismatches << "the look-up field of ADOQuery1 gave no title";
    if (c3.rows != 0) mismatches << "a topic without links listed rows";

    const MemoryFigures end = currentMemory();
    table.section("Memory at the end");
    table.row("resident (VmRSS)", megabytes(end.residentKb));
    table.row("peak resident (VmHWM)", megabytes(end.peakKb));

    table.section("Contents");
    table.row("topics", QString::number(scalar(conn, "SELECT count(*) FROM zt")));
    table.row("documents", QString::number(scalar(conn, "SELECT count(*) FROM mainfile")));
    table.row("rich-text rows", QString::number(scalar(conn, "SELECT count(*) FROM richfile")));
    table.row("links", QString::number(scalar(conn, "SELECT count(*) FROM gl")));

    // Disagreements are printed after all the figures, and any of them makes the return value 1.
    if (!mismatches.isEmpty()) {
        out << "\nRESULTS DISAGREE WITH THE FILE:\n";
        for (const QString& m : mismatches)
            out << "  " << m << "\n";
        return 1;
    }
    return 0;
}

// Runs checkLibrary first and returns its problems if there are any. Otherwise it opens the file
// read-only and adds checks for generated files. An empty list means every check passed.
QStringList verifyGeneratedLibrary(const QString& path) {
    QStringList problems = checkLibrary(path);
    if (!problems.isEmpty()) return problems;
    Connection conn;
    conn.open(path, connection_settings::databasePassword(), Connection::Mode::ReadOnly);

    QHash<qint64, qint64> parentOf;
    {
        Statement st(conn, "SELECT id, preid FROM zt");
        while (st.step())
            parentOf.insert(st.integer(0), st.integer(1));
    }
    // The path of a topic from level 1 down; empty when it is not in the tree.
    auto pathOf = [&](qint64 id) {
        QVector<qint64> p;
        for (qint64 at = id; at != 0; at = parentOf.value(at, -1)) {
            if (at < 0 || p.size() == 4) return QVector<qint64>();
            p.prepend(at);
        }
        return p;
    };
    qint64 badPaths = 0;
    {
        Statement st(conn, "SELECT ztid, aztid, bztid, cztid, dztid FROM gl");
        while (st.step()) {
            const QVector<qint64> p = pathOf(st.integer(0));
            bool ok = !p.isEmpty();
            for (int l = 0; ok && l < 4; ++l) {
                const QVariant v = st.value(1 + l);
                // Each column up to the path length must hold that level's id, and every column
                // after it must be NULL. For the path {3, 7} the columns must be 3, 7, NULL, NULL.
                ok = l < p.size() ? (v.isValid() && v.toLongLong() == p[l]) : !v.isValid();
            }
            if (!ok) ++badPaths;
        }
    }
    if (badPaths) problems << QStringLiteral("%1 link(s) carry a wrong topic path").arg(badPaths);
    // Counts pairs, not rows: three links on one pair count once.
    if (const qint64 n =
            scalar(conn, "SELECT count(*) FROM (SELECT 1 FROM gl GROUP BY ztid, fileid "
                         "HAVING count(*) > 1)"))
        problems << QStringLiteral("%1 (topic, document) pair(s) are linked twice").arg(n);
    // The next ordering number must exceed every itno in use. An empty zt is compared against 0.
    if (scalar(conn, "SELECT num FROM temp") <=
        scalar(conn, "SELECT coalesce(max(itno), 0) FROM zt"))
        problems << "the ordering counter is not past the highest itno";
    // A sample of rich-text rows: a whole RTF group each, and escapes only.
    {
        // Only the first 50 rows by id are checked.
        Statement st(conn, "SELECT richtext FROM richfile ORDER BY id LIMIT 50");
        while (st.step()) {
            const QByteArray rtf = st.value(0).toByteArray();
            int depth = 0;
            bool balanced = rtf.startsWith("{\\rtf1");
            // A backslash skips the next byte, so escaped braces and backslashes never change the
            // depth. Depth may fall back to 0 only at the last byte, so the row must be exactly
            // one group. Any byte at or above 0x80 fails the row.
            for (int i = 0; balanced && i < rtf.size(); ++i) {
                const char ch = rtf[i];
                if (ch == '\\')
                    ++i;
                else if (ch == '{')
                    ++depth;
                else if (ch == '}' && --depth == 0 && i != rtf.size() - 1)
                    balanced = false;
                else if (uchar(ch) >= 0x80)
                    balanced = false;
            }
            // The first bad row adds the problem and ends the loop, so it is reported once.
            if (!balanced || depth != 0) {
                problems << "a rich-text row is not one well-formed 7-bit RTF group";
                break;
            }
        }
    }
    return problems;
}
