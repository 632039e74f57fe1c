// The data module: its roster of standing datasets, the start-up opening and
// the ordering counter that the level tables' new-row handlers share.
#include "store/StoreError.h"
#include "store/StoreFixture.h"

namespace {

// Adds a counter read and a helper that creates topics through the datasets under test.
class MastDataTest : public StoreFixture {
protected:
    // Reads the ordering counter straight from the file. scalar gives 0 when the temp table has no
    // row.
    qint64 counter() { return scalar("SELECT num FROM temp"); }

    // Appends a topic through a level table and posts it; returns its id.
    static qint64 newTopic(Dataset* level, const QString& name, qint64 preid) {
        // append runs the level table's new-row handling, which the tests below show takes itno
        // from the counter. post writes the row, and only after it is id read back.
        level->append();
        level->setValue("name", name);
        level->setValue("preid", preid);
        level->post();
        return level->asInteger("id");
    }
};

// Checks every standing dataset: its name, data source, table or query, order field, master-detail
// link and exact column order, plus the level lookups and the global module pointer.
TEST_F(MastDataTest, RosterOfStandingDatasets) {
    TMastData* m = makeLibrary();
    // openAll covers start-up only. The two queries stay closed at start-up, so they are opened
    // here to get their field names.
    openAll();
    m->ADOQuery1->open();
    m->ADOQuery2->open();
    const QStringList topic{"id", "name", "itno", "preid"};
    const QStringList document{"name", "text", "times", "id", "othersource", "othersourceb"};
    const QStringList link1{"id", "ztid", "fileid", "aztid"};
    // One row per dataset. An empty table marks a query, and an empty master means no
    // master-detail link.
    const struct {
        Dataset* dataset;
        const char* name;
        const char* source;
        const char* table; // empty for a query
        const char* order;
        const char* master; // data source
        const char* masterField;
        const char* detailField;
        QStringList fields;
    } roster[] = {
        {m->ADOTmain, "ADOTmain", "DSADOTmain", "mainfile", "", "", "", "", document},
        {m->ADOTfile,
         "ADOTfile",
         "DSADOTfile",
         "richfile",
         "fileid",
         "DSADOTmain",
         "id",
         "fileid",
         {"fileid", "richtext", "id"}},
        {m->ADOTable1, "ADOTable1", "DataSource1", "zt", "itno", "", "", "", topic},
        {m->ADOTable2, "ADOTable2", "DataSource2", "zt", "itno", "", "", "", topic},
        {m->ADOTable3, "ADOTable3", "DataSource3", "zt", "itno", "", "", "", topic},
        {m->ADOTable4, "ADOTable4", "DataSource4", "zt", "itno", "", "", "", topic},
        {m->ADOTable5, "ADOTable5", "DataSource5", "gl", "ztid", "DataSource1", "id", "ztid",
         link1},
        {m->ADOTable6, "ADOTable6", "DataSource6", "gl", "ztid", "DataSource2", "id", "ztid",
         link1 + QStringList{"bztid"}},
        {m->ADOTable7, "ADOTable7", "DataSource7", "gl", "ztid", "DataSource3", "id", "ztid",
         link1 + QStringList{"bztid", "cztid"}},
        {m->ADOTable8, "ADOTable8", "DataSource8", "gl", "ztid", "DataSource4", "id", "ztid",
         link1 + QStringList{"bztid", "cztid", "dztid"}},
        {m->ADOTgl2,
         "ADOTgl2",
         "DSADOTgl2",
         "gl",
         "fileid",
         "DSADOTmain",
         "id",
         "fileid",
         {"id", "ztid", "fileid", "aztid", "bztid", "cztid", "dztid"}},
        {m->ADOTzt, "ADOTzt", "DSADOTzt", "zt", "", "", "", "", topic},
        {m->ADOTtemp, "ADOTtemp", "", "temp", "", "", "", "", {"num"}},
        {m->ADOQuery1,
         "ADOQuery1",
         "DSADOQuery1",
         "",
         "",
         "",
         "",
         "",
         {"id", "ztid", "fileid", "name"}},
        {m->ADOQuery2, "ADOQuery2", "DSADOQuery2", "", "", "", "", "", document},
    };
    for (const auto& r : roster) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.dataset, nullptr);
        EXPECT_EQ(r.dataset->objectName(), r.name);
        // findChild proves each dataset is a child of the module, reachable under its object name.
        EXPECT_EQ(m->findChild<Dataset*>(r.name), r.dataset);
        EXPECT_EQ(r.dataset->tableName(), r.table);
        // A dataset is a query exactly when its expected table is empty.
        EXPECT_EQ(r.dataset->isQuery(), QString(r.table).isEmpty());
        EXPECT_EQ(r.dataset->orderField(), r.order);
        // *r.master is non-zero for a non-empty name, so only linked datasets are checked for a
        // master.
        if (*r.master) {
            ASSERT_NE(r.dataset->masterSource(), nullptr);
            EXPECT_EQ(r.dataset->masterSource()->objectName(), r.master);
            EXPECT_EQ(r.dataset->masterField(), r.masterField);
            EXPECT_EQ(r.dataset->detailField(), r.detailField);
        } else {
            EXPECT_EQ(r.dataset->masterSource(), nullptr);
        }
        // fieldNames is compared as an ordered list, so column order counts as well as the set.
        EXPECT_EQ(r.dataset->fieldNames(), r.fields);
        // ADOTtemp has no data source, so this check is skipped for it.
        if (*r.source) {
            auto* source = m->findChild<DataSource*>(r.source);
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(source->dataset(), r.dataset);
        }
    }
    // The SQL texts are compared verbatim, including the case of the keywords.
    EXPECT_EQ(m->ADOQuery1->sqlText(), "select * from gl");
    EXPECT_EQ(m->ADOQuery2->sqlText(), "Select * from mainfile");
    EXPECT_EQ(m->ADOQgldelete->objectName(), "ADOQgldelete");
    EXPECT_EQ(m->DSADOQgldelete->dataset(), m->ADOQgldelete);
    // levelTable(n) is ADOTable n and levelLinkTable(n) is ADOTable n+4. Level 3, for example,
    // gives ADOTable3 and ADOTable7.
    for (int level = 1; level <= 4; ++level) {
        EXPECT_EQ(m->levelTable(level)->objectName(), QStringLiteral("ADOTable%1").arg(level));
        EXPECT_EQ(m->levelLinkTable(level)->objectName(),
                  QStringLiteral("ADOTable%1").arg(level + 4));
    }
    // Any level past four has no table.
    EXPECT_EQ(m->levelTable(5), nullptr);
    // The global MastData points at the module that makeLibrary built.
    EXPECT_EQ(MastData, m) << "the one data module of the program";
}

TEST_F(MastDataTest, ADOTable1ShowsExactlyTheLevelOneTopics) {
    TMastData* m = makeLibrary();
    // Only a and b have preid 0. a1 and a11 are children of a and of a1.
    const qint64 a = addTopic("a", 0, 4);
    const qint64 a1 = addTopic("a1", a, 1);
    const qint64 b = addTopic("b", 0, 2);
    addTopic("a11", a1, 3);
    m->openStandingDatasets();
    EXPECT_EQ(m->ADOTable1->filter(), "preid=0");
    EXPECT_TRUE(m->ADOTable1->filtered());
    QList<qint64> shown;
    for (m->ADOTable1->first(); !m->ADOTable1->eof(); m->ADOTable1->next())
        shown << m->ADOTable1->asInteger("id");
    // Ordered by itno: b (2) comes before a (4).
    EXPECT_EQ(shown, (QList<qint64>{b, a}));
    // The other level tables start unfiltered.
    for (Dataset* d : {m->ADOTable2, m->ADOTable3, m->ADOTable4}) {
        EXPECT_FALSE(d->filtered());
        // Unfiltered, each of these tables shows all four topics.
        EXPECT_EQ(d->recordCount(), 4);
    }
}

TEST_F(MastDataTest, StartUpOpensTheStandingDatasetsThenTheDocumentOnes) {
    TMastData* m = makeLibrary();
    QStringList opened;
    // Records each dataset's name the first time it becomes active, which gives the order of
    // opening.
    for (Dataset* d : m->findChildren<Dataset*>())
        QObject::connect(d, &Dataset::stateChanged, d, [d, &opened] {
            if (d->isActive() && !opened.contains(d->objectName())) opened << d->objectName();
        });
    m->openStandingDatasets();
    EXPECT_EQ(opened, (QStringList{"ADOTable1", "ADOTable2", "ADOTable3", "ADOTable4", "ADOTable5",
                                   "ADOTable6", "ADOTable7", "ADOTable8", "ADOTgl2", "ADOTzt",
                                   "ADOTtemp"}));
    for (Dataset* d : {m->ADOTmain, m->ADOTfile, m->ADOQuery1, m->ADOQuery2, m->ADOQgldelete})
        EXPECT_FALSE(d->isActive()) << d->objectName().toStdString();
    opened.clear();
    // Only ADOTmain and then ADOTfile open here. The queries stay closed.
    m->openDocumentDatasets();
    EXPECT_EQ(opened, (QStringList{"ADOTmain", "ADOTfile"}));
    EXPECT_FALSE(m->ADOQuery1->isActive());
    EXPECT_FALSE(m->ADOQuery2->isActive());
}

TEST_F(MastDataTest, DataModuleFailsOnAWrongLibrary) {
    // No file exists at this path in the fresh folder, so constructing the module throws.
    EXPECT_THROW(TMastData(dir.filePath("nothing.dat")), StoreError);
}

// ------------------------------------------------------ ordering counter

TEST_F(MastDataTest, TopicsAtAnyLevelTakeConsecutiveNumbers) {
    TMastData* m = makeLibrary();
    // Topics added through addTopic use plain SQL and do not move the counter, which stays at 40
    // for the first new topic.
    exec("UPDATE temp SET num = 40");
    const qint64 top = addTopic("top", 0, 1);
    const qint64 mid = addTopic("mid", top, 2);
    m->openStandingDatasets();
    // The filters show each table only the children of its parent topic. newTopic still sets preid
    // explicitly.
    m->ADOTable2->setFilter(QStringLiteral("preid = %1").arg(top));
    m->ADOTable2->setFiltered(true);
    m->ADOTable3->setFilter(QStringLiteral("preid = %1").arg(mid));
    m->ADOTable3->setFiltered(true);
    const qint64 t3 = newTopic(m->ADOTable3, "three", mid);
    const qint64 t1 = newTopic(m->ADOTable1, "one", 0);
    m->ADOTable4->setFilter(QStringLiteral("preid = %1").arg(t3));
    m->ADOTable4->setFiltered(true);
    const qint64 t4 = newTopic(m->ADOTable4, "four", t3);
    const QList<qint64> numbers{scalar("SELECT itno FROM zt WHERE id = ?", {t3}),
                                scalar("SELECT itno FROM zt WHERE id = ?", {t1}),
                                scalar("SELECT itno FROM zt WHERE id = ?", {t4})};
    // Numbers follow creation order across levels 3, 1 and 4: 40, 41, 42.
    EXPECT_EQ(numbers, (QList<qint64>{40, 41, 42}));
    EXPECT_EQ(counter(), 43);
    // ADOTtemp's open row reflects the counter's new value of 43, not the value read at start-up.
    EXPECT_EQ(m->ADOTtemp->asInteger("num"), 43);
}

TEST_F(MastDataTest, ANewLevelOneTopicGetsPreidZeroAndSortsLast) {
    TMastData* m = makeLibrary();
    exec("UPDATE temp SET num = 10");
    addTopic("a", 0, 3);
    addTopic("b", 0, 9);
    m->openStandingDatasets();
    m->ADOTable1->append();
    // itno is taken at append, before post: the counter's 10, which is above the siblings' 3 and
    // 9.
    EXPECT_EQ(m->ADOTable1->asInteger("itno"), 10);
    EXPECT_FALSE(m->ADOTable1->isNull("preid"));
    EXPECT_EQ(m->ADOTable1->asInteger("preid"), 0);
    m->ADOTable1->setValue("name", "c");
    m->ADOTable1->post();
    const qint64 c = m->ADOTable1->asInteger("id");
    // preid is stored as the integer 0, not as NULL.
    EXPECT_EQ(scalarValue("SELECT preid FROM zt WHERE id = ?", {c}), QVariant(qint64(0)));
    m->ADOTable1->last();
    EXPECT_EQ(m->ADOTable1->asInteger("id"), c);
    // Three level-one rows: a, b and the new c, with c last by itno.
    EXPECT_EQ(m->ADOTable1->recordCount(), 3);
}

TEST_F(MastDataTest, AnAbandonedTopicStillUsesUpItsNumber) {
    TMastData* m = makeLibrary();
    m->openStandingDatasets();
    const qint64 before = counter();
    // insert takes a number at once, moving the counter from before to before+1. cancel does not
    // give it back.
    m->ADOTable2->insert();
    m->ADOTable2->setValue("name", "abandoned");
    m->ADOTable2->cancel();
    EXPECT_EQ(counter(), before + 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM zt"), 0);
    const qint64 t = newTopic(m->ADOTable2, "kept", 0);
    // The next topic gets before+1, so the number before is used up with no row.
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {t}), before + 1);
}

TEST_F(MastDataTest, ANewLevelThreeTopicSortsAfterItsSiblings) {
    TMastData* m = makeLibrary();
    const qint64 top = addTopic("top", 0, 1);
    const qint64 mid = addTopic("mid", top, 2);
    const qint64 s1 = addTopic("s1", mid, 30);
    const qint64 s2 = addTopic("s2", mid, 7);
    const qint64 s3 = addTopic("s3", mid, 31);
    // 32 is above the siblings' 7, 30 and 31, so the new topic goes last.
    exec("UPDATE temp SET num = 32");
    m->openStandingDatasets();
    m->ADOTable3->setFilter(QStringLiteral("preid = %1").arg(mid));
    m->ADOTable3->setFiltered(true);
    const qint64 added = newTopic(m->ADOTable3, "new", mid);
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {added}), 32);
    QList<qint64> order;
    for (m->ADOTable3->first(); !m->ADOTable3->eof(); m->ADOTable3->next())
        order << m->ADOTable3->asInteger("id");
    // Siblings sort by itno, not by creation: s2 (7), s1 (30), s3 (31), then the new topic (32).
    EXPECT_EQ(order, (QList<qint64>{s2, s1, s3, added}));
}

TEST_F(MastDataTest, AMissingCounterRowIsCreatedByTheFirstTopic) {
    TMastData* m = makeLibrary();
    exec("DELETE FROM temp");
    m->openStandingDatasets();
    const qint64 first = newTopic(m->ADOTable1, "first", 0);
    // With no counter row, the first topic gets 0. A row then holding 1 is created, and later
    // topics update that single row.
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {first}), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM temp"), 1);
    EXPECT_EQ(counter(), 1);
    const qint64 second = newTopic(m->ADOTable1, "second", 0);
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {second}), 1);
    EXPECT_EQ(counter(), 2);
    EXPECT_EQ(scalar("SELECT count(*) FROM temp"), 1);
}

TEST_F(MastDataTest, ACounterThatCannotBeWrittenAbandonsTheTopic) {
    TMastData* m = makeLibrary();
    m->openStandingDatasets();
    // A trigger of this connection only refuses the counter's update.
    exec("CREATE TEMP TRIGGER no_counter BEFORE UPDATE ON main.temp BEGIN "
         "SELECT RAISE(ABORT, 'counter locked'); END");
    try {
        m->ADOTable1->append();
        // ADD_FAILURE instead of FAIL, so the checks after the try still run.
        ADD_FAILURE() << "the insert went on";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.message().contains("counter locked")) << e.message().toStdString();
    }
    // The refused append leaves the table in Browse, with no half-made row posted.
    EXPECT_EQ(m->ADOTable1->state(), Dataset::State::Browse);
    EXPECT_EQ(scalar("SELECT count(*) FROM zt"), 0);
    // Once the counter can be written again, numbering goes on where it was.
    exec("DROP TRIGGER temp.no_counter");
    // Read after the failure: the refused update left the counter unchanged, so the next topic
    // takes exactly this number.
    const qint64 before = counter();
    const qint64 t = newTopic(m->ADOTable1, "later", 0);
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {t}), before);
    EXPECT_EQ(counter(), before + 1);
}

} // namespace
