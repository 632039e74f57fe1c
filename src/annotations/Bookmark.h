#pragma once

#include <QString>
#include <optional>

// A place in a document the user marked with "M" during this run.
struct Bookmark {
    int number = 0;        // the counter's value when it was made; also its index in the list
    qint64 documentId = 0; // the document of the window it was made in
    int position = 0;      // that window's selection start
    QString label;         // "n《title》 selected text"

    // A bookmark numbered `number` for `title` (the stored title) and the
    // editor's selected text and selection start.
    static Bookmark make(int number, qint64 documentId, const QString& title,
                         const QString& selectedText, int position);

    // The index "<" (step -1) or ">" (step +1) moves to from the bookmark
    // numbered `selected`, or nothing at either end of the `count` bookmarks.
    static std::optional<int> neighbour(int selected, int step, int count);
};
