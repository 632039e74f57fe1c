// The datasets over a large library must not read whole tables for what
// concerns a few rows. Instead of timing (which proves nothing on a busy
// machine), these tests count the engine's virtual machine steps: a pass
// over every link costs at least one step per row.
#include "store/StoreFixture.h"

#include <sqlite3.h>

namespace {

// Each second-level topic gets 60000 / 200 = 300 links, and each document 60000 / 3000 = 20.
constexpr int kTopLevel = 20, kPerParent = 10; // 20 + 200 + 2000 topics
constexpr int kLinks = 60000, kDocuments = 3000;

class DatasetScaleTest : public StoreFixture {
protected:
    void SetUp() override {
        makeLibrary();
        // All rows go in under one transaction, so the 60000 links and 3000 documents are
        // committed once.
        Connection::Transaction t(conn());
        Statement topic(conn(), "INSERT INTO zt (name, preid, itno) VALUES (?, ?, ?)");
        // One prepared statement is reused: reset before each rebind, and the new rowid is
        // returned so children can name their parent; itno counts up in insertion order.
        auto add = [&](const QString& name, qint64 preid, qint64 itno) {
            topic.reset();
            topic.bind(1, name).bind(2, preid).bind(3, itno);
            topic.step();
            return conn().lastInsertRowid();
        };
        int n = 0;
        for (int a = 0; a < kTopLevel; ++a) {
            const qint64 ida = add(QStringLiteral("a%1").arg(a), 0, ++n);
            level1 << ida;
            for (int b = 0; b < kPerParent; ++b) {
                const qint64 idb = add(QStringLiteral("b%1").arg(b), ida, ++n);
                level2 << QPair<qint64, qint64>(ida, idb);
                for (int c = 0; c < kPerParent; ++c)
                    add(QStringLiteral("c%1").arg(c), idb, ++n);
            }
        }
        Statement doc(conn(), "INSERT INTO mainfile (name, text) VALUES (?, ?)");
        Statement rich(conn(), "INSERT INTO richfile (fileid, richtext) VALUES (?, ?)");
        for (int d = 0; d < kDocuments; ++d) {
            doc.reset();
            doc.bind(1, QStringLiteral("doc %1").arg(d)).bind(2, QString(200, QChar('x')));
            doc.step();
            rich.reset();
            rich.bind(1, conn().lastInsertRowid()).bind(2, QByteArray(300, 'r'));
            rich.step();
        }
        Statement link(conn(), "INSERT INTO gl (ztid, fileid, aztid, bztid) VALUES (?, ?, ?, ?)");
        for (int i = 0; i < kLinks; ++i) {
            // Cycling through the 200 pairs spreads the links evenly; ztid and bztid are both the
            // second-level topic, and fileid runs from 1 to 3000, which the tests take to be the
            // ids of the documents inserted above.
            const auto& [a, b] = level2[i % level2.size()];
            link.reset();
            link.bind(1, b).bind(2, 1 + i % kDocuments).bind(3, a).bind(4, b);
            link.step();
        }
        t.commit();
        // The datasets are opened only after the commit, over the filled tables.
        openAll();
    }

    // Engine steps taken while `work` runs.
    template <typename F> qint64 steps(F&& work) {
        qint64 count = 0;
        // With an interval of 1 the handler runs about once per virtual machine step; returning 0
        // lets the statement go on.
        sqlite3_progress_handler(
            conn().handle(), 1,
            [](void* c) {
                ++*static_cast<qint64*>(c);
                return 0;
            },
            &count);
        work();
        // Removed before returning, because the handler points at count on this stack frame and
        // later statements must not be counted.
        sqlite3_progress_handler(conn().handle(), 0, nullptr, nullptr);
        return count;
    }

    QList<qint64> level1;
    QList<QPair<qint64, qint64>> level2;
};

// Well below one step per link: no pass over gl, mainfile or zt.
constexpr qint64 kBudget = kLinks / 4;

// Checks that the budget tells a scan from an indexed read: this count over gl is expected to take
// more than 15000 steps.
TEST_F(DatasetScaleTest, TheBudgetIsBelowOnePassOverTheLinks) {
    EXPECT_GT(steps([&] { scalar("SELECT count(*) FROM gl WHERE bztid = -1"); }), kBudget);
}

TEST_F(DatasetScaleTest, LevelTablesAndTheirLinksReadOnlyWhatTheyShow) {
    TMastData* m = md();
    // Selecting a first- and a second-level topic must give ADOTable6 exactly that topic's 300
    // links.
    const auto [a, b] = level2[57];
    qint64 shown = 0;
    const qint64 used = steps([&] {
        m->ADOTable1->locate("id", {a});
        m->ADOTable2->setFilter(QStringLiteral("preid = %1").arg(a));
        m->ADOTable2->setFiltered(true);
        m->ADOTable2->locate("id", {b});
        m->ADOTable3->setFilter(QStringLiteral("preid = %1").arg(b));
        m->ADOTable3->setFiltered(true);
        for (m->ADOTable6->first(); !m->ADOTable6->eof(); m->ADOTable6->next())
            ++shown;
    });
    EXPECT_EQ(shown, kLinks / level2.size());
    EXPECT_EQ(m->ADOTable2->recordCount(), kPerParent);
    EXPECT_EQ(m->ADOTable3->recordCount(), kPerParent);
    EXPECT_LT(used, kBudget);
}

TEST_F(DatasetScaleTest, WalkingAMasterDoesNotReadItsDetails) {
    TMastData* m = md();
    const qint64 used = steps([&] {
        for (m->ADOTable1->first(); !m->ADOTable1->eof(); m->ADOTable1->next()) {
        }
        // Walking both masters from first to last must stay under budget, so moving the current
        // row may not read the detail tables.
        for (m->ADOTmain->first(); !m->ADOTmain->eof(); m->ADOTmain->next()) {
        }
    });
    EXPECT_LT(used, kBudget);
    // Counting a detail's rows does not read the table either.
    const auto [a, b] = level2[3];
    m->ADOTable2->setFilter(QStringLiteral("preid = %1").arg(a));
    m->ADOTable2->setFiltered(true);
    m->ADOTable2->locate("id", {b});
    qint64 count = 0;
    // The count must come out at 300 without a pass over gl.
    EXPECT_LT(steps([&] { count = m->ADOTable6->recordCount(); }), kBudget);
    EXPECT_EQ(count, kLinks / level2.size());
}

TEST_F(DatasetScaleTest, TheCurrentDocumentsLinksAndRichTextAreReadByIndex) {
    TMastData* m = md();
    // Document 1500 is in the middle of the ids; its rich text, 20 links and body must all be
    // reached by index.
    const qint64 doc = kDocuments / 2;
    QByteArray rich;
    int links = 0;
    const qint64 used = steps([&] {
        ASSERT_TRUE(m->ADOTmain->locate("id", {doc}));
        rich = m->ADOTfile->asBytes("richtext");
        for (m->ADOTgl2->first(); !m->ADOTgl2->eof(); m->ADOTgl2->next())
            ++links;
        // The value is discarded; the read is made only so that its cost is counted.
        m->ADOTmain->asString("text");
    });
    EXPECT_EQ(rich, QByteArray(300, 'r'));
    EXPECT_EQ(links, kLinks / kDocuments);
    EXPECT_LT(used, kBudget);
}

TEST_F(DatasetScaleTest, PostingATopicOrLinkWritesWithoutRereadingTheTable) {
    TMastData* m = md();
    const auto [a, b] = level2[11];
    m->ADOTable2->setFilter(QStringLiteral("preid = %1").arg(a));
    m->ADOTable2->setFiltered(true);
    m->ADOTable2->locate("id", {b});
    m->ADOTable6->first();
    // An append and post on a topic and on a link together must stay under budget, and the link
    // count grows by exactly one.
    const qint64 used = steps([&] {
        m->ADOTable3->append();
        m->ADOTable3->setValue("name", "new");
        m->ADOTable3->setValue("preid", b);
        m->ADOTable3->post();
        m->ADOTable6->append();
        m->ADOTable6->setValue("fileid", 1);
        m->ADOTable6->setValue("aztid", a);
        m->ADOTable6->setValue("bztid", b);
        m->ADOTable6->post();
    });
    EXPECT_LT(used, kBudget);
    EXPECT_EQ(scalar("SELECT count(*) FROM gl"), kLinks + 1);
}

} // namespace
