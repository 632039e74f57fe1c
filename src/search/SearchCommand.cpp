#include "search/SearchCommand.h"

#include "search/LikePattern.h"
#include "store/Connection.h"
#include "store/SearchIndex.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace si = search_index;

namespace {

// A set of grams of which a matching document holds at least one.
struct Requirement {
    std::vector<quint64> grams;
    qint64 estimate = 0;
};

constexpr size_t kClassChoices = 16; // a class of more characters narrows nothing
constexpr size_t kPairChoices = 64;
constexpr size_t kProbeLimit = 2000;    // fewer candidates are probed one by one
constexpr size_t kEnoughNarrowed = 200; // fewer candidates are confirmed at once

std::vector<qint64> unionOf(Connection& conn, const Requirement& r) {
    std::vector<qint64> out;
    for (quint64 g : r.grams) {
        std::vector<qint64> p = si::postings(conn, g);
        if (out.empty()) {
            out = std::move(p);
            continue;
        }
        std::vector<qint64> merged;
        merged.reserve(out.size() + p.size());
        std::set_union(out.begin(), out.end(), p.begin(), p.end(), std::back_inserter(merged));
        out = std::move(merged);
    }
    return out;
}

std::vector<qint64> intersect(const std::vector<qint64>& a, const std::vector<qint64>& b) {
    std::vector<qint64> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    return both;
}

// Which characters of a text one position of a pattern can stand on: word
// characters only, other characters only, or either.
enum class Reach { Word, Gap, Either };

Reach reachOf(const LikePattern::Element& e) {
    switch (e.kind) {
    case LikePattern::Element::Literal:
        return si::wordChar(e.ch) ? Reach::Word : Reach::Gap;
    case LikePattern::Element::AnyOne:
        return Reach::Either;
    case LikePattern::Element::Class:
        break;
    }
    // A class matches a text character when one of its cases is in the
    // class; the cases of a letter are letters of its script.
    const std::vector<char32_t> choices = e.choices(4096);
    if (choices.empty()) return Reach::Either;
    const auto words = size_t(
        std::count_if(choices.begin(), choices.end(), [](char32_t c) { return si::wordChar(c); }));
    return words == choices.size() ? Reach::Word : words == 0 ? Reach::Gap : Reach::Either;
}

// Whether every occurrence of a segment lies inside one word or inside two
// neighbouring words and the gap between them, so that the vocabulary
// entries it occurs in name exactly the documents that hold it. So it is
// when it begins and ends on word characters and the positions that may
// fall outside words are one run, short enough to be a kept gap: either all
// of them outside words, or at most two (three could hold gap, word, gap).
bool answeredByTerms(const LikePattern::Segment& s) {
    if (s.empty()) return false;
    std::vector<Reach> reach;
    for (const LikePattern::Element& e : s)
        reach.push_back(reachOf(e));
    if (reach.front() != Reach::Word || reach.back() != Reach::Word) return false;
    size_t first = reach.size(), last = 0;
    bool either = false;
    for (size_t k = 0; k < reach.size(); ++k) {
        if (reach[k] == Reach::Word) continue;
        first = std::min(first, k);
        last = k;
        either = either || reach[k] == Reach::Either;
    }
    if (first == reach.size()) return true;
    for (size_t k = first; k <= last; ++k)
        if (reach[k] == Reach::Word) return false;
    const size_t run = last - first + 1;
    return run <= si::kMaxGap && (!either || run <= 2);
}

// The documents whose words or word pairs hold segment `index` of the
// pattern, in ascending id.
std::vector<qint64> segmentDocuments(Connection& conn, const LikePattern& pattern, size_t index,
                                     si::Field field) {
    const LikePattern::Segment& s = pattern.segments()[index];
    // The longest run of plain characters: an entry without it cannot match.
    std::u32string literal, run;
    for (const LikePattern::Element& e : s) {
        if (e.kind == LikePattern::Element::Literal) {
            run.push_back(e.ch);
            if (run.size() > literal.size()) literal = run;
        } else {
            run.clear();
        }
    }
    const bool gap = std::any_of(s.begin(), s.end(), [](const LikePattern::Element& e) {
        return reachOf(e) != Reach::Word;
    });
    std::vector<qint64> terms;
    auto visit = [&](qint64 id, const std::u32string& term) {
        if (pattern.segmentIn(index, term)) terms.push_back(id);
    };
    // Occurrences inside one word, unless a position needs a gap; and
    // across a gap, when a position may stand on one.
    const bool inWords = std::none_of(
        s.begin(), s.end(), [](const LikePattern::Element& e) { return reachOf(e) == Reach::Gap; });
    if (inWords) si::forEachTerm(conn, field, si::TermKind::Word, literal, visit);
    if (gap) {
        si::forEachTerm(conn, field, si::TermKind::Pair, literal,
                        [&](qint64 id, const std::u32string& pair) {
                            if (!pattern.segmentIn(index, pair)) return;
                            // A pair whose own words hold the keyword adds no
                            // document: those words were counted already.
                            if (inWords) {
                                size_t first = 0, second = pair.size();
                                while (first < pair.size() && si::wordChar(pair[first]))
                                    ++first;
                                while (second > 0 && si::wordChar(pair[second - 1]))
                                    --second;
                                if (pattern.segmentIn(index, pair.substr(0, first)) ||
                                    pattern.segmentIn(index, pair.substr(second)))
                                    return;
                            }
                            terms.push_back(id);
                        });
    }
    return si::termDocuments(conn, terms);
}

} // namespace

QString SearchCommand::statementFor(const SearchRequest& request) {
    if (request.keyword.isEmpty()) return QStringLiteral("Select * from mainfile order by name");
    QString pattern = QLatin1Char('%') + request.keyword + QLatin1Char('%');
    pattern.replace(QLatin1Char('\''), QLatin1String("''"));
    return request.titles ? QStringLiteral("Select * from mainfile where name like '") + pattern +
                                QStringLiteral("' ")
                          : QStringLiteral("Select * from mainfile where  text like '") + pattern +
                                QStringLiteral("' ");
}

SearchResult SearchCommand::run(const SearchRequest& request) {
    SearchResult result;
    result.statement = statementFor(request);
    if (request.keyword.isEmpty()) {
        result.method = SearchResult::Method::All;
        result.ids = allByTitle();
        return result;
    }
    if (si::complete(m_conn) && searchIndex(request, &result)) {
        result.method = SearchResult::Method::Index;
        return result;
    }
    result.method = SearchResult::Method::Scan;
    result.ids = scan(request);
    return result;
}

QVector<qint64> SearchCommand::scan(const SearchRequest& request) {
    const LikePattern pattern(QLatin1Char('%') + request.keyword + QLatin1Char('%'));
    QVector<qint64> ids;
    // The text is read as its UTF-8 bytes: most keywords are decided there.
    Statement st(m_conn,
                 request.titles
                     ? QStringLiteral("SELECT id, CAST(name AS BLOB) FROM mainfile ORDER BY id")
                     : QStringLiteral("SELECT id, CAST(text AS BLOB) FROM mainfile ORDER BY id"));
    while (st.step()) {
        const QVariant v = st.value(1);
        if (!v.isValid() || v.isNull()) continue; // like never matches an empty value
        if (pattern.matchesUtf8(v.toByteArray())) ids << st.integer(0);
    }
    return ids;
}

QVector<qint64> SearchCommand::allByTitle() {
    struct Entry {
        qint64 id;
        QCollatorSortKey key;
    };
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    std::vector<Entry> entries;
    Statement st(m_conn, "SELECT id, name FROM mainfile ORDER BY id");
    while (st.step())
        entries.push_back({st.integer(0), collator.sortKey(st.value(1).toString())});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.key.compare(b.key) < 0; });
    QVector<qint64> ids;
    ids.reserve(qsizetype(entries.size()));
    for (const Entry& e : entries)
        ids << e.id;
    return ids;
}

bool SearchCommand::searchIndex(const SearchRequest& request, SearchResult* result) {
    const LikePattern pattern(QLatin1Char('%') + request.keyword + QLatin1Char('%'));
    const si::Field field = request.titles ? si::Field::Name : si::Field::Text;

    const auto& segments = pattern.segments();
    // Segments that lie within words are answered by the word index alone.
    std::vector<bool> byTerms(segments.size(), false);
    std::vector<qint64> candidates;
    bool narrowed = false;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (!answeredByTerms(segments[i])) continue;
        byTerms[i] = true;
        std::vector<qint64> docs = segmentDocuments(m_conn, pattern, i, field);
        candidates = narrowed ? intersect(candidates, docs) : std::move(docs);
        narrowed = true;
    }
    if (segments.size() == 1 && byTerms[0]) {
        result->candidates = int(candidates.size());
        result->ids.reserve(qsizetype(candidates.size()));
        for (qint64 doc : candidates)
            result->ids << doc;
        return true;
    }

    // What every matching text must hold: for each two neighbouring
    // positions of a segment one of their pairs, and for a position no pair
    // covers one of its characters.
    std::vector<Requirement> needs;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (byTerms[i]) continue;
        const LikePattern::Segment& s = segments[i];
        std::vector<std::vector<char32_t>> choices;
        for (const LikePattern::Element& e : s)
            choices.push_back(e.choices(kClassChoices));
        std::vector<bool> covered(s.size(), false);
        // Every pair of the two positions' choices, one of which must occur.
        auto requirePair = [&](size_t k, size_t l, auto key) {
            Requirement r;
            for (char32_t x : choices[k])
                for (char32_t y : choices[l])
                    r.grams.push_back(key(field, x, y));
            needs.push_back(std::move(r));
            covered[k] = covered[l] = true;
        };
        for (size_t k = 0; k + 1 < s.size(); ++k) {
            const auto &a = choices[k], &b = choices[k + 1];
            if (a.empty() || b.empty() || a.size() * b.size() > kPairChoices) continue;
            requirePair(k, k + 1,
                        [](auto f, char32_t x, char32_t y) { return si::gramKey(f, x, y); });
        }
        // Across a position no pair can name ("_", a class of many), the two
        // characters on either side of it; in a keyword of three, always.
        for (size_t k = 0; k + 2 < s.size(); ++k) {
            const auto &a = choices[k], &b = choices[k + 2];
            if ((!choices[k + 1].empty() && s.size() != 3) || a.empty() || b.empty() ||
                a.size() * b.size() > kPairChoices)
                continue;
            requirePair(k, k + 2,
                        [](auto f, char32_t x, char32_t y) { return si::gapGramKey(f, x, y); });
        }
        for (size_t k = 0; k < s.size(); ++k) {
            if (covered[k] || choices[k].empty()) continue;
            Requirement r;
            for (char32_t x : choices[k])
                r.grams.push_back(si::gramKey(field, x));
            needs.push_back(std::move(r));
        }
    }
    if (needs.empty() && !narrowed) return false;

    // The index alone proves a match when the keyword is one or two
    // positions, each a character or a small class, between the two "%";
    // or two such positions with "_" between them.
    auto named = [](const LikePattern::Element& e) { return !e.choices(kClassChoices).empty(); };
    const LikePattern::Segment* only = segments.size() == 1 ? &segments[0] : nullptr;
    const bool proven =
        only && needs.size() == 1 &&
        ((!only->empty() && only->size() <= 2 && std::all_of(only->begin(), only->end(), named)) ||
         (only->size() == 3 && named((*only)[0]) && named((*only)[2]) &&
          (*only)[1].kind == LikePattern::Element::AnyOne));

    for (Requirement& r : needs) {
        for (quint64 g : r.grams)
            r.estimate += si::documentCount(m_conn, g);
    }
    std::stable_sort(needs.begin(), needs.end(), [](const Requirement& a, const Requirement& b) {
        return a.estimate < b.estimate;
    });

    size_t next = 0;
    if (!narrowed) candidates = unionOf(m_conn, needs[next++]);
    for (size_t i = next; i < needs.size() && !candidates.empty(); ++i) {
        if (candidates.size() <= kEnoughNarrowed) break;
        const Requirement& r = needs[i];
        if (candidates.size() <= kProbeLimit && qint64(candidates.size()) < r.estimate) {
            si::Probe probe(m_conn);
            std::vector<qint64> kept;
            for (qint64 doc : candidates)
                if (std::any_of(r.grams.begin(), r.grams.end(),
                                [&](quint64 g) { return probe.holds(g, doc); }))
                    kept.push_back(doc);
            candidates = std::move(kept);
        } else {
            candidates = intersect(candidates, unionOf(m_conn, r));
        }
    }
    result->candidates = int(candidates.size());

    QVector<qint64>& ids = result->ids;
    if (proven) {
        ids.reserve(qsizetype(candidates.size()));
        for (qint64 doc : candidates)
            ids << doc;
        return true;
    }
    Statement read(m_conn,
                   request.titles
                       ? QStringLiteral("SELECT CAST(name AS BLOB) FROM mainfile WHERE id = ?")
                       : QStringLiteral("SELECT CAST(text AS BLOB) FROM mainfile WHERE id = ?"));
    result->textsRead = int(candidates.size());
    for (qint64 doc : candidates) {
        read.bind(1, doc);
        if (read.step()) {
            const QVariant v = read.value(0);
            if (v.isValid() && !v.isNull() && pattern.matchesUtf8(v.toByteArray())) ids << doc;
        }
        read.reset();
    }
    return true;
}
