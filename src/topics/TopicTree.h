#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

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

    void setData(TMastData* data) { m_data = data; }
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
    // Enables or disables the six topic editing commands.
    void setEditingEnabled(bool enabled);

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
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& text, int topicId);
    void removeAllNodes();

    TMastData* m_data;
    Options m_options;
    QToolBar* ToolBar1;
    QTreeWidget* TreeView1;
    QIcon m_pictures[2];
    QTreeWidgetItem* m_currentNode = nullptr;
    int m_currentLevel = 0;
};
