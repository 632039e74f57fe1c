#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class TMastData;
class QTextStream;

// Resident memory of this process, from /proc/self/status, in KiB; -1 when
// the figure cannot be read.
struct MemoryFigures {
    qint64 peakKb = -1;     // VmHWM
    qint64 residentKb = -1; // VmRSS
};
MemoryFigures currentMemory();

// What the tree rebuild produced: the node texts in tree order, one per
// topic, level by level as the tree shows them.
struct RebuildFigures {
    double seconds = 0;
    int nodes = 0;
    int perLevel[4] = {0, 0, 0, 0};
    qint64 linkSum = 0; // sum of the first counts of all node texts
    QVector<QString> texts;
};

// The rebuild's walk over the level tables and level link tables, done the
// way the topic tree does it, with the node texts built into a vector instead
// of a widget.
RebuildFigures rebuildTopicTree(TMastData& data);

// A topic click's list query: ADOQuery1 re-run on one topic's links.
struct ClickFigures {
    qint64 topicId = 0;
    int rows = 0;
    double seconds = 0;
    QString firstName; // look-up field of the first row
};
ClickFigures clickTopic(TMastData& data, qint64 topicId);

struct MeasureOptions {
    int rebuilds = 3;
    bool dropCache = false; // evict the file from the page cache before opening
};

// Opens the library as the program does, runs the rebuild and a click, checks
// the results against the file and prints a table. Returns 0, or 1 when a
// result disagrees with the file.
int measureLibrary(const QString& path, const MeasureOptions& options, QTextStream& out);

// Checks a generated library: the store's own check, link paths, duplicate
// links, the ordering counter and the rich-text rows. Empty when sound.
QStringList verifyGeneratedLibrary(const QString& path);
