#pragma once

#include <QString>

// A document window's caption: the document id with at least two digits,
// then 《title》. Every command that acts for a document window finds its
// document by the number at the head of the caption.
namespace caption_id {

QString captionFor(qint64 id, const QString& title);
// The digits before "《" as a number; -1 when the caption has none.
qint64 idOf(const QString& caption);

} // namespace caption_id
