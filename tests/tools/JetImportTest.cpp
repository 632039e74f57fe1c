// Importing libraries of the old program (Jet 4.0 files).
#include "JetFixture.h"

#include "search/SearchCommand.h"
#include "store/SearchIndex.h"

#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/LibraryCheck.h"
#include "tools/JetImport.h"
#include "tools/JetReader.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using jet_test::fixture;

namespace {

QVariant N() {
    return QVariant();
}
QVariant I(qint64 v) {
    return QVariant(v);
}
QVariant T(const char* utf8) {
    return QVariant(QString::fromUtf8(utf8));
}

// Every row of a table as values, in id order (temp has no id).
QVector<QVariantList> rows(const QString& library, const QString& sql) {
    Connection conn;
    conn.open(library, connection_settings::databasePassword(), Connection::Mode::ReadOnly);
    Statement st(conn, sql);
    QVector<QVariantList> out;
    // Each row is collected in the query's column order; the caller's ORDER BY provides the id
    // order.
    while (st.step()) {
        QVariantList row;
        for (int i = 0; i < st.columnCount(); ++i)
            row << st.value(i);
        out << row;
    }
    return out;
}

// Each test works in its own temporary folder. leftovers lists plain files only, so a stray
// library or temporary file left by an import shows up.
class JetImportTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // The folder holds nothing but what the test put there.
    QStringList leftovers() const { return QDir(dir.path()).entryList(QDir::Files); }

    QTemporaryDir dir;
};

TEST_F(JetImportTest, BothFixturesBecomeSoundLibrariesWithEveryValueKept) {
    // The password in the second file's header must not stop the import.
    for (const char* name : {"small.mdb", "small-password.mdb"}) {
        SCOPED_TRACE(name);
        const QByteArray before = jet_test::readAll(fixture(name));
        const QString out = path(QStringLiteral("%1.dat").arg(name));
        // The result carries per-table figures read from the old file and from the new library.
        const jet::ImportResult result = jet::importLibrary(fixture(name), out);

        EXPECT_EQ(jet_test::readAll(fixture(name)), before) << "the old file was changed";
        EXPECT_TRUE(checkLibrary(out).isEmpty()) << checkLibrary(out).join('\n').toStdString();

        // The rows went in without the keyword index; searches must not
        // trust an empty index, so every title is found.
        {
            Connection conn;
            conn.open(out, connection_settings::databasePassword());
            EXPECT_FALSE(search_index::progress(conn).complete);
            Statement titles(conn, "SELECT id, name FROM mainfile WHERE length(name) > 0");
            while (titles.step()) {
                const SearchResult found =
                    SearchCommand(conn).run({titles.value(1).toString(), true});
                // Each titled document must be among the ids found when searching for its own
                // title.
                EXPECT_TRUE(found.ids.contains(titles.integer(0)))
                    << titles.value(1).toString().toStdString();
            }
        }

        // Rows, id sums and highest ids as the fixture's README lists them.
        const struct {
            const char* table;
            qint64 rows, idSum, maxId;
        } figures[] = {{"mainfile", 5, 18, 6},
                       {"richfile", 4, 12, 5},
                       {"zt", 6, 25, 7},
                       {"gl", 5, 18, 6},
                       {"temp", 1, 15, 15}};
        // Five tables are counted, and the new library's figures must equal the old file's, so no
        // row was lost or given a new id.
        ASSERT_EQ(result.oldFigures.size(), 5);
        for (const auto& f : figures) {
            const auto it = std::find_if(
                result.oldFigures.begin(), result.oldFigures.end(),
                [&](const jet::TableFigures& t) { return t.table == QLatin1String(f.table); });
            ASSERT_NE(it, result.oldFigures.end()) << f.table;
            EXPECT_EQ(it->rows, f.rows) << f.table;
            EXPECT_EQ(it->idSum, f.idSum) << f.table;
            EXPECT_EQ(it->maxId, f.maxId) << f.table;
        }
        EXPECT_EQ(result.oldFigures, result.newFigures);

        // Ids jump from 2 to 4: gaps in the old ids are kept, not closed up.
        const QVector<QVariantList> documents{
            {I(1), T("宋词选读"),
             T("苏轼《水调歌头》：明月几时有？把酒问青天。\r\n不知天上宫阙，今夕是何年。"), I(3),
             N(), N()},
            // Zero-length paths stay zero-length, apart from NULL.
            {I(2), T("Notes on Su Shi 苏轼笔记"),
             T("Su Shi (1037-1101) was a poet of the Song dynasty.\r\n"
               "他的/<赤壁赋>/作于黄州，见/<前后两篇>/。\r\nPath: C:\\docs\\{draft}"),
             N(), T(""), T("")},
            {I(4), T("English only document"),
             T("Plain ASCII body.\r\nSecond line with \"quotes\" and 'apostrophes'."), I(0), N(),
             N()},
            {I(5), T("唐诗三百首 (excerpt)"),
             T("床前明月光，疑是地上霜。\r\n举头望明月，低头思故乡。"), N(), T("files/a.pdf"),
             T("covers/a.jpg")},
            {I(6), T("未归类 Unfiled"), T("这篇文档没有分类。\r\nThis document has no topic link."),
             N(), N(), N()},
        };
        EXPECT_EQ(rows(out, "SELECT id, name, text, times, othersource, othersourceb FROM "
                            "mainfile ORDER BY id"),
                  documents);
        // preid 0 marks a top-level topic; topics 6 and 7 have no itno.
        const QVector<QVariantList> topics{
            {I(1), T("历史"), I(10), I(0)}, {I(2), T("宋代"), I(11), I(1)},
            {I(4), T("文学"), I(13), I(2)}, {I(5), T("苏轼 [东坡]/诗词"), I(14), I(4)},
            {I(6), T("哲学"), N(), I(0)},   {I(7), T("Misc notes"), N(), I(0)},
        };
        EXPECT_EQ(rows(out, "SELECT id, name, itno, preid FROM zt ORDER BY id"), topics);
        // Each link names a topic (ztid), a document (fileid) and the chain of topics from the top
        // in aztid to dztid, with unused levels NULL. Document 6 has no link.
        const QVector<QVariantList> links{
            {I(1), I(2), I(1), I(1), I(2), N(), N()},   {I(2), I(4), I(2), I(1), I(2), I(4), N()},
            {I(4), I(5), I(5), I(1), I(2), I(4), I(5)}, {I(5), I(6), I(2), I(6), N(), N(), N()},
            {I(6), I(7), I(4), I(7), N(), N(), N()},
        };
        EXPECT_EQ(rows(out, "SELECT id, ztid, fileid, aztid, bztid, cztid, dztid FROM gl ORDER BY "
                            "id"),
                  links);
        // temp holds a single value and has no id column.
        EXPECT_EQ(rows(out, "SELECT num FROM temp"), QVector<QVariantList>{{I(15)}});
        // richfile ids differ from the documents' ids, so rows are matched by fileid; document 4
        // has no rich text.
        EXPECT_EQ(rows(out, "SELECT id, fileid FROM richfile ORDER BY id"),
                  (QVector<QVariantList>{{I(1), I(5)}, {I(2), I(1)}, {I(4), I(2)}, {I(5), I(6)}}));

        // Document 2's rich text, byte for byte (code page 936 escapes, CRLF).
        const QByteArray rtf =
            "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{\\f0\\fnil"
            "\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\r\n"
            "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
            "\\viewkind4\\uc1\\pard\\lang2052\\f0\\fs18 Su Shi (1037-1101) was a poet of the Song "
            "dynasty.\\par\r\n"
            "\\'cb\\'fb\\'b5\\'c4\\cf1 /<\\cf0 \\'b3\\'e0\\'b1\\'da\\'b8\\'b3\\cf1 >/\\cf0 "
            "\\'d7\\'f7\\'d3\\'da\\'bb\\'c6\\'d6\\'dd\\'a3\\'ac\\'bc\\'fb\\cf1 /<\\cf0 "
            "\\'c7\\'b0\\'ba\\'f3\\'c1\\'bd\\'c6\\'aa\\cf1 >/\\cf0 \\'a1\\'a3\\par\r\n"
            "Path: C:\\\\docs\\\\\\{draft\\}\\par\r\n"
            "}\r\n";
        // Compared as raw bytes, so escapes and CRLFs must come through exactly as stored in the
        // old file.
        EXPECT_EQ(rows(out, "SELECT richtext FROM richfile WHERE id = 4").value(0).value(0),
                  QVariant(rtf));
    }
    EXPECT_EQ(leftovers(), (QStringList{"small-password.mdb.dat", "small.mdb.dat"}));
}

TEST_F(JetImportTest, BodiesLongerThanLibmdbsBindSizeArriveWhole) {
    // 12000 characters: 24000 bytes in the file and about 34 KB as UTF-8,
    // both past the 16 KB at which libmdb's bound columns cut values.
    QString body;
    // The loop overshoots 12000 characters, and the truncate cuts the body to exactly that length,
    // possibly mid-line.
    for (int i = 0; body.size() < 12000; ++i)
        body += QString::fromUtf8("第%1段：长文本，不可截断。Line %1.\r\n").arg(i);
    body.truncate(12000);
    // withLongBody returns an empty array when document 1's memo header is not found exactly once.
    const QByteArray file = jet_test::withLongBody(body);
    ASSERT_FALSE(file.isEmpty()) << "document 1's memo header was not found";
    ASSERT_TRUE(jet_test::writeAll(path("long.mdb"), file));

    jet::importLibrary(path("long.mdb"), path("vorn.dat"));
    const QVariant text = rows(path("vorn.dat"), "SELECT text FROM mainfile WHERE id = 1")[0][0];
    // Length is compared first, so a cut body shows as a short size rather than only a long text
    // diff.
    EXPECT_EQ(text.toString().size(), body.size());
    EXPECT_EQ(text.toString(), body);
    // The row's other columns are read from the row's own page, not the
    // memo's pages the body was fetched from.
    EXPECT_EQ(rows(path("vorn.dat"), "SELECT times, name FROM mainfile WHERE id = 1")[0],
              (QVariantList{I(3), T("宋词选读")}));
}

TEST_F(JetImportTest, TextIsDecodedFromJetsEncodings) {
    const struct {
        QByteArray raw;
        QString text;
    } cases[] = {
        {QByteArray(), QString()},
        {jet_test::ucs2(QString::fromUtf8("中文 and ASCII")), QString::fromUtf8("中文 and ASCII")},
        {QByteArray("\xff\xfe"
                    "files/a.pdf"),
         "files/a.pdf"},
        {QByteArray("\xff\xfe"
                    "caf\xe9"),
         QString::fromUtf8("café")},
        // Runs switched by a 0x00 byte: one byte per character, then two.
        {QByteArray("\xff\xfe"
                    "ab\x00",
                    5) +
             jet_test::ucs2(QString::fromUtf8("中文")) +
             QByteArray("\x00"
                        "c",
                        2),
         QString::fromUtf8("ab中文c")},
        // A character outside the basic plane, as a surrogate pair.
        {jet_test::ucs2(QString::fromUtf8("𠀀x")), QString::fromUtf8("𠀀x")},
        // An odd byte at the end carries no character.
        {jet_test::ucs2("ok") + 'z', "ok"},
    };
    // Without a leading FF FE, bytes are read as two-byte little-endian units. With it, each byte
    // is one character (see the café case) until a 0x00 switches to two-byte units and back.
    for (const auto& c : cases)
        EXPECT_EQ(jet::decodeText(c.raw), c.text) << c.raw.toHex().toStdString();
}

TEST_F(JetImportTest, RichTextKeepsCharactersTheRtfDeclaresOrEscapesThem) {
    // Text that is already RTF passes through unchanged; 宋 becomes its two code page 936 bytes.
    EXPECT_EQ(jet::richTextBytes("{\\rtf1 plain}"), QByteArray("{\\rtf1 plain}"));
    EXPECT_EQ(jet::richTextBytes(QString::fromUtf8("宋")), QByteArray("\xcb\xce"));
    // No code page 936 character: RTF Unicode escapes of both halves.
    EXPECT_EQ(jet::richTextBytes(QString::fromUtf8("a😀")), QByteArray("a\\u-10179?\\u-8704?"));
}

TEST_F(JetImportTest, BadOldFilesAreRefusedWithAClearMessageAndNothingWritten) {
    const QByteArray good = jet_test::readAll(fixture("small.mdb"));
    // Damaged variants: two rename a table or a column by patching its UCS-2 name once. The third
    // writes the ACE text over the 15 bytes at offset 4 and must be reported as the wrong version.
    QByteArray noTemp = good, noItno = good, ace = good;
    ASSERT_TRUE(jet_test::patchOnce(noTemp, jet_test::ucs2("temp"), jet_test::ucs2("xemp")));
    ASSERT_TRUE(jet_test::patchOnce(noItno, jet_test::ucs2("itno"), jet_test::ucs2("itnx")));
    ace.replace(4, 15, "Standard ACE DB");
    using K = jet::JetError::Kind;
    const struct {
        const char* what;
        QByteArray bytes;
        QStringList words;
        jet::JetError::Kind kind;
    } cases[] = {
        {"a text file", "just some notes, not a database\n", {"not a Jet"}, K::NotJet},
        {"an empty file", "", {"not a Jet"}, K::NotJet},
        {"an Access 2007 file", ace, {"ACE", "not a Jet 4.0"}, K::WrongVersion},
        {"cut inside a page", good.left(100000), {"truncated"}, K::Damaged},
        {"cut after the table list", good.left(10 * 4096), {"damaged"}, K::NotALibrary},
        {"cut before the last data pages",
         good.left(40 * 4096),
         {"truncated", "mainfile"},
         K::Damaged},
        {"a table missing", noTemp, {"no table \"temp\""}, K::NotALibrary},
        {"a column missing", noItno, {"\"zt\"", "no column \"itno\""}, K::NotALibrary},
    };
    // Each case must throw JetError of the listed kind, with every listed word in its message. It
    // must leave only the unchanged old file in the folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(jet_test::writeAll(path("old.mdb"), c.bytes));
        try {
            jet::importLibrary(path("old.mdb"), path("vorn.dat"));
            // ADD_FAILURE rather than a return, so the leftover checks below still run.
            ADD_FAILURE() << "imported";
        } catch (const jet::JetError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            for (const QString& w : c.words)
                EXPECT_TRUE(e.message().contains(w)) << e.message().toStdString();
        }
        EXPECT_EQ(leftovers(), QStringList{"old.mdb"});
        EXPECT_EQ(jet_test::readAll(path("old.mdb")), c.bytes);
    }
}

TEST_F(JetImportTest, AnExistingNewFileIsNeverWrittenOverAndCancelLeavesNothing) {
    ASSERT_TRUE(jet_test::writeAll(path("vorn.dat"), "my thesis"));
    // An existing target is refused and keeps its content; a missing source is refused as well.
    EXPECT_THROW(jet::importLibrary(fixture("small.mdb"), path("vorn.dat")), jet::JetError);
    EXPECT_EQ(jet_test::readAll(path("vorn.dat")), QByteArray("my thesis"));
    EXPECT_THROW(jet::importLibrary(path("missing.mdb"), path("new.dat")), jet::JetError);

    int calls = 0;
    // Progress callback: returning false cancels. It lets every table before gl through and stops
    // at the first call for gl.
    auto cancelInGl = [&](const QString& table, qint64, qint64) {
        ++calls;
        return table != QLatin1String("gl");
    };
    EXPECT_THROW(jet::importLibrary(fixture("small.mdb"), path("new.dat"), cancelInGl),
                 jet::JetError);
    // More than three calls shows earlier tables were reached before the cancel.
    EXPECT_GT(calls, 3);
    // Only the earlier vorn.dat remains: the cancelled import left neither new.dat nor a temporary
    // file.
    EXPECT_EQ(leftovers(), QStringList{"vorn.dat"});
}

TEST_F(JetImportTest, TheCommandPrintsTheFiguresOrTheFault) {
    QProcess p;
    // The figures are printed as table name, rows, id sum and highest id, matched below with any
    // spacing.
    p.start(QStringLiteral(SCRIVARA_ADMIN), {"import-jet", fixture("small.mdb"), path("vorn.dat")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("mainfile\\s+5\\s+18\\s+6"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("zt\\s+6\\s+25\\s+7"))) << out.toStdString();
    EXPECT_TRUE(out.contains("sound")) << out.toStdString();
    // Document 5's attachment and cover are not beside the new library.
    EXPECT_TRUE(out.contains("2 file paths, 0 of them found")) << out.toStdString();

    // The same command again finds vorn.dat in place and must refuse with exit code 1.
    p.start(QStringLiteral(SCRIVARA_ADMIN), {"import-jet", fixture("small.mdb"), path("vorn.dat")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains("already exists") && err.contains("Nothing was written"))
        << err.toStdString();
}

} // namespace
