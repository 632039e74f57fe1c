#pragma once

#include <QString>

class TMastData;

// A topic edit the library refused, with the words to tell the user.
// Nothing of the edit was written.
struct TopicRefused {
    QString message;
};

// Adding, renaming, deleting and moving topics through the level tables.
// Values in, values out: the tree decides which topic and level are meant
// (and has the locate put the level tables on its path), these write. Each
// edit is one transaction and checks under the write lock that the rows it
// means are still there.
class TopicCommands {
public:
    explicit TopicCommands(TMastData* data) : m_data(data) {}

    // Stores a new topic at `level` under `parentId` (0 at level 1) and
    // returns its id; the ordering number comes from the counter.
    int add(int level, int parentId, const QString& name);
    void rename(int level, int id, const QString& name);
    // Deletes the topic and its links. The level tables stand as the locate
    // leaves them for this topic; a topic with subtopics is refused.
    void remove(int level, int id);
    // Swaps the ordering numbers of the topic and its next (`down`) or
    // previous sibling. The level table stands on the topic, as the locate
    // leaves it. False when there is no such sibling.
    bool swap(int level, int id, bool down);

    static QString goneMessage();
    static QString hasSubtopicsMessage();

private:
    TMastData* m_data;
};
