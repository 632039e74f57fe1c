#include "search/SearchCommand.h"
#include "search/LikePattern.h"
#include "store/SearchIndex.h"
#include "store/StoreFixture.h"

#include <QRandomGenerator>
#include <set>

namespace si = search_index;

namespace {

class SearchCommandTest : public StoreFixture {
protected:
    SearchResult search(const QString& keyword, bool titles) {
        SearchCommand command(conn());
        return command.run({keyword, titles});
    }
    // The reference: every text through the matcher, nothing else.
    QVector<qint64> scanned(const QString& keyword, bool titles) {
        const LikePattern pattern("%" + keyword + "%");
        QVector<qint64> ids;
        Statement st(conn(), titles ? "SELECT id, name FROM mainfile ORDER BY id"
                                    : "SELECT id, text FROM mainfile ORDER BY id");
        while (st.step())
            if (st.value(1).isValid() && pattern.matches(st.value(1).toString()))
                ids << st.integer(0);
        return ids;
    }
    // A document written the way the program writes one: through ADOTmain.
    qint64 post(const QString& name, const QString& text) {
        Dataset* main = md()->ADOTmain;
        if (!main->isActive()) main->open();
        main->append();
        main->setValue("name", name);
        main->setValue("text", text);
        main->post();
        return main->asInteger("id");
    }
    void fillFromScratch(int documents, quint32 seed);
};

// Bodies and titles from a small alphabet, so that short keywords are found
// in many documents and longer ones in a few: Chinese, Latin in both cases,
// full-width letters, blanks and apostrophes.
void SearchCommandTest::fillFromScratch(int documents, quint32 seed) {
    const QStringList pieces = {
        "中",    "国",    "人",   "民",       "的",       "历史",     "文化", "研究", "中国人",
        "Alpha", "alpha", "BETA", "Gamma",    "ｆｕｌｌ", "ＦＵＬＬ", " ",    "  ",   "'",
        "abc",   "ABC",   "b",    "[",        "%",        "_",        "。",   "\n",   "Ωμέγα",
        "ωμέγα", "😀",     "x",    "historia", "Story",    " story",   ", ",   "Song", "ＳＯＮＧ"};
    QRandomGenerator rng(seed);
    for (int d = 0; d < documents; ++d) {
        QString title, body;
        const int t = int(rng.bounded(6));
        for (int i = 0; i < t; ++i)
            title += pieces[int(rng.bounded(int(pieces.size())))];
        const int b = int(rng.bounded(60));
        for (int i = 0; i < b; ++i)
            body += pieces[int(rng.bounded(int(pieces.size())))];
        if (d % 17 == 0)
            post(title, QString()); // an empty body
        else
            post(title, body);
    }
}

// The keywords of the exactness table: the same rows in the same order
// through the index as through the plain scan, for titles and for bodies.
const char* const kKeywords[] = {
    "中", "国", "中国", "历史", "中国人", "国人民", "alpha", "ALPHA", "aLpHa", "beta", "ＦＵＬＬ",
    "ｆｕｌｌ", "full", " ", "  ", "   ", "%", "_", "[a-c]", "[!a]", "[a-c]b", "中_人", "a%c", "'",
    "it's", "Ω", "ΩΜΈΓΑ", "😀", "😀x", "[", "%[%", "50[%]",
    "长长长长长长长长长长长长长长长长长长长长长长长长长长", "x", "[中国]人", "历史文化研究",
    "民的历",
    // Latin words, which the word index answers alone: a word in mixed
    // case, one inside longer words, phrases across a blank or a comma,
    // "_" on a letter or a blank, classes, full-width letters.
    "HiStOrIa", "story", "tori", "ia st", "a, s", "historia story", "a_s", "a__s", "a___s", "y_s",
    "[s-t]ory", "[!s]ong", "so_g", "ｓｏｎｇ", "song ", " story", "st%ry", "ia%ia",
    "x historia story song alpha beta gamma",
    // "_" between Chinese characters.
    "中_国", "[中国]_人", "中__人", "国_"};

TEST_F(SearchCommandTest, IndexAnswersExactlyAsTheScan) {
    makeLibrary();
    fillFromScratch(300, 7);
    ASSERT_TRUE(si::complete(conn()));
    EXPECT_EQ(si::verify(conn()), QStringList());
    int throughIndex = 0;
    for (const char* k : kKeywords) {
        const QString keyword = QString::fromUtf8(k);
        for (bool titles : {true, false}) {
            const SearchResult r = search(keyword, titles);
            EXPECT_EQ(r.ids, scanned(keyword, titles)) << k << (titles ? " title" : " body");
            EXPECT_EQ(SearchCommand(conn()).scan({keyword, titles}), r.ids) << k;
            EXPECT_TRUE(std::is_sorted(r.ids.begin(), r.ids.end()));
            if (r.method == SearchResult::Method::Index) ++throughIndex;
        }
    }
    // Keywords within words, or across one short gap, are proven by the
    // word index without reading a text.
    for (const char* k : {"HiStOrIa", "story", "ia st", "a, s", "a_s", "a__s", "[s-t]ory", "so_g",
                          "ｓｏｎｇ", "historia story"}) {
        const SearchResult r = search(QString::fromUtf8(k), false);
        EXPECT_EQ(r.method, SearchResult::Method::Index) << k;
        EXPECT_EQ(r.textsRead, 0) << k;
    }
    EXPECT_GT(search("a___s", false).textsRead, 0); // three positions could be gap, word, gap
    // Only the patterns without a literal character ("%", "_", a class of
    // many characters) may scan.
    EXPECT_GE(throughIndex, int(std::size(kKeywords)) * 2 - 10);
    EXPECT_EQ(search("中国", false).method, SearchResult::Method::Index);
    EXPECT_EQ(search("_", false).method, SearchResult::Method::Scan);
}

TEST_F(SearchCommandTest, FindsWhatTheStatementSays) {
    makeLibrary();
    const qint64 capitals = post("HISTORY OF CHINA", "body only words");
    const qint64 bodyOnly = post("其他", "历史 and history");
    const qint64 blanks = post("two  blanks", "");
    const qint64 quote = post("it's mine", "");
    EXPECT_EQ(search("history", true).ids, QVector<qint64>{capitals});
    EXPECT_EQ(search("history", false).ids, QVector<qint64>{bodyOnly});
    EXPECT_EQ(search("历史", true).ids, QVector<qint64>{});
    EXPECT_EQ(search("  ", true).ids, QVector<qint64>{blanks}); // blanks are not trimmed
    EXPECT_EQ(search("it's", true).ids, QVector<qint64>{quote});
    EXPECT_EQ(search("nothing at all", false).ids, QVector<qint64>{});
    EXPECT_EQ(SearchCommand::statementFor({"it's", true}),
              "Select * from mainfile where name like '%it''s%' ");
    EXPECT_EQ(SearchCommand::statementFor({"中", false}),
              "Select * from mainfile where  text like '%中%' ");
    EXPECT_EQ(SearchCommand::statementFor({"", false}), "Select * from mainfile order by name");
}

TEST_F(SearchCommandTest, EmptyKeywordListsEveryDocumentByPinyin) {
    makeLibrary();
    const qint64 ci = post("次", "");   // cì
    const qint64 bo = post("波", "");   // bō
    const qint64 a = post("啊", "");    // ā
    const qint64 bo2 = post("波", "x"); // the same title: by id
    for (bool titles : {true, false}) {
        const SearchResult r = search("", titles);
        EXPECT_EQ(r.ids, (QVector<qint64>{a, bo, bo2, ci}));
        EXPECT_EQ(r.method, SearchResult::Method::All);
    }
}

TEST_F(SearchCommandTest, IndexFollowsEveryWriteAndEveryRefusal) {
    makeLibrary();
    const qint64 doc = post("旧标题", "旧的正文");
    EXPECT_EQ(search("旧的", false).ids, QVector<qint64>{doc});

    Dataset* main = md()->ADOTmain;
    ASSERT_TRUE(main->locate("id", {doc}));
    main->edit();
    main->setValue("text", QStringLiteral("新的正文"));
    main->post();
    EXPECT_EQ(search("旧的", false).ids, QVector<qint64>{});
    EXPECT_EQ(search("新的", false).ids, QVector<qint64>{doc});
    EXPECT_EQ(search("旧标题", true).ids, QVector<qint64>{doc});

    // A write that is rolled back takes its index entries with it.
    {
        Connection::Transaction t(conn());
        main->edit();
        main->setValue("name", QStringLiteral("回滚的标题"));
        main->post();
        EXPECT_EQ(search("回滚", true).ids, QVector<qint64>{doc}); // inside it, seen
    }
    main->refresh();
    EXPECT_EQ(search("回滚", true).ids, QVector<qint64>{});
    EXPECT_EQ(search("旧标题", true).ids, QVector<qint64>{doc});

    // A title too long is refused before anything is written.
    main->edit();
    main->setValue("name", QString(201, QChar(u'长')));
    EXPECT_ANY_THROW(main->post());
    main->cancel();
    EXPECT_EQ(search("长长", true).ids, QVector<qint64>{});

    ASSERT_TRUE(main->locate("id", {doc}));
    main->remove();
    EXPECT_EQ(search("新的", false).ids, QVector<qint64>{});
    EXPECT_EQ(scalar("SELECT count(*) FROM searchgram"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM searchterm"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM searchvocab"), 0);
    EXPECT_EQ(si::verify(conn()), QStringList());
}

TEST_F(SearchCommandTest, LongTextsKeepTheIndexExactToo) {
    makeLibrary();
    // Thousands of different pairs, so a save reads its block in one pass.
    auto text = [](quint32 seed) {
        QRandomGenerator rng(seed);
        QString t;
        for (int i = 0; i < 6000; ++i)
            t += QChar(char16_t(0x4E00 + rng.bounded(300)));
        return t;
    };
    // The grams of a long text, against the plain definition.
    const std::u32string folded = si::fold(text(1) + "Ab");
    std::set<quint64> naive;
    for (size_t i = 0; i < folded.size(); ++i) {
        naive.insert(si::gramKey(si::Field::Text, folded[i]));
        if (i + 1 < folded.size())
            naive.insert(si::gramKey(si::Field::Text, folded[i], folded[i + 1]));
        if (i + 2 < folded.size())
            naive.insert(si::gapGramKey(si::Field::Text, folded[i], folded[i + 2]));
    }
    EXPECT_EQ(si::gramsOf(si::Field::Text, folded),
              std::vector<quint64>(naive.begin(), naive.end()));

    post("邻居", "一二");
    const qint64 doc = post("长文", text(1));
    EXPECT_EQ(si::verify(conn()), QStringList());
    Dataset* main = md()->ADOTmain;
    ASSERT_TRUE(main->locate("id", {doc}));
    main->edit();
    main->setValue("text", text(2));
    main->post();
    EXPECT_EQ(si::verify(conn()), QStringList());
    const QString word = text(2).mid(3000, 3);
    EXPECT_EQ(search(word, false).ids, scanned(word, false));
    ASSERT_TRUE(main->locate("id", {doc}));
    main->remove();
    EXPECT_EQ(si::verify(conn()), QStringList());
    EXPECT_EQ(search("一二", false).ids.size(), 1);
}

TEST_F(SearchCommandTest, LibraryWithoutIndexScansThenBuildsInResumableSteps) {
    makeLibrary();
    fillFromScratch(120, 3);
    const QVector<qint64> expected = search("中国", false).ids;
    ASSERT_FALSE(expected.isEmpty());
    // A library written before the index existed.
    exec("DROP TABLE searchgram");
    exec("DROP TABLE searchinfo");
    EXPECT_FALSE(si::present(conn()));
    EXPECT_EQ(si::verify(conn()), QStringList());
    SearchResult r = search("中国", false);
    EXPECT_EQ(r.method, SearchResult::Method::Scan);
    EXPECT_EQ(r.ids, expected);
    post("中国 again", "中国"); // a write while there is no index
    // Documents further on, in blocks of ids of their own.
    exec("INSERT INTO mainfile (id, name, text) VALUES (3000, '三千', '中国')");
    exec("INSERT INTO mainfile (id, name, text) VALUES (7000, '七千', '外国')");

    si::startBuild(conn(), false);
    si::Progress p = si::buildStep(conn(), 1);
    EXPECT_EQ(p.done, 121);
    EXPECT_EQ(p.total, 123);
    EXPECT_FALSE(p.complete);
    // Part way: writes keep what is built in step, search still scans.
    const qint64 late = post("中国", "中国 late");
    EXPECT_EQ(late, 7001);
    r = search("中国", false);
    EXPECT_EQ(r.method, SearchResult::Method::Scan);
    p = si::buildStep(conn(), 1);
    EXPECT_EQ(p.done, 122);
    EXPECT_FALSE(p.complete);
    while (!p.complete)
        p = si::buildStep(conn(), 1);
    EXPECT_EQ(p.done, p.total);
    r = search("中国", false);
    EXPECT_EQ(r.method, SearchResult::Method::Index);
    EXPECT_EQ(r.ids, scanned("中国", false));
    EXPECT_TRUE(r.ids.contains(late));
    EXPECT_EQ(si::verify(conn()), QStringList());
}

TEST_F(SearchCommandTest, IndexOfAnEarlierLayoutIsRebuiltAndCancelledBuildsResume) {
    makeLibrary();
    fillFromScratch(40, 5);
    exec("INSERT INTO mainfile (id, name, text) VALUES (2000, 'far', 'historia Story')");
    // As the index looked before it kept words: complete, but no word tables.
    exec("DROP TABLE searchterm");
    exec("DROP TABLE searchvocab");
    exec("DELETE FROM searchinfo WHERE key = 'version'");
    EXPECT_FALSE(si::present(conn()));
    EXPECT_FALSE(si::complete(conn()));
    SearchResult r = search("historia", false);
    EXPECT_EQ(r.method, SearchResult::Method::Scan);
    EXPECT_EQ(r.ids, scanned("historia", false));
    post("saved meanwhile", "historia"); // left alone: the old tables are not kept up

    si::startBuild(conn(), false);
    EXPECT_TRUE(si::present(conn()));
    // Cancelled at the third document of the first block: nothing of it stays.
    int asked = 0;
    si::Progress p = si::buildStep(conn(), 1, [&] { return ++asked >= 3; });
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(p.done, 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM searchterm"), 0);
    // Cancelled in the second block: the first one stays.
    asked = 0;
    p = si::buildStep(conn(), 2, [&] { return ++asked > 40; });
    EXPECT_EQ(p.done, 40);
    EXPECT_FALSE(p.complete);
    while (!p.complete)
        p = si::buildStep(conn(), 1, [] { return false; });
    EXPECT_EQ(si::verify(conn()), QStringList());
    r = search("historia", false);
    EXPECT_EQ(r.method, SearchResult::Method::Index);
    EXPECT_EQ(r.ids, scanned("historia", false));
}

TEST_F(SearchCommandTest, VerifyReportsTextChangedBehindTheIndex) {
    makeLibrary();
    const qint64 doc = post("标题", "正文 words");
    exec(QStringLiteral("UPDATE mainfile SET text = '别的 words' WHERE id = %1").arg(doc));
    QStringList problems = si::verify(conn());
    ASSERT_FALSE(problems.isEmpty());
    EXPECT_TRUE(problems.first().contains(QString::number(doc)));
    si::startBuild(conn(), true);
    while (!si::buildStep(conn()).complete) {
    }
    EXPECT_EQ(si::verify(conn()), QStringList());
    for (const char* table : {"searchgram", "searchterm"}) {
        exec("SAVEPOINT damage");
        exec(QStringLiteral("DELETE FROM %1 WHERE block = 0 AND docs IN (SELECT docs FROM %1 "
                            "LIMIT 1)")
                 .arg(table));
        problems = si::verify(conn());
        ASSERT_FALSE(problems.isEmpty()) << table;
        EXPECT_TRUE(problems.first().contains(QString::number(doc))) << table;
        exec("ROLLBACK TO damage");
        exec("RELEASE damage");
    }
    // An entry of the word list that no text has.
    exec("INSERT INTO searchvocab (field, kind, term, docs) VALUES (1, 0, 'ghost', 1)");
    EXPECT_FALSE(si::verify(conn()).isEmpty());
}

TEST_F(SearchCommandTest, QueryOpenedOnKeysReadsRowsWhenLookedAt) {
    makeLibrary();
    const qint64 a = post("甲", "");
    const qint64 b = post("乙", "正文乙");
    Dataset* q = md()->ADOQuery2;
    q->sql().clear();
    q->sql() << SearchCommand::statementFor({"x", true});
    q->openRows({b, a});
    EXPECT_EQ(q->recordCount(), 2);
    EXPECT_EQ(q->valueAt(0, "name").toString(), "乙");
    EXPECT_EQ(q->valueAt(1, "id").toLongLong(), a);
    EXPECT_EQ(q->valueAt(0, "text").toString(), "正文乙");
    ASSERT_TRUE(q->locate("id", {a}));
    EXPECT_EQ(q->asString("name"), "甲");
    q->close();
    q->open(); // an ordinary open runs the statement again
    EXPECT_EQ(q->recordCount(), 0);
}

} // namespace
