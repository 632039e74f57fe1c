#pragma once

#include <QHash>
#include <QString>
#include <QVector>

class Connection;

// The topics of a library as a forest, read once, for checking and repairing
// a library: each topic's level and its path from level 1 down, worked out
// from preid alone, and what keeps a topic out of the tree (a parent that
// does not exist, or a preid chain that runs in a circle).
class TopicForest {
public:
    struct Topic {
        qint64 id = 0;
        QString name;
        qint64 itno = 0;  // empty reads as 0
        qint64 preid = 0; // empty reads as 0
        // False for an empty itno: such topics are not numbered at all, and
        // stand in file order before their numbered siblings.
        bool numbered = true;
    };

    enum class Place {
        InTree,        // the preid chain reaches a level-1 topic
        MissingParent, // the chain ends at a preid that names no topic
        Loop,          // the chain runs in a circle
    };

    explicit TopicForest(const QVector<Topic>& topics);
    static TopicForest read(Connection& conn);

    const QVector<Topic>& topics() const { return m_topics; }
    const Topic* find(qint64 id) const;
    bool contains(qint64 id) const { return m_index.contains(id); }

    Place place(qint64 id) const;
    // 1 for a level-1 topic; 0 when the topic is not in the tree or unknown.
    int level(qint64 id) const;
    // Ids from level 1 down to the topic; empty when it is not in the tree.
    QVector<qint64> path(qint64 id) const;

private:
    void classify(int index);

    QVector<Topic> m_topics;
    QHash<qint64, int> m_index;
    QVector<Place> m_place;
    QVector<int> m_level; // -1 until worked out
};
