/*
 * Times keyword search and saving on a library, and checks the keyword index against a plain scan
 * of the text. measureSearch first uses a bare Connection: it counts the documents, builds the
 * index step by step if it is incomplete, and optionally verifies it. It then times body and title
 * keywords through SearchCommand and, for a few body keywords, compares the scan's rows with the
 * index's. It closes that connection and reopens the file through TMastData to time the result
 * list as ADOQuery2 loads it. The saves run last, and status becomes 1 when verification reports
 * problems or a scan differs.
 */
#include "SearchMeasurement.h"

#include "Measurement.h"
#include "search/SearchCommand.h"
#include "store/ConnectionSettings.h"
#include "store/MastData.h"
#include "store/SearchIndex.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>

namespace {

// Converts nanoseconds to milliseconds, e.g. 2,500,000 ns gives 2.5.
double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Takes the vector by value so sorting leaves the caller's copy untouched; empty gives 0, and an
// even count averages the two middle values, e.g. {1, 3, 4, 9} gives 3.5.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Fixed-point text with the given decimals, e.g. 12.34 becomes "12.3".
QString fmt(double x, int decimals = 1) {
    return QString::number(x, 'f', decimals);
}

// Body keywords of mixed frequency for the generated libraries: single
// characters found in every document, pairs and triples of the common
// characters, Latin words in any case, patterns with "_" and "[...]", and
// words found nowhere.
const char* const kBodyKeywords[] = {
    "的",          "国",
    "电",          "矿",
    "中国",        "人民",
    "经济",        "发展",
    "社会",        "历史",
    "文化",        "学术",
    "研究",        "问题",
    "主义",        "中国人",
    "社会主义",    "我们的",
    "一个国家",    "historia",
    "HISTORIA",    "Codex",
    "bamboo slip", "Song",
    "song",        "woodblock printing",
    "colophon",    "scroll",
    "ＳＯＮＧ",    "co_ex",
    "[sS]ong",     "[a-c]odex",
    "lib_r",       "中_国",
    "[中国]人",    "manuscript edition",
    "不存在的词",  "zzzz",
    "的的的",      "历史文化研究",
};

// Title keywords run with the title flag set, so they only decide which titles match.
const char* const kTitleKeywords[] = {"文档",     "Document", "document", "1234", "中国",
                                      "historia", "未命名",   "[0-9]9",   "zzzz", "文档 9"};

} // namespace

// Saves through ADOTmain with the index upkeep; the library is left as it was.
int measureSaves(const QString& path, const SearchMeasureOptions& o, QTextStream& out) {
    TMastData data(path);
    // ---- saving with the index upkeep
    {
        data.openStandingDatasets();
        data.openDocumentDatasets();
        Dataset* main = data.ADOTmain;
        std::vector<double> saves;
        // Only the first post of each pair is timed; the second post writes the original text
        // back, so the library keeps its contents.
        for (int i = 0; i < 9 && i < main->recordCount(); ++i) {
            main->moveTo(main->recordCount() / 2 + i);
            const QString text = main->asString("text");
            QElapsedTimer t;
            t.start();
            main->edit();
            main->setValue("text", text + QStringLiteral("新增一句：bench edit。"));
            main->post();
            saves.push_back(ms(t));
            main->edit();
            main->setValue("text", text);
            main->post();
        }
        out << "\nsaving an average document's text (one sentence added): median "
            << fmt(median(saves)) << " ms\n";
        QString big;
        // Joins document texts, cycling through the records, until the UTF-8 size reaches
        // bigDocumentKb KiB (5120 by default, so 5 MiB) or 100000 texts have been added.
        for (int i = 0; big.toUtf8().size() < o.bigDocumentKb * 1024 && i < 100000; ++i) {
            main->moveTo(i % main->recordCount());
            big += main->asString("text");
        }
        QElapsedTimer t;
        t.start();
        main->append();
        main->setValue("name", QStringLiteral("large bench document"));
        main->setValue("text", big);
        main->post();
        // Dividing by 1048576 turns bytes into MiB.
        out << "saving a new " << fmt(big.toUtf8().size() / 1048576.0, 2) << " MB document ("
            << big.size() << " characters): " << fmt(ms(t)) << " ms\n";
        t.restart();
        main->edit();
        main->setValue("text", big + QStringLiteral("新增一句。"));
        main->post();
        out << "saving it again with a sentence added: " << fmt(ms(t)) << " ms\n";
        t.restart();
        // Removing the appended record is what leaves the library as it was before the large
        // document was saved.
        main->remove();
        out << "deleting it: " << fmt(ms(t)) << " ms\n";
    }
    return 0;
}

int measureSearch(const QString& path, const SearchMeasureOptions& o, QTextStream& out) {
    int status = 0;
    Connection conn;
    conn.open(path, connection_settings::databasePassword());

    // ---- the index
    qint64 textBytes = 0, documents = 0;
    {
        // The cast to BLOB makes length() count bytes rather than characters, so the index ratio
        // below compares bytes with bytes.
        Statement st(conn, "SELECT count(*), sum(length(CAST(text AS BLOB))) FROM mainfile");
        if (st.step()) {
            documents = st.integer(0);
            textBytes = st.integer(1);
        }
    }
    out << "documents: " << documents << ", plain text " << fmt(textBytes / 1e6) << " MB\n";
    // The build is only timed when the index is incomplete; buildStep is called with 4 until its
    // progress reports complete, and the file's growth is the size difference on disk.
    if (!search_index::complete(conn)) {
        const qint64 before = QFileInfo(path).size();
        QElapsedTimer t;
        t.start();
        search_index::startBuild(conn, false);
        search_index::Progress p;
        while (!p.complete)
            p = search_index::buildStep(conn, 4);
        out << "index built: " << fmt(t.elapsed() / 1000.0) << " s, file grew by "
            << fmt((QFileInfo(path).size() - before) / 1e6) << " MB\n";
    }
    const qint64 indexBytes = search_index::indexBytes(conn);
    // With no text bytes the ratio prints 0 instead of dividing by zero.
    out << "index size: " << fmt(indexBytes / 1e6)
        << " MB = " << fmt(textBytes ? double(indexBytes) / double(textBytes) : 0, 2)
        << " x the plain text\n";
    if (o.verify) {
        QElapsedTimer t;
        t.start();
        const QStringList problems = search_index::verify(conn);
        out << "index verified against the text: " << fmt(t.elapsed() / 1000.0) << " s, "
            << (problems.isEmpty() ? QString("no difference") : problems.join("; ")) << "\n";
        if (!problems.isEmpty()) status = 1;
    }

    // savesOnly skips every search; the connection is closed before measureSaves opens the same
    // file through TMastData.
    if (o.savesOnly) {
        conn.close();
        return status | measureSaves(path, o, out);
    }

    // ---- body keywords through the index
    SearchCommand command(conn);
    // Runs the request o.repeats times; *result holds the last run's output and the median time is
    // returned. With repeats at 0 the result is left untouched and the time is 0.
    auto timed = [&](const SearchRequest& r, SearchResult* result) {
        std::vector<double> times;
        for (int i = 0; i < o.repeats; ++i) {
            QElapsedTimer t;
            t.start();
            *result = command.run(r);
            times.push_back(ms(t));
        }
        return median(times);
    };
    out << "\nbody search (median of " << o.repeats << " runs each):\n";
    out << "  keyword | rows | candidates | texts read | method | ms\n";
    std::vector<double> bodyTimes;
    for (const char* k : kBodyKeywords) {
        SearchResult r;
        const double t = timed({QString::fromUtf8(k), false}, &r);
        bodyTimes.push_back(t);
        out << "  " << QString::fromUtf8(k) << " | " << r.ids.size() << " | " << r.candidates
            << " | " << r.textsRead << " | "
            << (r.method == SearchResult::Method::Index ? "index" : "scan") << " | " << fmt(t)
            << "\n";
    }
    out << "  median over " << bodyTimes.size() << " keywords: " << fmt(median(bodyTimes))
        << " ms, slowest " << fmt(*std::max_element(bodyTimes.begin(), bodyTimes.end())) << " ms\n";

    // ---- the same keywords by the plain scan
    std::vector<double> scanTimes;
    // Picks up to o.scans keywords by stepping 7 places through the 40-entry table. With the
    // default of 3 this gives entries 4, 11 and 18. Because 7 and 40 share no factor, no entry
    // repeats.
    for (int i = 0; i < o.scans && i < int(std::size(kBodyKeywords)); ++i) {
        const char* k = kBodyKeywords[(i * 7 + 4) % std::size(kBodyKeywords)];
        const SearchRequest r{QString::fromUtf8(k), false};
        QElapsedTimer t;
        t.start();
        const QVector<qint64> scanned = command.scan(r);
        scanTimes.push_back(ms(t));
        const SearchResult indexed = command.run(r);
        // Vector equality also requires the ids to come back in the same order, not only the same
        // set.
        const bool same = scanned == indexed.ids;
        if (!same) status = 1;
        out << "  scan " << QString::fromUtf8(k) << ": " << scanned.size() << " rows, "
            << fmt(scanTimes.back()) << " ms, " << (same ? "same rows as the index" : "DIFFERENT")
            << "\n";
    }
    if (!scanTimes.empty())
        out << "  plain scan median " << fmt(median(scanTimes))
            << " ms = " << fmt(median(scanTimes) / std::max(0.001, median(bodyTimes)), 0)
            << " x the indexed median\n";

    // ---- titles
    std::vector<double> titleTimes;
    out << "\ntitle search:\n  keyword | rows | texts read | method | ms\n";
    for (const char* k : kTitleKeywords) {
        SearchResult r;
        const double t = timed({QString::fromUtf8(k), true}, &r);
        titleTimes.push_back(t);
        out << "  " << QString::fromUtf8(k) << " | " << r.ids.size() << " | " << r.textsRead
            << " | " << (r.method == SearchResult::Method::Index ? "index" : "scan") << " | "
            << fmt(t) << "\n";
    }
    out << "  median " << fmt(median(titleTimes)) << " ms, slowest "
        << fmt(*std::max_element(titleTimes.begin(), titleTimes.end())) << " ms\n";
    // The bare connection is closed before TMastData opens the file for the window's result list.
    conn.close();

    // ---- the result list, as the window shows it
    TMastData data(path);
    {
        QElapsedTimer t;
        t.start();
        SearchCommand c(data.connection());
        // The search's own statement and ids are handed to ADOQuery2. Reading the first 40 names
        // stands for what the list shows first, so the time covers count and visible titles.
        const SearchResult r = c.run({QStringLiteral("的"), false});
        data.ADOQuery2->sql().clear();
        data.ADOQuery2->sql() << r.statement;
        data.ADOQuery2->openRows(r.ids);
        const int count = data.ADOQuery2->recordCount();
        for (int i = 0; i < std::min(count, 40); ++i)
            data.ADOQuery2->valueAt(i, "name");
        out << "\n\"的\" in the bodies: " << count << " rows, count and first 40 titles in "
            << fmt(ms(t)) << " ms\n";
        t.restart();
        // An empty keyword with the title flag returns every document in title order; sorting is
        // timed apart from loading the rows.
        const SearchResult all = c.run({QString(), true});
        const double sortMs = ms(t);
        data.ADOQuery2->openRows(all.ids);
        for (int i = 0; i < std::min(int(all.ids.size()), 40); ++i)
            data.ADOQuery2->valueAt(i, "name");
        out << "empty keyword (every document by title, zh_CN collation): " << all.ids.size()
            << " rows, sorted in " << fmt(sortMs) << " ms, first 40 shown after " << fmt(ms(t))
            << " ms\n";
        data.ADOQuery2->close();
    }

    // Saves run after the list measurement and can only raise the status, never clear it.
    if (o.measureSaves) status |= measureSaves(path, o, out);
    const MemoryFigures m = currentMemory();
    out << "peak resident memory of this run: " << fmt(m.peakKb / 1024.0) << " MB\n";
    return status;
}
