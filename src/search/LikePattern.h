#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <string>
#include <vector>

// A "like" pattern as the keyword search has always understood it: "%" any
// run of characters, "_" any one character, "[abc]" and "[a-z]" one
// character of a class, "[!...]" one character not in it; everything else
// stands for itself. Letters compare without regard to case, every letter
// that has case (full-width Latin, Greek, Cyrillic, ...), not only ASCII.
// A "[" without a closing "]" stands for itself; "[]" stands for nothing.
// Characters are Unicode code points, so "_" matches one whole character.
class LikePattern {
public:
    explicit LikePattern(const QString& pattern);

    bool matches(QStringView text) const;
    // `folded` is search_index::fold() of the text.
    bool matchesFolded(const std::u32string& folded) const;

    // One character position of the pattern.
    struct Element {
        enum Kind { Literal, AnyOne, Class } kind = Literal;
        char32_t ch = 0; // Literal: the folded character
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges; // Class
        bool matches(char32_t foldedChar) const;
        // The folded characters a class can match, when they are few; empty
        // when there are too many (or the class is negated).
        std::vector<char32_t> choices(size_t limit) const;
    };
    using Segment = std::vector<Element>;

    // When the pattern is "%" + text + "%" and no character of the text has
    // case (Chinese, digits, punctuation), the text's UTF-8 bytes: a match
    // is then a plain byte search, with no decoding or folding.
    bool caselessLiteral(QByteArray* utf8) const;

    // Whether the UTF-8 text `utf8` matches, trying a byte search first when
    // the pattern is "%" + text + "%" and the text is plain ASCII (found in
    // any letter case); falls back to matches() where bytes cannot tell.
    bool matchesUtf8(const QByteArray& utf8) const;

    // The runs of fixed-length pattern between the "%" signs, in order.
    const std::vector<Segment>& segments() const { return m_segments; }
    // Whether segment `index` occurs anywhere in a folded text.
    bool segmentIn(size_t index, const std::u32string& folded) const {
        return findSegment(m_segments[index], folded, 0, folded.size()) != std::u32string::npos;
    }
    bool anchoredAtStart() const { return m_anchorStart; }
    bool anchoredAtEnd() const { return m_anchorEnd; }

private:
    bool segmentAt(const Segment& s, const std::u32string& t, size_t at) const;
    size_t findSegment(const Segment& s, const std::u32string& t, size_t from, size_t end) const;

    std::vector<Segment> m_segments;
    bool m_anchorStart = true;
    bool m_anchorEnd = true;
    QByteArray m_caselessUtf8;
    QByteArray m_asciiLower; // the literal of "%" + ASCII text + "%", in small letters
    bool m_caseless = false;
};
