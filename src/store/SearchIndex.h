#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <string>

class Connection;
class Statement;

// The keyword index of the library: which documents hold each character,
// each pair of adjacent characters and each pair with one character between
// of their title and of their plain-text body, after case folding. It lives in the library file
// beside the text it indexes and is written in the same transaction as that text, from the one
// place every write of a document passes (Dataset's post and delete).
//
//   searchgram (gram, block, docs)  the documents of one block of 1,024 ids
//                                   that hold a gram, as sorted 16-bit
//                                   offsets: few rows, read in one range
//   searchvocab (id, field, kind,   every word of the library's texts (a
//                term, docs)        maximal run of letters and digits outside
//                                   the Chinese, Japanese and Korean scripts),
//                                   and every two neighbouring words with the
//                                   short run of other characters between
//                                   them, with the number of documents
//   searchterm (term, block, docs)  the documents of one block that hold a
//                                   vocabulary entry, as above
//   searchinfo (key, value)         'through': highest document id built;
//                                   'complete': 1 once every document is in;
//                                   'version': the layout of the tables
//
// The words let a keyword that lies within letters be answered without
// reading any text: it can only occur inside one word (or across one gap
// between two), so the documents holding it are those of the vocabulary
// entries it occurs in, and the vocabulary is small enough to scan.
//
// A change of a document reads what the row held before, so the index
// drops exactly the grams the change removes. A library written before the
// index existed has none of these tables; searching it scans the text until
// the index is built (buildStep).
namespace search_index {

enum class Field { Name = 0, Text = 1 };

// Case folding as the keyword search compares letters: every letter that has
// case, full-width Latin included, one code point to one code point.
std::u32string fold(QStringView text);
char32_t foldChar(char32_t c);

// The key of one gram of a field: a single (folded) character, a pair of
// neighbours, or two characters with one character between them.
quint64 gramKey(Field field, char32_t c);
quint64 gramKey(Field field, char32_t first, char32_t second);
quint64 gapGramKey(Field field, char32_t first, char32_t third);

// Every gram of a folded text, sorted and without repeats.
std::vector<quint64> gramsOf(Field field, const std::u32string& folded);

// Whether a folded character belongs to a word: a letter or digit of a
// script that separates its words (Chinese, Japanese and Korean characters
// do not).
bool wordChar(char32_t folded);

// Two words with at most this many other characters between them are kept
// as a pair.
constexpr size_t kMaxGap = 3;

enum class TermKind { Word = 0, Pair = 1 };
struct Term {
    TermKind kind = TermKind::Word;
    std::u32string text;
    bool operator<(const Term& o) const { return kind != o.kind ? kind < o.kind : text < o.text; }
    bool operator==(const Term& o) const { return kind == o.kind && text == o.text; }
};
// The words and word pairs of a folded text, sorted and without repeats.
std::vector<Term> termsOf(const std::u32string& folded);

// Calls `visit` with every vocabulary entry of a field and kind. With a
// non-empty `literal` (folded), only entries that contain it.
void forEachTerm(Connection& conn, Field field, TermKind kind, const std::u32string& literal,
                 const std::function<void(qint64 id, const std::u32string& term)>& visit);
// The documents holding any of the vocabulary entries, in ascending id.
std::vector<qint64> termDocuments(Connection& conn, const std::vector<qint64>& termIds);

QStringList createStatements(bool complete);

bool present(Connection& conn);
bool complete(Connection& conn);

// Keeps the index in step with one document row. Construct it before the
// row is written or deleted (it reads the fields' old values), call
// written() or removed() after. Does nothing in a library without an index.
// The caller holds the transaction that writes the row.
class DocumentChange {
public:
    // `doc` 0 for a row about to be inserted.
    DocumentChange(Connection& conn, qint64 doc, bool name, bool text);
    // The new values of the fields that were written (null when not).
    void written(qint64 doc, const QString* name, const QString* text);
    void removed();

private:
    Connection& m_conn;
    bool m_indexed = false;
    qint64 m_doc = 0;
    QString m_oldName, m_oldText;
};

// For a row written without a dataset (imports, tests): a new document.
void documentAdded(Connection& conn, qint64 doc, const QString& name, const QString& text);

// A savepoint of its own, so a document row and its index entries land
// together whether or not the caller opened a transaction.
class Savepoint {
public:
    explicit Savepoint(Connection& conn);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    void release();

private:
    Connection& m_conn;
    bool m_done = false;
};

// Building, in batches that each commit on their own, so it can stop at any
// point and go on later from where it stopped.
struct Progress {
    qint64 done = 0;  // documents indexed so far
    qint64 total = 0; // documents in the library
    bool complete = false;
};
Progress progress(Connection& conn);
// Creates the tables when missing and starts over when `restart` is set.
void startBuild(Connection& conn, bool restart);
// Indexes the next `blocks` blocks of 1,024 document ids; returns the
// progress after it. `cancelled`, when given, is asked after each document:
// once it says yes, the block under way is dropped and the index stays as
// it was before it.
Progress buildStep(Connection& conn, int blocks = 1,
                   const std::function<bool()>& cancelled = nullptr);
// Marks the index as not built and empties it (after rows were written
// without it, or it was found to differ from the text).
void invalidate(Connection& conn);

// Postings.
std::vector<qint64> postings(Connection& conn, quint64 gram);
// Whether one document holds a gram, for narrowing a few candidates.
class Probe {
public:
    explicit Probe(Connection& conn);
    ~Probe();
    bool holds(quint64 gram, qint64 doc);

private:
    std::unique_ptr<Statement> m_read;
};
// The number of documents holding `gram`.
qint64 documentCount(Connection& conn, quint64 gram);

// Sizes, for figures: bytes of the index tables (0 when unknown).
qint64 indexBytes(Connection& conn);

// Compares the index with the text; every difference in plain words.
QStringList verify(Connection& conn);

} // namespace search_index
