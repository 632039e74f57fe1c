// scrivara-admin init and check, run as the user runs them.
#include "store/StoreFixture.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <functional>

namespace {

struct AdminRun {
    int exitCode = -1;
    QString out;
    QString err;
};

AdminRun admin(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(SCRIVARA_ADMIN), args);
    EXPECT_TRUE(p.waitForFinished(60000)) << "scrivara-admin did not finish";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

class AdminToolTest : public ::testing::Test {
public:
    QString path(const QString& name = "vorn.dat") const { return dir.filePath(name); }

    // Runs SQL on a library through a connection of its own.
    void damage(const QString& file, const QString& sql) {
        Connection conn;
        conn.open(file, connection_settings::databasePassword());
        conn.exec(sql);
    }

    QTemporaryDir dir;
};

TEST_F(AdminToolTest, InitCreatesASoundLibrary) {
    const AdminRun init = admin({"init", path()});
    EXPECT_EQ(init.exitCode, 0) << init.err.toStdString();
    ASSERT_TRUE(QFile::exists(path()));
    Connection conn;
    ASSERT_NO_THROW(conn.open(path(), connection_settings::databasePassword()));
    EXPECT_EQ(store_test::scalar(conn, "SELECT count(*) FROM temp"), 1);
    conn.close();
    const AdminRun check = admin({"check", path()});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains("sound")) << check.out.toStdString();
}

TEST_F(AdminToolTest, InitNeverOverwritesAFile) {
    for (const QByteArray& content : {QByteArray("my thesis"), QByteArray()}) {
        store_test::writeFileBytes(path("thesis.dat"), content);
        const AdminRun run = admin({"init", path("thesis.dat")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains("thesis.dat")) << run.err.toStdString();
        EXPECT_EQ(store_test::fileBytes(path("thesis.dat")), content);
    }
    ASSERT_EQ(admin({"init", path()}).exitCode, 0);
    const QByteArray library = store_test::fileBytes(path());
    EXPECT_EQ(admin({"init", path()}).exitCode, 1);
    EXPECT_EQ(store_test::fileBytes(path()), library);
}

TEST_F(AdminToolTest, CheckReportsEachFaultInPlainWordsAndNeverWrites) {
    const struct {
        const char* what;
        std::function<void(AdminToolTest*, const QString&)> make;
        QStringList words; // all of these appear in the report
    } cases[] = {
        {"not a database",
         [](AdminToolTest*, const QString& f) {
             store_test::writeFileBytes(f, "just some text, not a library\n");
         },
         {"not a Scrivara library"}},
        {"missing file", [](AdminToolTest*, const QString&) {}, {"does not exist"}},
        {"missing table",
         [](AdminToolTest* t, const QString& f) { t->damage(f, "DROP TABLE richfile"); },
         {"richfile", "missing"}},
        {"missing column",
         [](AdminToolTest* t, const QString& f) {
             t->damage(f, "ALTER TABLE gl DROP COLUMN dztid");
         },
         {"gl", "dztid"}},
        {"incompatible column",
         [](AdminToolTest* t, const QString& f) {
             t->damage(
                 f, "DROP TABLE temp; CREATE TABLE temp (num BLOB); INSERT INTO temp VALUES (1)");
         },
         {"num", "temp", "BLOB"}},
        {"counter row missing",
         [](AdminToolTest* t, const QString& f) { t->damage(f, "DELETE FROM temp"); },
         {"temp", "no row"}},
        {"two counter rows",
         [](AdminToolTest* t, const QString& f) { t->damage(f, "INSERT INTO temp VALUES (7)"); },
         {"temp", "2 rows"}},
        {"link to a missing document",
         [](AdminToolTest* t, const QString& f) {
             t->damage(f, "INSERT INTO zt (id, name, preid, itno) VALUES (1, 'a', 0, 1);"
                          "INSERT INTO gl (ztid, fileid, aztid) VALUES (1, 99, 1)");
         },
         {"gl", "missing document", "fileid"}},
        {"link to a missing topic",
         [](AdminToolTest* t, const QString& f) {
             t->damage(f, "INSERT INTO mainfile (id, name) VALUES (1, 'd');"
                          "INSERT INTO gl (ztid, fileid, aztid) VALUES (77, 1, 77)");
         },
         {"gl", "missing topic", "ztid"}},
        {"link with a missing ancestor",
         [](AdminToolTest* t, const QString& f) {
             t->damage(f, "INSERT INTO mainfile (id, name) VALUES (1, 'd');"
                          "INSERT INTO zt (id, name, preid, itno) VALUES (2, 'b', 5, 1);"
                          "INSERT INTO gl (ztid, fileid, aztid, bztid) VALUES (2, 1, 5, 2)");
         },
         {"gl", "missing topic", "aztid"}},
        {"rich text of a missing document",
         [](AdminToolTest* t, const QString& f) {
             t->damage(f, "INSERT INTO richfile (fileid, richtext) VALUES (42, x'7b7d')");
         },
         {"richfile", "missing document"}},
        {"keyword index out of step with the text",
         [](AdminToolTest* t, const QString& f) {
             t->damage(f, "INSERT INTO mainfile (id, name, text) VALUES (1, 'd', 'words')");
         },
         {"search index", "document 1", "reindex"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file =
            path(QStringLiteral("case-%1.dat").arg(QString(c.what).replace(' ', '-')));
        if (QString(c.what) != "not a database" && QString(c.what) != "missing file") {
            ASSERT_EQ(admin({"init", file}).exitCode, 0);
        }
        c.make(this, file);
        const QByteArray before = store_test::fileBytes(file);
        const QDateTime modified = QFileInfo(file).lastModified();
        QThread::msleep(20); // so that a write would show in the time stamp
        const AdminRun run = admin({"check", file});
        EXPECT_EQ(run.exitCode, 1);
        const QString report = run.out + run.err;
        for (const QString& w : c.words)
            EXPECT_TRUE(report.contains(w, Qt::CaseInsensitive))
                << "missing \"" << w.toStdString() << "\" in: " << report.toStdString();
        EXPECT_FALSE(report.contains("sound"));
        EXPECT_EQ(store_test::fileBytes(file), before);
        EXPECT_EQ(QFileInfo(file).lastModified(), modified);
        if (QString(c.what) == "missing file") {
            EXPECT_FALSE(QFile::exists(file)) << "check creates nothing";
        }
    }
}

TEST_F(AdminToolTest, CheckPassesAFullSoundLibraryWithoutTouchingIt) {
    ASSERT_EQ(admin({"init", path()}).exitCode, 0);
    {
        Connection conn;
        conn.open(path(), connection_settings::databasePassword());
        const qint64 a = store_test::addTopic(conn, "甲", 0, 1);
        const qint64 b = store_test::addTopic(conn, "乙", a, 2);
        const qint64 c = store_test::addTopic(conn, "丙", b, 3);
        const qint64 d = store_test::addTopic(conn, "丁", c, 4);
        const qint64 doc = store_test::addDocument(conn, QString(200, QChar(0x6587)), "正文");
        store_test::addDocument(conn, "未命名");
        store_test::setRichText(conn, doc, "{\\rtf1 x}");
        store_test::addLink(conn, a, doc, a);
        store_test::addLink(conn, d, doc, a, b, c, d);
    }
    const QByteArray before = store_test::fileBytes(path());
    const AdminRun run = admin({"check", path()});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_EQ(store_test::fileBytes(path()), before);
}

TEST_F(AdminToolTest, WrongUseShowsTheUsage) {
    for (const QStringList& args :
         {QStringList{}, QStringList{"check"}, QStringList{"frobnicate", "x"},
          QStringList{"init", "a", "b"}}) {
        const AdminRun run = admin(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains("Usage")) << run.err.toStdString();
    }
}

} // namespace

TEST_F(AdminToolTest, SearchListsWhatTheWindowListsAndReindexBuildsTheIndex) {
    ASSERT_EQ(admin({"init", path()}).exitCode, 0);
    // A library from before the index: documents and no index tables.
    damage(path(), "DROP TABLE searchgram; DROP TABLE searchinfo;"
                   "INSERT INTO mainfile (id, name, text) VALUES (3, '乙', '中国历史');"
                   "INSERT INTO mainfile (id, name, text) VALUES (5, '甲', 'nothing');"
                   "INSERT INTO mainfile (id, name, text) VALUES (9, 'It''s', '中国');");
    const QString expected = QStringLiteral("3\t乙\n9\tIt's\n");
    AdminRun run = admin({"search", path(), "--body", "中国"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, expected);
    EXPECT_TRUE(run.err.contains("2 document(s)") && run.err.contains("scan"))
        << run.err.toStdString();

    run = admin({"reindex", path()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("complete")) << run.out.toStdString();
    EXPECT_EQ(admin({"check", path()}).exitCode, 0);

    run = admin({"search", path(), "--body", "中国"});
    EXPECT_EQ(run.out, expected);
    EXPECT_TRUE(run.err.contains("index")) << run.err.toStdString();
    run = admin({"search", path(), "it'S"}); // titles by default, any case
    EXPECT_EQ(run.out, QStringLiteral("9\tIt's\n"));
    // Every document, by title: the zh_CN collation puts Chinese (by pinyin)
    // before Latin.
    run = admin({"search", path(), "--body", ""});
    EXPECT_EQ(run.out, QStringLiteral("5\t甲\n3\t乙\n9\tIt's\n"));
    EXPECT_EQ(admin({"search", path(), "--both", "x"}).exitCode, 2);
}
