#pragma once

#include <QString>

class QTextStream;

struct SearchMeasureOptions {
    int scans = 3;   // keywords also timed by the plain scan
    int repeats = 3; // each indexed search, median of these
    bool measureSaves = true;
    bool verify = true;
    bool savesOnly = false;
    int bigDocumentKb = 5120; // the large document saved
};

// Builds the keyword index if it is missing or incomplete (timed), then times
// body and title searches over a table of keywords through the index and, for
// a few, through the plain scan (checking that both give the same rows), the
// result list of a keyword found almost everywhere, and saves with their
// index upkeep. Returns 0, or 1 when the index and the scan disagree.
int measureSearch(const QString& path, const SearchMeasureOptions& options, QTextStream& out);
