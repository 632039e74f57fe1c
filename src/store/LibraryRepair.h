#pragma once

#include "store/LibraryCheck.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What a repair did and what it left for a person to decide.
struct RepairResult {
    bool attempted = false; // false: refused, the file was not touched
    QString backup;         // the copy taken before anything changed
    QStringList changes;    // every change made, one line each
    QStringList leftAlone;  // faults found but not fixed, and why
    LibraryReport before, after;
};

// Fixes what can be fixed without guessing: rolls back an interrupted write,
// raises the ordering counter above the numbers in use, renumbers siblings
// that share an ordering number (keeping their order), moves topics whose
// parent is missing under a level-1 topic "未归类", removes links and rich
// text of missing documents, links to missing topics and repeated links, and
// recomputes link path columns from the tree. Takes a copy of the library
// first (beside it, named after `now`) and writes everything in one
// transaction. A damaged, locked or foreign file is refused untouched.
RepairResult repairLibrary(const QString& path, const QDateTime& now);
