#include "store/SearchIndex.h"

#include "bytes/LittleEndian.h"
#include "store/Connection.h"
#include "store/StoreError.h"

#include <QByteArray>
#include <QChar>
#include <QCoreApplication>
#include <algorithm>
#include <map>
#include <set>

namespace search_index {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("SearchIndex", text);
}

constexpr int kCharBits = 21;
constexpr quint64 kPairBit = quint64(1) << (2 * kCharBits);
constexpr int kFieldShift = 2 * kCharBits + 1;
constexpr int kBlockBits = 10;
constexpr qint64 kBlockMask = (qint64(1) << kBlockBits) - 1;

// The documents of one block holding a gram: sorted offsets in the block.
using Offsets = std::vector<quint16>;

QByteArray pack(const Offsets& offsets) {
    QByteArray out(qsizetype(offsets.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < offsets.size(); ++i) {
        out[qsizetype(2 * i)] = char(offsets[i] & 0xff);
        out[qsizetype(2 * i + 1)] = char(offsets[i] >> 8);
    }
    return out;
}

Offsets unpack(const QByteArray& packed) {
    Offsets out(size_t(packed.size() / 2));
    const auto* p = reinterpret_cast<const uchar*>(packed.constData());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = bytes::u16(p + 2 * i);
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

qint64 lastBlock(Connection& conn) {
    Statement st(conn, "SELECT max(block) FROM searchgram");
    return st.step() && st.value(0).isValid() ? st.integer(0) : -1;
}

// Adds or drops one document in the rows of some grams (sorted).
void changeGrams(Connection& conn, qint64 doc, const std::vector<quint64>& grams, bool add) {
    if (grams.empty()) return;
    const qint64 block = doc >> kBlockBits;
    const auto offset = quint16(doc & kBlockMask);
    // The rows as they are now: looked up one by one for a few grams, read
    // in one pass over the block for many (a long text).
    std::vector<std::pair<quint64, Offsets>> rows;
    rows.reserve(grams.size());
    if (grams.size() < 2000) {
        Statement read(conn, "SELECT docs FROM searchgram WHERE block = ? AND gram = ?");
        for (quint64 g : grams) {
            read.bind(1, block).bind(2, qint64(g));
            rows.emplace_back(g, read.step() ? unpack(read.value(0).toByteArray()) : Offsets());
            read.reset();
        }
    } else {
        Statement read(conn, "SELECT gram, docs FROM searchgram WHERE block = ? AND gram BETWEEN ? "
                             "AND ? ORDER BY gram");
        read.bind(1, block).bind(2, qint64(grams.front())).bind(3, qint64(grams.back()));
        size_t k = 0;
        while (read.step() && k < grams.size()) {
            const auto g = quint64(read.integer(0));
            while (k < grams.size() && grams[k] < g)
                rows.emplace_back(grams[k++], Offsets());
            if (k < grams.size() && grams[k] == g)
                rows.emplace_back(grams[k++], unpack(read.value(1).toByteArray()));
        }
        while (k < grams.size())
            rows.emplace_back(grams[k++], Offsets());
    }
    Statement put(conn, "INSERT OR REPLACE INTO searchgram (block, gram, docs) VALUES (?, ?, ?)");
    Statement drop(conn, "DELETE FROM searchgram WHERE block = ? AND gram = ?");
    for (auto& [g, offsets] : rows) {
        const auto at = std::lower_bound(offsets.begin(), offsets.end(), offset);
        const bool there = at != offsets.end() && *at == offset;
        if (there == add) continue;
        if (add)
            offsets.insert(at, offset);
        else
            offsets.erase(at);
        if (offsets.empty()) {
            drop.bind(1, block).bind(2, qint64(g));
            drop.step();
            drop.reset();
        } else {
            put.bind(1, block).bind(2, qint64(g)).bind(3, pack(offsets));
            put.step();
            put.reset();
        }
    }
}

void writeDiff(Connection& conn, qint64 doc, Field field, const QString& before,
               const QString& after) {
    if (before == after) return;
    const std::vector<quint64> was = gramsOf(field, fold(before));
    const std::vector<quint64> now = gramsOf(field, fold(after));
    std::vector<quint64> gone, added;
    std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(gone));
    std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(added));
    changeGrams(conn, doc, gone, false);
    changeGrams(conn, doc, added, true);
}

// The rows one block of documents should have, from their texts.
std::map<quint64, Offsets> expectedRows(Connection& conn, qint64 block) {
    std::map<quint64, Offsets> rows;
    Statement st(conn, "SELECT id, name, text FROM mainfile WHERE id BETWEEN ? AND ? ORDER BY id");
    st.bind(1, block << kBlockBits).bind(2, (block << kBlockBits) | kBlockMask);
    while (st.step()) {
        const qint64 doc = st.integer(0);
        const auto offset = quint16(doc & kBlockMask);
        for (Field field : {Field::Name, Field::Text}) {
            const QVariant v = st.value(field == Field::Name ? 1 : 2);
            for (quint64 g : gramsOf(field, fold(v.toString())))
                rows[g].push_back(offset);
        }
    }
    return rows;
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
    if (folded.size() < 4096) {
        out.reserve(folded.size() * 2);
        for (size_t i = 0; i < folded.size(); ++i) {
            out.push_back(gramKey(field, folded[i]));
            if (i + 1 < folded.size()) out.push_back(gramKey(field, folded[i], folded[i + 1]));
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
    // A long text repeats most of its grams: drop the repeats in a hash set
    // first, so only the distinct ones are sorted.
    std::vector<quint64> buckets(size_t(1) << 16, 0); // key + 1; 0 is empty
    size_t used = 0;
    auto insert = [&](quint64 key) {
        const quint64 stored = key + 1;
        size_t mask = buckets.size() - 1;
        size_t at = size_t((stored * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (buckets[at] != 0) {
            if (buckets[at] == stored) return;
            at = (at + 1) & mask;
        }
        buckets[at] = stored;
        if (++used * 2 <= buckets.size()) return;
        std::vector<quint64> old(buckets.size() * 2, 0);
        old.swap(buckets);
        mask = buckets.size() - 1;
        for (quint64 v : old) {
            if (v == 0) continue;
            size_t i = size_t((v * 0x9E3779B97F4A7C15ull) >> 20) & mask;
            while (buckets[i] != 0)
                i = (i + 1) & mask;
            buckets[i] = v;
        }
    };
    for (size_t i = 0; i < folded.size(); ++i) {
        insert(gramKey(field, folded[i]));
        if (i + 1 < folded.size()) insert(gramKey(field, folded[i], folded[i + 1]));
    }
    out.reserve(used);
    for (quint64 v : buckets)
        if (v != 0) out.push_back(v - 1);
    std::sort(out.begin(), out.end());
    return out;
}

QStringList createStatements(bool isComplete) {
    return {"CREATE TABLE searchgram (block INTEGER NOT NULL, gram INTEGER NOT NULL, docs BLOB, "
            "PRIMARY KEY (block, gram)) WITHOUT ROWID",
            "CREATE TABLE searchinfo (key TEXT PRIMARY KEY, value INTEGER)",
            "INSERT INTO searchinfo (key, value) VALUES ('through', 0)",
            QStringLiteral("INSERT INTO searchinfo (key, value) VALUES ('complete', %1)")
                .arg(isComplete ? 1 : 0)};
}

bool present(Connection& conn) {
    Statement st(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                       "('searchgram', 'searchinfo')");
    return st.step() && st.integer(0) == 2;
}

bool complete(Connection& conn) {
    return present(conn) && info(conn, "complete") == 1;
}

DocumentChange::DocumentChange(Connection& conn, qint64 doc, bool name, bool text)
    : m_conn(conn), m_indexed(present(conn)), m_doc(doc) {
    if (!m_indexed || doc <= 0 || (!name && !text)) return;
    Statement st(conn, QStringLiteral("SELECT %1, %2 FROM mainfile WHERE id = ?")
                           .arg(name ? "name" : "NULL", text ? "text" : "NULL"));
    st.bind(1, doc);
    if (st.step()) {
        m_oldName = st.value(0).toString();
        m_oldText = st.value(1).toString();
    }
}

void DocumentChange::written(qint64 doc, const QString* name, const QString* text) {
    if (!m_indexed) return;
    if (name) writeDiff(m_conn, doc, Field::Name, m_oldName, *name);
    if (text) writeDiff(m_conn, doc, Field::Text, m_oldText, *text);
}

void DocumentChange::removed() {
    if (!m_indexed) return;
    writeDiff(m_conn, m_doc, Field::Name, m_oldName, QString());
    writeDiff(m_conn, m_doc, Field::Text, m_oldText, QString());
}

void documentAdded(Connection& conn, qint64 doc, const QString& name, const QString& text) {
    DocumentChange(conn, 0, false, false).written(doc, &name, &text);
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
        conn.exec("DROP TABLE IF EXISTS searchgram");
        conn.exec("DROP TABLE IF EXISTS searchinfo");
        for (const QString& sql : createStatements(false))
            conn.exec(sql);
    } else if (restart) {
        conn.exec("DELETE FROM searchgram");
        setInfo(conn, "through", 0);
        setInfo(conn, "complete", 0);
    }
    sp.release();
}

Progress buildStep(Connection& conn, int blocks) {
    if (!present(conn)) startBuild(conn, false);
    if (info(conn, "complete") == 1) return progress(conn);
    Savepoint sp(conn);
    qint64 through = info(conn, "through");
    bool finished = false;
    for (int k = 0; k < blocks; ++k) {
        Statement next(conn, "SELECT min(id) FROM mainfile WHERE id > ?");
        next.bind(1, through);
        if (!next.step() || !next.value(0).isValid()) {
            finished = true;
            break;
        }
        const qint64 block = next.integer(0) >> kBlockBits;
        // The block's rows are written whole, in key order; rows that the
        // documents' own saves wrote meanwhile are replaced by the same.
        Statement put(conn,
                      "INSERT OR REPLACE INTO searchgram (block, gram, docs) VALUES (?, ?, ?)");
        for (const auto& [gram, offsets] : expectedRows(conn, block)) {
            put.bind(1, block).bind(2, qint64(gram)).bind(3, pack(offsets));
            put.step();
            put.reset();
        }
        through = (block << kBlockBits) | kBlockMask;
    }
    if (!finished) {
        Statement more(conn, "SELECT count(*) FROM mainfile WHERE id > ?");
        more.bind(1, through);
        finished = more.step() && more.integer(0) == 0;
    }
    setInfo(conn, "through", through);
    if (finished) setInfo(conn, "complete", 1);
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
    const qint64 last = lastBlock(conn);
    Statement st(conn, "SELECT docs FROM searchgram WHERE block = ? AND gram = ?");
    for (qint64 block = 0; block <= last; ++block) {
        st.bind(1, block).bind(2, qint64(gram));
        if (st.step())
            for (quint16 offset : unpack(st.value(0).toByteArray()))
                out.push_back((block << kBlockBits) | offset);
        st.reset();
    }
    return out;
}

Probe::Probe(Connection& conn)
    : m_read(std::make_unique<Statement>(
          conn, "SELECT docs FROM searchgram WHERE block = ? AND gram = ?")) {}

Probe::~Probe() = default;

bool Probe::holds(quint64 gram, qint64 doc) {
    m_read->bind(1, doc >> kBlockBits).bind(2, qint64(gram));
    bool found = false;
    if (m_read->step()) {
        const Offsets offsets = unpack(m_read->value(0).toByteArray());
        found = std::binary_search(offsets.begin(), offsets.end(), quint16(doc & kBlockMask));
    }
    m_read->reset();
    return found;
}

qint64 documentCount(Connection& conn, quint64 gram) {
    qint64 n = 0;
    const qint64 last = lastBlock(conn);
    Statement st(conn, "SELECT length(docs) FROM searchgram WHERE block = ? AND gram = ?");
    for (qint64 block = 0; block <= last; ++block) {
        st.bind(1, block).bind(2, qint64(gram));
        if (st.step()) n += st.integer(0) / 2;
        st.reset();
    }
    return n;
}

qint64 indexBytes(Connection& conn) {
    try {
        Statement st(conn, "SELECT sum(pgsize) FROM dbstat WHERE name IN "
                           "('searchgram', 'searchinfo', 'sqlite_autoindex_searchinfo_1')");
        return st.step() ? st.integer(0) : 0;
    } catch (const StoreError&) {
        return 0;
    }
}

QStringList verify(Connection& conn) {
    QStringList problems;
    // A library without an index, or one still being built, is searched by
    // scanning: nothing there can be out of step yet.
    if (!complete(conn)) return problems;
    int reported = 0;
    auto report = [&](const QString& text) {
        if (++reported <= 20) problems << text;
    };
    qint64 last = lastBlock(conn);
    {
        Statement st(conn, "SELECT max(id) FROM mainfile");
        if (st.step() && st.value(0).isValid()) last = std::max(last, st.integer(0) >> kBlockBits);
    }
    Statement stored(conn, "SELECT gram, docs FROM searchgram WHERE block = ? ORDER BY gram");
    for (qint64 block = 0; block <= last; ++block) {
        const std::map<quint64, Offsets> expected = expectedRows(conn, block);
        std::map<quint64, Offsets> have;
        stored.bind(1, block);
        while (stored.step())
            have[quint64(stored.integer(0))] = unpack(stored.value(1).toByteArray());
        stored.reset();
        if (have == expected) continue;
        // Name the documents whose entries differ.
        std::set<qint64> docs;
        auto note = [&](const Offsets& a, const Offsets& b) {
            Offsets diff;
            std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(),
                                          std::back_inserter(diff));
            for (quint16 o : diff)
                docs.insert((block << kBlockBits) | o);
        };
        for (const auto& [gram, offsets] : expected) {
            auto it = have.find(gram);
            note(offsets, it == have.end() ? Offsets() : it->second);
        }
        for (const auto& [gram, offsets] : have)
            if (!expected.count(gram)) note(Offsets(), offsets);
        for (qint64 doc : docs)
            report(
                tr("The search index of document %1 does not match its title or text.").arg(doc));
    }
    if (reported > 20)
        problems << tr("... and %1 more search index problem(s).").arg(reported - 20);
    if (!problems.isEmpty())
        problems << tr("Run \"scrivara-admin reindex\" to build the search index again.");
    return problems;
}

} // namespace search_index
