#pragma once

// A temporary library for tests: a fresh vorn.dat in its own folder, the data
// module over it, and small helpers that put topics, documents, links and
// rich text into the file with plain SQL (never through the datasets, so a
// test of the datasets does not depend on what it tests).
//
//     class MyTest : public StoreFixture {};
//     TEST_F(MyTest, Something) {
//         TMastData* md = makeLibrary();
//         const qint64 topic = addTopic("历史", 0, 1);
//         md->openStandingDatasets();
//         ...
//     }

#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/MastData.h"
#include "store/SearchIndex.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>

namespace store_test {

// Reads a file's bytes; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFileBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// 0 stands for an empty (NULL) integer in the helpers below.
inline QVariant orNull(qint64 v) {
    return v == 0 ? QVariant() : QVariant(v);
}

inline qint64 insertRow(Connection& conn, const QString& sql, const QVariantList& values) {
    Statement st(conn, sql);
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values[i]);
    st.step();
    return conn.lastInsertRowid();
}

inline qint64 addTopic(Connection& conn, const QString& name, qint64 preid, qint64 itno) {
    return insertRow(conn, "INSERT INTO zt (name, preid, itno) VALUES (?, ?, ?)",
                     {name, preid, itno});
}

inline qint64 addDocument(Connection& conn, const QString& name, const QString& text = QString()) {
    const qint64 id =
        insertRow(conn, "INSERT INTO mainfile (name, text) VALUES (?, ?)", {name, text});
    // The keyword index follows every document the program writes.
    search_index::documentAdded(conn, id, name, text);
    return id;
}

// A link of document `fileid` to topic `ztid`, with the path a, b, c, d from
// level 1 down (0 for the empty levels below the topic).
inline qint64 addLink(Connection& conn, qint64 ztid, qint64 fileid, qint64 a, qint64 b = 0,
                      qint64 c = 0, qint64 d = 0) {
    return insertRow(conn,
                     "INSERT INTO gl (ztid, fileid, aztid, bztid, cztid, dztid) "
                     "VALUES (?, ?, ?, ?, ?, ?)",
                     {ztid, fileid, orNull(a), orNull(b), orNull(c), orNull(d)});
}

// Gives document `fileid` the rich text `bytes`: replaces its richfile row
// or creates one. Returns the row's id.
inline qint64 setRichText(Connection& conn, qint64 fileid, const QByteArray& bytes) {
    Statement find(conn, "SELECT id FROM richfile WHERE fileid = ?");
    find.bind(1, fileid);
    if (find.step()) {
        const qint64 id = find.integer(0);
        Statement upd(conn, "UPDATE richfile SET richtext = ? WHERE id = ?");
        upd.bind(1, bytes).bind(2, id);
        upd.step();
        return id;
    }
    return insertRow(conn, "INSERT INTO richfile (fileid, richtext) VALUES (?, ?)",
                     {fileid, bytes});
}

// The single value of a query such as "SELECT num FROM temp"; 0 for no row
// or an empty value.
inline qint64 scalar(Connection& conn, const QString& sql, const QVariantList& values = {}) {
    Statement st(conn, sql);
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values[i]);
    return st.step() ? st.integer(0) : 0;
}

inline QVariant scalarValue(Connection& conn, const QString& sql, const QVariantList& values = {}) {
    Statement st(conn, sql);
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values[i]);
    return st.step() ? st.value(0) : QVariant();
}

} // namespace store_test

// Test fixture with a fresh library in a temporary folder. makeLibrary()
// creates the file and the data module (no dataset open yet); the add*
// helpers write through the data module's own connection, so datasets opened
// afterwards see the rows and datasets already open see them only after a
// re-open or refresh, as in the program.
class StoreFixture : public ::testing::Test {
protected:
    void TearDown() override { data.reset(); }

    // The library file's path; the file exists once createLibraryFile() or
    // makeLibrary() ran.
    QString libraryPath() const { return dir.filePath(connection_settings::dataSourceName()); }

    void createLibraryFile() {
        ASSERT_TRUE(dir.isValid());
        Connection::createLibrary(libraryPath(), connection_settings::databasePassword());
    }

    // A new empty library and the data module over it.
    TMastData* makeLibrary() {
        if (!QFile::exists(libraryPath())) createLibraryFile();
        data.reset();
        data = std::make_unique<TMastData>(libraryPath());
        return data.get();
    }

    // Opens every dataset the program opens at start-up.
    void openAll() {
        data->openStandingDatasets();
        data->openDocumentDatasets();
    }

    Connection& conn() { return data->connection(); }
    TMastData* md() { return data.get(); }

    qint64 addTopic(const QString& name, qint64 preid, qint64 itno) {
        return store_test::addTopic(conn(), name, preid, itno);
    }
    qint64 addDocument(const QString& name, const QString& text = QString()) {
        return store_test::addDocument(conn(), name, text);
    }
    qint64 addLink(qint64 ztid, qint64 fileid, qint64 a, qint64 b = 0, qint64 c = 0, qint64 d = 0) {
        return store_test::addLink(conn(), ztid, fileid, a, b, c, d);
    }
    qint64 setRichText(qint64 fileid, const QByteArray& bytes) {
        return store_test::setRichText(conn(), fileid, bytes);
    }
    qint64 scalar(const QString& sql, const QVariantList& values = {}) {
        return store_test::scalar(conn(), sql, values);
    }
    QVariant scalarValue(const QString& sql, const QVariantList& values = {}) {
        return store_test::scalarValue(conn(), sql, values);
    }
    void exec(const QString& sql) { conn().exec(sql); }

    QTemporaryDir dir;
    std::unique_ptr<TMastData> data;
};
