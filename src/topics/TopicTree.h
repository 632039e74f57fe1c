#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "topics/TopicWalk.h"

class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMastData;

// The topic tree with its tool bar: the rebuild from the level tables with
// link and subtopic counts, the locate that positions the level tables on the
// selected topic, and the switches of the editing commands. The main window
// and the topic selection window each own one; the differences between the
// two are options.
class TopicTree : public QWidget {
    Q_OBJECT
public:
    struct Options {
        int fontPixels = 15;
        bool showPictures = true;
        bool enablesBookmarkOnRebuild = true; // the main window's "M" button
        QString locateButtonName = "btbiaodw";
        QString locateButtonCaption = "分表定位btbiaodw";
    };

    TopicTree(TMastData* data, const Options& options, QWidget* parent = nullptr);

    // Item data: the topic id, and the stored name a label edit starts with.
    static constexpr int TopicIdRole = Qt::UserRole;
    static constexpr int NameRole = Qt::UserRole + 3;

    void setData(TMastData* dataModule) { m_data = dataModule; }
    QTreeWidget* tree() const { return TreeView1; }
    QToolBar* toolBar() const { return ToolBar1; }

    // The node of the last click or locate; null before the first, and when
    // that node has left the tree.
    QTreeWidgetItem* currentNode() const { return m_currentNode; }
    void setCurrentNode(QTreeWidgetItem* node) { m_currentNode = node; }
    // 1..4 as set by the last locate; 0 before the first.
    int currentLevel() const { return m_currentLevel; }

    QTreeWidgetItem* selectedNode() const;
    static int levelOf(const QTreeWidgetItem* node);
    static int topicIdOf(const QTreeWidgetItem* node);
    static void setTopicId(QTreeWidgetItem* node, int id);
    // The topic ids from level 1 down to `node` itself.
    static QVector<int> pathOf(const QTreeWidgetItem* node);
    static QString nodeText(const QString& name, qint64 links, qint64 children);

    // Rebuilds the whole tree from the database (the rebuild button).
    void SpeedButton16Click();
    // Positions the level tables and level link tables on the selected node.
    void locate();
    // Node removal: every node that leaves the tree disables the editing commands.
    void TreeView1Deletion(QTreeWidgetItem* node);
    // Collapses every node and clears the selection (a fresh showing).
    void forgetExpansion();
    // The line edit of a label edit in progress, or null.
    QWidget* openEditor() const;
    bool editorOpen() const { return openEditor() != nullptr; }
    // Accepts the label edit in progress, if any, as Enter would.
    void commitOpenEditor();
    // Enables or disables the six topic editing commands.
    void setEditingEnabled(bool enabled);

    // ---- topic editing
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
    // The topic's stored name, which a label edit starts with.
    static QString nameOf(const QTreeWidgetItem* node);

    bool addingTopic() const { return m_addingTopic; }
    bool addingRootTopic() const { return m_addingRootTopic; }
    int newTopicParentId() const { return m_newTopicParentId; }

    QToolButton* SpeedButton8;  // add topic
    QToolButton* SpeedButton9;  // add subtopic
    QToolButton* SpeedButton12; // delete topic
    QToolButton* SpeedButton13; // rename topic
    QToolButton* SpeedButton14; // move down
    QToolButton* SpeedButton15; // move up
    QToolButton* SpeedButton16; // rebuild tree
    QToolButton* locateButton;  // never shown; runs the locate

signals:
    // The user clicked in the tree (on a node or beside the nodes).
    void clicked();
    // The rebuild is about to fill the tree (the main window enables "M").
    void rebuilding();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[noreturn]] void refuse(const QString& text);
    // Runs a topic command; its refusal is shown and ends the command.
    int topicCommand(const std::function<int()>& command);
    void swapWithNeighbour(bool down);
    QTreeWidgetItem* addEmptyNode(QTreeWidgetItem* parent);
    void startLabelEdit(QTreeWidgetItem* node);
    void abandonNewNode(QTreeWidgetItem* node);
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& name, const QString& text,
                             int topicId);
    void removeAllNodes();

    TMastData* m_data;
    Options m_options;
    QToolBar* ToolBar1;
    QTreeWidget* TreeView1;
    QIcon m_pictures[2];
    QTreeWidgetItem* m_currentNode = nullptr;
    int m_currentLevel = 0;
    bool m_addingTopic = false;
    bool m_addingRootTopic = false;
    int m_newTopicParentId = 0;
    QTreeWidgetItem* m_newNode = nullptr; // the node of an add not yet stored
    // What the last rebuild read, to tell whether another would differ.
    struct LastRebuild {
        topic_walk::LibraryStamp stamp;
        topic_walk::Positions positions;
    };
    std::optional<LastRebuild> m_lastRebuild;
    bool rebuildWouldChangeNothing();
};
