// Exporting a library as files, and adding files to a library.
#include "JetFixture.h"

#include "richtext/RtfReader.h"
#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/LibraryCheck.h"
#include "tools/Export.h"
#include "tools/ImportFiles.h"
#include "tools/JetImport.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QUrl>

using namespace exporting;

namespace {

// Opens the library read-only with the configured password. Returns the first column of the first
// row, or an invalid QVariant when the query yields no row.
QVariant scalar(const QString& library, const QString& sql) {
    Connection conn;
    conn.open(library, connection_settings::databasePassword(), Connection::Mode::ReadOnly);
    Statement st(conn, sql);
    return st.step() ? st.value(0) : QVariant();
}

// Every file below `dir`, relative to it, sorted.
QStringList filesBelow(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

QString text(const QString& path) {
    return QString::fromUtf8(jet_test::readAll(path));
}

// (title, plain text) of every document of a library, line ends as LF.
QSet<QPair<QString, QString>> titlesAndTexts(const QString& library) {
    Connection conn;
    conn.open(library, connection_settings::databasePassword(), Connection::Mode::ReadOnly);
    Statement st(conn, "SELECT name, text FROM mainfile");
    QSet<QPair<QString, QString>> out;
    // CRLF is folded to LF so bodies compare equal whether or not a round trip kept Windows line
    // ends.
    while (st.step())
        out.insert({st.value(0).toString(),
                    st.value(1).toString().replace(QLatin1String("\r\n"), QLatin1String("\n"))});
    return out;
}

// Each test gets a fresh converted copy of the fixture library in its own temporary folder,
// together with the two files document 5 refers to.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared Jet fixture, converted, with its attachment and cover
        // beside the library (their paths are relative to its folder).
        ASSERT_TRUE(QDir(dir.path()).mkpath("lib/files"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("lib/covers"));
        // The library is built inside lib/, the folder made above, and is every test's starting
        // point.
        jet::importLibrary(jet_test::fixture("small.mdb"), library());
        ASSERT_TRUE(jet_test::writeAll(path("lib/files/a.pdf"), "%PDF-1.4 attachment"));
        ASSERT_TRUE(jet_test::writeAll(path("lib/covers/a.jpg"), "\xff\xd8 cover"));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // The library sits in lib/, so the paths files/a.pdf and covers/a.jpg stored for document 5
    // resolve to the files made in SetUp.
    QString library() const { return path("lib/vorn.dat"); }

    QTemporaryDir dir;
};

TEST_F(ExportTest, TheWholeLibraryBecomesATreeOfFoldersWithAnIndexThatLinksEveryDocument) {
    // Byte copy kept to show the export only reads the library.
    const QByteArray before = jet_test::readAll(library());
    int lastDone = 0, calls = 0;
    const ExportSummary s =
        exportLibrary({library(), path("out"), std::nullopt, Format::Html}, [&](int done, int) {
            ++calls;
            lastDone = done;
        });
    EXPECT_EQ(jet_test::readAll(library()), before) << "the library was changed";

    // Document 2 is filed twice and so written twice; document 6 has no
    // link; document 5 brings its attachment and cover.
    EXPECT_EQ(filesBelow(path("out")),
              (QStringList{
                  "Misc notes/English only document (4).html",
                  "index.html",
                  "历史/宋代/宋词选读 (1).html",
                  "历史/宋代/文学/Notes on Su Shi 苏轼笔记 (2).html",
                  "历史/宋代/文学/苏轼 [东坡]_诗词/唐诗三百首 (excerpt) (5) - a.jpg",
                  "历史/宋代/文学/苏轼 [东坡]_诗词/唐诗三百首 (excerpt) (5) - a.pdf",
                  "历史/宋代/文学/苏轼 [东坡]_诗词/唐诗三百首 (excerpt) (5).html",
                  "哲学/Notes on Su Shi 苏轼笔记 (2).html",
                  "未归类文档/未归类 Unfiled (6).html",
              }));
    // Document 2 is written under two topics, so five documents give six files. The two
    // attachments are the copied .pdf and .jpg.
    EXPECT_EQ(s.files, 6);
    EXPECT_EQ(s.documents, 5);
    EXPECT_EQ(s.topics, 6);
    EXPECT_EQ(s.attachments, 2);
    EXPECT_TRUE(s.warnings.isEmpty()) << s.warnings.join('\n').toStdString();
    // One progress call per document file, so both calls and the last done value equal s.files.
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(lastDone, 6);
    EXPECT_EQ(jet_test::readAll(
                  path("out/历史/宋代/文学/苏轼 [东坡]_诗词/唐诗三百首 (excerpt) (5) - a.pdf")),
              QByteArray("%PDF-1.4 attachment"));

    // Every link of the index leads to a document file, and every document
    // file has a link.
    const QString index = text(path("out/index.html"));
    QStringList linked;
    // Each captured link is percent-decoded so it compares as a plain relative path.
    static const QRegularExpression href("href=\"([^\"]+)\"");
    for (auto it = href.globalMatch(index); it.hasNext();)
        linked << QUrl::fromPercentEncoding(it.next().captured(1).toUtf8());
    linked.sort();
    // Document files are told from attachments and the index by their trailing "(id).html";
    // attachments end in " - name.ext".
    QStringList documents =
        filesBelow(path("out")).filter(QRegularExpression("\\(\\d+\\)\\.html$"));
    EXPECT_EQ(linked, documents);
    // The tree with its counts (links/subtopics), names as they are.
    for (const char* entry :
         {"宋代</span> <span class=\"count\">[1/1]", "历史</span> <span class=\"count\">[0/1]",
          "苏轼 [东坡]/诗词</span> <span class=\"count\">[1/0]", ">Notes on Su Shi 苏轼笔记</a>",
          "<meta charset=\"utf-8\">"})
        EXPECT_TRUE(index.contains(QString::fromUtf8(entry))) << entry;

    // Rich text keeps its formatting; annotations are highlighted.
    const QString doc2 = text(path("out/哲学/Notes on Su Shi 苏轼笔记 (2).html"));
    EXPECT_TRUE(doc2.contains("<title>Notes on Su Shi 苏轼笔记</title>"));
    // The colour's hex value is not fixed, only its form inside the annotated span.
    EXPECT_TRUE(doc2.contains(QRegularExpression("background-color:#[0-9a-f]+;\">赤壁赋</span>")))
        << doc2.toStdString();
    EXPECT_TRUE(doc2.contains("color:#ff0000")) << "the red markers were lost";
    // Document 1 has no annotation, so no highlight may appear in its file.
    EXPECT_FALSE(text(path("out/历史/宋代/宋词选读 (1).html")).contains("background-color"));
}

TEST_F(ExportTest, EachFormatKeepsWhatItCanOfTheBody) {
    // With topic 4 as the root, its own folder 文学 is the top of the export; the extension is added
    // per format.
    const QString doc2 = QString::fromUtf8("文学/Notes on Su Shi 苏轼笔记 (2).");
    const QByteArray rtf =
        scalar(library(), "SELECT richtext FROM richfile WHERE fileid = 2").toByteArray();
    // Each format with a check of document 2's body. RTF must be the stored bytes unchanged. Text
    // must be the plain body with LF line ends. Markdown must protect the annotation markers and
    // backslashes.
    const struct {
        Format format;
        std::function<void(const QByteArray&)> expect;
    } cases[] = {
        {Format::Rtf, [&](const QByteArray& b) { EXPECT_EQ(b, rtf); }},
        {Format::Txt,
         [](const QByteArray& b) {
             EXPECT_EQ(QString::fromUtf8(b),
                       QString::fromUtf8("Su Shi (1037-1101) was a poet of the Song dynasty.\n"
                                         "他的/<赤壁赋>/作于黄州，见/<前后两篇>/。\n"
                                         "Path: C:\\docs\\{draft}\n"));
         }},
        {Format::Md,
         [](const QByteArray& b) {
             const QString md = QString::fromUtf8(b);
             // The /<…>/ annotation is expected inside a code span, so its characters are not
             // taken as Markdown.
             EXPECT_TRUE(md.contains(QString::fromUtf8("他的`/<赤壁赋>/`作于"))) << b.toStdString();
             // The path's backslashes are expected doubled so Markdown does not read them as
             // escapes.
             EXPECT_TRUE(md.contains("C:\\\\docs\\\\{draft}")) << b.toStdString();
         }},
    };
    for (const auto& c : cases) {
        const QString out = path("out-" + extension(c.format));
        // Each format writes to its own folder out-<extension>, so no export meets the refusal of
        // a non-empty folder.
        exportLibrary({library(), out, 4, c.format});
        SCOPED_TRACE(extension(c.format).toStdString());
        // Only topic 4 and below (two documents, one with an attachment and
        // a cover); no unfiled folder.
        EXPECT_EQ(filesBelow(out).size(), 5) << filesBelow(out).join('\n').toStdString();
        c.expect(jet_test::readAll(out + '/' + doc2 + extension(c.format)));
    }
}

TEST_F(ExportTest, RefusalsLeaveEverythingAsItWas) {
    // A folder holding someone's file is refused with ToolError, and its content stays exactly as
    // it was.
    ASSERT_TRUE(QDir(dir.path()).mkpath("full"));
    ASSERT_TRUE(jet_test::writeAll(path("full/notes.txt"), "mine"));
    EXPECT_THROW(exportLibrary({library(), path("full"), std::nullopt, Format::Html}), ToolError);
    EXPECT_EQ(QDir(path("full")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"notes.txt"});
    // A topic that does not exist, and an old-format file given as the library, are both refused
    // before any folder is made.
    EXPECT_THROW(exportLibrary({library(), path("out"), 99, Format::Html}), ToolError);
    EXPECT_THROW(
        exportLibrary({jet_test::fixture("small.mdb"), path("out"), std::nullopt, Format::Html}),
        ToolError);
    // Nothing left over: no export folder and no temporary one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              (QStringList{"full", "lib"}));
    // An empty folder is fine.
    ASSERT_TRUE(QDir(dir.path()).mkpath("empty"));
    // Topic 7 holds only document 4, so its file lands under that topic's own folder.
    EXPECT_NO_THROW(exportLibrary({library(), path("empty"), 7, Format::Txt}));
    EXPECT_TRUE(QFile::exists(path("empty/Misc notes/English only document (4).txt")));
}

TEST_F(ExportTest, NamesAreMadeSafeAndSiblingsNeverCollide) {
    const struct {
        QString in, out;
    } names[] = {
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"  ..hidden. ", "hidden"},
        {"tab\there\nline", "tab here line"},
        {"", "_"},
        {"...", "_"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"苏轼 [东坡]", "苏轼 [东坡]"},
    };
    // Forbidden characters become _, and tab and newline become spaces. Outer spaces and dots are
    // cut, and an empty result becomes _. Device names like CON, even with an extension, get a
    // leading _.
    for (const auto& n : names)
        EXPECT_EQ(safeFileName(n.in), n.out) << n.in.toStdString();
    // Cut to the byte limit on a character boundary.
    const QString longName = QString(100, QChar(0x6587)); // 文 x 100, 300 bytes
    // The default limit keeps 40 three-byte characters, 120 bytes of the 300.
    EXPECT_EQ(safeFileName(longName), QString(40, QChar(0x6587)));
    // With a 6-byte limit, "a" plus one 4-byte emoji is 5 bytes. A second would make 9, so it is
    // dropped whole, not split.
    EXPECT_EQ(safeFileName(QString::fromUtf8("a😀😀"), 6), QString::fromUtf8("a😀"));

    // Sibling topics whose safe names differ only in letter case.
    Connection conn;
    // Opened without the read-only mode so two topics and their links can be added.
    conn.open(library(), connection_settings::databasePassword());
    // Both topics are top-level (preid 0). 'A/B' becomes A_B, which matches a_b but for case, so
    // the second sibling gets " (2)".
    conn.exec("INSERT INTO zt (id, name, itno, preid) VALUES (20, 'A/B', 30, 0), "
              "(21, 'a_b', 31, 0)");
    // Document 4 is linked under both new topics, so each folder receives its own copy.
    conn.exec("INSERT INTO gl (ztid, fileid, aztid) VALUES (20, 4, 20), (21, 4, 21)");
    conn.close();
    exportLibrary({library(), path("out"), std::nullopt, Format::Txt});
    EXPECT_TRUE(QFile::exists(path("out/A_B/English only document (4).txt")));
    EXPECT_TRUE(QFile::exists(path("out/a_b (2)/English only document (4).txt")));
}

TEST_F(ExportTest, FilesComeBackAsDocumentsUnderOneTopic) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("in"));
    QByteArray gb;
    {
        // GB18030 bytes with CRLF: the file must be recognised as non-UTF-8 text, and the CRLF
        // must be stored as LF.
        QStringEncoder enc("GB18030");
        gb = enc.encode(QString::fromUtf8("国标编码的文本\r\n第二行"));
    }
    ASSERT_TRUE(jet_test::writeAll(path("in/b gbk.txt"), gb));
    // The " (12)" ending, like the id suffix an export adds, is dropped from the title, and the
    // upper-case extension is still recognised.
    ASSERT_TRUE(jet_test::writeAll(path("in/a utf8 (12).TXT"), "UTF-8 文本\n"));
    ASSERT_TRUE(jet_test::writeAll(
        path("in/c.html"),
        "<html><head><meta charset=\"utf-8\"><title>网页标题</title></head><body><p><b>粗体</b> "
        "text</p></body></html>"));
    ASSERT_TRUE(jet_test::writeAll(path("in/d.md"), "# 标题\n\n*斜体* and `code`\n"));
    ASSERT_TRUE(jet_test::writeAll(path("in/e.rtf"), "{\\rtf1\\ansi {\\b bold} body\\par}"));
    ASSERT_TRUE(jet_test::writeAll(path("in/picture.jpg"), "\xff\xd8"));

    const qint64 documentsBefore = scalar(library(), "SELECT count(*) FROM mainfile").toLongLong();
    const ImportFilesSummary s = importFiles(library(), path("in"), 4); // level 3: 1 > 2 > 4
    // A file of unknown type is listed as skipped rather than failing the import.
    EXPECT_EQ(s.skipped, QStringList{"picture.jpg"});
    ASSERT_EQ(s.added.size(), 5);
    // Titles come from the file name without extension, except the HTML file, whose <title> is
    // used. The added list is expected in file-name order, which fixes index i.
    const QStringList titles{"a utf8", "b gbk", "网页标题", "d", "e"};
    const QStringList texts{"UTF-8 文本", "国标编码的文本\n第二行", "粗体 text",
                            "标题\n斜体 and code", "bold body"};
    for (int i = 0; i < 5; ++i) {
        const qint64 id = s.added[i].documentId;
        SCOPED_TRACE(s.added[i].file.toStdString());
        EXPECT_EQ(
            scalar(library(), QStringLiteral("SELECT name FROM mainfile WHERE id = %1").arg(id)),
            QVariant(titles[i]));
        EXPECT_EQ(
            scalar(library(), QStringLiteral("SELECT text FROM mainfile WHERE id = %1").arg(id))
                .toString(),
            texts[i]);
        // Every added document, plain text included, gets an RTF body in richfile.
        EXPECT_TRUE(richtext::looksLikeRtf(
            scalar(library(),
                   QStringLiteral("SELECT richtext FROM richfile WHERE fileid = %1").arg(id))
                .toByteArray()));
        // The link stores the chain of topics from the top, 1 then 2 then 4. dztid is NULL because
        // topic 4 is on the third level.
        EXPECT_EQ(
            scalar(library(),
                   QStringLiteral("SELECT aztid || '/' || bztid || '/' || cztid || '/' || "
                                  "coalesce(dztid, '-') FROM gl WHERE fileid = %1 AND ztid = 4")
                       .arg(id)),
            QVariant("1/2/4/-"));
    }
    // checkLibrary returns a list of problems; empty means the new rows leave the library
    // consistent.
    EXPECT_TRUE(checkLibrary(library()).isEmpty());

    // A topic that does not exist: nothing is added.
    EXPECT_THROW(importFiles(library(), path("in"), 99), ToolError);
    // Still only the five from above, so the refused import added no row.
    EXPECT_EQ(scalar(library(), "SELECT count(*) FROM mainfile").toLongLong(), documentsBefore + 5);
}

TEST_F(ExportTest, ExportedFilesImportedAgainGiveTheSameTitlesAndTexts) {
    // Each format is exported, then every exported folder is imported under one topic of a fresh
    // library. Only subfolders are iterated, so the index at the top is never imported. The QSet
    // collapses the two copies of document 2, so the result must equal the original titles and
    // texts.
    const auto original = titlesAndTexts(library());
    for (Format format : {Format::Rtf, Format::Html, Format::Txt, Format::Md}) {
        SCOPED_TRACE(extension(format).toStdString());
        const QString out = path("out-" + extension(format));
        const QString copy = path("copy-" + extension(format) + ".dat");
        exportLibrary({library(), out, std::nullopt, format});
        // The new library gets topic 1 as the target for every import.
        Connection::createLibrary(copy, connection_settings::databasePassword());
        {
            Connection conn;
            conn.open(copy, connection_settings::databasePassword());
            conn.exec("INSERT INTO zt (id, name, itno, preid) VALUES (1, 'in', 1, 0)");
        }
        QDirIterator folders(out, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (folders.hasNext())
            importFiles(copy, folders.next(), 1);
        EXPECT_EQ(titlesAndTexts(copy), original);
    }
}

TEST_F(ExportTest, TheCommandsTakeTheirOptionsAndRefuseWrongUse) {
    // Runs the admin executable with the given arguments, waits up to a minute, and returns its
    // exit code with its standard error.
    auto run = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(SCRIVARA_ADMIN), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
    };
    // Usage errors: a missing argument, an unknown format, a non-numeric or missing topic, an
    // unknown option, import-files without --topic, and topic 0.
    const QStringList wrong[] = {
        {"export", library()},
        {"export", library(), path("out"), "--format", "pdf"},
        {"export", library(), path("out"), "--topic", "two"},
        {"export", library(), path("out"), "--topic"},
        {"export", library(), path("out"), "--colour", "red"},
        {"import-files", library(), path("lib")},
        {"import-files", library(), path("lib"), "--topic", "0"},
    };
    for (const QStringList& args : wrong) {
        const auto [code, err] = run(args);
        // Exit code 2 marks wrong use, unlike the 1 of a refused run below.
        EXPECT_EQ(code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(err.contains("Usage") || err.contains("format") || err.contains("topic"))
            << err.toStdString();
    }
    // None of the refused commands created the output folder.
    EXPECT_FALSE(QFile::exists(path("out")));

    const auto [code, err] =
        run({"export", library(), path("out"), "--format", "MD", "--topic", "6"});
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(QFile::exists(path("out/哲学/Notes on Su Shi 苏轼笔记 (2).md")));
    // Progress goes to standard error as done of total with a percentage.
    EXPECT_TRUE(err.contains("1 of 1 files (100%)")) << err.toStdString();
    // A second export into the now non-empty folder is refused with exit code 1.
    const auto [again, refusal] = run({"export", library(), path("out")});
    EXPECT_EQ(again, 1);
    EXPECT_TRUE(refusal.contains("Nothing was written")) << refusal.toStdString();
}

} // namespace
