/*
 * Fills a newly created library file with random but repeatable content for benchmarks: a
 * four-level topic tree, documents whose plain-text and RTF bodies are built from a pool of
 * generated paragraphs, and topic-document links that carry each topic's full path. One
 * mt19937_64, seeded from the options, drives every choice, so the same options give the same
 * file. generateLibrary runs its phases in order inside one transaction: topics, then documents,
 * then links. Topics go first because their planned ids are reused as parents and in link paths.
 * Insert wraps each prepared statement so that one binding pattern serves many rows.
 */
#include "LibraryGenerator.h"

#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/SearchIndex.h"

#include <QElapsedTimer>
#include <QVector>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <unordered_set>

namespace {

// Common characters, enough for bodies that look and compress like real
// Chinese prose.
const char16_t kHanzi[] = u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会"
                          u"可主发年动同工也能下过子说产"
                          u"种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小"
                          u"物现实加量都两体制机当使点从业"
                          u"本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各"
                          u"重新线内数正心反你明看原又么利"
                          u"比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提"
                          u"直题党程展五果料象员革位入常文"
                          u"总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角"
                          u"期根论运农指几九区强放决西被干"
                          u"做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金"
                          u"增争济阶油思术极交受联什认六共"
                          u"权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积"
                          u"示议声报斗完类八离华名确才科张"
                          u"信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影"
                          u"算低持音众书布复容儿须际商非验"
                          u"连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消"
                          u"构府称太准精值号率族维划选标写"
                          u"存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住"
                          u"调满县局照参红细引听该铁价严";

const char* const kLatinWords[] = {
    "lorem",      "ipsum",       "dolor",      "sit",      "amet",        "historia",
    "annales",    "scriptum",    "liber",      "codex",    "epistula",    "commentarius",
    "memoria",    "fontes",      "archivum",   "chronica", "dynastia",    "imperium",
    "provincia",  "magistratus", "edictum",    "lex",      "ritus",       "philosophia",
    "doctrina",   "canon",       "glossa",     "textus",   "variant",     "reading",
    "manuscript", "edition",     "collation",  "colophon", "preface",     "scroll",
    "bamboo",     "slip",        "silk",       "stele",    "inscription", "rubbing",
    "woodblock",  "printing",    "Song",       "Ming",     "Qing",        "Han",
    "Tang",       "commentary",  "annotation", "index",    "catalogue",   "library",
    "scholar",    "academy",
};

// Takes the 64-bit output modulo the width of the range; for lo = 4 and hi = 14 the width is 11
// and the result lies in 4..14. Callers always pass hi >= lo.
int uniform(std::mt19937_64& rng, int lo, int hi) { // inclusive
    return lo + int(rng() % quint64(hi - lo + 1));
}

double unit(std::mt19937_64& rng) {
    // Keeps the top 53 bits and scales them by 2^-53, which gives a double in [0, 1) that never
    // reaches 1. The link phase squares this value to skew its choice of topic.
    return double(rng() >> 11) * (1.0 / 9007199254740992.0);
}

QString hanziRun(std::mt19937_64& rng, int n) {
    // Subtracting one drops the null that ends the u"" literal, so that null is never drawn.
    constexpr int count = int(sizeof(kHanzi) / sizeof(kHanzi[0])) - 1;
    QString s;
    s.reserve(n);
    for (int i = 0; i < n; ++i)
        s += QChar(char16_t(kHanzi[uniform(rng, 0, count - 1)]));
    return s;
}

QString latinSentence(std::mt19937_64& rng) {
    // The word table has no terminator, so the array's element count equals its word count.
    constexpr int count = int(sizeof(kLatinWords) / sizeof(kLatinWords[0]));
    const int words = uniform(rng, 6, 18);
    QString s;
    for (int i = 0; i < words; ++i) {
        QString w = QString::fromLatin1(kLatinWords[uniform(rng, 0, count - 1)]);
        // Only the first word is capitalised. Every word in the table is non-empty, so w[0] always
        // exists.
        if (i == 0) w[0] = w[0].toUpper();
        // About one word gap in ten becomes a comma.
        if (i > 0) s += (uniform(rng, 0, 9) == 0 ? QStringLiteral(", ") : QStringLiteral(" "));
        s += w;
    }
    return s + QLatin1Char('.');
}

QString chineseSentence(std::mt19937_64& rng) {
    QString s;
    const int clauses = uniform(rng, 1, 4);
    for (int i = 0; i < clauses; ++i) {
        // Clauses are joined with a full-width comma, and the sentence ends with a full-width
        // stop.
        if (i > 0) s += u'，';
        s += hanziRun(rng, uniform(rng, 4, 14));
        // Chinese notes quote Latin terms now and then.
        if (uniform(rng, 0, 7) == 0) {
            constexpr int count = int(sizeof(kLatinWords) / sizeof(kLatinWords[0]));
            // The Latin term follows its clause inside full-width parentheses.
            s += QStringLiteral("（%1）").arg(
                QString::fromLatin1(kLatinWords[uniform(rng, 0, count - 1)]));
        }
    }
    return s + u'。';
}

QString paragraph(std::mt19937_64& rng) {
    // Kinds 0 to 5 give an all-Chinese paragraph, kind 6 mixes Chinese and Latin sentence by
    // sentence at even odds, and kinds 7 to 9 give an all-Latin paragraph. That is 60%, 10% and
    // 30% of paragraphs.
    const int kind = uniform(rng, 0, 9); // mostly Chinese, some Latin, some mixed
    const int sentences = uniform(rng, 3, 8);
    QString p;
    for (int i = 0; i < sentences; ++i) {
        const bool latin = kind >= 7 || (kind == 6 && uniform(rng, 0, 1) == 0);
        // A space goes before every Latin sentence except one that opens the paragraph. Chinese
        // sentences are appended with no space.
        if (latin && !p.isEmpty()) p += QLatin1Char(' ');
        p += latin ? latinSentence(rng) : chineseSentence(rng);
    }
    return p;
}

void appendRtfEscaped(QByteArray& out, const QString& text) {
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\n') {
            out += "\\par\n";
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u < 0x20) {
            // Other control characters have no place in a body.
        } else {
            // RTF numbers are signed 16-bit; surrogate halves go out one by one.
            out += "\\u";
            out += QByteArray::number(int(qint16(u)));
            out += '?';
        }
    }
}

const QByteArray kRtfHeader = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 "
                              "SimSun;}}\n\\viewkind4\\uc1\\pard\\f0\\fs24 ";

// A piece of body in both forms, ready to be copied.
struct Piece {
    QByteArray text; // UTF-8
    QByteArray rtf;  // escaped, ends in \par
};

// Each piece is converted to both encodings once, so the document loop only copies bytes. The RTF
// form ends in \par so that pieces can be joined as separate paragraphs.
Piece makePiece(const QString& text) {
    Piece p;
    p.text = text.toUtf8();
    appendRtfEscaped(p.rtf, text);
    p.rtf += "\\par\n";
    return p;
}

// A prepared statement bound to buffers the caller keeps alive until step().
class Insert {
public:
    // The statement is prepared in the constructor. If preparing fails, conn.fail is called with
    // the SQL text.
    Insert(Connection& conn, const char* sql) : m_conn(conn), m_sql(sql) {
        if (sqlite3_prepare_v2(conn.handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            conn.fail(QString::fromLatin1(sql));
    }
    ~Insert() { sqlite3_finalize(m_stmt); }
    // Copying is deleted because two copies would finalize the same statement handle.
    Insert(const Insert&) = delete;
    Insert& operator=(const Insert&) = delete;

    void bindInt(int i, qint64 v) { check(sqlite3_bind_int64(m_stmt, i, v)); }
    void bindNull(int i) { check(sqlite3_bind_null(m_stmt, i)); }
    // SQLITE_STATIC makes the engine read the QByteArray's bytes in place. The array must
    // therefore stay alive and unchanged until run(), which is why the document loop keeps name,
    // text, attachment and cover in variables declared outside the loop.
    void bindText(int i, const QByteArray& utf8) {
        check(sqlite3_bind_text64(m_stmt, i, utf8.constData(), sqlite3_uint64(utf8.size()),
                                  SQLITE_STATIC, SQLITE_UTF8));
    }
    void bindBlob(int i, const QByteArray& bytes) {
        check(sqlite3_bind_blob64(m_stmt, i, bytes.constData(), sqlite3_uint64(bytes.size()),
                                  SQLITE_STATIC));
    }
    // Steps once and requires SQLITE_DONE, so it fits only statements that return no rows. reset
    // and clear_bindings leave every parameter NULL for the next row; documents without an
    // attachment or cover get NULL in those columns this way. Returns the connection's last
    // inserted rowid, which callers use to check planned ids.
    qint64 run() {
        if (sqlite3_step(m_stmt) != SQLITE_DONE) m_conn.fail(QString::fromLatin1(m_sql));
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        return sqlite3_last_insert_rowid(m_conn.handle());
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) m_conn.fail(QString::fromLatin1(m_sql));
    }
    Connection& m_conn;
    const char* m_sql;
    sqlite3_stmt* m_stmt = nullptr;
};

// id is the planned rowid in zt and itno is the ordering number. path holds the ids from level 1
// down to this topic, with zeros below its level.
struct Topic {
    qint64 id = 0;
    int level = 1;
    int parent = -1; // index into the topic vector
    qint64 itno = 0;
    qint64 path[4] = {0, 0, 0, 0};
};

// Gives about a tenth of the topics to level 1 and splits the rest in thirds over levels 2 to 4.
// Each topic gets a random parent from the level above, so ids grow level by level and every
// parent comes before its children. For total = 1000: n1 = 100, rest = 900, counts = {100, 300,
// 300, 300}. perLevel counts the levels topics actually get. For total = 3, counts = {1, 0, 0, 2};
// both planned level-4 topics hang on the root and end at level 2.
QVector<Topic> planTopics(std::mt19937_64& rng, int total, qint64 firstItno, int perLevel[4]) {
    QVector<Topic> topics(total);
    // Returns before the split and leaves perLevel as the caller set it.
    if (total == 0) return topics;
    const int n1 = std::max(1, (total + 5) / 10);
    const int rest = total - n1;
    const int counts[4] = {n1, rest / 3, rest / 3, rest - 2 * (rest / 3)};
    int begin[5] = {0};
    for (int l = 0; l < 4; ++l)
        begin[l + 1] = begin[l] + counts[l];
    // A level without parents above it (tiny libraries) hangs its topics on the
    // deepest level that has some.
    for (int l = 0; l < 4; ++l)
        perLevel[l] = 0;
    qint64 itno = firstItno;
    for (int l = 0; l < 4; ++l) {
        for (int i = begin[l]; i < begin[l + 1]; ++i) {
            Topic& t = topics[i];
            t.id = i + 1;
            t.itno = itno++;
            int parentLevel = l - 1;
            while (parentLevel >= 0 && counts[parentLevel] == 0)
                --parentLevel;
            if (parentLevel >= 0) {
                // The parent is drawn uniformly from the nearest level that has topics. That range
                // was filled earlier, so the parent's level and path are already final.
                t.parent = uniform(rng, begin[parentLevel], begin[parentLevel + 1] - 1);
                const Topic& p = topics[t.parent];
                t.level = p.level + 1;
                std::copy(p.path, p.path + 4, t.path);
            } else {
                t.level = 1;
            }
            // After copying the parent's prefix, the topic writes its own id at its level: a
            // parent with path {4, 0, 0, 0} and child id 120 give {4, 120, 0, 0}.
            t.path[t.level - 1] = t.id;
            ++perLevel[t.level - 1];
        }
    }
    // Topics moved up and down swap their ordering numbers, so sibling order
    // is not always creation order.
    for (int n = 0; n < total / 20; ++n) {
        const int a = uniform(rng, 0, total - 1);
        const int b = uniform(rng, 0, total - 1);
        // Only siblings swap, and two roots count as siblings because both have parent -1. a may
        // equal b, which changes nothing. When total is below 20, no swaps happen.
        if (topics[a].parent == topics[b].parent) std::swap(topics[a].itno, topics[b].itno);
    }
    return topics;
}

} // namespace

// Wraps the escaped text in the shared header and closes the group, so the result is one complete
// RTF document.
QByteArray plainTextToRtfBody(const QString& text) {
    QByteArray out = kRtfHeader;
    appendRtfEscaped(out, text);
    out += "\\par\n}";
    return out;
}

GeneratorReport generateLibrary(const QString& path, const GeneratorOptions& o) {
    if (o.topics < 0 || o.documents < 0 || o.links < 0 || o.bodyKb < 0)
        throw std::invalid_argument("counts must not be negative");
    if (o.links > 0 && (o.topics == 0 || o.documents == 0))
        throw std::invalid_argument("links need at least one topic and one document");
    // Leave room: the generator draws pairs at random and skips duplicates.
    if (double(o.links) > 0.5 * double(o.topics) * double(o.documents))
        throw std::invalid_argument("too many links: at most half of topics x documents");

    QElapsedTimer clock;
    clock.start();
    GeneratorReport report;
    std::mt19937_64 rng(o.seed);

    // createLibrary makes the file. A separate connection then opens it with the same password.
    Connection::createLibrary(path, connection_settings::databasePassword());
    Connection conn;
    conn.open(path, connection_settings::databasePassword());
    // Our own throwaway file: no journal, no syncing, a big cache for the indexes.
    conn.exec("PRAGMA journal_mode=OFF");
    conn.exec("PRAGMA synchronous=OFF");
    // A negative cache_size is taken in KiB, so 131072 KiB, which is 128 MiB.
    conn.exec("PRAGMA cache_size=-131072");

    // Every insert below, and the index invalidation, belong to this one transaction, which is
    // committed at the end.
    Connection::Transaction transaction(conn);

    // ---- topics
    qint64 firstItno = 1;
    {
        // The num column of temp holds the next free ordering number. Topics start there, or at 1
        // when there is no row or the value is below 1.
        Statement st(conn, "SELECT num FROM temp");
        if (st.step()) firstItno = std::max<qint64>(1, st.integer(0));
    }
    const QVector<Topic> topics = planTopics(rng, o.topics, firstItno, report.topicsPerLevel);
    qint64 nextItno = firstItno;
    {
        Insert ins(conn, "INSERT INTO zt (name, itno, preid) VALUES (?, ?, ?)");
        for (const Topic& t : topics) {
            const QByteArray name =
                (t.id % 2 == 0 ? QStringLiteral("专题 %1") : QStringLiteral("Topic %1"))
                    .arg(t.id)
                    .toUtf8();
            ins.bindText(1, name);
            ins.bindInt(2, t.itno);
            ins.bindInt(3, t.parent < 0 ? 0 : topics[t.parent].id);
            // The rowid must equal the planned id because preid values and link paths were
            // computed from planned ids. This relies on zt numbering its rows from 1 in insertion
            // order.
            const qint64 id = ins.run();
            if (id != t.id) throw std::runtime_error("topic ids are not numbered from 1");
            nextItno = std::max(nextItno, t.itno + 1);
        }
        // Moves the counter past the highest itno used so that later topics do not collide with
        // these. verifyGeneratedLibrary checks exactly this.
        Statement up(conn, "UPDATE temp SET num = ?");
        up.bind(1, nextItno);
        up.step();
    }

    // ---- documents: bodies assembled from a pool of ready-made paragraphs
    {
        QVector<Piece> pool;
        // 512 paragraphs are made once and reused, so each body costs copying rather than fresh
        // random text.
        for (int i = 0; i < 512; ++i)
            pool << makePiece(paragraph(rng));
        const qint64 wanted = qint64(o.bodyKb) * 1024;
        Insert main(conn, "INSERT INTO mainfile (name, text, othersource, othersourceb) "
                          "VALUES (?, ?, ?, ?)");
        Insert rich(conn, "INSERT INTO richfile (fileid, richtext) VALUES (?, ?)");
        QByteArray text, rtf, name;
        text.reserve(wanted + 4096);
        rtf.reserve(3 * wanted + 8192);
        // Progress goes to stderr every tenth of the documents, and only for runs of 20000 or
        // more.
        const int step = std::max(1, o.documents / 10);
        QByteArray attachment, cover;
        const QByteArray emptyText("");
        for (int d = 1; d <= o.documents; ++d) {
            if (o.documents >= 20000 && d % step == 0)
                std::fprintf(stderr, "  documents: %d of %d (%.0f s)\n", d, o.documents,
                             clock.elapsed() / 1000.0);
            // One document in two hundred was created empty and never saved:
            // untitled, no body, no rich-text row.
            const bool empty = d % 200 == 0;
            if (empty) {
                name = QStringLiteral("未命名").toUtf8();
                main.bindText(1, name);
                // The body is bound as an empty string, not NULL. Columns 3 and 4 stay NULL
                // because the previous run() cleared them.
                main.bindText(2, emptyText);
                if (main.run() != d)
                    throw std::runtime_error("document ids are not numbered from 1");
                continue;
            }
            const QString title =
                d % 2 == 0 ? QStringLiteral("文档 %1：%2").arg(d).arg(hanziRun(rng, 6))
                           : QStringLiteral("Document %1: %2").arg(d).arg(latinSentence(rng));
            // The name is cut to 200 UTF-16 units before it is encoded.
            name = title.left(200).toUtf8();
            const Piece head = makePiece(title);
            text = head.text;
            rtf = kRtfHeader;
            rtf += head.rtf;
            // Paragraphs are added until the UTF-8 body reaches bodyKb KiB, so a body overshoots
            // by at most one paragraph plus its newline. With bodyKb = 0, only the title is
            // stored.
            while (text.size() < wanted) {
                const Piece& p = pool[uniform(rng, 0, int(pool.size()) - 1)];
                text += '\n';
                text += p.text;
                rtf += p.rtf;
            }
            // This brace closes the group that kRtfHeader opens.
            rtf += '}';
            main.bindText(1, name);
            main.bindText(2, text);
            // Some documents carry an attached file, fewer a cover picture.
            if (d % 10 == 3) {
                attachment = "files/" + QByteArray::number(d) + ".pdf";
                main.bindText(3, attachment);
            }
            if (d % 20 == 7) {
                cover = "covers/" + QByteArray::number(d) + ".jpg";
                main.bindText(4, cover);
            }
            const qint64 id = main.run();
            if (id != d) throw std::runtime_error("document ids are not numbered from 1");
            rich.bindInt(1, id);
            // The RTF is bound as a blob, so its bytes are stored as they are.
            rich.bindBlob(2, rtf);
            rich.run();
            report.textBytes += text.size();
            report.rtfBytes += rtf.size();
        }
    }

    // ---- links: a few topics carry many links, most carry few
    if (o.links > 0) {
        // byHeat is a random ranking of topic indexes, and rank 0 receives the most links.
        QVector<int> byHeat(o.topics);
        for (int i = 0; i < o.topics; ++i)
            byHeat[i] = i;
        std::shuffle(byHeat.begin(), byHeat.end(), rng);
        std::unordered_set<quint64> seen;
        seen.reserve(size_t(o.links) * 2);
        Insert ins(conn, "INSERT INTO gl (ztid, fileid, aztid, bztid, cztid, dztid) "
                         "VALUES (?, ?, ?, ?, ?, ?)");
        qint64 made = 0, attempts = 0;
        // Limits the total draws, duplicates included, to 50 per link plus 1000.
        const qint64 maxAttempts = 50 * o.links + 1000;
        while (made < o.links) {
            if (++attempts > maxAttempts)
                throw std::runtime_error("could not place the links without duplicates");
            const double u = unit(rng);
            // Squaring u pushes draws toward low ranks. Whenever u < 0.5 the rank is below topics
            // * 0.25, so half of all draws land in the first quarter of the ranking. min clamps
            // the rank to the last one.
            const int heat = std::min(o.topics - 1, int(double(o.topics) * u * u));
            const Topic& t = topics[byHeat[heat]];
            const qint64 doc = uniform(rng, 1, o.documents);
            // The topic id goes in the high 32 bits and the document number in the low 32, so each
            // pair of ints gets its own key. A pair already used is skipped and drawn again.
            if (!seen.insert((quint64(t.id) << 32) | quint64(doc)).second) continue;
            ins.bindInt(1, t.id);
            ins.bindInt(2, doc);
            // aztid to dztid receive the path down to the topic's own level and NULL below it. A
            // level-2 topic with path {4, 120} binds 4, 120, NULL, NULL.
            for (int l = 0; l < 4; ++l) {
                if (l < t.level)
                    ins.bindInt(3 + l, t.path[l]);
                else
                    ins.bindNull(3 + l);
            }
            ins.run();
            ++made;
        }
    }

    // The rows went in without the keyword index: mark it as not built, so
    // that searching scans until it is (scrivara-bench search builds it).
    search_index::invalidate(conn);
    transaction.commit();
    conn.close();
    // The measured time covers the commit and the close.
    report.seconds = clock.elapsed() / 1000.0;
    return report;
}
