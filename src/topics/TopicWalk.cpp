#include "topics/TopicWalk.h"

#include "store/MastData.h"

#include <QHash>
#include <QVector>
#include <atomic>
#include <charconv>
#include <mutex>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace topic_walk {

void reopenLevelTables(TMastData& d) {
    for (Dataset* ds : {d.ADOTable1, d.ADOTable2, d.ADOTable3, d.ADOTable4, d.ADOTable5,
                        d.ADOTable6, d.ADOTable7, d.ADOTable8}) {
        ds->close();
        ds->open();
    }
}

QString nodeText(const QString& name, qint64 links, qint64 children) {
    // Built in one allocation: a rebuild makes one for every topic, and the
    // chain of five concatenations took a tenth of a large tree's rebuild.
    char l[24], c[24];
    const char* le = std::to_chars(l, l + sizeof l, links).ptr;
    const char* ce = std::to_chars(c, c + sizeof c, children).ptr;
    QString text;
    text.reserve(name.size() + (le - l) + (ce - c) + 3);
    text.append(name)
        .append(QLatin1Char('['))
        .append(QLatin1StringView(l, le - l))
        .append(QLatin1Char('/'))
        .append(QLatin1StringView(c, ce - c))
        .append(QLatin1Char(']'));
    return text;
}

namespace {

// The statement the rebuild counts the links with; the warmer runs the same,
// so it reads the same pages.
const char kLinkCounts[] = "SELECT ztid, count(*) FROM gl WHERE ztid IS NOT NULL GROUP BY ztid";

struct Row {
    qint64 id = 0;
    QString name;
};

// Every topic's children in the level tables' order (by itno, then file
// order), and every topic's link count, read with two statements.
struct Snapshot {
    QHash<qint64, QVector<Row>> children; // by preid
    QHash<qint64, qint64> links;          // by ztid
};

Snapshot readSnapshot(Connection& conn) {
    Snapshot s;
    // Every topic is read, so the table is scanned in file order rather
    // than reached row by row through the preid index ("+" keeps the
    // engine off that index; same rows, same order, half the time).
    Statement topics(conn, QStringLiteral("SELECT id, name, preid FROM zt "
                                          "WHERE +preid IS NOT NULL ORDER BY itno, rowid"));
    while (topics.step())
        s.children[topics.integer(2)].append({topics.integer(0), topics.value(1).toString()});
    Statement links(conn, QString::fromLatin1(kLinkCounts));
    while (links.step())
        s.links.insert(links.integer(0), links.integer(1));
    return s;
}

} // namespace

struct LinkIndexWarmer::State {
    std::mutex lock; // guards db against the destructor's interrupt
    sqlite3* db = nullptr;
    std::atomic<bool> stopping{false};
    bool complete = false;
    std::thread thread;
};

LinkIndexWarmer::LinkIndexWarmer(const QString& path) : m_state(std::make_unique<State>()) {
    State* st = m_state.get();
    st->thread = std::thread([st, file = path.toUtf8()] {
        // Waiting for the disk is its work; on a library already in the
        // cache, the counting it does anyway gives way to the windows.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return;
        }
        {
            std::lock_guard guard(st->lock);
            st->db = db;
        }
        sqlite3_stmt* stmt = nullptr;
        int rc = st->stopping ? SQLITE_INTERRUPT
                              : sqlite3_prepare_v2(db, kLinkCounts, -1, &stmt, nullptr);
        while (rc == SQLITE_OK || rc == SQLITE_ROW)
            rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        std::lock_guard guard(st->lock);
        st->complete = rc == SQLITE_DONE;
        st->db = nullptr;
        sqlite3_close(db);
    });
}

bool LinkIndexWarmer::wait() {
    if (m_state->thread.joinable()) m_state->thread.join();
    return m_state->complete;
}

LinkIndexWarmer::~LinkIndexWarmer() {
    {
        std::lock_guard guard(m_state->lock);
        m_state->stopping = true;
        if (m_state->db) sqlite3_interrupt(m_state->db);
    }
    wait();
}

LibraryStamp stampOf(Connection& conn) {
    Statement version(conn, QStringLiteral("PRAGMA data_version"));
    return {sqlite3_total_changes64(conn.handle()), version.step() ? version.integer(0) : -1};
}

// Level 1 past its last row, each lower level unfiltered on its first row
// with the filter of the last topic one level up still set.
void positionLikeAWalk(TMastData& d, const Positions& positions) {
    const auto& lastParent = positions.lastParent;
    Dataset* top = d.ADOTable1;
    top->first();
    while (!top->eof())
        top->next();
    for (int level = 2; level <= 4; ++level) {
        if (lastParent[level - 1] < 0) continue;
        Dataset* table = d.levelTable(level);
        table->setFiltered(false);
        table->setFilter(QStringLiteral("preid = ") + QString::number(lastParent[level - 1]));
        table->setFiltered(true);
        table->setFiltered(false);
    }
}

Positions walk(TMastData& d, const std::function<void(const Topic&)>& visit) {
    const Snapshot s = readSnapshot(d.connection());
    Positions positions;
    auto& lastParent = positions.lastParent;
    const std::function<void(int, const QVector<Row>&)> walkLevel = [&](int level,
                                                                        const QVector<Row>& rows) {
        for (const Row& row : rows) {
            const QVector<Row> below = level < 4 ? s.children.value(row.id) : QVector<Row>();
            if (level < 4) lastParent[level] = row.id;
            Topic topic;
            topic.level = level;
            topic.id = int(row.id);
            topic.name = row.name;
            topic.links = s.links.value(row.id);
            topic.children = below.size();
            visit(topic);
            if (level < 4) walkLevel(level + 1, below);
        }
    };
    // The first level table always shows the topics whose preid is 0.
    walkLevel(1, s.children.value(0));

    // The level tables read the file again. The lower ones are opened on the
    // filter they end with, so they read a few rows through the index now and
    // the rest only when a command needs them.
    for (int level = 2; level <= 4; ++level) {
        if (lastParent[level - 1] < 0) continue;
        Dataset* table = d.levelTable(level);
        table->close();
        table->setFilter(QStringLiteral("preid = ") + QString::number(lastParent[level - 1]));
        table->setFiltered(true);
    }
    reopenLevelTables(d);
    positionLikeAWalk(d, positions);
    return positions;
}

} // namespace topic_walk
