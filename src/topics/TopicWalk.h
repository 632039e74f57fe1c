#pragma once

#include <QString>
#include <functional>
#include <memory>

class Connection;
class TMastData;

// The walk of the topic tree's rebuild over the level tables, without any
// widget: the tree builds its nodes from it, the benchmark times it.
namespace topic_walk {

struct Topic {
    int level = 1; // 1..4
    int id = 0;
    QString name;
    qint64 links = 0;    // links made to this topic itself
    qint64 children = 0; // its subtopics; always 0 at level 4
};

// Closes and reopens the level tables and level link tables, so that all of
// them read the file again; filters set before stay set.
void reopenLevelTables(TMastData& data);

// Where a walk leaves the level tables: the last topic visited at each
// level, on whose children the level below was filtered last.
struct Positions {
    qint64 lastParent[5] = {-1, -1, -1, -1, -1};
};

// The library as one connection sees it: the rows it changed itself and the
// commits of other connections (other programs on the same file). Equal
// stamps mean a rebuild would read exactly what the last one read.
struct LibraryStamp {
    qint64 ownChanges = -1;
    qint64 dataVersion = -1;
    bool operator==(const LibraryStamp&) const = default;
};
LibraryStamp stampOf(Connection& conn);

// Reads the level tables and level link tables again, and visits every
// topic of levels 1 to 4 in tree order (a topic, then its
// subtopics, siblings by `itno` and then file order), with its link and
// subtopic counts. The topics and the counts are read with two set-based
// statements; the level tables are then left exactly where a walk through
// them would leave them (the first past its last row, each lower one
// unfiltered on its first row, its filter naming the last topic above it),
// because later commands start from there.
Positions walk(TMastData& data, const std::function<void(const Topic&)>& visit);

// Puts the level tables where a walk that ended at `positions` left them,
// without reading anything again.
void positionLikeAWalk(TMastData& data, const Positions& positions);

// Reads the link index of the library at `path` on a connection and thread
// of its own, so that its pages are in the system's cache by the time the
// first rebuild counts the links. On a library not in the cache the first
// rebuild otherwise waits for the index a page at a time, in index order;
// begun at start-up, that reading overlaps with setting up the windows.
// Best effort: a file that cannot be read leaves it at nothing. The
// destructor stops the reading and waits for its thread.
class LinkIndexWarmer {
public:
    explicit LinkIndexWarmer(const QString& path);
    ~LinkIndexWarmer();
    LinkIndexWarmer(const LinkIndexWarmer&) = delete;
    LinkIndexWarmer& operator=(const LinkIndexWarmer&) = delete;

    // Waits until the reading has ended; true when it read the whole index.
    bool wait();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The node text: name[links/children].
QString nodeText(const QString& name, qint64 links, qint64 children);

} // namespace topic_walk
