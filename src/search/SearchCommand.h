#pragma once

#include <QString>
#include <QVector>

class Connection;

struct SearchRequest {
    QString keyword;    // as typed: neither trimmed nor escaped
    bool titles = true; // "标题" searches titles, "正文" bodies
};

struct SearchResult {
    enum class Method { All, Index, Scan };
    QVector<qint64> ids; // document ids in the order the list shows them
    QString statement;   // the statement the search stands for (listSql)
    Method method = Method::All;
    int candidates = 0; // documents the index left to confirm
    int textsRead = 0;  // texts read to confirm a match (0: the index proved them all)
};

// The keyword search: which documents' titles or bodies contain the keyword
// as a "like" pattern ("%" + keyword + "%"). Plain values in and out; the
// main window, scrivara-admin and the benchmark all run this one.
//
// Rows of a keyword come in ascending id. The empty keyword lists every
// document by title, in the order of the platform's Chinese (zh_CN)
// collator, which sorts Chinese titles by their pinyin; equal titles by id.
//
// A complete keyword index answers a keyword that lies within words (Latin
// and other scripts that separate words), or spans one short gap between
// two, from its list of words and word pairs alone. Otherwise it narrows the
// documents to those holding the keyword's characters and pairs of
// characters; each of them is then confirmed against the text, except where
// the index alone proves the match (a keyword of one or two characters). Without a complete index,
// and for a pattern without a literal character ("_", "%"), every text is scanned.
class SearchCommand {
public:
    explicit SearchCommand(Connection& conn) : m_conn(conn) {}

    SearchResult run(const SearchRequest& request);

    // Scans every text, never the index: the reference the index answers to.
    QVector<qint64> scan(const SearchRequest& request);

    // The statement text for the request; an apostrophe in the keyword is
    // shown doubled, as in a quoted SQL string.
    static QString statementFor(const SearchRequest& request);

private:
    QVector<qint64> allByTitle();
    bool searchIndex(const SearchRequest& request, SearchResult* result);

    Connection& m_conn;
};
