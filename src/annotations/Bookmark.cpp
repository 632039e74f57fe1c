/*
 * Builds bookmark labels and list steps. neighbour returns selected + step only within 0 to count
 * - 1: (2, +1, 3) gives nothing.
 */
#include "annotations/Bookmark.h"

Bookmark Bookmark::make(int number, qint64 documentId, const QString& title,
                        const QString& selectedText, int position) {
    return {number, documentId, position,
            QString::number(number) + QStringLiteral("《") + title + QStringLiteral("》 ") +
                selectedText};
}

std::optional<int> Bookmark::neighbour(int selected, int step, int count) {
    const int k = selected + step;
    if (k < 0 || k >= count) return std::nullopt;
    return k;
}
