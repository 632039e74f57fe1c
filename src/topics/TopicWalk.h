#pragma once

#include <QString>
#include <functional>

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

// Visits every topic of levels 1 to 4 in tree order (a topic, then its
// subtopics, siblings by `itno` and then file order), with its link and
// subtopic counts. The topics and the counts are read with two set-based
// statements; the level tables are then left exactly where a walk through
// them would leave them (the first past its last row, each lower one
// unfiltered on its first row, its filter naming the last topic above it),
// because later commands start from there.
void walk(TMastData& data, const std::function<void(const Topic&)>& visit);

// The node text: name[links/children].
QString nodeText(const QString& name, qint64 links, qint64 children);

} // namespace topic_walk
