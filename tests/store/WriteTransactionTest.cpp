// A write transaction is whole or nothing, in the file and in the datasets;
// rows another connection changed or deleted are noticed, not written over.

#include "store/MastData.h"
#include "store/StoreError.h"
#include "store/StoreFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>

class WriteTransactionTest : public StoreFixture {
protected:
    void SetUp() override {
        makeLibrary();
        doc1 = addDocument("一", "one");
        doc2 = addDocument("二", "two");
        setRichText(doc1, "{\\rtf1 one}");
        openAll();
    }

    // A second program on the same library.
    std::unique_ptr<Connection> otherProgram() {
        auto other = std::make_unique<Connection>();
        other->open(libraryPath(), connection_settings::databasePassword());
        return other;
    }

    qint64 doc1 = 0, doc2 = 0;
};

TEST_F(WriteTransactionTest, RollBackReReadsEveryDatasetWrittenInside) {
    Dataset* main = md()->ADOTmain;
    Dataset* file = md()->ADOTfile;
    // The failure comes after the first rows are gone from the snapshots.
    exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON mainfile "
         "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    ASSERT_TRUE(main->locate("id", {doc1}));
    EXPECT_THROW(
        {
            Connection::Transaction t(conn());
            file->remove();
            main->remove();
            t.commit();
        },
        StoreError);
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile"), 1);
    EXPECT_EQ(main->recordCount(), 2);
    ASSERT_TRUE(main->locate("id", {doc1}));
    EXPECT_EQ(file->recordCount(), 1) << "the rich-text row is back in the snapshot";

    // So the next save edits that row instead of inserting a second one.
    exec("DROP TRIGGER refuse");
    file->edit();
    file->setValue("richtext", QByteArray("{\\rtf1 new}"));
    file->post();
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = ?", {doc1}), 1);

    // An edit left pending by a failed command is dropped, not posted later.
    {
        Connection::Transaction t(conn());
        main->edit();
        main->setValue("name", "never");
    }
    EXPECT_EQ(main->state(), Dataset::State::Browse);
    main->locate("id", {doc2});
    EXPECT_EQ(scalarValue("SELECT name FROM mainfile WHERE id = ?", {doc1}).toString(), "一");
}

TEST_F(WriteTransactionTest, InnerRollBackKeepsTheOuterWrites) {
    Dataset* main = md()->ADOTmain;
    Connection::Transaction outer(conn());
    main->append();
    main->setValue("name", "kept");
    main->post();
    try {
        Connection::Transaction inner(conn());
        main->append();
        main->setValue("name", "dropped");
        main->post();
        throw std::runtime_error("inner failure");
    } catch (const std::runtime_error&) {
    }
    outer.commit();
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile WHERE name = 'kept'"), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile WHERE name = 'dropped'"), 0);
    EXPECT_EQ(main->recordCount(), 3);
}

TEST_F(WriteTransactionTest, AWriteLockHeldElsewhereIsReportedAsBusy) {
    auto other = otherProgram();
    other->exec("BEGIN IMMEDIATE");
    sqlite3_busy_timeout(conn().handle(), 50);
    try {
        Connection::Transaction t(conn());
        FAIL() << "the transaction started although another program holds the lock";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Busy);
        EXPECT_EQ(e.message(), Connection::busyMessage());
    }
    other->exec("ROLLBACK");
    // Once the lock is free, the same connection writes normally.
    Connection::Transaction t(conn());
    exec("UPDATE temp SET num = num");
    t.commit();
}

TEST_F(WriteTransactionTest, RowsChangedOrDeletedByAnotherProgram) {
    Dataset* main = md()->ADOTmain;
    auto other = otherProgram();
    other->exec(QString("UPDATE mainfile SET name = 'renamed' WHERE id = %1").arg(doc2));
    other->exec(QString("DELETE FROM mainfile WHERE id = %1").arg(doc1));

    // Read again: the change shows, the deleted row leaves the snapshot.
    ASSERT_TRUE(main->locate("id", {doc2}));
    const int position = main->currentPosition();
    EXPECT_TRUE(main->refreshRow());
    EXPECT_EQ(main->asString("name"), "renamed");
    EXPECT_EQ(main->currentPosition(), position) << "the row keeps its place";
    EXPECT_EQ(main->valueAt(0, "id").toLongLong(), doc1);
    ASSERT_TRUE(main->locate("id", {doc1}));
    EXPECT_FALSE(main->refreshRow());
    EXPECT_FALSE(main->locate("id", {doc1}));

    // Writing to a row that is gone touches nothing, says so and leaves no
    // pending change behind; so does deleting it.
    const qint64 doc3 = store_test::addDocument(*other, "三");
    main->refresh();
    for (bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "delete" : "update");
        ASSERT_TRUE(main->locate("id", {doc3}));
        other->exec(QString("DELETE FROM mainfile WHERE id = %1").arg(doc3));
        try {
            if (deleting) {
                main->remove();
            } else {
                main->edit();
                main->setValue("name", "lost");
                main->post();
            }
            ADD_FAILURE() << "the write reported success";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::RowGone);
        }
        EXPECT_EQ(main->state(), Dataset::State::Browse);
        EXPECT_FALSE(main->locate("id", {doc3}));
        EXPECT_EQ(scalar("SELECT count(*) FROM mainfile"), 1);
        store_test::insertRow(*other, "INSERT INTO mainfile (id, name) VALUES (?, '三')", {doc3});
        main->refresh();
    }
}

TEST_F(WriteTransactionTest, TwoProgramsNeverHandOutTheSameOrderingNumber) {
    TMastData second(libraryPath());
    second.openStandingDatasets();
    // Both read the counter at start-up; each new topic reads it again.
    for (TMastData* d : {md(), &second, md()}) {
        d->ADOTable1->append();
        d->ADOTable1->setValue("name", "t");
        d->ADOTable1->post();
    }
    EXPECT_EQ(scalar("SELECT count(DISTINCT itno) FROM zt"), 3);
    EXPECT_EQ(scalar("SELECT num FROM temp"), scalar("SELECT max(itno) FROM zt") + 1);
}
