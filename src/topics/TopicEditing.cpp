/*
 * Drives the topic tree's edit commands and the label edit that names or renames a node. An add
 * creates an empty node with id -1, records it in m_newNode and the pending-add flags, and opens
 * the label editor. TreeView1Edited then stores the name through TopicCommands and writes the new
 * id into the node, or abandons the node. Refusals are shown and end only the command that raised
 * them. The class reads and sets the tree's own members (m_currentNode, m_currentLevel, its
 * buttons), and the commands call the tree's locate so the level tables stand on the selected path
 * before a write.
 */
#include "topics/TopicEditing.h"

#include "store/MastData.h"
#include "store/Schema.h"
#include "topics/TopicCommands.h"
#include "topics/TopicTree.h"
#include "ui/CommandRunner.h"
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

TopicEditing::TopicEditing(TopicTree* tree) : QObject(tree), m_tree(tree) {}

void TopicEditing::nodeLeaving(QTreeWidgetItem* node) {
    // Only the pending new node matters here; other nodes leaving the tree change nothing.
    if (node != m_newNode) return;
    m_newNode = nullptr;
    m_addingTopic = m_addingRootTopic = false;
}

int TopicEditing::topicCommand(const std::function<int()>& command) {
    return tellingRefusal<TopicRefused>(m_tree, command);
}

QTreeWidgetItem* TopicEditing::addEmptyNode(QTreeWidgetItem* parent) {
    // Id -1 marks a node without a stored row; pathOf then contains -1, which the selection window
    // and renames refuse.
    QTreeWidgetItem* node = m_tree->addNode(parent, QString(), QString(), -1);
    if (m_tree->m_options.showPictures)
        node->setIcon(0, m_tree->m_pictures[0]); // picture 0 in both states
    // The parent is opened so the new child can be seen while it is edited.
    if (parent) parent->setExpanded(true);
    return node;
}

// Selection is set first because TreeView1Edited takes the node from selectedNode, not from the
// editor's index.
void TopicEditing::startLabelEdit(QTreeWidgetItem* node) {
    m_tree->TreeView1->clearSelection();
    m_tree->TreeView1->setCurrentItem(node);
    node->setSelected(true);
    m_tree->TreeView1->scrollToItem(node);
    m_tree->TreeView1->setFocus();
    m_tree->TreeView1->editItem(node, 0);
}

void TopicEditing::abandonNewNode(QTreeWidgetItem* node) {
    // The empty node of an add that never got a row goes, and so does the
    // pending add: a later rename must not append a row.
    m_addingTopic = m_addingRootTopic = false;
    // The pending-add flags are cleared even when the node is not the pending one.
    if (!node || node != m_newNode) return;
    m_newNode = nullptr;
    // Deletion waits for the event loop, so the item is not deleted while the edit that reports it
    // is still being handled.
    QTimer::singleShot(0, this, [this, node] {
        // Only if the node is still in the tree (a rebuild may have gone first).
        const auto all = m_tree->TreeView1->findItems(QStringLiteral("*"),
                                                      Qt::MatchWildcard | Qt::MatchRecursive);
        if (!all.contains(node)) return;
        m_tree->TreeView1Deletion(node);
        delete node;
    });
}

void TopicEditing::SpeedButton8Click() {
    QTreeWidgetItem* selected = m_tree->selectedNode();
    // A sibling add: locate on the selected node sets the level and puts each table on the path,
    // so the parent id is the current row one level up. Example: a selected level 3 node takes
    // ADOTable2's id, which is path[1]; level 4 falls to the default.
    if (selected) {
        m_addingRootTopic = false;
        m_tree->m_currentNode = selected;
        m_addingTopic = true;
        m_tree->locate();
        TMastData& d = *m_tree->m_data;
        switch (m_tree->m_currentLevel) {
        case 1:
            m_newTopicParentId = 0;
            break;
        case 2:
            m_newTopicParentId = int(d.ADOTable1->asInteger("id"));
            break;
        case 3:
            m_newTopicParentId = int(d.ADOTable2->asInteger("id"));
            break;
        default:
            m_newTopicParentId = int(d.ADOTable3->asInteger("id"));
            break;
        }
        // The new node goes under the selected node's parent, or to the top level when that parent
        // is null.
        QTreeWidgetItem* node = addEmptyNode(selected->parent());
        m_newNode = node;
        m_tree->m_currentNode = node;
        startLabelEdit(node);
    } else {
        // With nothing selected, a level 1 topic is added; TreeView1Edited stores it through the
        // root-add branch.
        m_addingRootTopic = true;
        QTreeWidgetItem* node = addEmptyNode(nullptr);
        m_newNode = node;
        startLabelEdit(node);
    }
}

void TopicEditing::SpeedButton9Click() {
    QTreeWidgetItem* selected = m_tree->selectedNode();
    m_tree->m_currentNode = selected;
    // The level is the selected node's own, wherever the last click was.
    if (!selected || TopicTree::levelOf(selected) >= 4 || TopicTree::topicIdOf(selected) < 0)
        return;
    m_addingTopic = true;
    // Example: selecting a level 2 node with id 17 gives a level 3 node with preid 17; locate
    // during the edit makes 3 the current level.
    m_newTopicParentId = TopicTree::topicIdOf(selected);
    QTreeWidgetItem* node = addEmptyNode(selected);
    m_newNode = node;
    m_tree->m_currentNode = node;
    startLabelEdit(node);
}

void TopicEditing::SpeedButton13Click() {
    QTreeWidgetItem* node = m_tree->selectedNode();
    if (!node) return;
    m_tree->m_currentNode = node;
    startLabelEdit(node);
}

void TopicEditing::TreeView1Editing() {
    // For a new node, which startLabelEdit selected, this sets m_currentLevel to the new node's
    // own level.
    m_tree->locate();
    m_tree->setEditingEnabled(false);
}

void TopicEditing::TreeView1EditCancelled() {
    abandonNewNode(m_newNode);
}

bool TopicEditing::TreeView1Edited(const QString& text) {
    QTreeWidgetItem* node = m_tree->selectedNode();
    // The selected node is the edited one, since startLabelEdit selected it.
    const bool isNew = node && node == m_newNode;
    // Refused before anything is stored, on every path: the name "0", and a
    // name longer than the column holds.
    if (text == QLatin1String("0")) {
        if (isNew) abandonNewNode(node);
        return false;
    }
    // The length is counted by schema::characterCount, not by QString::size.
    const int length = schema::characterCount(text);
    if (length > 50) {
        Dialogs::current().message(m_tree, QCoreApplication::applicationName(),
                                   tr("专题名称最多 50 个字符，“%1…”有 %2 个字符。专题未保存。")
                                       .arg(text.left(20))
                                       .arg(length),
                                   QMessageBox::Warning);
        if (isNew) abandonNewNode(node);
        return false;
    }
    // A node without a row that is not being added cannot be renamed: the
    // level table does not stand on it, and the rename would hit another topic.
    if (!isNew && TopicTree::topicIdOf(node) < 0) return false;

    bool stored = true;
    TMastData& d = *m_tree->m_data;
    // A root add is stored first as level 1 under parent 0. With m_addingTopic cleared, the block
    // below then renames the new row to the same text, on the row that locate finds by the new id.
    if (m_addingRootTopic) {
        stored = runCommand(m_tree, [&] {
            TopicTree::setTopicId(
                node, topicCommand([&] { return TopicCommands(m_tree->m_data).add(1, 0, text); }));
        });
        m_addingTopic = m_addingRootTopic = false;
        // A failed root add drops its node and reports the text as refused.
        if (!stored) {
            abandonNewNode(node);
            return false;
        }
        m_newNode = nullptr;
    }
    {
        BusyCursor busy;
        // A failed locate is shown but does not stop the write that follows.
        runCommand(m_tree, [&] { m_tree->locate(); });
        // A failed write is rolled back and its pending change dropped, so
        // the next click does not post it again; the error is shown once.
        stored = runCommand(m_tree, [&] {
            // Buttons are enabled again first, so they come back even when the write below throws.
            m_tree->setEditingEnabled(true);
            if (!d.levelTable(m_tree->m_currentLevel)) return;
            if (m_addingTopic) {
                // The returned id replaces -1 in the node, so its path now describes a stored
                // topic.
                TopicTree::setTopicId(node, topicCommand([&] {
                                          return TopicCommands(m_tree->m_data)
                                              .add(m_tree->m_currentLevel, m_newTopicParentId,
                                                   text);
                                      }));
                m_newNode = nullptr;
            } else {
                topicCommand([&] {
                    TopicCommands(m_tree->m_data)
                        .rename(m_tree->m_currentLevel, TopicTree::topicIdOf(node), text);
                    return 0;
                });
            }
        });
    }
    // A failed add loses its node; a failed rename returns false, so the node keeps its old text.
    if (!stored && isNew) abandonNewNode(node);
    m_addingTopic = false;
    // Selection and tables are set again on the edited topic once the write is done.
    m_tree->m_currentNode = m_tree->selectedNode();
    runCommand(m_tree, [&] { m_tree->locate(); });
    return stored;
}

void TopicEditing::SpeedButton12Click() {
    // The selected node is the one meant, however it was selected.
    QTreeWidgetItem* node = m_tree->selectedNode();
    if (!node) return;
    m_tree->m_currentNode = node;
    // A quick check on the tree's own children; TopicCommands::remove checks again against the
    // table under the write lock.
    if (node->childCount() > 0) {
        Dialogs::current().message(m_tree, QCoreApplication::applicationName(),
                                   TopicCommands::hasSubtopicsMessage());
        return;
    }
    const QString question =
        tr("提示   \n    确定删除所选专题-") + node->text(0) +
        tr("吗？\n    （删除专题分类后，相应的关联信息会被删除，但文件本身不会被删除。）");
    if (Dialogs::current().question(m_tree, tr("Tavren软件-删除确认"), question,
                                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    TMastData& d = *m_tree->m_data;
    const int id = TopicTree::topicIdOf(node);
    // A node without a row (id < 0) is only taken out of the tree; nothing is written.
    if (id >= 0) {
        m_tree->locate();
        // With no table for the level, the node stays in the tree.
        if (!d.levelTable(m_tree->m_currentLevel)) return;
        topicCommand([&] {
            TopicCommands(m_tree->m_data).remove(m_tree->m_currentLevel, id);
            return 0;
        });
    }
    m_tree->TreeView1Deletion(node);
    delete node;
    // TreeView1Deletion disabled every edit button; an empty tree gets add-beside back so it can
    // take a first topic.
    if (m_tree->TreeView1->topLevelItemCount() == 0) m_tree->SpeedButton8->setEnabled(true);
}

void TopicEditing::swapWithNeighbour(bool down) {
    QTreeWidgetItem* node = m_tree->selectedNode();
    if (!node) return;
    m_tree->locate();
    // The swap's result, false when there is no neighbour, is not used; the rebuild below shows
    // whatever order is stored.
    topicCommand([&] {
        return int(TopicCommands(m_tree->m_data)
                       .swap(m_tree->m_currentLevel, TopicTree::topicIdOf(node), down));
    });
    m_tree->rebuild();
}

void TopicEditing::SpeedButton14Click() {
    swapWithNeighbour(true);
}

void TopicEditing::SpeedButton15Click() {
    swapWithNeighbour(false);
}
