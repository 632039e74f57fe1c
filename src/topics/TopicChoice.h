#pragma once

#include <QVector>

// What a caller gets from the topic selection window: the chosen topic, the
// topic ids from level 1 down to it, and its level. When the window returns
// OK, the level tables stand on this topic (the level link table of `level`
// is ready for a new link to it).
struct TopicChoice {
    int topicId = -1;
    QVector<int> path; // level 1 .. the topic itself
    int level = 0;

    int ancestor(int depth) const {
        return depth >= 1 && depth <= path.size() ? path[depth - 1] : 0;
    }
};
