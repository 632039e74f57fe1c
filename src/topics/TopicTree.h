#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "topics/TopicWalk.h"

class QToolBar;
class TopicEditing;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMastData;

// The topic tree with its tool bar: the rebuild from the level tables with
// link and subtopic counts, the click and the locate that positions the level
// tables on the selected topic, and the switches of the editing commands
// (which live in TopicEditing). The main window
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
    void rebuild() { SpeedButton16Click(); }
    // Positions the level tables and level link tables on the selected node.
    void locate();
    // A click in the tree (on a node or beside the nodes): the selected node
    // becomes the current one, the level tables stand on it, the owner's
    // click action runs for it, and the editing commands apply to it.
    void TreeView1Click();
    // What the owner shows for a clicked node (the main window lists the
    // topic's documents); it runs after the locate, inside the click.
    void setClickAction(std::function<void(QTreeWidgetItem*)> action) {
        m_clickAction = std::move(action);
    }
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

    // The topic's stored name, which a label edit starts with.
    static QString nameOf(const QTreeWidgetItem* node);

    // The editing commands behind SpeedButton8, 9 and 12 to 15.
    TopicEditing* editing() const { return m_editing; }

    QToolButton* SpeedButton8;  // add topic
    QToolButton* SpeedButton9;  // add subtopic
    QToolButton* SpeedButton12; // delete topic
    QToolButton* SpeedButton13; // rename topic
    QToolButton* SpeedButton14; // move down
    QToolButton* SpeedButton15; // move up
    QToolButton* SpeedButton16; // rebuild tree
    QToolButton* locateButton;  // never shown; clicking it runs locate()

signals:
    // The rebuild is about to fill the tree (the main window enables "M").
    void rebuilding();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TopicEditing; // builds and removes nodes, moves the current one
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& name, const QString& text,
                             int topicId);
    // A node apart from the tree.
    QTreeWidgetItem* makeNode(const QString& name, const QString& text, int topicId);
    void removeAllNodes();

    TMastData* m_data;
    Options m_options;
    QToolBar* ToolBar1;
    QTreeWidget* TreeView1;
    QIcon m_pictures[2];
    QIcon m_nodeIcon; // picture 0, picture 1 when selected
    std::function<void(QTreeWidgetItem*)> m_clickAction;
    QTreeWidgetItem* m_currentNode = nullptr;
    int m_currentLevel = 0;
    TopicEditing* m_editing;
    // What the last rebuild read, to tell whether another would differ.
    struct LastRebuild {
        topic_walk::LibraryStamp stamp;
        topic_walk::Positions positions;
    };
    std::optional<LastRebuild> m_lastRebuild;
    bool rebuildWouldChangeNothing();
};
