#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QTreeWidgetItem;
class TopicTree;

// The topic tree's editing commands: add a topic beside the selected one or
// under it, delete, rename in place, and move among the siblings, with the
// label edit that names a new topic or renames one. The tree owns it; the
// writes themselves are TopicCommands.
class TopicEditing : public QObject {
    Q_OBJECT
public:
    explicit TopicEditing(TopicTree* tree);

    void SpeedButton8Click();  // add a topic beside the selected one
    void SpeedButton9Click();  // add a subtopic under the selected one
    void SpeedButton12Click(); // delete the selected topic and its links
    void SpeedButton13Click(); // rename the selected topic in place
    void SpeedButton14Click(); // move down among its siblings
    void SpeedButton15Click(); // move up among its siblings
    // A label edit begins: locate, and disable the commands while it lasts.
    void TreeView1Editing();
    // A label edit is accepted with `text`; true when the node may show it.
    bool TreeView1Edited(const QString& text);
    // A label edit was cancelled with Escape.
    void TreeView1EditCancelled();

    bool addingTopic() const { return m_addingTopic; }
    bool addingRootTopic() const { return m_addingRootTopic; }
    int newTopicParentId() const { return m_newTopicParentId; }
    // An add whose node has no row yet is in progress.
    bool hasNewNode() const { return m_newNode != nullptr; }
    // `node` leaves the tree; an add waiting for its name ends with it.
    void nodeLeaving(QTreeWidgetItem* node);

private:
    // Runs a topic command; its refusal is shown and ends the command.
    int topicCommand(const std::function<int()>& command);
    void swapWithNeighbour(bool down);
    QTreeWidgetItem* addEmptyNode(QTreeWidgetItem* parent);
    void startLabelEdit(QTreeWidgetItem* node);
    void abandonNewNode(QTreeWidgetItem* node);

    TopicTree* m_tree;
    bool m_addingTopic = false;
    bool m_addingRootTopic = false;
    int m_newTopicParentId = 0;
    QTreeWidgetItem* m_newNode = nullptr; // the node of an add not yet stored
};
