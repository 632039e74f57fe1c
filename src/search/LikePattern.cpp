#include "search/LikePattern.h"

#include "store/SearchIndex.h"

#include <QChar>
#include <algorithm>

namespace {

bool inRanges(const std::vector<std::pair<char32_t, char32_t>>& ranges, char32_t c) {
    for (const auto& [lo, hi] : ranges)
        if (c >= lo && c <= hi) return true;
    return false;
}

} // namespace

bool LikePattern::Element::matches(char32_t c) const {
    switch (kind) {
    case Literal:
        return c == ch;
    case AnyOne:
        return true;
    case Class: {
        // The text's character is folded; a class written in capitals
        // must still match it, so try its other cases as well.
        const bool in = inRanges(ranges, c) || inRanges(ranges, QChar::toUpper(c)) ||
                        inRanges(ranges, QChar::toLower(c)) ||
                        inRanges(ranges, QChar::toTitleCase(c));
        return in != negated;
    }
    }
    return false;
}

std::vector<char32_t> LikePattern::Element::choices(size_t limit) const {
    std::vector<char32_t> out;
    if (kind == Literal) return {ch};
    if (kind != Class || negated) return out;
    size_t span = 0;
    for (const auto& [lo, hi] : ranges)
        span += hi - lo + 1;
    if (span > limit) return out;
    for (const auto& [lo, hi] : ranges)
        for (char32_t c = lo; c <= hi; ++c)
            out.push_back(search_index::foldChar(c));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // A folded choice must really be matched by the class (it is, since the
    // class tries every case of the text's character).
    return out;
}

LikePattern::LikePattern(const QString& pattern) {
    const std::u32string p = [&] {
        std::u32string raw;
        const QList<uint> units = pattern.toUcs4();
        for (uint u : units)
            raw.push_back(char32_t(u));
        return raw;
    }();
    m_segments.emplace_back();
    m_anchorStart = p.empty() || p.front() != U'%';
    m_anchorEnd = true;
    for (size_t i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        if (c == U'%') {
            if (!m_segments.back().empty() || m_segments.size() == 1) m_segments.emplace_back();
            m_anchorEnd = false;
            continue;
        }
        m_anchorEnd = true;
        Element e;
        if (c == U'_') {
            e.kind = Element::AnyOne;
        } else if (c == U'[') {
            const size_t close = p.find(U']', i + 1);
            if (close == std::u32string::npos) {
                e.ch = search_index::foldChar(c);
            } else {
                size_t j = i + 1;
                e.kind = Element::Class;
                if (j < close && p[j] == U'!') {
                    e.negated = true;
                    ++j;
                }
                if (j == close && !e.negated) {
                    i = close; // "[]": nothing
                    continue;
                }
                for (; j < close; ++j) {
                    if (j + 2 < close && p[j + 1] == U'-') {
                        e.ranges.emplace_back(p[j], p[j + 2]); // a reversed range is empty
                        j += 2;
                    } else {
                        e.ranges.emplace_back(p[j], p[j]);
                    }
                }
                i = close;
            }
        } else {
            e.ch = search_index::foldChar(c);
        }
        m_segments.back().push_back(std::move(e));
    }
    // The trailing "%" opened an empty segment that stands for the end.
    if (!m_anchorEnd && m_segments.size() > 1 && m_segments.back().empty()) m_segments.pop_back();
    // With no "%" at the start, the first segment is anchored; with a "%" at
    // the start, the empty segment before it says so.
    if (!m_anchorStart && !m_segments.empty() && m_segments.front().empty())
        m_segments.erase(m_segments.begin());

    if (!m_anchorStart && !m_anchorEnd && m_segments.size() == 1) {
        std::u32string literal;
        bool caseless = true;
        for (const Element& e : m_segments[0]) {
            const char32_t c = e.ch;
            if (e.kind != Element::Literal || QChar::toUpper(c) != c || QChar::toLower(c) != c ||
                QChar::toTitleCase(c) != c || search_index::foldChar(c) != c ||
                (c >= 0xD800 && c <= 0xDFFF)) {
                caseless = false;
                break;
            }
            literal.push_back(c);
        }
        const bool ascii =
            !m_segments[0].empty() &&
            std::all_of(m_segments[0].begin(), m_segments[0].end(),
                        [](const Element& e) { return e.kind == Element::Literal && e.ch < 0x80; });
        if (ascii)
            for (const Element& e : m_segments[0])
                m_asciiLower.append(char(e.ch)); // folded: already small letters
        if (caseless && !literal.empty()) {
            m_caseless = true;
            m_caselessUtf8 = QString::fromUcs4(literal.data(), qsizetype(literal.size())).toUtf8();
        }
    }
}

bool LikePattern::matchesUtf8(const QByteArray& utf8) const {
    if (m_caseless) return utf8.contains(m_caselessUtf8);
    if (m_asciiLower.isEmpty()) return matches(QString::fromUtf8(utf8));
    // ASCII bytes in UTF-8 are ASCII characters, so a hit among the bytes in
    // small letters is a hit. A miss is a miss unless the text holds one of
    // the few other characters that fold to an ASCII letter (the Kelvin sign
    // and the long s).
    QByteArray lower(utf8.size(), Qt::Uninitialized);
    const char* from = utf8.constData();
    char* to = lower.data();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = from[i];
        to[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
    if (lower.contains(m_asciiLower)) return true;
    if (utf8.contains("\xE2\x84\xAA") || utf8.contains("\xC5\xBF"))
        return matches(QString::fromUtf8(utf8));
    return false;
}

bool LikePattern::caselessLiteral(QByteArray* utf8) const {
    if (m_caseless) *utf8 = m_caselessUtf8;
    return m_caseless;
}

bool LikePattern::segmentAt(const Segment& s, const std::u32string& t, size_t at) const {
    if (at + s.size() > t.size()) return false;
    for (size_t k = 0; k < s.size(); ++k)
        if (!s[k].matches(t[at + k])) return false;
    return true;
}

size_t LikePattern::findSegment(const Segment& s, const std::u32string& t, size_t from,
                                size_t end) const {
    if (s.empty()) return from;
    if (end < s.size() || from > end - s.size()) return std::u32string::npos;
    const size_t last = end - s.size();
    // Jump between occurrences of the first literal character, if any.
    size_t lit = 0;
    while (lit < s.size() && s[lit].kind != Element::Literal)
        ++lit;
    if (lit == s.size()) {
        for (size_t at = from; at <= last; ++at)
            if (segmentAt(s, t, at)) return at;
        return std::u32string::npos;
    }
    const char32_t first = s[lit].ch;
    const char32_t* data = t.data();
    for (size_t at = from; at <= last;) {
        const char32_t* hit = std::find(data + at + lit, data + last + lit + 1, first);
        if (hit == data + last + lit + 1) return std::u32string::npos;
        at = size_t(hit - data) - lit;
        if (segmentAt(s, t, at)) return at;
        ++at;
    }
    return std::u32string::npos;
}

bool LikePattern::matches(QStringView text) const {
    return matchesFolded(search_index::fold(text));
}

bool LikePattern::matchesFolded(const std::u32string& t) const {
    const size_t n = m_segments.size();
    if (n == 0) return !m_anchorStart || t.empty(); // "" matches only "", "%" anything
    if (m_anchorStart && m_anchorEnd && n == 1)
        return t.size() == m_segments[0].size() && segmentAt(m_segments[0], t, 0);
    size_t from = 0, end = t.size();
    size_t firstFree = 0, lastFree = n;
    if (m_anchorStart) {
        if (!segmentAt(m_segments[0], t, 0)) return false;
        from = m_segments[0].size();
        firstFree = 1;
    }
    if (m_anchorEnd) {
        const Segment& s = m_segments[n - 1];
        if (s.size() > t.size() || t.size() - s.size() < from) return false;
        if (!segmentAt(s, t, t.size() - s.size())) return false;
        end = t.size() - s.size();
        lastFree = n - 1;
    }
    // Between the anchors, each segment at its leftmost place leaves the
    // most room for the ones after it.
    for (size_t i = firstFree; i < lastFree; ++i) {
        const size_t at = findSegment(m_segments[i], t, from, end);
        if (at == std::u32string::npos) return false;
        from = at + m_segments[i].size();
    }
    return true;
}
