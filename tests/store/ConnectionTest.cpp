// The connection to the library file: what opening refuses, that a refused
// file is left as it was, and transactions.
#include "store/StoreError.h"
#include "store/StoreFixture.h"

#include <sqlite3.h>

namespace {

class ConnectionTest : public StoreFixture {
protected:
    // A plain SQLite file made with the engine directly, not a library.
    QString foreignDatabase(const QString& name, const QStringList& statements) {
        // The file is written straight through the SQLite C API, so neither Connection nor the
        // library schema touches it; a failing statement is reported as a non-fatal expectation
        // and the remaining statements still run.
        const QString path = dir.filePath(name);
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        for (const QString& sql : statements)
            EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr),
                      SQLITE_OK)
                << sql.toStdString();
        // Closed before the path is returned, so no second handle is open on the file when the
        // test opens it through Connection.
        sqlite3_close(db);
        return path;
    }
};

using Kind = StoreError::Kind;

// Every case is refused in both modes with the expected kind and a non-empty message, the file's
// bytes must be unchanged afterwards, and no "-journal" or "-wal" file may be left beside it.
TEST_F(ConnectionTest, OpeningRefusesWhatIsNoLibraryAndLeavesItUntouched) {
    createLibraryFile();
    const QString password = connection_settings::databasePassword();
    const QString text = dir.filePath("notes.txt");
    store_test::writeFileBytes(text, "These are my notes, not a database.\n");
    const QString empty = dir.filePath("empty.dat");
    store_test::writeFileBytes(empty, QByteArray());
    // The first 100 bytes of a real library, the size of an SQLite header, padded with 50 bytes of
    // 'x': the file begins like the library but its pages are missing.
    QByteArray header = store_test::fileBytes(libraryPath()).left(100);
    const QString truncated = dir.filePath("truncated.dat");
    store_test::writeFileBytes(truncated, header + QByteArray(50, 'x'));
    const QString foreign =
        foreignDatabase("foreign.dat", {"CREATE TABLE zt (id INTEGER, name TEXT)",
                                        "INSERT INTO zt VALUES (1, 'a')"});
    // This file has a table under the library's info-table name, but its format row says something
    // else; it is still expected to be refused as NotADatabase.
    const QString otherFormat = foreignDatabase(
        "other.dat", {QStringLiteral("CREATE TABLE %1 (key TEXT, value TEXT)")
                          .arg(connection_settings::infoTable()),
                      QStringLiteral("INSERT INTO %1 VALUES ('format', 'something-else')")
                          .arg(connection_settings::infoTable())});

    // The library itself is refused for a wrong, an empty or an upper-cased password, a directory
    // counts as a missing file, and every foreign or damaged file counts as NotADatabase.
    const struct {
        QString path;
        QString password;
        Kind kind;
    } cases[] = {
        {libraryPath(), "wrong", Kind::WrongPassword},
        {libraryPath(), "", Kind::WrongPassword},
        {libraryPath(), password.toUpper(), Kind::WrongPassword},
        {dir.filePath("missing.dat"), password, Kind::FileMissing},
        {dir.path(), password, Kind::FileMissing},
        {text, password, Kind::NotADatabase},
        {empty, password, Kind::NotADatabase},
        {truncated, password, Kind::NotADatabase},
        {foreign, password, Kind::NotADatabase},
        {otherFormat, password, Kind::NotADatabase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 / %2").arg(QFileInfo(c.path).fileName(), c.password).toStdString());
        // Taken once per case, before either mode is tried, so the comparison after the loop
        // covers both attempts.
        const QByteArray before = store_test::fileBytes(c.path);
        for (auto mode : {Connection::Mode::ReadWrite, Connection::Mode::ReadOnly}) {
            // A fresh Connection for each attempt, so a refused ReadWrite open leaves nothing that
            // could change the ReadOnly attempt; either way it must report itself not open after
            // the throw.
            Connection conn;
            try {
                conn.open(c.path, c.password, mode);
                ADD_FAILURE() << "opened";
            } catch (const StoreError& e) {
                EXPECT_EQ(e.kind(), c.kind) << e.message().toStdString();
                EXPECT_FALSE(e.message().isEmpty());
            }
            EXPECT_FALSE(conn.isOpen());
        }
        EXPECT_EQ(store_test::fileBytes(c.path), before) << "a refused file is left as it was";
        EXPECT_FALSE(QFile::exists(c.path + "-journal"));
        EXPECT_FALSE(QFile::exists(c.path + "-wal"));
    }
}

TEST_F(ConnectionTest, TheRightPasswordOpensAndReadOnlyRefusesWrites) {
    createLibraryFile();
    Connection conn;
    conn.open(libraryPath(), connection_settings::databasePassword());
    EXPECT_TRUE(conn.isOpen());
    // A newly created library holds one counter row in temp, whose num starts at 1.
    EXPECT_EQ(store_test::scalar(conn, "SELECT num FROM temp"), 1) << "the counter row";
    for (const schema::Table& t : schema::tables())
        EXPECT_TRUE(conn.tableExists(t.name));
    conn.close();

    // Snapshot after the writable connection is closed, so the read-only session is checked
    // against a settled file: the UPDATE must throw and no byte may change.
    const QByteArray before = store_test::fileBytes(libraryPath());
    Connection ro;
    ro.open(libraryPath(), connection_settings::databasePassword(), Connection::Mode::ReadOnly);
    EXPECT_THROW(ro.exec("UPDATE temp SET num = 5"), StoreError);
    ro.close();
    EXPECT_EQ(store_test::fileBytes(libraryPath()), before);
}

TEST_F(ConnectionTest, ANewLibraryNeverOverwritesAFile) {
    const QString path = dir.filePath("mine.dat");
    store_test::writeFileBytes(path, "precious");
    try {
        // The target already exists; creation must throw with the file name in the message and
        // leave "precious" as it was.
        Connection::createLibrary(path, "pw");
        ADD_FAILURE() << "created";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.message().contains("mine.dat")) << e.message().toStdString();
    }
    EXPECT_EQ(store_test::fileBytes(path), "precious");
    createLibraryFile();
    const QByteArray library = store_test::fileBytes(libraryPath());
    // A second creation at the same path is refused too, and no file named with ".new" is left
    // beside the library.
    EXPECT_THROW(createLibraryFile(), StoreError);
    EXPECT_EQ(store_test::fileBytes(libraryPath()), library);
    EXPECT_FALSE(QFile::exists(libraryPath() + ".new"));
}

TEST_F(ConnectionTest, TransactionsCommitOrRollBackAsAWhole) {
    makeLibrary();
    auto topics = [this] { return scalar("SELECT count(*) FROM zt"); };
    {
        Connection::Transaction t(conn());
        addTopic("kept", 0, 1);
        t.commit();
    }
    EXPECT_EQ(topics(), 1);
    {
        // The transaction goes out of scope without commit, so "dropped" is rolled back.
        Connection::Transaction t(conn());
        addTopic("dropped", 0, 2);
    }
    EXPECT_EQ(topics(), 1) << "no commit rolls back";

    // Nested: an inner rollback keeps the outer work; an outer rollback
    // takes the committed inner work with it.
    {
        // Expected: the uncommitted inner block drops only "inner", the committed one keeps "inner
        // kept", so the count goes from 1 to 3 (kept, outer, inner kept).
        Connection::Transaction outer(conn());
        addTopic("outer", 0, 3);
        {
            Connection::Transaction inner(conn());
            addTopic("inner", 0, 4);
        }
        {
            Connection::Transaction inner(conn());
            addTopic("inner kept", 0, 5);
            inner.commit();
        }
        outer.commit();
    }
    EXPECT_EQ(topics(), 3);
    EXPECT_EQ(scalar("SELECT count(*) FROM zt WHERE name = 'inner'"), 0);
    {
        // The outer transaction is never committed, so "gone" disappears even though its inner
        // transaction committed.
        Connection::Transaction outer(conn());
        {
            Connection::Transaction inner(conn());
            addTopic("gone", 0, 6);
            inner.commit();
        }
    }
    EXPECT_EQ(topics(), 3);
    // After all that, the connection is back to writing at once.
    addTopic("plain", 0, 7);
    EXPECT_EQ(topics(), 4);
    // A non-zero result from sqlite3_get_autocommit means no transaction is left open on the
    // handle.
    EXPECT_TRUE(sqlite3_get_autocommit(conn().handle()));

    // An exception inside a transaction leaves nothing behind.
    try {
        // The failing INSERT throws before commit, and unwinding destroys t, which must roll back
        // "half" with it.
        Connection::Transaction t(conn());
        addTopic("half", 0, 8);
        conn().exec("INSERT INTO nosuch VALUES (1)");
        t.commit();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), Kind::Engine);
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM zt WHERE name = 'half'"), 0);
}

TEST_F(ConnectionTest, EngineErrorsNameTheFileAndTheEngineText) {
    makeLibrary();
    // The message must carry both the engine's text (it names the missing table) and the library's
    // path.
    try {
        conn().exec("SELECT * FROM nosuch");
        ADD_FAILURE() << "no error";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), Kind::Engine);
        EXPECT_TRUE(e.message().contains("nosuch")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(libraryPath())) << e.message().toStdString();
    }
}

} // namespace
