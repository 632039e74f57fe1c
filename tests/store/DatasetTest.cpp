// The behaviour every other subsystem relies on: open, filter, order, locate,
// navigation, snapshots, editing, width limits, master/detail and look-ups.
#include "store/StoreError.h"
#include "store/StoreFixture.h"

#include <functional>

namespace {

// Fixture for the Dataset tests, with three helpers. ids() reads a dataset's rows by walking it.
// linkTable() builds a gl dataset that no master drives. errorKind() reports which StoreError a
// call raised.
class DatasetTest : public StoreFixture {
protected:
    // Ids of the rows a dataset shows, in order, read by walking it.
    static QList<qint64> ids(Dataset* d, const QString& field = "id") {
        // The walk moves the cursor. Afterwards the dataset sits at eof on its last row, so a test
        // that reads the current row after ids() must locate it again.
        QList<qint64> out;
        d->first();
        while (!d->eof()) {
            out << d->asInteger(field);
            d->next();
        }
        return out;
    }

    // A plain dataset over gl with every column, not tied to any master.
    std::unique_ptr<Dataset> linkTable() {
        // The caller owns this dataset through the unique_ptr. It is separate from the datasets
        // md() hands out, so no master moves it.
        auto d = std::make_unique<Dataset>(conn(), "links");
        d->setTableName("gl");
        // Open checks every declared field against the table, as the missing-column test shows.
        // Dropping any of these seven gl columns would make this open throw.
        d->setFieldNames({"id", "ztid", "fileid", "aztid", "bztid", "cztid", "dztid"});
        d->open();
        return d;
    }

    // Runs f and returns the kind of the StoreError it throws. If nothing is thrown, it records a
    // non-fatal failure and returns Kind::Engine so the caller still gets a value to compare.
    template <typename F> static StoreError::Kind errorKind(F&& f) {
        try {
            f();
        } catch (const StoreError& e) {
            return e.kind();
        }
        ADD_FAILURE() << "no StoreError was raised";
        return StoreError::Kind::Engine;
    }
};

using Kind = StoreError::Kind;

// ------------------------------------------------------------ open, close

TEST_F(DatasetTest, OpenAndCloseTrackActivity) {
    // Each test builds its own library file; later tests fill it through addTopic, addDocument and
    // addLink. In the order and navigation tests the third addTopic argument is the value
    // ADOTable2 sorts by.
    makeLibrary();
    addTopic("a", 0, 1);
    // The datasets held by md() start closed. A closed dataset reports recordCount 0 and eof.
    Dataset* d = md()->ADOTzt;
    EXPECT_FALSE(d->isActive());
    EXPECT_EQ(d->recordCount(), 0);
    d->open();
    EXPECT_TRUE(d->isActive());
    EXPECT_EQ(d->recordCount(), 1);
    EXPECT_EQ(d->asString("name"), "a");
    // Closing drops the rows, so recordCount falls back to 0 and eof turns true.
    d->close();
    EXPECT_FALSE(d->isActive());
    EXPECT_TRUE(d->eof());
    EXPECT_EQ(d->recordCount(), 0);
    // Moving a closed dataset raises StoreError; it is not silently ignored.
    EXPECT_THROW(d->first(), StoreError);
    // setActive(true) opens the dataset the same way open() does.
    d->setActive(true);
    EXPECT_TRUE(d->isActive());
}

// Each case damages one table or column and checks three things. Open raises the right error kind,
// the message names the missing item, and the dataset stays closed.
TEST_F(DatasetTest, OpenFailsWhenATableOrDeclaredFieldIsMissing) {
    struct Case {
        const char* damage;
        std::function<Dataset*(TMastData*)> dataset;
        Kind kind;
        const char* named; // the message names what is missing
    };
    // ADOTable8 and ADOTgl2 both declare gl.dztid, so both fail once it is dropped. The last case
    // keeps a temp table but gives num a BLOB type, which is reported as incompatible, not
    // missing.
    const Case cases[] = {
        {"ALTER TABLE mainfile DROP COLUMN othersourceb", [](TMastData* m) { return m->ADOTmain; },
         Kind::MissingColumn, "othersourceb"},
        {"ALTER TABLE gl DROP COLUMN dztid", [](TMastData* m) { return m->ADOTable8; },
         Kind::MissingColumn, "dztid"},
        {"ALTER TABLE gl DROP COLUMN dztid", [](TMastData* m) { return m->ADOTgl2; },
         Kind::MissingColumn, "dztid"},
        {"DROP TABLE richfile", [](TMastData* m) { return m->ADOTfile; }, Kind::MissingTable,
         "richfile"},
        {"DROP TABLE temp", [](TMastData* m) { return m->ADOTtemp; }, Kind::MissingTable, "temp"},
        {"DROP TABLE temp; CREATE TABLE temp (num BLOB)", [](TMastData* m) { return m->ADOTtemp; },
         Kind::IncompatibleColumn, "num"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        // Every case starts over from a freshly made library file, so the damage from one case
        // never reaches the next.
        data.reset();
        QFile::remove(libraryPath());
        makeLibrary();
        // exec runs the damaging SQL directly on the file, out of sight of every dataset.
        exec(c.damage);
        Dataset* d = c.dataset(md());
        try {
            d->open();
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            // The message is printed on failure, so a wrong wording shows up in the test log.
            EXPECT_TRUE(e.message().contains(c.named)) << e.message().toStdString();
        }
        // A failed open leaves the dataset inactive, so no half-opened state is left behind.
        EXPECT_FALSE(d->isActive());
    }
}

// Field checking covers only the fields a dataset declares. ADOTable7 reads the same damaged gl
// table without dztid and still opens, while ADOTable8 declares dztid and fails.
TEST_F(DatasetTest, ADatasetThatDoesNotDeclareAMissingFieldStillOpens) {
    makeLibrary();
    exec("ALTER TABLE gl DROP COLUMN dztid");
    EXPECT_NO_THROW(md()->ADOTable7->open());
    EXPECT_THROW(md()->ADOTable8->open(), StoreError);
}

// ------------------------------------------------------------------ filter

TEST_F(DatasetTest, FilterExpressionsInUseSelectTheMatchingRows) {
    // A small tree by preid. a and b are top topics (preid 0), a1 and a2 sit under a, b1 under b,
    // and odd has preid -1.
    makeLibrary();
    const qint64 a = addTopic("a", 0, 1);
    const qint64 b = addTopic("b", 0, 2);
    const qint64 a1 = addTopic("a1", a, 3);
    const qint64 a2 = addTopic("a2", a, 4);
    const qint64 b1 = addTopic("b1", b, 5);
    const qint64 odd = addTopic("odd", -1, 6);
    Dataset* d = md()->ADOTzt;
    d->open();
    d->setFiltered(true);
    // The accepted filter forms are preid or id compared with =. Spacing varies, the value may be
    // quoted or bare, a negative value works, and the field name ignores case. A value that
    // matches nothing yields an empty list, not an error.
    const struct {
        QString filter;
        QList<qint64> rows;
    } cases[] = {
        {"preid=0", {a, b}},
        {QStringLiteral("preid = %1").arg(a), {a1, a2}},
        {QStringLiteral("preid =%1").arg(a), {a1, a2}},
        {QStringLiteral("preid = '%1'").arg(b), {b1}},
        {QStringLiteral("id = '%1'").arg(a2), {a2}},
        {QStringLiteral("id = %1").arg(b1), {b1}},
        {"preid =-1", {odd}},
        {"preid = 999", {}},
        {"PREID=0", {a, b}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        d->setFilter(c.filter);
        EXPECT_EQ(ids(d), c.rows);
        // recordCount counts only the rows the filter lets through, not the whole table.
        EXPECT_EQ(d->recordCount(), c.rows.size());
    }
}

// Each string here is refused with StoreError: a string field, another operator, no operator, an
// unknown column, a compound condition and a missing value. None of them may fall back to showing
// every row.
TEST_F(DatasetTest, AnUnknownFilterIsAnErrorNeverAMatchAll) {
    makeLibrary();
    const qint64 a = addTopic("a", 0, 1);
    addTopic("b", a, 2);
    const QString bad[] = {"name = 'x'", "preid > 3",        "garbage", "nosuch = 1",
                           "name = 5",   "preid = 1 or 1=1", "preid = "};
    Dataset* d = md()->ADOTzt;
    d->open();
    d->setFilter("preid=0");
    d->setFiltered(true);
    // The dataset is open and already filtered, so each bad filter is refused at setFilter. The
    // rows shown stay those of preid=0.
    for (const QString& f : bad) {
        SCOPED_TRACE(f.toStdString());
        EXPECT_THROW(d->setFilter(f), StoreError);
        // The filter in force stays as it was.
        EXPECT_EQ(d->filter(), "preid=0");
        EXPECT_EQ(ids(d), QList<qint64>{a});
    }
    // A bad filter given to a closed dataset fails at the latest when it opens.
    for (const QString& f : bad) {
        SCOPED_TRACE(f.toStdString());
        d->close();
        // The throw may come from any of the three calls. The test only demands that opening with
        // a bad filter in place fails and leaves the dataset closed.
        EXPECT_THROW(
            {
                d->setFilter(f);
                d->setFiltered(true);
                d->open();
            },
            StoreError);
        EXPECT_FALSE(d->isActive());
        // An empty filter is accepted without error. Clearing it here keeps the leftover bad text
        // from affecting the next pass.
        d->setFilter(QString());
    }
}

// Filter text and the filtered flag can both be set while closed; they apply when the dataset
// opens.
TEST_F(DatasetTest, AFilterSetBeforeOpenAppliesOnOpen) {
    makeLibrary();
    const qint64 a = addTopic("a", 0, 1);
    const qint64 a1 = addTopic("a1", a, 2);
    Dataset* d = md()->ADOTzt;
    d->setFilter(QStringLiteral("preid = %1").arg(a));
    d->setFiltered(true);
    d->open();
    EXPECT_EQ(ids(d), QList<qint64>{a1});
}

// The filter text and the filtered flag are independent. Setting text alone changes nothing, and
// the text is kept across switching the flag off and on.
TEST_F(DatasetTest, FilteringCanBeSwitchedOffAndOn) {
    makeLibrary();
    const qint64 a = addTopic("a", 0, 1);
    const qint64 a1 = addTopic("a1", a, 2);
    Dataset* d = md()->ADOTzt;
    d->open();
    d->setFilter(QStringLiteral("preid = %1").arg(a));
    EXPECT_EQ(ids(d), (QList<qint64>{a, a1})) << "a filter does nothing until switched on";
    d->setFiltered(true);
    EXPECT_EQ(ids(d), QList<qint64>{a1});
    d->setFiltered(false);
    EXPECT_EQ(ids(d), (QList<qint64>{a, a1}));
    d->setFiltered(true);
    EXPECT_EQ(ids(d), QList<qint64>{a1});
}

// ------------------------------------------------------------------- order

TEST_F(DatasetTest, OrderKeepsRowsSortedWithEmptyFirstAndTiesInFileOrder) {
    // Sort values 5, 3, none, 3 and -2. The expected order puts the row with no value first, then
    // -2, then the two 3s in insertion order, then 5.
    makeLibrary();
    const qint64 five = addTopic("five", 0, 5);
    const qint64 threeA = addTopic("threeA", 0, 3);
    const qint64 empty =
        store_test::insertRow(conn(), "INSERT INTO zt (name, preid) VALUES ('e', 0)", {});
    const qint64 threeB = addTopic("threeB", 0, 3);
    const qint64 minus = addTopic("minus", 0, -2);
    Dataset* d = md()->ADOTable2;
    d->open();
    EXPECT_EQ(ids(d), (QList<qint64>{empty, minus, threeA, threeB, five}));
    // A row whose order value changes takes its new place.
    ASSERT_TRUE(d->locate("id", {minus}));
    // Moving minus from -2 to 4 must re-sort the snapshot on post. minus lands between the 3s and
    // 5, and it stays the current row.
    d->edit();
    d->setValue("itno", 4);
    d->post();
    EXPECT_EQ(d->asInteger("id"), minus);
    EXPECT_EQ(ids(d), (QList<qint64>{empty, threeA, threeB, minus, five}));
}

// ------------------------------------------------------------------ locate

TEST_F(DatasetTest, LocateFindsTheFirstMatchingRowOrStaysPut) {
    // Judging by linkTable's column order, the addLink arguments fill ztid, fileid and then the
    // parent columns aztid onward. l1 to l4 are created in id order, so l4 is the last row.
    makeLibrary();
    const qint64 l1 = addLink(5, 12, 5);
    const qint64 l2 = addLink(5, 13, 5);
    const qint64 l3 = addLink(6, 12, 1, 6);
    const qint64 l4 = addLink(-3, 12, 1);
    auto gl = linkTable();
    // String values that are whole integers ("6", "-3") match like numbers; "abc" and "5x" match
    // nothing. With several fields, values pair with fields in list order, whichever order the
    // fields are named in.
    const struct {
        QString fields;
        QVariantList values;
        qint64 found; // 0: not found
    } cases[] = {
        {"ztid", {5}, l1},
        {"ztid", {QString("6")}, l3},
        {"ztid", {qint64(-3)}, l4},
        {"ztid", {QString("-3")}, l4},
        {"ztid;fileid", {5, 13}, l2},
        {"ztid;fileid", {QString("6"), QString("12")}, l3},
        {"fileid;ztid", {12, 6}, l3},
        {"ztid;fileid", {6, 13}, 0},
        {"ztid", {99}, 0},
        {"ztid", {QString("abc")}, 0},
        {"ztid", {QString("5x")}, 0},
        {"cztid", {0}, 0}, // an empty field is not 0 for a locate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.toStdString());
        // Each case starts from the last row. A failed locate must leave the cursor there, so
        // found=0 means the current row is still l4.
        gl->last();
        ASSERT_EQ(gl->asInteger("id"), l4);
        EXPECT_EQ(gl->locate(c.fields, c.values), c.found != 0);
        EXPECT_EQ(gl->asInteger("id"), c.found ? c.found : l4);
    }
    // A value count that differs from the field count, or an unknown field, throws instead of
    // returning false.
    EXPECT_THROW(gl->locate("ztid;fileid", {5}), StoreError);
    EXPECT_THROW(gl->locate("nosuch", {5}), StoreError);
}

// a has preid 0 and is filtered out. Locating it fails and leaves the cursor on a1, the only row
// shown; a name locate on a1 still succeeds.
TEST_F(DatasetTest, LocateOnAFilteredDatasetSeesOnlyTheShownRows) {
    makeLibrary();
    const qint64 a = addTopic("a", 0, 1);
    const qint64 a1 = addTopic("a1", a, 2);
    Dataset* d = md()->ADOTable2;
    d->setFilter(QStringLiteral("preid = %1").arg(a));
    d->setFiltered(true);
    d->open();
    EXPECT_FALSE(d->locate("id", {a}));
    EXPECT_EQ(d->asInteger("id"), a1);
    EXPECT_TRUE(d->locate("name", {QString("a1")}));
}

// Moving with locate while in Edit writes the pending change to the file first and returns the
// dataset to Browse.
TEST_F(DatasetTest, LocatePostsAPendingChangeFirst) {
    makeLibrary();
    const qint64 a = addTopic("a", 0, 1);
    const qint64 b = addTopic("b", 0, 2);
    Dataset* d = md()->ADOTzt;
    d->open();
    ASSERT_TRUE(d->locate("id", {a}));
    d->edit();
    d->setValue("name", "renamed");
    EXPECT_TRUE(d->locate("id", {b}));
    EXPECT_EQ(d->state(), Dataset::State::Browse);
    EXPECT_EQ(scalarValue("SELECT name FROM zt WHERE id = ?", {a}).toString(), "renamed");
}

// -------------------------------------------------------------- navigation

TEST_F(DatasetTest, NavigationWalksTheRowsBothWays) {
    // With sort values 1, 2 and 3 the rows come in the order a, b, c.
    makeLibrary();
    const qint64 a = addTopic("a", 0, 1), b = addTopic("b", 0, 2), c = addTopic("c", 0, 3);
    Dataset* d = md()->ADOTable2;
    d->open();
    EXPECT_EQ(d->recordCount(), 3);
    d->first();
    EXPECT_TRUE(d->bof());
    EXPECT_FALSE(d->eof());
    EXPECT_EQ(d->asInteger("id"), a);
    d->next();
    EXPECT_FALSE(d->bof());
    EXPECT_EQ(d->asInteger("id"), b);
    d->next();
    EXPECT_EQ(d->asInteger("id"), c);
    EXPECT_FALSE(d->eof());
    // eof turns true only after moving past the last row. The cursor stays on c, so reading after
    // the move still gives c.
    d->next();
    EXPECT_TRUE(d->eof());
    EXPECT_EQ(d->asInteger("id"), c) << "moving past the end stays on the last row";
    d->prior();
    EXPECT_EQ(d->asInteger("id"), b);
    d->last();
    // Unlike next(), last() sets eof at once. A while (!eof()) loop started after last() runs zero
    // times.
    EXPECT_TRUE(d->eof());
    EXPECT_EQ(d->asInteger("id"), c);
    d->prior();
    d->prior();
    EXPECT_EQ(d->asInteger("id"), a);
    // prior() on the first row sets bof and stays on a, matching next() at the other end.
    d->prior();
    EXPECT_TRUE(d->bof());
    EXPECT_EQ(d->asInteger("id"), a);

    // No topic has preid 77, so the dataset is empty with bof and eof both true. Reads give 0 and
    // an empty string rather than throwing.
    d->setFilter("preid = 77");
    d->setFiltered(true);
    EXPECT_TRUE(d->eof());
    EXPECT_TRUE(d->bof());
    EXPECT_EQ(d->recordCount(), 0);
    EXPECT_TRUE(d->isEmpty());
    EXPECT_EQ(d->asInteger("id"), 0);
    EXPECT_TRUE(d->asString("name").isEmpty());
}

// A bookmark taken on b survives moving away. Once b is removed, gotoBookmark returns false
// instead of landing elsewhere.
TEST_F(DatasetTest, BookmarksReturnToARow) {
    makeLibrary();
    addTopic("a", 0, 1);
    const qint64 b = addTopic("b", 0, 2);
    addTopic("c", 0, 3);
    Dataset* d = md()->ADOTable2;
    d->open();
    d->next();
    const Dataset::Bookmark mark = d->bookmark();
    d->last();
    EXPECT_TRUE(d->gotoBookmark(mark));
    EXPECT_EQ(d->asInteger("id"), b);
    // remove() acts on the current row, which gotoBookmark has just made b.
    d->remove();
    EXPECT_FALSE(d->gotoBookmark(mark));
}

// ----------------------------------------------------------------- refresh

TEST_F(DatasetTest, RefreshSeesOtherWritesAndKeepsTheCurrentRow) {
    // Sort values 1, 3 and 5 leave a gap at 2. The topic added later with value 2 should appear
    // between a and b after refresh.
    makeLibrary();
    const qint64 a = addTopic("a", 0, 1), b = addTopic("b", 0, 3), c = addTopic("c", 0, 5);
    Dataset* d = md()->ADOTable2;
    d->open();
    ASSERT_TRUE(d->locate("id", {b}));
    const qint64 before = addTopic("before", 0, 2);
    exec(QStringLiteral("UPDATE zt SET name = 'B' WHERE id = %1").arg(b));
    // Without a refresh the open dataset keeps its snapshot. Neither the inserted row nor the
    // renamed b is visible yet.
    EXPECT_EQ(d->recordCount(), 3) << "a snapshot";
    EXPECT_EQ(d->asString("name"), "b");
    d->refresh();
    EXPECT_EQ(ids(d), (QList<qint64>{a, before, b, c}));
    // ids() left the cursor on c, so b is located again. This checks that refresh keeps the
    // current row and picks up its new name.
    ASSERT_TRUE(d->locate("id", {b}));
    d->refresh();
    EXPECT_EQ(d->asInteger("id"), b);
    EXPECT_EQ(d->asString("name"), "B");
    // The current row deleted elsewhere: refresh lands on a neighbour.
    exec(QStringLiteral("DELETE FROM zt WHERE id = %1").arg(b));
    d->refresh();
    EXPECT_EQ(d->recordCount(), 3);
    const qint64 now = d->asInteger("id");
    // Either neighbour of the deleted row is accepted; the test does not fix which one refresh
    // picks.
    EXPECT_TRUE(now == before || now == c) << now;
}

// Writes through one dataset reach the file at once. Other open datasets keep their snapshots
// until they are re-read by close/open, refresh or a new filter.
TEST_F(DatasetTest, ARowPostedThroughOneDatasetIsSeenByAnotherOnlyAfterReRead) {
    makeLibrary();
    const qint64 top = addTopic("top", 0, 1);
    const qint64 sub = addTopic("sub", top, 2);
    const qint64 doc = addDocument("d");
    const qint64 old = addLink(sub, doc, top, sub);
    openAll();
    TMastData* m = md();
    // ADOQuery1 is opened here on purpose, before the new link is posted, so its snapshot holds
    // only old.
    m->ADOQuery1->open();
    ASSERT_EQ(m->ADOQuery1->recordCount(), 1);

    // ADOTable2 is filtered to top's children and placed on sub. The link appended through
    // ADOTable6 then shows up in ADOTable6 beside old.
    m->ADOTable2->setFilter(QStringLiteral("preid = %1").arg(top));
    m->ADOTable2->setFiltered(true);
    ASSERT_TRUE(m->ADOTable2->locate("id", {sub}));
    m->ADOTable6->append();
    m->ADOTable6->setValue("fileid", doc);
    m->ADOTable6->setValue("aztid", top);
    m->ADOTable6->setValue("bztid", sub);
    m->ADOTable6->post();
    const qint64 added = m->ADOTable6->asInteger("id");
    // A count read straight from the file confirms that post wrote immediately, not at some later
    // flush.
    EXPECT_EQ(scalar("SELECT count(*) FROM gl"), 2) << "post writes at once";
    EXPECT_EQ(ids(m->ADOTable6), (QList<qint64>{old, added}));

    // ADOQuery1 still holds its snapshot from before the post, so a locate on the new link fails
    // until it is reopened.
    EXPECT_EQ(ids(m->ADOQuery1), QList<qint64>{old}) << "ADOQuery1 keeps its snapshot";
    EXPECT_FALSE(m->ADOQuery1->locate("id", {added}));
    m->ADOQuery1->close();
    m->ADOQuery1->open();
    EXPECT_EQ(ids(m->ADOQuery1), (QList<qint64>{old, added}));

    // A topic appended through a level table reaches ADOTzt on refresh, and
    // another level table on a new filter.
    m->ADOTable1->append();
    m->ADOTable1->setValue("name", "new");
    m->ADOTable1->post();
    const qint64 topic = m->ADOTable1->asInteger("id");
    // The new topic is not in ADOTzt's snapshot until refresh. ADOTable3 only sees it once a new
    // filter is applied, which re-reads the rows.
    EXPECT_FALSE(m->ADOTzt->locate("id", {topic}));
    m->ADOTzt->refresh();
    EXPECT_TRUE(m->ADOTzt->locate("id", {topic}));
    EXPECT_FALSE(m->ADOTable3->locate("id", {topic}));
    m->ADOTable3->setFilter("preid=0");
    m->ADOTable3->setFiltered(true);
    EXPECT_TRUE(m->ADOTable3->locate("id", {topic}));
}

// ----------------------------------------------------------------- editing

TEST_F(DatasetTest, InsertAndAppendRunTheNewRowHandlerAndFillTheDetailField) {
    // Runs once for insert() and once for append(); both must behave the same.
    makeLibrary();
    const qint64 top = addTopic("top", 0, 1);
    openAll();
    TMastData* m = md();
    for (bool useAppend : {false, true}) {
        SCOPED_TRACE(useAppend ? "append" : "insert");
        // The counter is read before the new row is started, so the preset itno can be compared
        // with the value the counter held.
        const qint64 counter = m->ADOTtemp->asInteger("num");
        useAppend ? m->ADOTable2->append() : m->ADOTable2->insert();
        EXPECT_EQ(m->ADOTable2->state(), Dataset::State::Insert);
        EXPECT_EQ(m->ADOTable2->asInteger("itno"), counter)
            << "set before the caller sets anything";
        EXPECT_TRUE(m->ADOTable2->isNull("preid")) << "only level 1 presets preid";
        m->ADOTable2->cancel();

        // ADOTable5 takes ztid from ADOTable1's current row. Locating top first is what makes the
        // new link's ztid equal top.
        ASSERT_TRUE(m->ADOTable1->locate("id", {top}));
        useAppend ? m->ADOTable5->append() : m->ADOTable5->insert();
        EXPECT_EQ(m->ADOTable5->asInteger("ztid"), top);
        m->ADOTable5->setValue("fileid", 1);
        m->ADOTable5->post();
        EXPECT_EQ(scalar("SELECT ztid FROM gl WHERE id = ?", {m->ADOTable5->asInteger("id")}), top);
    }
    // No other dataset has defaults.
    const qint64 counter = m->ADOTtemp->asInteger("num");
    // ADOTzt gets no preset itno. The counter read above must be unchanged after cancel, so
    // starting a row here does not use it up.
    m->ADOTzt->append();
    EXPECT_TRUE(m->ADOTzt->isNull("itno"));
    m->ADOTzt->cancel();
    EXPECT_EQ(m->ADOTtemp->asInteger("num"), counter);
}

// For a document without a richfile row, ADOTfile shows no rows. Its edit() switches to Insert
// with fileid preset, so post inserts a row rather than updating one that is not there.
TEST_F(DatasetTest, EditOnADocumentWithoutRichTextStartsItsFirstRow) {
    makeLibrary();
    const qint64 withText = addDocument("with");
    const qint64 empty = addDocument("empty");
    setRichText(withText, "{\\rtf1 old}");
    openAll();
    TMastData* m = md();
    ASSERT_TRUE(m->ADOTmain->locate("id", {empty}));
    EXPECT_EQ(m->ADOTfile->recordCount(), 0);
    EXPECT_TRUE(m->ADOTfile->asBytes("richtext").isEmpty()) << "an empty body";
    // The empty document's richfile row does not exist yet, so edit must become an insert.
    m->ADOTfile->edit();
    EXPECT_EQ(m->ADOTfile->state(), Dataset::State::Insert);
    EXPECT_EQ(m->ADOTfile->asInteger("fileid"), empty);
    m->ADOTfile->setValue("richtext", QByteArray("{\\rtf1 new}"));
    m->ADOTfile->post();
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = ?", {empty}), 1);
    EXPECT_EQ(scalarValue("SELECT richtext FROM richfile WHERE fileid = ?", {empty}).toByteArray(),
              "{\\rtf1 new}");

    // On a document that has its row, edit changes that row.
    ASSERT_TRUE(m->ADOTmain->locate("id", {withText}));
    m->ADOTfile->edit();
    EXPECT_EQ(m->ADOTfile->state(), Dataset::State::Edit);
    m->ADOTfile->setValue("richtext", QByteArray("{\\rtf1 changed}"));
    m->ADOTfile->post();
    // A count of two means the edit on withText updated its existing row; no second row was
    // inserted for it.
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile"), 2);
    EXPECT_EQ(
        scalarValue("SELECT richtext FROM richfile WHERE fileid = ?", {withText}).toByteArray(),
        "{\\rtf1 changed}");
}

// When ADOTmain posts, the pending ADOTfile change is written first and ADOTfile returns to
// Browse. The triggers below record the write order.
TEST_F(DatasetTest, AMasterPostsItsPendingDetailFirst) {
    makeLibrary();
    const qint64 doc = addDocument("old");
    openAll();
    TMastData* m = md();
    // Records the order in which rows reach the file; a temporary trigger
    // lives in the connection only, the file's schema stays as it is.
    exec("CREATE TEMP TABLE writes (seq INTEGER PRIMARY KEY AUTOINCREMENT, what TEXT)");
    // The TEMP triggers name main.richfile and main.mainfile because the tables they watch sit in
    // the main schema, not in temp.
    exec("CREATE TEMP TRIGGER rich_ins AFTER INSERT ON main.richfile BEGIN "
         "INSERT INTO writes (what) VALUES ('richfile'); END");
    exec("CREATE TEMP TRIGGER main_upd AFTER UPDATE ON main.mainfile BEGIN "
         "INSERT INTO writes (what) VALUES ('mainfile'); END");
    ASSERT_TRUE(m->ADOTmain->locate("id", {doc}));
    m->ADOTfile->edit();
    m->ADOTfile->setValue("richtext", QByteArray("{\\rtf1 body}"));
    m->ADOTmain->edit();
    m->ADOTmain->setValue("name", "new");
    m->ADOTmain->setValue("text", "body");
    // Only ADOTmain is posted; ADOTfile's change is written by this call.
    m->ADOTmain->post();
    EXPECT_EQ(m->ADOTfile->state(), Dataset::State::Browse);
    QStringList order;
    Statement st(conn(), "SELECT what FROM writes ORDER BY seq");
    while (st.step())
        order << st.value(0).toString();
    // richfile before mainfile shows the detail was written ahead of its master.
    EXPECT_EQ(order, (QStringList{"richfile", "mainfile"}));
    EXPECT_EQ(scalarValue("SELECT name FROM mainfile WHERE id = ?", {doc}).toString(), "new");
    EXPECT_EQ(m->ADOTfile->asBytes("richtext"), "{\\rtf1 body}");
}

// A detail change made on d1 is held while the master moves to d2. Whether later posted or
// cancelled, it must never land on d2's row.
TEST_F(DatasetTest, ADetailChangeLeftPendingWhileTheMasterMovesOnStaysWithItsOwnRow) {
    makeLibrary();
    const qint64 d1 = addDocument("one"), d2 = addDocument("two");
    setRichText(d1, "{\\rtf1 one}");
    setRichText(d2, "{\\rtf1 two}");
    openAll();
    TMastData* m = md();
    // The cancel pass runs after the post pass, so d1 already holds the edited text. In that pass
    // the check is that d2 keeps "two" and ADOTfile shows d2.
    for (bool post : {true, false}) {
        SCOPED_TRACE(post ? "post" : "cancel");
        ASSERT_TRUE(m->ADOTmain->locate("id", {d1}));
        m->ADOTfile->edit();
        m->ADOTfile->setValue("richtext", QByteArray("{\\rtf1 one, edited}"));
        ASSERT_TRUE(m->ADOTmain->locate("id", {d2}));
        // Post or cancel runs only after the master has moved, which is the case under test.
        post ? m->ADOTfile->post() : m->ADOTfile->cancel();
        EXPECT_EQ(scalarValue("SELECT richtext FROM richfile WHERE fileid = ?", {d1}).toByteArray(),
                  "{\\rtf1 one, edited}");
        EXPECT_EQ(scalarValue("SELECT richtext FROM richfile WHERE fileid = ?", {d2}).toByteArray(),
                  "{\\rtf1 two}");
        // Afterwards ADOTfile shows the rich text of the current document.
        EXPECT_EQ(m->ADOTfile->asInteger("fileid"), d2);
        EXPECT_EQ(m->ADOTfile->asBytes("richtext"), "{\\rtf1 two}");
    }
}

// After remove, the next row becomes current. When the last row is removed, the one before it
// takes over; once the table is empty, a further remove throws.
TEST_F(DatasetTest, DeleteRemovesTheRowAndTheNextBecomesCurrent) {
    makeLibrary();
    const qint64 a = addTopic("a", 0, 1), b = addTopic("b", 0, 2), c = addTopic("c", 0, 3);
    Dataset* d = md()->ADOTable2;
    d->open();
    ASSERT_TRUE(d->locate("id", {b}));
    // The row is deleted from the file at once, as the count check right after shows.
    d->remove();
    EXPECT_EQ(scalar("SELECT count(*) FROM zt WHERE id = ?", {b}), 0);
    EXPECT_EQ(d->asInteger("id"), c);
    d->remove();
    EXPECT_EQ(d->asInteger("id"), a) << "after the last row, the row before it";
    d->remove();
    EXPECT_TRUE(d->eof());
    EXPECT_EQ(d->recordCount(), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM zt"), 0);
    EXPECT_THROW(d->remove(), StoreError);
}

// cancel restores the values an edit changed and drops an appended row without writing anything.
TEST_F(DatasetTest, CancelAbandonsAnInsertOrEdit) {
    makeLibrary();
    const qint64 a = addTopic("a", 0, 1);
    Dataset* d = md()->ADOTzt;
    d->open();
    d->edit();
    d->setValue("name", "changed");
    d->cancel();
    EXPECT_EQ(d->asString("name"), "a");
    d->append();
    d->setValue("name", "x");
    // The appended row was never posted, so both the snapshot and the table still hold only a.
    d->cancel();
    EXPECT_EQ(d->recordCount(), 1);
    EXPECT_EQ(d->asInteger("id"), a);
    EXPECT_EQ(scalar("SELECT count(*) FROM zt"), 1);
}

// ------------------------------------------------------------ field values

TEST_F(DatasetTest, EmptyIntegersReadAsZero) {
    // A NULL integer reads as 0 through asInteger. isNull still tells an empty column from a
    // stored value.
    makeLibrary();
    const qint64 top = addTopic("top", 0, 1);
    const qint64 sub = addTopic("sub", top, 2);
    addLink(sub, 1, top, sub);
    auto gl = linkTable();
    EXPECT_EQ(gl->asInteger("bztid"), sub);
    EXPECT_EQ(gl->asInteger("cztid"), 0);
    EXPECT_EQ(gl->asInteger("dztid"), 0);
    // cztid was never set by addLink, so it is NULL even though asInteger gave 0.
    EXPECT_TRUE(gl->isNull("cztid"));
    EXPECT_FALSE(gl->isNull("bztid"));
    md()->ADOTmain->open();
    md()->ADOTmain->append();
    md()->ADOTmain->setValue("name", "n");
    md()->ADOTmain->post();
    // The new document's times column is empty and reads as 0.
    EXPECT_EQ(md()->ADOTmain->asInteger("times"), 0);
    EXPECT_GT(md()->ADOTmain->asInteger("id"), 0) << "the engine numbers new rows";
}

TEST_F(DatasetTest, MemoAndUnicodeFieldsKeepEveryCharacterAndByte) {
    makeLibrary();
    // The rich text mixes ASCII escapes, UTF-8 text, the bytes 0xff and 0x80 and an embedded NUL.
    // The length-4 constructor keeps the NUL, which a C string would cut off.
    QByteArray rtf("{\\rtf1\\ansicpg936 \\'c4\\'e3\\'ba\\'c3 ");
    rtf += QString("中文 ").toUtf8();
    rtf += QByteArray("\xff\x80\x00}", 4);
    // The body includes a newline and a character outside the Basic Multilingual Plane, which
    // takes a surrogate pair in a QString.
    const QString body = QString::fromUtf8("正文：第一行\n第二行 😀");
    const qint64 doc = addDocument("标题", body);
    setRichText(doc, rtf);
    openAll();
    TMastData* m = md();
    ASSERT_TRUE(m->ADOTmain->locate("id", {doc}));
    EXPECT_EQ(m->ADOTmain->asString("name"), "标题");
    EXPECT_EQ(m->ADOTmain->asString("text"), body);
    EXPECT_EQ(m->ADOTfile->asBytes("richtext"), rtf);

    // And back through the dataset.
    m->ADOTfile->edit();
    // Two more raw bytes are appended so the write path is checked as well as the read path.
    const QByteArray again = rtf + QByteArray("\x01\xfe", 2);
    m->ADOTfile->setValue("richtext", again);
    m->ADOTfile->post();
    EXPECT_EQ(scalarValue("SELECT richtext FROM richfile WHERE fileid = ?", {doc}).toByteArray(),
              again);
    // refresh re-reads the row from the file, proving the stored bytes match and not just the
    // in-memory copy.
    m->ADOTfile->refresh();
    EXPECT_EQ(m->ADOTfile->asBytes("richtext"), again);
}

// ----------------------------------------------------------- width limits

TEST_F(DatasetTest, ValuesWiderThanTheirColumnAreRefusedAndNothingIsWritten) {
    // Each listed column has a width limit counted in characters. One character too many is
    // refused with TooLong, and nothing reaches the file, whether editing a row or adding one.
    makeLibrary();
    const qint64 doc = addDocument("doc");
    const qint64 top = addTopic("top", 0, 1);
    openAll();
    TMastData* m = md();
    // zt.name is listed for both ADOTable1 and ADOTzt, so each dataset over that table must
    // enforce the limit.
    const struct {
        Dataset* dataset;
        const char* table;
        qint64 row;
        QString field;
        int width;
    } cases[] = {
        {m->ADOTmain, "mainfile", doc, "name", 200},
        {m->ADOTmain, "mainfile", doc, "othersource", 200},
        {m->ADOTmain, "mainfile", doc, "othersourceb", 50},
        {m->ADOTable1, "zt", top, "name", 50},
        {m->ADOTzt, "zt", top, "name", 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1.%2").arg(c.table, c.field).toStdString());
        Dataset* d = c.dataset;
        const qint64 rows = scalar(QStringLiteral("SELECT count(*) FROM %1").arg(c.table));
        const QVariant before = scalarValue(
            QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(c.field, c.table), {c.row});

        // Edit of an existing row.
        ASSERT_TRUE(d->locate("id", {c.row}));
        // An ASCII value one character over the limit must fail at post, not at setValue.
        d->edit();
        d->setValue(c.field, QString(c.width + 1, QChar('x')));
        // The message must name the field and its width so the user can tell what to shorten.
        try {
            d->post();
            ADD_FAILURE() << "posted";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), Kind::TooLong);
            EXPECT_TRUE(e.message().contains(c.field)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::number(c.width)))
                << e.message().toStdString();
        }
        // A failed post leaves the dataset in Edit; cancel is needed before the next step can
        // start a new row.
        d->cancel();
        EXPECT_EQ(
            scalarValue(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(c.field, c.table),
                        {c.row}),
            before);

        // A new row.
        d->append();
        // Each char is the single character 0x6587; width+1 of them are refused on a new row too,
        // and the row count stays the same.
        d->setValue(c.field, QString(c.width + 1, QChar(0x6587)));
        EXPECT_THROW(d->post(), StoreError);
        d->cancel();
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM %1").arg(c.table)), rows);

        // Exactly the width, in Chinese: characters count, not bytes.
        const QString full(c.width, QChar(0x6587));
        // Exactly width characters of 0x6587 are accepted, although in UTF-8 they take three times
        // as many bytes.
        ASSERT_TRUE(d->locate("id", {c.row}));
        d->edit();
        d->setValue(c.field, full);
        EXPECT_NO_THROW(d->post());
        EXPECT_EQ(
            scalarValue(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(c.field, c.table),
                        {c.row})
                .toString(),
            full);
    }
}

// When ADOTmain's post fails the width check, neither its row nor ADOTfile's pending rich text is
// written. Both changes stay pending, so a corrected second post writes both.
TEST_F(DatasetTest, ATooLongTitleWritesNeitherTheDocumentNorItsPendingRichText) {
    makeLibrary();
    const qint64 doc = addDocument("doc");
    setRichText(doc, "{\\rtf1 old}");
    const qint64 fresh = addDocument("fresh");
    openAll();
    TMastData* m = md();
    // doc already has a richfile row and fresh has none, so the pending rich text is an update in
    // one pass and an insert in the other.
    for (qint64 id : {doc, fresh}) {
        SCOPED_TRACE(id == doc ? "edit of the rich text" : "first rich text");
        ASSERT_TRUE(m->ADOTmain->locate("id", {id}));
        m->ADOTfile->edit();
        m->ADOTfile->setValue("richtext", QByteArray("{\\rtf1 new}"));
        m->ADOTmain->edit();
        m->ADOTmain->setValue("name", QString(201, QChar('t')));
        // 201 characters exceeds the 200 limit for mainfile.name.
        EXPECT_THROW(m->ADOTmain->post(), StoreError);
        EXPECT_EQ(scalarValue("SELECT name FROM mainfile WHERE id = ?", {id}).toString(),
                  id == doc ? "doc" : "fresh");
        // fresh has no richfile row, so the scalar read converts to an empty QByteArray.
        EXPECT_EQ(scalarValue("SELECT richtext FROM richfile WHERE fileid = ?", {id}).toByteArray(),
                  id == doc ? QByteArray("{\\rtf1 old}") : QByteArray());
        // The user shortens the title and saves again: both land.
        EXPECT_NE(m->ADOTfile->state(), Dataset::State::Browse) << "the body edit is kept";
        // The rich-text edit is still pending, so this second post writes the shortened name and
        // the body together.
        m->ADOTmain->setValue("name", "short");
        m->ADOTmain->post();
        EXPECT_EQ(scalarValue("SELECT name FROM mainfile WHERE id = ?", {id}).toString(), "short");
        EXPECT_EQ(scalarValue("SELECT richtext FROM richfile WHERE fileid = ?", {id}).toByteArray(),
                  "{\\rtf1 new}");
    }
}

// ---------------------------------------------------------------- look-up

TEST_F(DatasetTest, TheNameOfADocumentLinkIsLookedUpWithoutMovingADOTmain) {
    // ADOQuery1 computes a name for each gl row from mainfile by fileid. It needs ADOTmain open,
    // and it must not move ADOTmain's cursor.
    makeLibrary();
    const qint64 d1 = addDocument("第一");
    const qint64 d2 = addDocument("second");
    const qint64 l1 = addLink(7, d2, 7);
    const qint64 l2 = addLink(7, d1, 7);
    const qint64 l3 = addLink(8, 999, 8); // a document that is gone
    TMastData* m = md();
    // Opening before ADOTmain is open fails and leaves the query closed.
    EXPECT_THROW(m->ADOQuery1->open(), StoreError) << "needs ADOTmain open";
    EXPECT_FALSE(m->ADOQuery1->isActive());
    m->ADOTmain->open();
    ASSERT_TRUE(m->ADOTmain->locate("id", {d2}));
    // ADOTmain is placed on d2 first, so the check after open shows the look-up left it there.
    m->ADOQuery1->open();
    EXPECT_EQ(m->ADOTmain->asInteger("id"), d2);
    // l3 points at document 999, which does not exist, so its computed name is empty.
    const QMap<qint64, QString> expected{{l1, "second"}, {l2, "第一"}, {l3, QString()}};
    QMap<qint64, QString> names;
    m->ADOQuery1->first();
    while (!m->ADOQuery1->eof()) {
        names[m->ADOQuery1->asInteger("id")] = m->ADOQuery1->asString("name");
        m->ADOQuery1->next();
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(m->ADOTmain->asInteger("id"), d2);
    // The field list holds only id, ztid, fileid and the computed name, not every gl column.
    EXPECT_EQ(m->ADOQuery1->fieldNames(), (QStringList{"id", "ztid", "fileid", "name"}));
    m->ADOQuery1->edit();
    // Edit itself is allowed, but assigning to the computed name throws; cancel then leaves Edit.
    EXPECT_THROW(m->ADOQuery1->setValue("name", "x"), StoreError) << "a look-up is computed";
    m->ADOQuery1->cancel();
}

// A query's sql() is a modifiable list of statement lines. open() runs it as a select, and
// execSql() runs it without producing rows.
TEST_F(DatasetTest, AQueryRunsItsStatementText) {
    makeLibrary();
    const qint64 d1 = addDocument("alpha", "one body");
    addDocument("beta", "other");
    const qint64 d3 = addDocument("gamma", "one more");
    TMastData* m = md();
    // The list is cleared before writing so no earlier text is prepended to the statement.
    m->ADOQuery2->sql().clear();
    m->ADOQuery2->sql() << "select * from mainfile where text like '%one%'";
    m->ADOQuery2->open();
    EXPECT_EQ(ids(m->ADOQuery2), (QList<qint64>{d1, d3}));
    m->ADOQuery2->first();
    EXPECT_EQ(m->ADOQuery2->asString("text"), "one body");
    m->ADOQuery2->close();

    m->ADOQgldelete->sql().clear();
    m->ADOQgldelete->sql() << QStringLiteral("delete from mainfile where id = %1").arg(d1);
    // The delete goes straight to the file; ADOQuery2 only sees it after it is reopened.
    m->ADOQgldelete->execSql();
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile"), 2);
    m->ADOQuery2->open();
    EXPECT_EQ(ids(m->ADOQuery2), QList<qint64>{d3});
}

// openWhere(table, field, value) builds the select text shown in sqlText and keeps the computed
// look-up column. A later refresh re-runs that selection and picks up rows added since.
TEST_F(DatasetTest, AQueryOpenedOnAFieldValueBindsItAndReadsTheSameRowsOnRefresh) {
    makeLibrary();
    const qint64 t1 = addTopic("甲", 0, 1), t2 = addTopic("乙", 0, 2);
    const qint64 d1 = addDocument("one"), d2 = addDocument("two");
    const qint64 l1 = addLink(t1, d1, t1);
    addLink(t2, d1, t2);
    const qint64 l3 = addLink(t1, d2, t1);
    TMastData* m = md();
    openAll();
    Dataset* q = m->ADOQuery1;
    // Selects the gl rows whose ztid is t1: l1 and l3, but not the t2 link.
    q->openWhere("gl", "ztid", t1);
    EXPECT_EQ(q->sqlText(), QStringLiteral("select * from gl where ztid = %1").arg(t1));
    EXPECT_EQ(ids(q), (QList<qint64>{l1, l3}));
    // valueAt(1, ...) reads the second row, l3, whose document is named "two".
    EXPECT_EQ(q->valueAt(1, "name").toString(), "two") << "look-ups still computed";

    // Another connection files a third document: a refresh reads the same
    // selection again, not the rows chosen at open.
    const qint64 l4 = addLink(t1, addDocument("three"), t1);
    // refresh re-runs the ztid = t1 selection, so l4 appears after l1 and l3.
    q->refresh();
    EXPECT_EQ(ids(q), (QList<qint64>{l1, l3, l4}));

    // A statement given afterwards as text is run as that text.
    q->close();
    // Clearing and refilling sql() after openWhere makes the next open run this text instead.
    q->sql().clear();
    q->sql() << QStringLiteral("select * from gl where ztid = %1").arg(t2);
    q->open();
    EXPECT_EQ(q->recordCount(), 1);

    // Only an integer column of a known table can select; nothing is opened.
    q->close();
    // A text column (zt.name), an unknown column and an unknown table are all refused. The query
    // stays closed each time.
    for (auto [table, field] : {std::pair{"gl", "nosuch"}, {"nosuch", "id"}, {"zt", "name"}}) {
        EXPECT_THROW(q->openWhere(table, field, 1), StoreError) << table << '.' << field;
        EXPECT_FALSE(q->isActive());
    }
    // openWhere on a table dataset such as ADOTmain throws.
    EXPECT_THROW(m->ADOTmain->openWhere("mainfile", "id", d1), StoreError) << "not a query";
}

// ----------------------------------------------------------- master/detail

TEST_F(DatasetTest, LevelLinkTablesFollowTheirLevelTables) {
    // Builds a four-level path with one sibling per level. Path topics get sort values 10 to 13
    // and siblings 20 to 23, so in each level the path topic sorts before its sibling.
    makeLibrary();
    // One path a > b > c > d with links at every level, and a sibling at
    // each level with links of its own.
    qint64 path[4], other[4];
    // parent carries the previous path topic down, so each level's pair hangs under the one above.
    qint64 parent = 0;
    for (int level = 0; level < 4; ++level) {
        path[level] = addTopic(QStringLiteral("p%1").arg(level), parent, 10 + level);
        other[level] = addTopic(QStringLiteral("o%1").arg(level), parent, 20 + level);
        parent = path[level];
    }
    QList<qint64> linksOf[4], otherLinks[4];
    // At level L there are L+1 links on path[L] for documents 1 to L+1, with parent columns filled
    // with the path up to L. One link on the sibling uses document 50, with the sibling in column
    // L.
    for (int level = 0; level < 4; ++level) {
        qint64 p[4] = {0, 0, 0, 0};
        for (int k = 0; k <= level; ++k)
            p[k] = path[k];
        for (qint64 doc = 1; doc <= level + 1; ++doc)
            linksOf[level] << addLink(path[level], doc, p[0], p[1], p[2], p[3]);
        p[level] = other[level];
        otherLinks[level] << addLink(other[level], 50, p[0], p[1], p[2], p[3]);
    }
    // Opens the standing datasets, which includes the level tables and level link tables used
    // below.
    md()->openStandingDatasets();
    TMastData* m = md();
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        Dataset* table = m->levelTable(level);
        Dataset* links = m->levelLinkTable(level);
        // Levels 2 to 4 are filtered to the children of the path topic one level up, so each shows
        // that level's path topic and its sibling.
        if (level > 1) {
            table->setFilter(QStringLiteral("preid = %1").arg(path[level - 2]));
            table->setFiltered(true);
        }
        // Placing the level table on the path topic makes its link table show exactly that topic's
        // links, in id order.
        ASSERT_TRUE(table->locate("id", {path[level - 1]}));
        EXPECT_EQ(links->recordCount(), linksOf[level - 1].size());
        EXPECT_EQ(ids(links), linksOf[level - 1]);
        ASSERT_TRUE(table->locate("id", {other[level - 1]}));
        EXPECT_EQ(ids(links), otherLinks[level - 1]);
        // Walking the master walks the detail.
        table->first();
        // Walking the master collects each row's links. The path topic sorts first, so path links
        // come before sibling links.
        QList<qint64> all;
        while (!table->eof()) {
            all << ids(links);
            table->next();
        }
        EXPECT_EQ(all, linksOf[level - 1] + otherLinks[level - 1]);
    }
}

// When the master moves, the detail starts over at its first row even if it was left at eof. A
// while (!eof()) loop then sees every row for the new master.
TEST_F(DatasetTest, ADetailWalkedToItsEndStartsAfreshWhenTheMasterMoves) {
    makeLibrary();
    const qint64 a = addTopic("a", 0, 1), b = addTopic("b", 0, 2);
    const qint64 la = addLink(a, 1, a), lb1 = addLink(b, 1, b), lb2 = addLink(b, 2, b);
    md()->openStandingDatasets();
    TMastData* m = md();
    ASSERT_TRUE(m->ADOTable1->locate("id", {a}));
    // Walks a's links to the end so the detail is at eof before the master moves.
    m->ADOTable5->first();
    while (!m->ADOTable5->eof())
        m->ADOTable5->next();
    // Moving to b must reset the detail. Without that, the loop below would see eof at once and
    // collect nothing.
    ASSERT_TRUE(m->ADOTable1->locate("id", {b}));
    // The program walks a detail with while (!eof()) without calling first().
    QList<qint64> seen;
    while (!m->ADOTable5->eof()) {
        seen << m->ADOTable5->asInteger("id");
        m->ADOTable5->next();
    }
    EXPECT_EQ(seen, (QList<qint64>{lb1, lb2}));
    EXPECT_TRUE(m->ADOTable5->bof() || seen.size() != 0);
    // Moving back to a again lands on a's first link and not at eof.
    ASSERT_TRUE(m->ADOTable1->locate("id", {a}));
    EXPECT_FALSE(m->ADOTable5->eof());
    EXPECT_EQ(m->ADOTable5->asInteger("id"), la);
}

// ADOTfile and ADOTgl2 are opened before ADOTmain. They show nothing until ADOTmain opens, then
// follow its current row; closing ADOTmain empties them again.
TEST_F(DatasetTest, DocumentDetailsFollowADOTmainEvenWhenOpenedFirst) {
    makeLibrary();
    const qint64 d1 = addDocument("one"), d2 = addDocument("two");
    setRichText(d2, "{\\rtf1 two}");
    const qint64 l1 = addLink(5, d1, 5), l2 = addLink(6, d2, 6), l3 = addLink(7, d2, 7);
    TMastData* m = md();
    m->ADOTfile->open();
    m->ADOTgl2->open();
    EXPECT_EQ(m->ADOTfile->recordCount(), 0) << "no master row yet";
    EXPECT_EQ(m->ADOTgl2->recordCount(), 0);
    // ADOTmain opens on d1, which has link l1 but no richfile row, so ADOTfile stays empty.
    m->ADOTmain->open();
    EXPECT_EQ(ids(m->ADOTgl2), QList<qint64>{l1});
    EXPECT_EQ(m->ADOTfile->recordCount(), 0);
    ASSERT_TRUE(m->ADOTmain->locate("id", {d2}));
    EXPECT_EQ(ids(m->ADOTgl2), (QList<qint64>{l2, l3}));
    EXPECT_EQ(m->ADOTfile->asBytes("richtext"), "{\\rtf1 two}");
    EXPECT_EQ(m->ADOTfile->asInteger("fileid"), d2);
    // With the master closed, the detail shows no rows even though it is still open.
    m->ADOTmain->close();
    EXPECT_EQ(m->ADOTgl2->recordCount(), 0);
}

} // namespace
