/*
 * Keeps a keyword index of each document's title and text inside the library. searchgram holds,
 * for each block of 1024 ids and each character gram, the sorted offsets of the documents that
 * contain it. searchvocab lists words and word pairs with their document counts, searchterm holds
 * their offsets per block, and searchinfo records version, progress and completeness.
 * DocumentChange reads the old texts before a save and then writes only what differs. buildStep
 * indexes block by block up to 'through', verify rebuilds every block and compares, and Savepoint
 * wraps the writes.
 */
#include "store/SearchIndex.h"

#include "bytes/LittleEndian.h"
#include "store/Connection.h"
#include "store/StoreError.h"

#include <QByteArray>
#include <QChar>
#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>

namespace search_index {

namespace {

// Messages are translated under the context "SearchIndex".
QString tr(const char* text) {
    return QCoreApplication::translate("SearchIndex", text);
}

// The layout of the tables; a library whose index has another one is
// indexed again from the start.
constexpr qint64 kVersion = 3;
// 21 bits hold any code point up to 0x10FFFF. A gram key keeps the only or second character in
// bits 0 to 20 and the first character in bits 21 to 41. Bit 42 marks an adjacent pair, bit 43 a
// pair with one character between, and the field starts at bit 44.
constexpr int kCharBits = 21;
constexpr quint64 kPairBit = quint64(1) << (2 * kCharBits);
constexpr quint64 kGapBit = quint64(1) << (2 * kCharBits + 1);
constexpr int kFieldShift = 2 * kCharBits + 2;
// A document's block is id >> 10 and its offset is id & 1023, so every offset fits in the 16 bits
// of Offsets.
constexpr int kBlockBits = 10;
constexpr qint64 kBlockMask = (qint64(1) << kBlockBits) - 1;

// The documents of one block holding a gram: sorted offsets in the block.
using Offsets = std::vector<quint16>;

// Writes each offset as two bytes, low byte first. For example, the offsets {3, 260} pack to 03 00
// 04 01.
QByteArray pack(const Offsets& offsets) {
    QByteArray out(qsizetype(offsets.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < offsets.size(); ++i) {
        out[qsizetype(2 * i)] = char(offsets[i] & 0xff);
        out[qsizetype(2 * i + 1)] = char(offsets[i] >> 8);
    }
    return out;
}

// Reads the pairs of bytes back into offsets. A trailing odd byte is dropped by the division.
Offsets unpack(const QByteArray& packed) {
    Offsets out(size_t(packed.size() / 2));
    const auto* p = reinterpret_cast<const uchar*>(packed.constData());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = bytes::u16(p + 2 * i);
    return out;
}

// A missing key reads as 0, so an index without 'through' starts at the beginning and one without
// 'complete' counts as incomplete.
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

// Returns -1 when searchgram is empty (max gives NULL), so the loops over blocks 0..last run no
// times.
qint64 lastBlock(Connection& conn) {
    Statement st(conn, "SELECT max(block) FROM searchgram");
    return st.step() && st.value(0).isValid() ? st.integer(0) : -1;
}

// Adds or drops one document in the rows of some grams (sorted).
void changeGrams(Connection& conn, qint64 doc, const std::vector<quint64>& grams, bool add) {
    // Called with sorted grams; the range read below depends on that order.
    if (grams.empty()) return;
    // For example, document 2050 is in block 2 at offset 2.
    const qint64 block = doc >> kBlockBits;
    const auto offset = quint16(doc & kBlockMask);
    // The rows as they are now: looked up one by one for a few grams, read
    // in one pass over the block for many (a long text).
    std::vector<std::pair<quint64, Offsets>> rows;
    rows.reserve(grams.size());
    // Up to 1999 grams are looked up one at a time; 2000 or more are read in one range scan over
    // the block.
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
        // A merge walk over two sorted sequences. Grams with no stored row get an empty list, so
        // rows lines up one-to-one with grams.
        while (read.step() && k < grams.size()) {
            const auto g = quint64(read.integer(0));
            while (k < grams.size() && grams[k] < g)
                rows.emplace_back(grams[k++], Offsets());
            if (k < grams.size() && grams[k] == g)
                rows.emplace_back(grams[k++], unpack(read.value(1).toByteArray()));
        }
        // Grams above the last stored row also start empty.
        while (k < grams.size())
            rows.emplace_back(grams[k++], Offsets());
    }
    Statement put(conn, "INSERT OR REPLACE INTO searchgram (block, gram, docs) VALUES (?, ?, ?)");
    Statement drop(conn, "DELETE FROM searchgram WHERE block = ? AND gram = ?");
    for (auto& [g, offsets] : rows) {
        const auto at = std::lower_bound(offsets.begin(), offsets.end(), offset);
        const bool there = at != offsets.end() && *at == offset;
        // Skips grams already in the wanted state: adding a document already listed, or dropping
        // one that is not there.
        if (there == add) continue;
        if (add)
            offsets.insert(at, offset);
        else
            offsets.erase(at);
        // A list that becomes empty deletes its row, so no empty row is written here.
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

QString toQString(const std::u32string& text) {
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

std::u32string toU32(const QString& text) {
    std::u32string out;
    const QList<uint> units = text.toUcs4();
    out.reserve(size_t(units.size()));
    for (uint u : units)
        out.push_back(char32_t(u));
    return out;
}

// Reads and writes the vocabulary and the rows of its entries.
class TermRows {
public:
    // The statements are prepared once for each TermRows and reused through reset.
    explicit TermRows(Connection& conn)
        : m_find(conn, "SELECT id FROM searchvocab WHERE field = ? AND kind = ? AND term = ?"),
          m_insert(conn, "INSERT INTO searchvocab (field, kind, term, docs) VALUES (?, ?, ?, 0)"),
          m_count(conn, "UPDATE searchvocab SET docs = docs + ? WHERE id = ?"),
          m_dropEmpty(conn, "DELETE FROM searchvocab WHERE id = ? AND docs <= 0"),
          m_read(conn, "SELECT docs FROM searchterm WHERE term = ? AND block = ?"),
          m_put(conn, "INSERT OR REPLACE INTO searchterm (term, block, docs) VALUES (?, ?, ?)"),
          m_drop(conn, "DELETE FROM searchterm WHERE term = ? AND block = ?"), m_conn(conn) {}

    // 0 when the entry is not there and `create` is not set.
    qint64 id(Field field, const Term& term, bool create) {
        // A new entry is created with a count of 0; set raises the count as rows are written.
        const QString text = toQString(term.text);
        m_find.bind(1, int(field)).bind(2, int(term.kind)).bind(3, text);
        qint64 found = m_find.step() ? m_find.integer(0) : 0;
        m_find.reset();
        if (found == 0 && create) {
            m_insert.bind(1, int(field)).bind(2, int(term.kind)).bind(3, text);
            m_insert.step();
            m_insert.reset();
            found = m_conn.lastInsertRowid();
        }
        return found;
    }

    Offsets row(qint64 id, qint64 block) {
        m_read.bind(1, id).bind(2, block);
        Offsets out = m_read.step() ? unpack(m_read.value(0).toByteArray()) : Offsets();
        m_read.reset();
        return out;
    }

    // Writes a row that held `before` and now holds `after`, and moves the
    // entry's document count by the difference.
    void set(qint64 id, qint64 block, const Offsets& before, const Offsets& after) {
        // For example, before {1,5} and after {1,5,9} writes the new row and adds 1 to the count.
        // An empty after deletes the row. A fall in the count deletes the entry once it reaches 0
        // or below.
        if (before == after) return;
        if (after.empty()) {
            m_drop.bind(1, id).bind(2, block);
            m_drop.step();
            m_drop.reset();
        } else {
            m_put.bind(1, id).bind(2, block).bind(3, pack(after));
            m_put.step();
            m_put.reset();
        }
        const qint64 delta = qint64(after.size()) - qint64(before.size());
        if (delta == 0) return;
        m_count.bind(1, delta).bind(2, id);
        m_count.step();
        m_count.reset();
        if (delta < 0) {
            m_dropEmpty.bind(1, id);
            m_dropEmpty.step();
            m_dropEmpty.reset();
        }
    }

private:
    Statement m_find, m_insert, m_count, m_dropEmpty, m_read, m_put, m_drop;
    Connection& m_conn;
};

// When removing, id() is called without create, so a term that has no entry returns 0 and is
// skipped.
void changeTerms(Connection& conn, qint64 doc, Field field, const std::vector<Term>& terms,
                 bool add) {
    if (terms.empty()) return;
    const qint64 block = doc >> kBlockBits;
    const auto offset = quint16(doc & kBlockMask);
    TermRows rows(conn);
    for (const Term& term : terms) {
        const qint64 id = rows.id(field, term, add);
        if (id == 0) continue;
        const Offsets before = rows.row(id, block);
        Offsets after = before;
        const auto at = std::lower_bound(after.begin(), after.end(), offset);
        const bool there = at != after.end() && *at == offset;
        if (there == add) continue;
        if (add)
            after.insert(at, offset);
        else
            after.erase(at);
        rows.set(id, block, before, after);
    }
}

// Both inputs must be sorted; gramsOf and termsOf return sorted vectors.
template <typename T>
void diff(const std::vector<T>& was, const std::vector<T>& now, std::vector<T>* gone,
          std::vector<T>* added) {
    std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(*gone));
    std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(*added));
}

// Grams and terms are compared separately, and only those that changed are written. For example,
// renaming "ab" to "ac" drops the grams b and ab, adds c and ac, and keeps a.
void writeDiff(Connection& conn, qint64 doc, Field field, const QString& before,
               const QString& after) {
    if (before == after) return;
    const std::u32string foldedBefore = fold(before), foldedAfter = fold(after);
    {
        std::vector<quint64> gone, added;
        diff(gramsOf(field, foldedBefore), gramsOf(field, foldedAfter), &gone, &added);
        changeGrams(conn, doc, gone, false);
        changeGrams(conn, doc, added, true);
    }
    std::vector<Term> gone, added;
    diff(termsOf(foldedBefore), termsOf(foldedAfter), &gone, &added);
    changeTerms(conn, doc, field, gone, false);
    changeTerms(conn, doc, field, added, true);
}

// Orders by field first and then by term, so each field's terms are grouped together in the maps
// below.
struct FieldTerm {
    Field field;
    Term term;
    bool operator<(const FieldTerm& o) const {
        return field != o.field ? field < o.field : term < o.term;
    }
};

// What one block of documents should have in the index, from their texts.
struct BlockRows {
    // Each offset list is built in increasing id order, so it is sorted, as pack, set and
    // binary_search need.
    std::map<quint64, Offsets> grams;
    std::map<FieldTerm, Offsets> terms;
};

// False when `cancelled` said so before the block was read whole.
bool expectedBlock(Connection& conn, qint64 block, BlockRows* rows,
                   const std::function<bool()>& cancelled = nullptr) {
    // Block 2, for example, covers ids 2048 to 3071.
    Statement st(conn, "SELECT id, name, text FROM mainfile WHERE id BETWEEN ? AND ? ORDER BY id");
    st.bind(1, block << kBlockBits).bind(2, (block << kBlockBits) | kBlockMask);
    while (st.step()) {
        // Checked before each document. On false the rows hold only part of the block, and
        // buildStep does not write them.
        if (cancelled && cancelled()) return false;
        const qint64 doc = st.integer(0);
        const auto offset = quint16(doc & kBlockMask);
        for (Field field : {Field::Name, Field::Text}) {
            // A NULL title or text converts to an empty string and gives no grams or terms.
            const QVariant v = st.value(field == Field::Name ? 1 : 2);
            const std::u32string folded = fold(v.toString());
            for (quint64 g : gramsOf(field, folded))
                rows->grams[g].push_back(offset);
            for (Term& t : termsOf(folded))
                rows->terms[FieldTerm{field, std::move(t)}].push_back(offset);
        }
    }
    return true;
}

} // namespace

// Uses Qt's case folding for each code point.
char32_t foldChar(char32_t c) {
    return QChar::toCaseFolded(c);
}

// ASCII capitals are lowered directly; every other character goes through foldChar. A surrogate
// pair is joined into one code point, and a lone surrogate is kept as it is.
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

// For example, gramKey(f, 'a', 'b') is (f << 44) | (1 << 42) | (0x61 << 21) | 0x62.
quint64 gramKey(Field field, char32_t c) {
    return (quint64(field) << kFieldShift) | quint64(c);
}

quint64 gramKey(Field field, char32_t first, char32_t second) {
    return (quint64(field) << kFieldShift) | kPairBit | (quint64(first) << kCharBits) |
           quint64(second);
}

quint64 gapGramKey(Field field, char32_t first, char32_t third) {
    return (quint64(field) << kFieldShift) | kGapBit | (quint64(first) << kCharBits) |
           quint64(third);
}

// "abc" gives a, b, c, ab, bc and the gap pair a_c, six keys, returned sorted and with no repeats.
std::vector<quint64> gramsOf(Field field, const std::u32string& folded) {
    std::vector<quint64> out;
    if (folded.size() < 4096) {
        out.reserve(folded.size() * 2);
        for (size_t i = 0; i < folded.size(); ++i) {
            out.push_back(gramKey(field, folded[i]));
            if (i + 1 < folded.size()) out.push_back(gramKey(field, folded[i], folded[i + 1]));
            if (i + 2 < folded.size()) out.push_back(gapGramKey(field, folded[i], folded[i + 2]));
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
        // The table doubles and every key is reinserted once it is more than half full.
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
        if (i + 2 < folded.size()) insert(gapGramKey(field, folded[i], folded[i + 2]));
    }
    out.reserve(used);
    for (quint64 v : buckets)
        if (v != 0) out.push_back(v - 1);
    std::sort(out.begin(), out.end());
    return out;
}

bool wordChar(char32_t c) {
    // Folded text has no capitals, but the check also takes A to Z so that unfolded input gives
    // the same words.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (c >= 0x3000 && c <= 0x9FFF) return false; // the common Chinese and Japanese ranges
    // Letters and digits of the listed scripts are not word characters, so text in those scripts
    // is found through grams only.
    if (!QChar::isLetterOrNumber(c)) return false;
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo:
    case QChar::Script_Yi:
        return false;
    default:
        return true;
    }
}

// A word is a maximal run of word characters. A pair is the span from the start of one word to the
// end of the next when at most kMaxGap characters separate them. The views point into t, which
// outlives the sets; the sets drop repeats, and the output is sorted.
std::vector<Term> termsOf(const std::u32string& t) {
    std::unordered_set<std::u32string_view> words, pairs;
    const size_t n = t.size();
    constexpr size_t none = size_t(-1);
    size_t prevStart = none, prevEnd = 0;
    for (size_t i = 0; i < n;) {
        if (!wordChar(t[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < n && wordChar(t[i]))
            ++i;
        words.insert(std::u32string_view(t.data() + start, i - start));
        // start - prevEnd is the number of non-word characters between the two words.
        if (prevStart != none && start - prevEnd <= kMaxGap)
            pairs.insert(std::u32string_view(t.data() + prevStart, i - prevStart));
        prevStart = start;
        prevEnd = i;
    }
    std::vector<Term> out;
    out.reserve(words.size() + pairs.size());
    for (std::u32string_view w : words)
        out.push_back(Term{TermKind::Word, std::u32string(w)});
    for (std::u32string_view p : pairs)
        out.push_back(Term{TermKind::Pair, std::u32string(p)});
    std::sort(out.begin(), out.end());
    return out;
}

// A non-empty literal keeps only the terms that contain it (instr > 0); an empty literal lists
// every term of the field and kind.
void forEachTerm(Connection& conn, Field field, TermKind kind, const std::u32string& literal,
                 const std::function<void(qint64, const std::u32string&)>& visit) {
    Statement st(conn, literal.empty() ? QStringLiteral("SELECT id, term FROM searchvocab WHERE "
                                                        "field = ? AND kind = ?")
                                       : QStringLiteral("SELECT id, term FROM searchvocab WHERE "
                                                        "field = ? AND kind = ? AND "
                                                        "instr(term, ?) > 0"));
    st.bind(1, int(field)).bind(2, int(kind));
    if (!literal.empty()) st.bind(3, toQString(literal));
    while (st.step())
        visit(st.integer(0), toU32(st.value(1).toString()));
}

// Returns the union of the given terms' documents in ascending order. The map is ordered by block,
// and a document that several terms share sets the same bit.
std::vector<qint64> termDocuments(Connection& conn, const std::vector<qint64>& termIds) {
    // One bit per document of each block met: as many entries as there are,
    // however far apart the ids.
    std::map<qint64, std::array<quint64, (1 << kBlockBits) / 64>> blocks;
    Statement st(conn, "SELECT block, docs FROM searchterm WHERE term = ?");
    for (qint64 termId : termIds) {
        st.bind(1, termId);
        while (st.step()) {
            auto& bits = blocks[st.integer(0)];
            const QByteArray packed = st.value(1).toByteArray();
            const auto* p = reinterpret_cast<const uchar*>(packed.constData());
            for (qsizetype i = 0; i + 1 < packed.size(); i += 2) {
                // Masking to 10 bits keeps the bit index within the 16 words of the array.
                const quint16 offset = bytes::u16(p + i) & kBlockMask;
                bits[offset / 64] |= quint64(1) << (offset % 64);
            }
        }
        st.reset();
    }
    std::vector<qint64> docs;
    for (const auto& [block, bits] : blocks)
        for (size_t word = 0; word < bits.size(); ++word)
            for (quint64 w = bits[word]; w != 0; w &= w - 1)
                docs.push_back((block << kBlockBits) | qint64(word * 64) |
                               qint64(std::countr_zero(w)));
    return docs;
}

// A new, empty library passes true. startBuild passes false, so the build must reach the end
// before the index counts as complete.
QStringList createStatements(bool isComplete) {
    return {
        "CREATE TABLE searchgram (block INTEGER NOT NULL, gram INTEGER NOT NULL, docs BLOB, "
        "PRIMARY KEY (block, gram)) WITHOUT ROWID",
        "CREATE TABLE searchvocab (id INTEGER PRIMARY KEY, field INTEGER NOT NULL, "
        "kind INTEGER NOT NULL, term TEXT NOT NULL, docs INTEGER NOT NULL, "
        "UNIQUE (field, kind, term))",
        "CREATE TABLE searchterm (term INTEGER NOT NULL, block INTEGER NOT NULL, docs BLOB, "
        "PRIMARY KEY (term, block)) WITHOUT ROWID",
        "CREATE TABLE searchinfo (key TEXT PRIMARY KEY, value INTEGER)",
        "INSERT INTO searchinfo (key, value) VALUES ('through', 0)",
        QStringLiteral("INSERT INTO searchinfo (key, value) VALUES ('version', %1)").arg(kVersion),
        QStringLiteral("INSERT INTO searchinfo (key, value) VALUES ('complete', %1)")
            .arg(isComplete ? 1 : 0)};
}

bool present(Connection& conn) {
    // An index of an earlier layout counts as none: it is searched by
    // scanning, left alone by saves, and replaced when built.
    Statement st(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                       "('searchgram', 'searchinfo', 'searchvocab', 'searchterm')");
    // All four tables must exist and the version must be 3.
    return st.step() && st.integer(0) == 4 && info(conn, "version") == kVersion;
}

bool complete(Connection& conn) {
    return present(conn) && info(conn, "complete") == 1;
}

// Reads the old texts before the save overwrites them. A field that is not asked for is selected
// as NULL and stays empty. With doc <= 0, with no index, or with neither field asked for, nothing
// is read.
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

// The id is passed again because a change built with doc 0, as documentAdded does, has none. A
// null pointer leaves that field's entries as they are.
void DocumentChange::written(qint64 doc, const QString* name, const QString* text) {
    if (!m_indexed) return;
    if (name) writeDiff(m_conn, doc, Field::Name, m_oldName, *name);
    if (text) writeDiff(m_conn, doc, Field::Text, m_oldText, *text);
}

// Comparing the old texts with empty ones drops every gram and term of the document.
void DocumentChange::removed() {
    if (!m_indexed) return;
    writeDiff(m_conn, m_doc, Field::Name, m_oldName, QString());
    writeDiff(m_conn, m_doc, Field::Text, m_oldText, QString());
}

void documentAdded(Connection& conn, qint64 doc, const QString& name, const QString& text) {
    // With doc 0 nothing is read, so the old texts are empty and every gram and term of the title
    // and text is added.
    DocumentChange(conn, 0, false, false).written(doc, &name, &text);
}

Savepoint::Savepoint(Connection& conn) : m_conn(conn) {
    // Nests inside a transaction that is already open, or starts one if none is.
    m_conn.exec("SAVEPOINT searchindex");
}

Savepoint::~Savepoint() {
    // Without release, the writes since the savepoint are undone and the savepoint is then
    // released, which removes it from the stack.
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

namespace {

// Keeps the tables and the version and resets progress, so the next build starts from id 0.
void clear(Connection& conn) {
    conn.exec("DELETE FROM searchgram");
    conn.exec("DELETE FROM searchterm");
    conn.exec("DELETE FROM searchvocab");
    setInfo(conn, "through", 0);
    setInfo(conn, "complete", 0);
}

} // namespace

// total counts every document. done is total once the index is complete, otherwise the documents
// with id <= through, and 0 when no current index exists.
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

// With no current index, any tables left from another layout are dropped and fresh ones are
// created, marked incomplete. An existing index is cleared only when restart is set.
void startBuild(Connection& conn, bool restart) {
    Savepoint sp(conn);
    if (!present(conn)) {
        for (const char* table : {"searchgram", "searchvocab", "searchterm", "searchinfo"})
            conn.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(table)));
        for (const QString& sql : createStatements(false))
            conn.exec(sql);
    } else if (restart) {
        clear(conn);
    }
    sp.release();
}

// Each step covers up to `blocks` blocks, jumping to the block of the next id after through so
// that ranges with no ids are skipped. For example, with through 2047 and the next id 5000, the
// step works on block 4 and moves through to 5119.
Progress buildStep(Connection& conn, int blocks, const std::function<bool()>& cancelled) {
    if (!present(conn)) startBuild(conn, false);
    if (info(conn, "complete") == 1) return progress(conn);
    Savepoint sp(conn);
    qint64 through = info(conn, "through");
    bool finished = false;
    for (int k = 0; k < blocks; ++k) {
        Statement next(conn, "SELECT min(id) FROM mainfile WHERE id > ?");
        next.bind(1, through);
        // min over no rows is NULL: no documents remain beyond through.
        if (!next.step() || !next.value(0).isValid()) {
            finished = true;
            break;
        }
        const qint64 block = next.integer(0) >> kBlockBits;
        BlockRows expected;
        if (!expectedBlock(conn, block, &expected, cancelled)) {
            // A cancel on the first block returns before any write. A cancel later keeps the
            // blocks already written, and through stops after the last of them.
            if (k == 0) return progress(conn); // the savepoint rolls back
            break;
        }
        // The block's rows are written whole, in key order; rows that the
        // documents' own saves wrote meanwhile are replaced by the same.
        Statement put(conn,
                      "INSERT OR REPLACE INTO searchgram (block, gram, docs) VALUES (?, ?, ?)");
        for (const auto& [gram, offsets] : expected.grams) {
            put.bind(1, block).bind(2, qint64(gram)).bind(3, pack(offsets));
            put.step();
            put.reset();
        }
        TermRows rows(conn);
        for (const auto& [key, offsets] : expected.terms) {
            const qint64 id = rows.id(key.field, key.term, true);
            // Each term row is replaced with the expected offsets, and set moves the entry's count
            // by the difference from what was stored.
            rows.set(id, block, rows.row(id, block), offsets);
        }
        through = (block << kBlockBits) | kBlockMask;
    }
    // When the step stopped on its block limit, the index is complete only if no documents lie
    // beyond through.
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

// Leaves the index present but incomplete, so progress starts again from zero.
void invalidate(Connection& conn) {
    if (!present(conn)) return;
    Savepoint sp(conn);
    clear(conn);
    sp.release();
}

// Makes one lookup per block from 0 to the last, so the result is in ascending order and the cost
// grows with the number of blocks.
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

// One statement is prepared for the probe and reused by each holds() call.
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

// Each stored offset takes 2 bytes, so the byte length divided by 2 gives the number of documents
// in the block.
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

// Sums the pages of the index tables and their automatic indexes. If dbstat is not available, the
// error is caught and the size reads as 0.
qint64 indexBytes(Connection& conn) {
    try {
        Statement st(conn, "SELECT sum(pgsize) FROM dbstat WHERE name IN "
                           "('searchgram', 'searchinfo', 'sqlite_autoindex_searchinfo_1', "
                           "'searchvocab', 'sqlite_autoindex_searchvocab_1', 'searchterm')");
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
    // Keeps the first 20 messages and counts the rest for the closing line.
    auto report = [&](const QString& text) {
        if (++reported <= 20) problems << text;
    };
    // The last block also covers the highest document id, so blocks whose documents have no stored
    // rows are checked too.
    qint64 last = lastBlock(conn);
    {
        Statement st(conn, "SELECT max(id) FROM mainfile");
        if (st.step() && st.value(0).isValid()) last = std::max(last, st.integer(0) >> kBlockBits);
    }
    Statement stored(conn, "SELECT gram, docs FROM searchgram WHERE block = ? ORDER BY gram");
    TermRows termRows(conn);
    std::map<FieldTerm, qint64> termDocs; // every entry the vocabulary should have
    qint64 termRowCount = 0;
    for (qint64 block = 0; block <= last; ++block) {
        BlockRows expected;
        expectedBlock(conn, block, &expected);
        std::map<quint64, Offsets> have;
        stored.bind(1, block);
        while (stored.step())
            have[quint64(stored.integer(0))] = unpack(stored.value(1).toByteArray());
        stored.reset();
        // Name the documents whose entries differ.
        std::set<qint64> docs;
        auto note = [&](const Offsets& a, const Offsets& b) {
            Offsets diff;
            std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(),
                                          std::back_inserter(diff));
            for (quint16 o : diff)
                docs.insert((block << kBlockBits) | o);
        };
        // Only when the block's stored grams differ from the expected ones are both sides walked
        // to name the documents involved.
        if (have != expected.grams) {
            for (const auto& [gram, offsets] : expected.grams) {
                auto it = have.find(gram);
                note(offsets, it == have.end() ? Offsets() : it->second);
            }
            for (const auto& [gram, offsets] : have)
                if (!expected.grams.count(gram)) note(Offsets(), offsets);
        }
        // Entries a document should not have are caught by the counts below.
        for (const auto& [key, offsets] : expected.terms) {
            // Adds up the expected count of each entry over all blocks, for comparison with
            // searchvocab below.
            termDocs[key] += qint64(offsets.size());
            ++termRowCount;
            const qint64 id = termRows.id(key.field, key.term, false);
            note(offsets, id == 0 ? Offsets() : termRows.row(id, block));
        }
        for (qint64 doc : docs)
            report(
                tr("The search index of document %1 does not match its title or text.").arg(doc));
    }
    {
        Statement st(conn, "SELECT count(*) FROM searchterm");
        const qint64 rows = st.step() ? st.integer(0) : 0;
        // Term rows that no text makes are never visited above; an excess shows up only in this
        // row count.
        if (rows != termRowCount)
            report(tr("The word index has %1 row(s) where the texts make %2.")
                       .arg(rows)
                       .arg(termRowCount));
    }
    {
        qint64 entries = 0, wrong = 0;
        Statement st(conn, "SELECT field, kind, term, docs FROM searchvocab");
        while (st.step()) {
            ++entries;
            const FieldTerm key{Field(st.integer(0)),
                                Term{TermKind(st.integer(1)), toU32(st.value(2).toString())}};
            const auto it = termDocs.find(key);
            // An entry counts as wrong if no text makes it or if its stored count differs from the
            // expected total.
            if (it == termDocs.end() || it->second != st.integer(3)) ++wrong;
        }
        if (wrong > 0 || entries != qint64(termDocs.size()))
            report(tr("The word list of the search index has %1 entries, %2 of them with a wrong "
                      "count, where the texts make %3.")
                       .arg(entries)
                       .arg(wrong)
                       .arg(termDocs.size()));
    }
    if (reported > 20)
        problems << tr("... and %1 more search index problem(s).").arg(reported - 20);
    if (!problems.isEmpty())
        problems << tr("Run \"scrivara-admin reindex\" to build the search index again.");
    return problems;
}

} // namespace search_index
