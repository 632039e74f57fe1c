#include "store/SearchIndex.h"

#include "store/Connection.h"
#include "store/StoreError.h"

#include <QByteArray>
#include <QChar>
#include <QCoreApplication>
#include <algorithm>

namespace search_index {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("SearchIndex", text);
}

constexpr int kCharBits = 21;
constexpr quint64 kPairBit = quint64(1) << (2 * kCharBits);
constexpr int kFieldShift = 2 * kCharBits + 1;

// Sorted grams as a blob: each the difference from the one before, in
// seven-bit groups.
QByteArray encode(const std::vector<quint64>& grams) {
    QByteArray out;
    out.reserve(int(grams.size()) * 3);
    quint64 previous = 0;
    for (quint64 g : grams) {
        quint64 d = g - previous;
        previous = g;
        while (d >= 0x80) {
            out.append(char(0x80 | (d & 0x7f)));
            d >>= 7;
        }
        out.append(char(d));
    }
    return out;
}

std::vector<quint64> decode(const QByteArray& bytes) {
    std::vector<quint64> out;
    quint64 previous = 0, d = 0;
    int shift = 0;
    for (char ch : bytes) {
        const auto b = quint8(ch);
        d |= quint64(b & 0x7f) << shift;
        if (b & 0x80) {
            shift += 7;
            continue;
        }
        previous += d;
        out.push_back(previous);
        d = 0;
        shift = 0;
    }
    return out;
}

qint64 info(Connection& conn, const char* key) {
    Statement st(conn, "SELECT value FROM searchinfo WHERE key = ?");
    st.bind(1, QString::fromLatin1(key));
    return st.step() ? st.integer(0) : 0;
}

void setInfo(Connection& conn, const char* key, qint64 value) {
    Statement st(conn, "INSERT OR REPLACE INTO searchinfo (key, value) VALUES (?, ?)");
    st.bind(1, QString::fromLatin1(key)).bind(2, value);
    st.step();
}

std::vector<quint64> storedGrams(Connection& conn, qint64 doc, Field field) {
    Statement st(conn, "SELECT grams FROM searchdoc WHERE doc = ? AND field = ?");
    st.bind(1, doc).bind(2, int(field));
    return st.step() ? decode(st.value(0).toByteArray()) : std::vector<quint64>();
}

void writeField(Connection& conn, qint64 doc, Field field, const QString& value) {
    const std::vector<quint64> now = gramsOf(field, fold(value));
    const std::vector<quint64> before = storedGrams(conn, doc, field);
    if (now == before) return;
    std::vector<quint64> gone, added;
    std::set_difference(before.begin(), before.end(), now.begin(), now.end(),
                        std::back_inserter(gone));
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    if (!gone.empty()) {
        Statement del(conn, "DELETE FROM searchgram WHERE gram = ? AND doc = ?");
        for (quint64 g : gone) {
            del.bind(1, qint64(g)).bind(2, doc);
            del.step();
            del.reset();
        }
    }
    if (!added.empty()) {
        Statement ins(conn, "INSERT OR IGNORE INTO searchgram (gram, doc) VALUES (?, ?)");
        for (quint64 g : added) {
            ins.bind(1, qint64(g)).bind(2, doc);
            ins.step();
            ins.reset();
        }
    }
    if (now.empty()) {
        Statement st(conn, "DELETE FROM searchdoc WHERE doc = ? AND field = ?");
        st.bind(1, doc).bind(2, int(field));
        st.step();
    } else {
        Statement st(conn, "INSERT OR REPLACE INTO searchdoc (doc, field, grams) VALUES (?, ?, ?)");
        st.bind(1, doc).bind(2, int(field)).bind(3, encode(now));
        st.step();
    }
}

// A 64-bit mix of one posting, summed over the whole index to compare the
// postings with the per-document lists in one pass over each.
quint64 mix(quint64 gram, quint64 doc) {
    quint64 x = gram * 0x9E3779B97F4A7C15ull ^ (doc + 0x632BE59BD9B4E019ull);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return x;
}

} // namespace

char32_t foldChar(char32_t c) {
    return QChar::toCaseFolded(c);
}

std::u32string fold(QStringView text) {
    std::u32string out;
    out.reserve(size_t(text.size()));
    const QChar* p = text.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && p[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), p[i + 1].unicode());
            ++i;
        }
        out.push_back(c < 0x80 ? ((c >= 'A' && c <= 'Z') ? c + 32 : c) : foldChar(c));
    }
    return out;
}

quint64 gramKey(Field field, char32_t c) {
    return (quint64(field) << kFieldShift) | quint64(c);
}

quint64 gramKey(Field field, char32_t first, char32_t second) {
    return (quint64(field) << kFieldShift) | kPairBit | (quint64(first) << kCharBits) |
           quint64(second);
}

std::vector<quint64> gramsOf(Field field, const std::u32string& folded) {
    std::vector<quint64> out;
    out.reserve(folded.size() * 2);
    for (size_t i = 0; i < folded.size(); ++i) {
        out.push_back(gramKey(field, folded[i]));
        if (i + 1 < folded.size()) out.push_back(gramKey(field, folded[i], folded[i + 1]));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

QStringList createStatements(bool isComplete) {
    return {"CREATE TABLE searchgram (gram INTEGER NOT NULL, doc INTEGER NOT NULL, "
            "PRIMARY KEY (gram, doc)) WITHOUT ROWID",
            "CREATE TABLE searchdoc (doc INTEGER NOT NULL, field INTEGER NOT NULL, grams BLOB, "
            "PRIMARY KEY (doc, field)) WITHOUT ROWID",
            "CREATE TABLE searchinfo (key TEXT PRIMARY KEY, value INTEGER)",
            "INSERT INTO searchinfo (key, value) VALUES ('through', 0)",
            QStringLiteral("INSERT INTO searchinfo (key, value) VALUES ('complete', %1)")
                .arg(isComplete ? 1 : 0)};
}

bool present(Connection& conn) {
    Statement st(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                       "('searchgram', 'searchdoc', 'searchinfo')");
    return st.step() && st.integer(0) == 3;
}

bool complete(Connection& conn) {
    return present(conn) && info(conn, "complete") == 1;
}

void documentWritten(Connection& conn, qint64 doc, const QString* name, const QString* text) {
    if (!present(conn)) return;
    if (name) writeField(conn, doc, Field::Name, *name);
    if (text) writeField(conn, doc, Field::Text, *text);
}

void documentRemoved(Connection& conn, qint64 doc) {
    if (!present(conn)) return;
    writeField(conn, doc, Field::Name, QString());
    writeField(conn, doc, Field::Text, QString());
}

Savepoint::Savepoint(Connection& conn) : m_conn(conn) {
    m_conn.exec("SAVEPOINT searchindex");
}

Savepoint::~Savepoint() {
    if (m_done) return;
    try {
        m_conn.exec("ROLLBACK TO searchindex");
        m_conn.exec("RELEASE searchindex");
    } catch (const StoreError&) {
        // The engine already rolled the transaction back.
    }
}

void Savepoint::release() {
    m_conn.exec("RELEASE searchindex");
    m_done = true;
}

Progress progress(Connection& conn) {
    Progress p;
    {
        Statement st(conn, "SELECT count(*) FROM mainfile");
        p.total = st.step() ? st.integer(0) : 0;
    }
    if (!present(conn)) return p;
    p.complete = info(conn, "complete") == 1;
    if (p.complete) {
        p.done = p.total;
        return p;
    }
    Statement st(conn, "SELECT count(*) FROM mainfile WHERE id <= ?");
    st.bind(1, info(conn, "through"));
    p.done = st.step() ? st.integer(0) : 0;
    return p;
}

void startBuild(Connection& conn, bool restart) {
    Savepoint sp(conn);
    if (!present(conn)) {
        for (const QString& sql : createStatements(false))
            conn.exec(sql);
    } else if (restart) {
        conn.exec("DELETE FROM searchgram");
        conn.exec("DELETE FROM searchdoc");
        setInfo(conn, "through", 0);
        setInfo(conn, "complete", 0);
    }
    sp.release();
}

Progress buildStep(Connection& conn, int batch) {
    if (!present(conn)) startBuild(conn, false);
    if (info(conn, "complete") == 1) return progress(conn);
    Savepoint sp(conn);
    const qint64 through = info(conn, "through");
    Statement st(conn, "SELECT id, name, text FROM mainfile WHERE id > ? ORDER BY id LIMIT ?");
    st.bind(1, through).bind(2, batch);
    qint64 last = through;
    int n = 0;
    while (st.step()) {
        last = st.integer(0);
        const QString name = st.value(1).toString();
        const QString text = st.value(2).toString();
        writeField(conn, last, Field::Name, name);
        writeField(conn, last, Field::Text, text);
        ++n;
    }
    setInfo(conn, "through", last);
    if (n < batch) setInfo(conn, "complete", 1);
    sp.release();
    return progress(conn);
}

void invalidate(Connection& conn) {
    if (!present(conn)) return;
    setInfo(conn, "complete", 0);
    setInfo(conn, "through", 0);
}

std::vector<qint64> postings(Connection& conn, quint64 gram) {
    std::vector<qint64> out;
    Statement st(conn, "SELECT doc FROM searchgram WHERE gram = ?");
    st.bind(1, qint64(gram));
    while (st.step())
        out.push_back(st.integer(0));
    return out;
}

qint64 countUpTo(Connection& conn, quint64 gram, qint64 cap) {
    Statement st(conn, "SELECT count(*) FROM (SELECT 1 FROM searchgram WHERE gram = ? LIMIT ?)");
    st.bind(1, qint64(gram)).bind(2, cap);
    return st.step() ? st.integer(0) : 0;
}

qint64 indexBytes(Connection& conn) {
    try {
        Statement st(conn, "SELECT sum(pgsize) FROM dbstat WHERE name IN "
                           "('searchgram', 'searchdoc', 'searchinfo', "
                           "'sqlite_autoindex_searchinfo_1')");
        return st.step() ? st.integer(0) : 0;
    } catch (const StoreError&) {
        return 0;
    }
}

QStringList verify(Connection& conn) {
    QStringList problems;
    if (!present(conn)) return problems; // a library without an index is sound
    const bool isComplete = info(conn, "complete") == 1;
    const qint64 through = isComplete ? std::numeric_limits<qint64>::max() : info(conn, "through");

    // Every document's lists against its text.
    quint64 listSum = 0;
    qint64 listCount = 0;
    int reported = 0;
    auto report = [&](const QString& text) {
        if (++reported <= 20) problems << text;
    };
    {
        Statement st(conn, "SELECT id, name, text FROM mainfile ORDER BY id");
        while (st.step()) {
            const qint64 doc = st.integer(0);
            const QString values[2] = {st.value(1).toString(), st.value(2).toString()};
            for (Field field : {Field::Name, Field::Text}) {
                const std::vector<quint64> stored = storedGrams(conn, doc, field);
                if (doc <= through) {
                    const std::vector<quint64> wanted = gramsOf(field, fold(values[int(field)]));
                    if (stored != wanted)
                        report(tr("The search index of document %1 does not match its %2.")
                                   .arg(doc)
                                   .arg(field == Field::Name ? tr("title") : tr("text")));
                }
                for (quint64 g : stored)
                    listSum += mix(g, quint64(doc));
                listCount += qint64(stored.size());
            }
        }
    }
    {
        Statement st(conn, "SELECT count(*) FROM searchdoc WHERE doc NOT IN "
                           "(SELECT id FROM mainfile)");
        if (st.step() && st.integer(0) > 0)
            report(tr("The search index lists %1 document(s) that no longer exist.")
                       .arg(st.integer(0)));
    }
    // The postings against the lists.
    quint64 postingSum = 0;
    qint64 postingCount = 0;
    {
        Statement st(conn, "SELECT gram, doc FROM searchgram");
        while (st.step()) {
            postingSum += mix(quint64(st.integer(0)), quint64(st.integer(1)));
            ++postingCount;
        }
    }
    if (postingCount != listCount || postingSum != listSum)
        report(tr("The search index's postings (%1) differ from its document lists (%2).")
                   .arg(postingCount)
                   .arg(listCount));
    if (reported > 20)
        problems << tr("... and %1 more search index problem(s).").arg(reported - 20);
    if (!problems.isEmpty())
        problems << tr("Run \"scrivara-admin reindex\" to build the search index again.");
    return problems;
}

} // namespace search_index
