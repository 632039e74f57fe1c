// The rebuild's walk reads the topics and their counts with set-based
// statements. It must give the same nodes in the same order as walking the
// level tables row by row, and leave those tables where that walk left them,
// on libraries with every kind of untidy row.

#include "topics/TopicWalk.h"
#include "store/MastData.h"
#include "store/StoreFixture.h"

#include <QRandomGenerator>

namespace {

// The walk through the datasets themselves: each level table filtered on its
// parent while its rows are walked, the counts read from the datasets.
void walkLevelByDatasets(TMastData& d, int level,
                         const std::function<void(const topic_walk::Topic&)>& visit) {
    Dataset* table = d.levelTable(level);
    Dataset* below = level < 4 ? d.levelTable(level + 1) : nullptr;
    table->first();
    for (int pass = 1; table->recordCount() >= pass; ++pass) {
        const qint64 id = table->asInteger("id");
        if (below) {
            below->setFiltered(false);
            below->setFilter(QStringLiteral("preid = ") + QString::number(id));
            below->setFiltered(true);
        }
        topic_walk::Topic topic;
        topic.level = level;
        topic.id = int(id);
        topic.name = table->asString("name");
        topic.links = d.levelLinkTable(level)->recordCount();
        topic.children = below ? below->recordCount() : 0;
        visit(topic);
        if (below) {
            walkLevelByDatasets(d, level + 1, visit);
            below->setFiltered(false);
        }
        table->next();
    }
}

QStringList visits(TMastData& d, bool byDatasets) {
    if (byDatasets) topic_walk::reopenLevelTables(d);
    QStringList out;
    auto visit = [&out](const topic_walk::Topic& t) {
        out << QStringLiteral("%1:%2:%3")
                   .arg(t.level)
                   .arg(t.id)
                   .arg(topic_walk::nodeText(t.name, t.links, t.children));
    };
    if (byDatasets)
        walkLevelByDatasets(d, 1, visit);
    else
        topic_walk::walk(d, visit);
    return out;
}

// Where the level tables and level link tables stand.
QStringList tableStates(TMastData& d) {
    QStringList out;
    for (int level = 1; level <= 4; ++level) {
        for (Dataset* t : {d.levelTable(level), d.levelLinkTable(level)}) {
            const int pos = t->currentPosition();
            out << QStringLiteral("%1 filter[%2] on=%3 pos=%4 eof=%5 bof=%6 id=%7 n=%8")
                       .arg(t->objectName(), t->filter())
                       .arg(t->filtered())
                       .arg(pos)
                       .arg(t->eof())
                       .arg(t->bof())
                       .arg(pos >= 0 ? t->asInteger("id") : -1)
                       .arg(t->recordCount());
        }
    }
    return out;
}

} // namespace

class TopicWalkTest : public StoreFixture {
protected:
    // A library of topics up to five levels deep, with NULL and repeated
    // itno, topics under missing parents, NULL parents, and links to missing
    // topics and without a topic.
    void generate(quint32 seed) {
        QRandomGenerator rng(seed);
        QVector<qint64> byLevel[6];
        const int topics = 20 + int(rng.bounded(60));
        exec("BEGIN");
        for (int i = 0; i < topics; ++i) {
            const int level = 1 + int(rng.bounded(5));
            qint64 preid = 0;
            if (level > 1 && !byLevel[level - 1].isEmpty())
                preid = byLevel[level - 1][rng.bounded(int(byLevel[level - 1].size()))];
            else if (level > 1)
                preid = 9000 + rng.bounded(10); // a parent that does not exist
            const int kind = int(rng.bounded(10));
            const QVariant itno = kind == 0 ? QVariant() : QVariant(qint64(rng.bounded(8)));
            const QVariant parent = kind == 1 ? QVariant() : QVariant(preid);
            const qint64 id =
                store_test::insertRow(conn(), "INSERT INTO zt (name, itno, preid) VALUES (?, ?, ?)",
                                      {QStringLiteral("专题%1").arg(i), itno, parent});
            byLevel[level].append(id);
        }
        QVector<qint64> all;
        for (const auto& ids : byLevel)
            all += ids;
        const int links = int(rng.bounded(200));
        for (int i = 0; i < links; ++i) {
            const int kind = int(rng.bounded(20));
            const QVariant ztid = kind == 0   ? QVariant()
                                  : kind == 1 ? QVariant(qint64(8000))
                                              : QVariant(all[rng.bounded(int(all.size()))]);
            store_test::insertRow(conn(), "INSERT INTO gl (ztid, fileid, aztid) VALUES (?, ?, 0)",
                                  {ztid, qint64(1 + rng.bounded(30))});
        }
        exec("COMMIT");
    }
};

TEST_F(TopicWalkTest, SetBasedWalkMatchesTheWalkThroughTheLevelTables) {
    for (quint32 seed : {1u, 2u, 3u, 7u, 11u, 42u, 1234u, 99991u}) {
        makeLibrary();
        generate(seed);
        openAll();
        const QStringList expected = visits(*data, true);
        const QStringList expectedStates = tableStates(*data);
        const QStringList actual = visits(*data, false);
        EXPECT_EQ(actual, expected) << "seed " << seed;
        EXPECT_EQ(tableStates(*data), expectedStates) << "seed " << seed;
        EXPECT_FALSE(expected.isEmpty()) << "seed " << seed;
        data.reset();
        QFile::remove(libraryPath());
    }
}

TEST_F(TopicWalkTest, EmptyLibraryAndEmptyLevels) {
    makeLibrary();
    openAll();
    EXPECT_TRUE(visits(*data, false).isEmpty());
    const QStringList emptyStates = tableStates(*data);
    visits(*data, true);
    EXPECT_EQ(tableStates(*data), emptyStates);

    // One top-level topic with no subtopics: the levels below are never
    // filtered by either walk.
    addTopic("孤", 0, 1);
    EXPECT_EQ(visits(*data, false), visits(*data, true));
}

TEST_F(TopicWalkTest, TheStampMovesWithEveryWriteHereOrElsewhere) {
    makeLibrary();
    openAll();
    const topic_walk::LibraryStamp start = topic_walk::stampOf(conn());
    visits(*data, false);
    EXPECT_EQ(topic_walk::stampOf(conn()), start) << "reading changes nothing";

    addTopic("本程序写的", 0, 1);
    const topic_walk::LibraryStamp afterOwn = topic_walk::stampOf(conn());
    EXPECT_NE(afterOwn, start);

    // Another program commits to the same file.
    Connection other;
    other.open(libraryPath(), connection_settings::databasePassword());
    store_test::addTopic(other, "别的程序写的", 0, 2);
    EXPECT_NE(topic_walk::stampOf(conn()), afterOwn);
}

TEST_F(TopicWalkTest, LinkIndexWarmerReadsWhatItCanAndNeverBlocks) {
    makeLibrary();
    openAll();
    EXPECT_TRUE(topic_walk::LinkIndexWarmer(libraryPath()).wait());

    // Not a library, no file at all, a file another program holds locked:
    // the warmer gives up at once and start-up goes on.
    const QString junk = dir.filePath("junk.dat");
    store_test::writeFileBytes(junk, QByteArray(8192, 'x'));
    EXPECT_FALSE(topic_walk::LinkIndexWarmer(junk).wait());
    EXPECT_FALSE(topic_walk::LinkIndexWarmer(dir.filePath("无此文件.dat")).wait());
    {
        Connection other;
        other.open(libraryPath(), connection_settings::databasePassword());
        other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        EXPECT_FALSE(topic_walk::LinkIndexWarmer(libraryPath()).wait());
        other.exec(QStringLiteral("ROLLBACK"));
    }
    // A warmer ended before it read anything stops cleanly.
    { topic_walk::LinkIndexWarmer stopped(libraryPath()); }
    EXPECT_EQ(visits(*data, false), visits(*data, true));
}

TEST(TopicWalkNodeText, NameThenLinksAndSubtopics) {
    const struct {
        QString name;
        qint64 links, children;
        QString text;
    } cases[] = {
        {"历史", 0, 0, "历史[0/0]"},
        {"宋[史]/财政", 12, 3, "宋[史]/财政[12/3]"},
        {"Busy", 1000000, 9384, "Busy[1000000/9384]"},
        {"Huge", 9223372036854775807LL, 0, "Huge[9223372036854775807/0]"},
        {QString(), 7, 1, "[7/1]"}, // a topic stored without a name
    };
    for (const auto& c : cases)
        EXPECT_EQ(topic_walk::nodeText(c.name, c.links, c.children), c.text)
            << c.text.toStdString();
}
