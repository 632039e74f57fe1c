// scrivara-admin init and check, run as the user runs them.
#include "store/StoreFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <functional>

namespace {

// Exit code and both output streams of one run of the tool; the tests below read exit codes as 0
// for a sound or repaired library, 1 for faults, refusals or damage, 2 for wrong use and 3 for a
// locked library.
struct AdminRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the executable named by the SCRIVARA_ADMIN macro and waits up to 60 seconds; the checks
// are EXPECTs, so a run that hangs or crashes still returns whatever it printed, and the test goes
// on to report its own mismatches.
AdminRun admin(const QStringList& args) {
    QProcess p;
    // The arguments go to the process as a list, so a path or a search term holding spaces or
    // quotes reaches the tool unchanged.
    p.start(QStringLiteral(SCRIVARA_ADMIN), args);
    EXPECT_TRUE(p.waitForFinished(60000)) << "scrivara-admin did not finish";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // Both streams are decoded with the local 8-bit codec, which is what the comparisons with
    // Chinese titles below depend on.
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Each test gets a fresh fixture and so its own temporary directory; every library a test makes
// lives there and is removed with it.
class AdminToolTest : public ::testing::Test {
public:
    // With no name given this is the library vorn.dat; the repair tests look for their copies by
    // this same base name.
    QString path(const QString& name = "vorn.dat") const { return dir.filePath(name); }

    // Runs SQL on a library through a connection of its own.
    void damage(const QString& file, const QString& sql) {
        // A connection of the test's own, apart from the tool's process, so the tool later opens a
        // file that the damage has already reached; it goes out of scope when the function
        // returns.
        Connection conn;
        conn.open(file, connection_settings::databasePassword());
        // The SQL string may hold several statements separated by semicolons; the cases below rely
        // on one call running all of them.
        conn.exec(sql);
    }

    QTemporaryDir dir;
};

// After init, the file must open with the program's password, hold exactly one counter row in
// temp, and pass check with a report that says "sound".
TEST_F(AdminToolTest, InitCreatesASoundLibrary) {
    const AdminRun init = admin({"init", path()});
    EXPECT_EQ(init.exitCode, 0) << init.err.toStdString();
    ASSERT_TRUE(QFile::exists(path()));
    Connection conn;
    ASSERT_NO_THROW(conn.open(path(), connection_settings::databasePassword()));
    EXPECT_EQ(store_test::scalar(conn, "SELECT count(*) FROM temp"), 1);
    // Closed before the check runs, so the tool reads the library with no other connection of this
    // test still open.
    conn.close();
    const AdminRun check = admin({"check", path()});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains("sound")) << check.out.toStdString();
}

TEST_F(AdminToolTest, InitNeverOverwritesAFile) {
    // A file with text and an empty file are both refused, so init treats a zero-length file as
    // present and leaves it as it was.
    for (const QByteArray& content : {QByteArray("my thesis"), QByteArray()}) {
        store_test::writeFileBytes(path("thesis.dat"), content);
        const AdminRun run = admin({"init", path("thesis.dat")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains("thesis.dat")) << run.err.toStdString();
        EXPECT_EQ(store_test::fileBytes(path("thesis.dat")), content);
    }
    // Init also refuses to run over a library it made itself: the second run exits 1 and the bytes
    // stay the same.
    ASSERT_EQ(admin({"init", path()}).exitCode, 0);
    const QByteArray library = store_test::fileBytes(path());
    EXPECT_EQ(admin({"init", path()}).exitCode, 1);
    EXPECT_EQ(store_test::fileBytes(path()), library);
}

TEST_F(AdminToolTest, CheckReportsEachFaultInPlainWordsAndNeverWrites) {
    // Each case names a fault, a way to make it on a fresh file, and words the report must hold,
    // matched without regard to case.
    const struct {
        const char* what;
        std::function<void(AdminToolTest*, const QString&)> make;
        QStringList words; // all of these appear in the report
    } cases[] = {
        {"not a database",
         [](AdminToolTest*, const QString& f) {
             // Written over no library at all, since this case skips init.
             store_test::writeFileBytes(f, "just some text, not a library\n");
         },
         {"not a Scrivara library"}},
        {"missing file", [](AdminToolTest*, const QString&) {}, {"does not exist"}},
        {"missing table",
         [](AdminToolTest* t, const QString& f) { t->damage(f, "DROP TABLE richfile"); },
         {"richfile", "missing"}},
        {"missing column",
         [](AdminToolTest* t, const QString& f) {
             // Removes a column that the check expects in gl.
             t->damage(f, "ALTER TABLE gl DROP COLUMN dztid");
         },
         {"gl", "dztid"}},
        {"incompatible column",
         [](AdminToolTest* t, const QString& f) {
             // Rebuilds temp with num as a BLOB column, so the table and its single row are there
             // but the column has the wrong type.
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
             // Topic 1 exists, but the link names document 99, which was never added.
             t->damage(f, "INSERT INTO zt (id, name, preid, itno) VALUES (1, 'a', 0, 1);"
                          "INSERT INTO gl (ztid, fileid, aztid) VALUES (1, 99, 1)");
         },
         {"gl", "missing document", "fileid"}},
        {"link to a missing topic",
         [](AdminToolTest* t, const QString& f) {
             // Document 1 exists, but the link names topic 77 in both ztid and aztid, and no such
             // topic was added.
             t->damage(f, "INSERT INTO mainfile (id, name) VALUES (1, 'd');"
                          "INSERT INTO gl (ztid, fileid, aztid) VALUES (77, 1, 77)");
         },
         {"gl", "missing topic", "ztid"}},
        {"link with a missing ancestor",
         [](AdminToolTest* t, const QString& f) {
             // Document 1 and topic 2 exist; the link's aztid is 5, topic 2's parent that was
             // never made, so the report must name aztid rather than ztid.
             t->damage(f, "INSERT INTO mainfile (id, name) VALUES (1, 'd');"
                          "INSERT INTO zt (id, name, preid, itno) VALUES (2, 'b', 5, 1);"
                          "INSERT INTO gl (ztid, fileid, aztid, bztid) VALUES (2, 1, 5, 2)");
         },
         {"gl", "missing topic", "aztid"}},
        {"rich text of a missing document",
         [](AdminToolTest* t, const QString& f) {
             // A rich-text row for document 42, which mainfile does not hold.
             t->damage(f, "INSERT INTO richfile (fileid, richtext) VALUES (42, x'7b7d')");
         },
         {"richfile", "missing document"}},
        {"keyword index out of step with the text",
         [](AdminToolTest* t, const QString& f) {
             // A document put in by plain SQL gets no rows in the search index, so its text and
             // the index disagree, and the report should point to reindex.
             t->damage(f, "INSERT INTO mainfile (id, name, text) VALUES (1, 'd', 'words')");
         },
         {"search index", "document 1", "reindex"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file name comes from the case name with spaces turned to dashes, e.g. "missing file"
        // becomes case-missing-file.dat, so each case has its own file.
        const QString file =
            path(QStringLiteral("case-%1.dat").arg(QString(c.what).replace(' ', '-')));
        // These two cases must not start from a library: one overwrites the file with text and the
        // other needs no file at all.
        if (QString(c.what) != "not a database" && QString(c.what) != "missing file") {
            ASSERT_EQ(admin({"init", file}).exitCode, 0);
        }
        c.make(this, file);
        const QByteArray before = store_test::fileBytes(file);
        const QDateTime modified = QFileInfo(file).lastModified();
        // Waits long enough that a write by the check would change the modification time compared
        // on the later line, even where file times are coarse.
        QThread::msleep(20); // so that a write would show in the time stamp
        const AdminRun run = admin({"check", file});
        EXPECT_EQ(run.exitCode, 1);
        // Faults may be printed to either stream, so the words are looked for in both together.
        const QString report = run.out + run.err;
        for (const QString& w : c.words)
            EXPECT_TRUE(report.contains(w, Qt::CaseInsensitive))
                << "missing \"" << w.toStdString() << "\" in: " << report.toStdString();
        // No damaged case may also call itself sound.
        EXPECT_FALSE(report.contains("sound"));
        EXPECT_EQ(store_test::fileBytes(file), before);
        EXPECT_EQ(QFileInfo(file).lastModified(), modified);
        // For the missing file, check must report it without creating an empty library in its
        // place.
        if (QString(c.what) == "missing file") {
            EXPECT_FALSE(QFile::exists(file)) << "check creates nothing";
        }
    }
}

// A library with a full four-level chain of topics, rich text, a link with a one-column path and
// one with a four-column path, and a raised counter must pass and stay byte for byte the same.
TEST_F(AdminToolTest, CheckPassesAFullSoundLibraryWithoutTouchingIt) {
    ASSERT_EQ(admin({"init", path()}).exitCode, 0);
    {
        Connection conn;
        conn.open(path(), connection_settings::databasePassword());
        // Each topic is the child of the one before, numbered 1 to 4, so the chain reaches level
        // 4, the deepest level the check allows.
        const qint64 a = store_test::addTopic(conn, "甲", 0, 1);
        const qint64 b = store_test::addTopic(conn, "乙", a, 2);
        const qint64 c = store_test::addTopic(conn, "丙", b, 3);
        const qint64 d = store_test::addTopic(conn, "丁", c, 4);
        const qint64 doc = store_test::addDocument(conn, QString(200, QChar(0x6587)), "正文");
        store_test::addDocument(conn, "未命名");
        store_test::setRichText(conn, doc, "{\\rtf1 x}");
        // A link to the top-level topic whose path holds only a, beside a link to d whose path
        // holds the whole chain a/b/c/d.
        store_test::addLink(conn, a, doc, a);
        store_test::addLink(conn, d, doc, a, b, c, d);
        // The ordering numbers in use run up to 4, so 5 is the smallest counter value that passes.
        conn.exec("UPDATE temp SET num = 5"); // the counter stays above every number given out
    }
    const QByteArray before = store_test::fileBytes(path());
    const AdminRun run = admin({"check", path()});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_EQ(store_test::fileBytes(path()), before);
}

// No arguments, a command with no path, an unknown command and init with a second path all exit 2
// and print the usage to standard error.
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

// Search and reindex on a library from before the index: the tool's search must give the same
// id-and-title lines with and without the index, and reindex must leave a library that passes
// check.
TEST_F(AdminToolTest, SearchListsWhatTheWindowListsAndReindexBuildsTheIndex) {
    ASSERT_EQ(admin({"init", path()}).exitCode, 0);
    // A library from before the index: documents and no index tables.
    damage(path(), "DROP TABLE searchgram; DROP TABLE searchinfo;"
                   "INSERT INTO mainfile (id, name, text) VALUES (3, '乙', '中国历史');"
                   "INSERT INTO mainfile (id, name, text) VALUES (5, '甲', 'nothing');"
                   "INSERT INTO mainfile (id, name, text) VALUES (9, 'It''s', '中国');");
    // Only documents 3 and 9 have text containing the search term, and their lines come out in
    // title order, not id order.
    const QString expected = QStringLiteral("3\t乙\n9\tIt's\n");
    AdminRun run = admin({"search", path(), "--body", "中国"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, expected);
    // Without the index tables the search reports a scan of the documents and the number it found.
    EXPECT_TRUE(run.err.contains("2 document(s)") && run.err.contains("scan"))
        << run.err.toStdString();

    run = admin({"reindex", path()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("complete")) << run.out.toStdString();
    // After reindex the documents put in by plain SQL no longer make the index fault seen in the
    // earlier check case.
    EXPECT_EQ(admin({"check", path()}).exitCode, 0);

    run = admin({"search", path(), "--body", "中国"});
    EXPECT_EQ(run.out, expected);
    EXPECT_TRUE(run.err.contains("index")) << run.err.toStdString();
    // With no --body the term is matched against titles, and "it'S" finds "It's", so case is
    // ignored.
    run = admin({"search", path(), "it'S"}); // titles by default, any case
    EXPECT_EQ(run.out, QStringLiteral("9\tIt's\n"));
    // Every document, by title: the zh_CN collation puts Chinese (by pinyin)
    // before Latin.
    run = admin({"search", path(), "--body", ""});
    // An empty body term matches every document; the three lines follow title order, so document 5
    // comes before 3 and 3 before 9.
    EXPECT_EQ(run.out, QStringLiteral("5\t甲\n3\t乙\n9\tIt's\n"));
    // Asking for an unknown option is wrong use, exit code 2.
    EXPECT_EQ(admin({"search", path(), "--both", "x"}).exitCode, 2);
}

namespace {

// A library with enough rows that a large update spills pages into the file
// before it commits.
void fillWithDocuments(const QString& file, int documents) {
    Connection conn;
    conn.open(file, connection_settings::databasePassword());
    // All the inserts go in one transaction, committed once on the last line of the function.
    Connection::Transaction t(conn);
    // Each body is 1500 copies of one lowercase letter, cycling through the alphabet: document 27
    // gets 'b' since 27 % 26 is 1.
    for (int i = 0; i < documents; ++i)
        store_test::addDocument(conn, QStringLiteral("文件%1").arg(i),
                                QString(1500, QChar('a' + i % 26)));
    t.commit();
}

// Opened for reading and writing without truncation, so only the given bytes at the given offset
// change and the rest of the file stays.
void corruptBytes(const QString& file, qint64 offset, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(offset);
    f.write(bytes);
}

} // namespace

// Like the earlier fault table, but each case also names the verdict that must open the report as
// "path: verdict", separating physical damage, from the first cases, from the logical faults that
// follow.
TEST_F(AdminToolTest, CheckTellsDamagedFromCrashedFromLogicallyBroken) {
    const struct {
        const char* what;
        std::function<void(AdminToolTest*, const QString&)> make;
        QString verdict;
        QStringList words;
    } cases[] = {
        {"cut by one byte",
         [](AdminToolTest*, const QString& f) {
             QFile file(f);
             // One byte short leaves a file size that no longer fits whole pages.
             ASSERT_TRUE(file.resize(file.size() - 1));
         },
         "damaged",
         {"cut short"}},
        {"cut by a page",
         [](AdminToolTest*, const QString& f) {
             QFile file(f);
             // One whole page short keeps the size a multiple of 4096 bytes but still leaves the
             // file cut short.
             ASSERT_TRUE(file.resize(file.size() - 4096));
         },
         "damaged",
         {"cut short"}},
        {"a page overwritten",
         [](AdminToolTest*, const QString& f) {
             // Forty documents, so that mainfile has a real root page to overwrite.
             fillWithDocuments(f, 40);
             qint64 root = 0;
             {
                 Connection conn;
                 conn.open(f, connection_settings::databasePassword());
                 // The root page number of mainfile, read from the schema, is counted from 1.
                 root = store_test::scalar(
                     conn, "SELECT rootpage FROM sqlite_master WHERE name = 'mainfile'");
             }
             // Page n starts at (n - 1) × 4096, so a root page of 2 is overwritten from offset
             // 4096 to 8191; the file keeps its size, so only the integrity check can find it.
             corruptBytes(f, (root - 1) * 4096, QByteArray(4096, '\x5A'));
         },
         "damaged",
         {"integrity"}},
        {"header garbled",
         [](AdminToolTest*, const QString& f) { corruptBytes(f, 16, QByteArray("\x00\x03", 2)); },
         "damaged",
         {}},
        {"siblings share an ordering number",
         [](AdminToolTest* t, const QString& f) {
             // Topics 2 and 3 are both children of topic 1 with ordering number 2; the counter is
             // set to 9 so that it raises no fault of its own.
             t->damage(f, "INSERT INTO zt (id, name, preid, itno) VALUES (1, 'a', 0, 1), "
                          "(2, 'b', 1, 2), (3, 'c', 1, 2); UPDATE temp SET num = 9");
         },
         "faults found",
         {"2 \"b\" and 3 \"c\" share ordering number 2 under topic 1"}},
        {"parent topic missing",
         [](AdminToolTest* t, const QString& f) {
             t->damage(f, "INSERT INTO zt (id, name, preid, itno) VALUES (4, 'x', 40, 1); "
                          "UPDATE temp SET num = 9");
         },
         "faults found",
         {"parent topic that does not exist", "4 \"x\" (preid 40)"}},
        {"counter not above the numbers in use",
         [](AdminToolTest* t, const QString& f) {
             // The counter equals the largest ordering number in use, 7, and must be above it.
             t->damage(f, "INSERT INTO zt (id, name, preid, itno) VALUES (1, 'a', 0, 7); "
                          "UPDATE temp SET num = 7");
         },
         "faults found",
         {"temp.num = 7", "(7)"}},
        {"a fifth-level topic",
         [](AdminToolTest* t, const QString& f) {
             // A chain a→b→c→d→e puts e at level 5, one deeper than allowed.
             t->damage(f, "INSERT INTO zt (id, name, preid, itno) VALUES (1, 'a', 0, 1), "
                          "(2, 'b', 1, 2), (3, 'c', 2, 3), (4, 'd', 3, 4), (5, 'e', 4, 5); "
                          "UPDATE temp SET num = 9");
         },
         "faults found",
         {"below level 4", "5 \"e\" at level 5"}},
        {"parents in a circle",
         [](AdminToolTest* t, const QString& f) {
             // Topic 1's parent is 2 and 2's parent is 1, so neither reaches the top.
             t->damage(f, "INSERT INTO zt (id, name, preid, itno) VALUES (1, 'a', 2, 1), "
                          "(2, 'b', 1, 2); UPDATE temp SET num = 9");
         },
         "faults found",
         {"circle"}},
        {"a link without a topic",
         [](AdminToolTest* t, const QString& f) {
             t->damage(f, "INSERT INTO mainfile (id, name) VALUES (1, 'd');"
                          "INSERT INTO gl (id, ztid, fileid) VALUES (6, NULL, 1)");
         },
         "faults found",
         {"no topic (ztid is empty)", "link 6"}},
        {"path columns disagree with the tree",
         [](AdminToolTest* t, const QString& f) {
             // Topic 2 lies under topic 1, so the tree gives the path 1/2/0/0, but the link stores
             // 3/2; the report writes an empty path column as 0.
             t->damage(f, "INSERT INTO zt (id, name, preid, itno) VALUES (1, 'a', 0, 1), "
                          "(2, 'b', 1, 2), (3, 'c', 0, 3); UPDATE temp SET num = 9;"
                          "INSERT INTO mainfile (id, name) VALUES (1, 'd');"
                          "INSERT INTO gl (id, ztid, fileid, aztid, bztid) VALUES (8, 2, 1, 3, 2)");
         },
         "faults found",
         {"disagree with the topic tree",
          "link 8 to topic 2 has 3/2/0/0 where the tree gives 1/2/0/0"}},
        {"a path column left over below the topic's level",
         [](AdminToolTest* t, const QString& f) {
             // Topic 1 is at level 1, so its link should hold only aztid = 1; the bztid of 2 is
             // the leftover the report must show.
             t->damage(f,
                       "INSERT INTO zt (id, name, preid, itno) VALUES (1, 'a', 0, 1);"
                       "UPDATE temp SET num = 9; INSERT INTO mainfile (id, name) VALUES (1, 'd');"
                       "INSERT INTO zt (id, name, preid, itno) VALUES (2, 'b', 1, 2);"
                       "INSERT INTO gl (id, ztid, fileid, aztid, bztid) VALUES (8, 1, 1, 1, 2)");
         },
         "faults found",
         {"link 8 to topic 1 has 1/2/0/0 where the tree gives 1/0/0/0"}},
        {"a document linked twice to one topic",
         [](AdminToolTest* t, const QString& f) {
             // Two identical links of document 3 to topic 1; the report counts them.
             t->damage(f,
                       "INSERT INTO zt (id, name, preid, itno) VALUES (1, 'a', 0, 1);"
                       "UPDATE temp SET num = 9; INSERT INTO mainfile (id, name) VALUES (3, 'd');"
                       "INSERT INTO gl (ztid, fileid, aztid) VALUES (1, 3, 1), (1, 3, 1)");
         },
         "faults found",
         {"document 3 under topic 1 (2 times)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file =
            path(QStringLiteral("case-%1.dat").arg(QString(c.what).replace(' ', '-')));
        ASSERT_EQ(admin({"init", file}).exitCode, 0);
        c.make(this, file);
        const QByteArray before = store_test::fileBytes(file);
        const AdminRun run = admin({"check", file});
        EXPECT_EQ(run.exitCode, 1);
        // Only standard output is read here: the first line must be the file path, a colon and the
        // verdict.
        EXPECT_TRUE(run.out.startsWith(file + ": " + c.verdict + "\n")) << run.out.toStdString();
        for (const QString& w : c.words)
            EXPECT_TRUE(run.out.contains(w, Qt::CaseInsensitive))
                << "missing \"" << w.toStdString() << "\" in: " << run.out.toStdString();
        EXPECT_EQ(store_test::fileBytes(file), before);
    }
}

TEST_F(AdminToolTest, CheckCallsALockedLibraryLockedAndAnInterruptedWriteRecoverable) {
    ASSERT_EQ(admin({"init", path()}).exitCode, 0);
    // Three hundred documents, so that the interrupted update below is large enough to spill pages
    // into the file.
    fillWithDocuments(path(), 300);

    // Another program in the middle of committing: readers must wait.
    {
        Connection other;
        other.open(path(), connection_settings::databasePassword());
        // The other connection holds an exclusive lock with an update not yet committed, so the
        // check cannot read the file.
        other.exec("BEGIN EXCLUSIVE; UPDATE temp SET num = num + 1");
        const AdminRun run = admin({"check", path()});
        EXPECT_EQ(run.exitCode, 3);
        // The lock must be reported as a lock, with exit 3, and not mistaken for a file that is
        // not a library.
        EXPECT_TRUE(run.out.contains("locked by another program")) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("not a Scrivara library"));
        // Releases the lock before the connection leaves its scope.
        other.exec("ROLLBACK");
    }

    // A write cut off after some of its pages reached the file: a copy of
    // the file and its journal taken mid-transaction is what a crash leaves.
    const QString crashed = path("crashed/vorn.dat");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(crashed).path()));
    {
        Connection writer;
        writer.open(path(), connection_settings::databasePassword());
        // A ten-page cache makes the large update spill its changed pages into the file before
        // commit, while the journal keeps the pages as they were.
        writer.exec("PRAGMA cache_size = 10; BEGIN; UPDATE mainfile SET text = upper(text), "
                    "name = name || 'x'; DELETE FROM zt");
        // The journal must exist at this point, or the copies taken next would not look like a
        // crash.
        ASSERT_TRUE(QFile::exists(path() + "-journal"));
        ASSERT_TRUE(QFile::copy(path(), crashed));
        ASSERT_TRUE(QFile::copy(path() + "-journal", crashed + "-journal"));
        // The original is rolled back; only the copied pair stays mid-transaction.
        writer.exec("ROLLBACK");
    }
    const QByteArray file = store_test::fileBytes(crashed);
    const QByteArray journal = store_test::fileBytes(crashed + "-journal");
    // The original is back at its committed state after the rollback, so a difference here shows
    // that spilled pages reached the crashed copy.
    ASSERT_NE(file, store_test::fileBytes(path())) << "the crashed file should hold spilled pages";
    const AdminRun run = admin({"check", crashed});
    EXPECT_EQ(run.exitCode, 1);
    // The verdict for a file with a pending journal is that it needs recovery, and the report adds
    // that it is sound once rolled back.
    EXPECT_TRUE(run.out.startsWith(crashed + ": needs recovery\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Once rolled back, the library is sound."))
        << run.out.toStdString();
    // The check must not end in a read-only error when it meets the pending journal.
    EXPECT_FALSE(run.out.contains("readonly"));
    // Neither the file nor its journal may change, so the check does not roll the write back
    // itself.
    EXPECT_EQ(store_test::fileBytes(crashed), file);
    EXPECT_EQ(store_test::fileBytes(crashed + "-journal"), journal);
}

TEST_F(AdminToolTest, RepairFixesTheLogicalFaultsAfterTakingACopy) {
    ASSERT_EQ(admin({"init", path()}).exitCode, 0);
    // Link 10 holds a wrong path and 11 repeats it, 12 names a missing document, 13 a missing
    // topic, 14 a topic below the orphan, and 15 has path columns left over below topic 1's level;
    // the counter of 3 is below the ordering numbers used.
    damage(path(),
           // siblings 2 and 3 share itno 5 under topic 1; 4 comes after them
           "INSERT INTO zt (id, name, preid, itno) VALUES (1, 'a', 0, 1), (2, 'b', 1, 5), "
           "(3, 'c', 1, 5), (4, 'd', 1, 6),"
           // 7 names a missing parent 70; 8 is its subtopic
           "(7, 'orphan', 70, 8), (8, 'below', 7, 9);"
           "UPDATE temp SET num = 3;"
           "INSERT INTO mainfile (id, name) VALUES (1, 'doc'), (2, 'doc2');"
           "INSERT INTO gl (id, ztid, fileid, aztid, bztid) VALUES (10, 2, 1, 9, 2),"
           "(11, 2, 1, 1, 2), (12, 2, 99, 1, 2), (13, 55, 1, 55, NULL), (14, 8, 2, 70, 7);"
           "INSERT INTO gl (id, ztid, fileid, aztid, bztid, cztid) VALUES (15, 1, 2, 1, 2, 3);"
           "INSERT INTO richfile (fileid, richtext) VALUES (1, x'7b7d'), (42, x'7b7d')");
    const QByteArray before = store_test::fileBytes(path());

    const AdminRun run = admin({"repair", path()});
    // Every fault made here is one repair can fix, so it ends with exit 0 and a sound library.
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("after repair: sound")) << run.out.toStdString();
    // c moves from 5 to 6 and d from 6 to 7, so b, c and d get distinct ordering numbers in their
    // old order.
    for (const char* words :
         {"Raised the ordering counter", "Renumbered topic 3 \"c\" from 5 to 6",
          "Renumbered topic 4 \"d\" from 6 to 7", "Moved topic 7 \"orphan\"",
          "Removed link 12: its document 99", "Removed link 13", "Removed link 11",
          "link 10 (document 1, topic 2) from the tree: 9/2/0/0 became 1/2/0/0",
          "Removed rich-text row"})
        EXPECT_TRUE(run.out.contains(words)) << words << "\n" << run.out.toStdString();

    // The copy holds the library as it was.
    const QStringList copies =
        QDir(dir.path()).entryList({"vorn.dat.before-repair-*"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    const AdminRun old = admin({"check", path(copies[0])});
    EXPECT_TRUE(old.out.contains("faults found")) << old.out.toStdString();

    Connection conn;
    conn.open(path(), connection_settings::databasePassword());
    // Lists the names of a topic's children in ordering-number order, joined by commas.
    const auto order = [&](qint64 parent) {
        QStringList names;
        Statement st(conn, "SELECT name FROM zt WHERE preid = ? ORDER BY itno");
        st.bind(1, parent);
        while (st.step())
            names << st.value(0).toString();
        return names.join(',');
    };
    EXPECT_EQ(order(1), "b,c,d") << "siblings keep their order";
    // Top-level topics have preid 0, so an id of 0 here would not be a real topic.
    const qint64 unfiled = store_test::scalar(conn, "SELECT id FROM zt WHERE name = '未归类'");
    ASSERT_NE(unfiled, 0);
    // The orphan 7 is moved under the new topic, and link 14, to 7's subtopic 8, now starts its
    // path with that topic.
    EXPECT_EQ(store_test::scalar(conn, "SELECT preid FROM zt WHERE id = 7"), unfiled);
    EXPECT_EQ(store_test::scalar(conn, "SELECT aztid FROM gl WHERE id = 14"), unfiled);
    // Link 15 to the top-level topic 1 keeps only aztid; its leftover bztid and cztid are cleared.
    EXPECT_EQ(store_test::scalar(conn, "SELECT count(*) FROM gl WHERE id = 15 AND bztid IS NULL "
                                       "AND cztid IS NULL"),
              1);
    // Of links 10 to 15, repair removes 11, 12 and 13, so 10, 14 and 15 remain.
    EXPECT_EQ(store_test::scalar(conn, "SELECT count(*) FROM gl"), 3);
    EXPECT_NE(store_test::fileBytes(path()), before);
}

TEST_F(AdminToolTest, RepairRefusesWhatItCannotFixSafely) {
    // A link without a topic and a fifth-level topic: reported, not guessed.
    ASSERT_EQ(admin({"init", path()}).exitCode, 0);
    // Neither fault has one right answer: which topic the link belongs to, and where the
    // fifth-level topic should go, so repair must report them and change nothing for them.
    damage(path(), "INSERT INTO zt (id, name, preid, itno) VALUES (1, 'a', 0, 1), (2, 'b', 1, 2), "
                   "(3, 'c', 2, 3), (4, 'd', 3, 4), (5, 'e', 4, 5); UPDATE temp SET num = 9;"
                   "INSERT INTO mainfile (id, name) VALUES (1, 'd');"
                   "INSERT INTO gl (id, ztid, fileid) VALUES (6, NULL, 1)");
    AdminRun run = admin({"repair", path()});
    EXPECT_EQ(run.exitCode, 1);
    // Each fault it will not fix is listed with the words "not changed".
    EXPECT_TRUE(run.out.contains("not changed: Link 6 of document 1 has no topic"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("not changed: Topic 5 \"e\" lies at level 5"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("after repair: faults found"));

    // A damaged file is left exactly as it is, and no copy is made.
    const QString damaged = path("damaged.dat");
    ASSERT_EQ(admin({"init", damaged}).exitCode, 0);
    {
        QFile f(damaged);
        ASSERT_TRUE(f.resize(f.size() - 1));
    }
    const QByteArray before = store_test::fileBytes(damaged);
    run = admin({"repair", damaged});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("damaged")) << run.out.toStdString();
    EXPECT_EQ(store_test::fileBytes(damaged), before);
    // Repair of a damaged file exits 1 before making any copy.
    EXPECT_TRUE(QDir(dir.path()).entryList({"damaged.dat.before-repair-*"}).isEmpty());

    // A locked one is not waited for.
    const QString locked = path("locked.dat");
    ASSERT_EQ(admin({"init", locked}).exitCode, 0);
    Connection other;
    other.open(locked, connection_settings::databasePassword());
    // As in the check test, an exclusive lock with an open update.
    other.exec("BEGIN EXCLUSIVE; UPDATE temp SET num = num + 1");
    run = admin({"repair", locked});
    // Exit 3 comes back at once, without waiting for the lock to go.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.out.contains("locked")) << run.out.toStdString();
    other.exec("ROLLBACK");
}

TEST_F(AdminToolTest, RepairRollsBackAnInterruptedWriteKeepingACopyOfIt) {
    ASSERT_EQ(admin({"init", path()}).exitCode, 0);
    // The copied pair is taken mid-transaction as in the check test above, here with only the
    // update.
    fillWithDocuments(path(), 200);
    const QString crashed = path("crashed/vorn.dat");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(crashed).path()));
    {
        Connection writer;
        writer.open(path(), connection_settings::databasePassword());
        writer.exec("PRAGMA cache_size = 10; BEGIN; UPDATE mainfile SET text = upper(text)");
        ASSERT_TRUE(QFile::copy(path(), crashed));
        ASSERT_TRUE(QFile::copy(path() + "-journal", crashed + "-journal"));
        writer.exec("ROLLBACK");
    }
    const AdminRun run = admin({"repair", crashed});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    // Repair rolls the interrupted write back, deletes the journal and leaves a library that
    // passes check.
    EXPECT_TRUE(run.out.contains("changed: Rolled back the interrupted write"));
    EXPECT_TRUE(run.out.contains("after repair: sound"));
    EXPECT_FALSE(QFile::exists(crashed + "-journal"));
    const QStringList copies =
        QDir(QFileInfo(crashed).path()).entryList({"vorn.dat.before-repair-*"}, QDir::Files);
    // The directory holds only the crashed pair, so both copies come from this repair.
    EXPECT_EQ(copies.size(), 2) << copies.join(' ').toStdString(); // the file and its journal
    Connection conn;
    // Opened read-only, so this query cannot itself roll anything back.
    conn.open(crashed, connection_settings::databasePassword(), Connection::Mode::ReadOnly);
    // Every body is lowercase letters, so none equals its upper-case form after the rollback; had
    // the update survived, all 200 would match.
    EXPECT_EQ(store_test::scalar(conn, "SELECT count(*) FROM mainfile WHERE text = upper(text)"),
              0);
}
