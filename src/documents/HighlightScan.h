#pragma once

#include <QList>
#include <QString>

namespace highlight {

// Where the keyword highlighter colours `keyword` in `text`: letter case
// exact, not restricted to whole words. After a match the search goes on from
// the match's last character, so an occurrence that begins there is found
// while one overlapping the match further is not; a one-character keyword
// moves on past its match. Positions are UTF-16 offsets, as QTextDocument
// counts them; a character outside the basic plane counts as one character.
QList<qsizetype> occurrences(const QString& text, const QString& keyword);

} // namespace highlight
