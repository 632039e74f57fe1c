#include "documents/HighlightScan.h"

#include <algorithm>

namespace highlight {

namespace {

// Code units of the character that ends `s`.
qsizetype lastCharacterSize(const QString& s) {
    const qsizetype n = s.size();
    if (n >= 2 && s.at(n - 1).isLowSurrogate() && s.at(n - 2).isHighSurrogate()) return 2;
    return 1;
}

// Code units of the character that starts `s`.
qsizetype firstCharacterSize(const QString& s) {
    if (s.size() >= 2 && s.at(0).isHighSurrogate() && s.at(1).isLowSurrogate()) return 2;
    return 1;
}

} // namespace

QList<qsizetype> occurrences(const QString& text, const QString& keyword) {
    QList<qsizetype> found;
    if (text.isEmpty() || keyword.isEmpty()) return found;
    const qsizetype backStep = lastCharacterSize(keyword);
    const qsizetype minStep = firstCharacterSize(keyword);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype at = text.indexOf(keyword, start, Qt::CaseSensitive);
        if (at < 0) break;
        found << at;
        // The next search starts on the match's last character, but always
        // past the match's start so that a one-character keyword ends.
        start = std::max(at + keyword.size() - backStep, at + minStep);
    }
    return found;
}

} // namespace highlight
