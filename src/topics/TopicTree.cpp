#include "topics/TopicTree.h"

#include "store/MastData.h"
#include "store/Schema.h"
#include "topics/TopicCommands.h"
#include "topics/TopicEditDelegate.h"
#include "topics/TopicWalk.h"
#include "ui/CommandRunner.h"
#include "ui/Dialogs.h"
#include "ui/Icons.h"
#include "ui/ToolButtons.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSet>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {
constexpr int ImageIndexRole = Qt::UserRole + 1;
constexpr int SelectedIndexRole = Qt::UserRole + 2;
} // namespace

TopicTree::TopicTree(TMastData* dataModule, const Options& options, QWidget* parent)
    : QWidget(parent), m_data(dataModule), m_options(options) {
    setObjectName("TopicTree");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(20, 20));
    auto makeButton = [this](const char* name, const QIcon& icon, const QString& tip) {
        return addToolButton(ToolBar1, name, icon, QString(), tip);
    };
    SpeedButton8 = makeButton("SpeedButton8", icons::addTopic(), tr("在所选专题旁添加专题"));
    SpeedButton9 = makeButton("SpeedButton9", icons::addSubtopic(), tr("在所选专题下添加子专题"));
    SpeedButton12 = makeButton("SpeedButton12", icons::deleteTopic(), tr("删除所选专题"));
    SpeedButton13 = makeButton("SpeedButton13", icons::renameTopic(), tr("重命名所选专题"));
    SpeedButton14 = makeButton("SpeedButton14", icons::moveDown(), tr("所选专题下移"));
    SpeedButton15 = makeButton("SpeedButton15", icons::moveUp(), tr("所选专题上移"));
    SpeedButton16 = makeButton("SpeedButton16", icons::rebuildTree(), tr("重建专题树"));
    SpeedButton9->setEnabled(false);
    SpeedButton12->setEnabled(false);
    SpeedButton13->setEnabled(false);
    layout->addWidget(ToolBar1);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName("TreeView1");
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setIndentation(19);
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView1->setAllColumnsShowFocus(true);
    // A click on the text of the selected node, or F2, starts a label edit.
    TreeView1->setEditTriggers(QAbstractItemView::SelectedClicked |
                               QAbstractItemView::EditKeyPressed);
    TreeView1->setItemDelegate(new TopicEditDelegate(this));
    // Long names are not cut: the column is as wide as its longest node and
    // the tree scrolls sideways.
    TreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeView1->header()->setStretchLastSection(false);
    TreeView1->setTextElideMode(Qt::ElideNone);
    TreeView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont font(icons::songtiFamily());
    font.setPixelSize(m_options.fontPixels);
    TreeView1->setFont(font);
    QPalette palette = TreeView1->palette();
    palette.setColor(QPalette::Base, icons::cream());
    // The selection stays visible while the tree has no focus.
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    TreeView1->setPalette(palette);
    TreeView1->viewport()->installEventFilter(this);
    layout->addWidget(TreeView1, 1);

    if (m_options.showPictures) {
        m_pictures[0] = icons::topicPicture(false);
        m_pictures[1] = icons::topicPicture(true);
    }

    locateButton = new QToolButton(this);
    locateButton->setObjectName(m_options.locateButtonName);
    locateButton->setText(m_options.locateButtonCaption);
    locateButton->hide();
    connect(locateButton, &QToolButton::clicked, this, [this] { locate(); });
    connect(SpeedButton16, &QToolButton::clicked, this,
            [this] { runCommand(this, [this] { SpeedButton16Click(); }); });
    auto wire = [this](QToolButton* button, void (TopicTree::*handler)()) {
        connect(button, &QToolButton::clicked, this,
                [this, handler] { runCommand(this, [this, handler] { (this->*handler)(); }); });
    };
    wire(SpeedButton8, &TopicTree::SpeedButton8Click);
    wire(SpeedButton9, &TopicTree::SpeedButton9Click);
    wire(SpeedButton12, &TopicTree::SpeedButton12Click);
    wire(SpeedButton13, &TopicTree::SpeedButton13Click);
    wire(SpeedButton14, &TopicTree::SpeedButton14Click);
    wire(SpeedButton15, &TopicTree::SpeedButton15Click);
}

bool TopicTree::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TreeView1->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit clicked();
    return QWidget::eventFilter(watched, event);
}

QTreeWidgetItem* TopicTree::selectedNode() const {
    const auto selected = TreeView1->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

int TopicTree::levelOf(const QTreeWidgetItem* node) {
    int level = 1;
    for (const QTreeWidgetItem* p = node->parent(); p && level < 4; p = p->parent())
        ++level;
    return level;
}

int TopicTree::topicIdOf(const QTreeWidgetItem* node) {
    return node ? node->data(0, TopicIdRole).toInt() : -1;
}

void TopicTree::setTopicId(QTreeWidgetItem* node, int id) {
    node->setData(0, TopicIdRole, id);
}

QVector<int> TopicTree::pathOf(const QTreeWidgetItem* node) {
    QVector<int> path;
    for (const QTreeWidgetItem* n = node; n; n = n->parent())
        path.prepend(topicIdOf(n));
    return path;
}

QString TopicTree::nodeText(const QString& name, qint64 links, qint64 children) {
    return topic_walk::nodeText(name, links, children);
}

QTreeWidgetItem* TopicTree::addNode(QTreeWidgetItem* parent, const QString& name,
                                    const QString& text, int topicId) {
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView1);
    node->setText(0, text);
    // A name too long for the pane is scrolled to, and shown whole here.
    node->setToolTip(0, text);
    setTopicId(node, topicId);
    node->setData(0, NameRole, name);
    node->setData(0, ImageIndexRole, 0);
    node->setData(0, SelectedIndexRole, 1);
    if (m_options.showPictures) {
        QIcon icon;
        icon.addPixmap(m_pictures[0].pixmap(16, 16), QIcon::Normal);
        icon.addPixmap(m_pictures[1].pixmap(16, 16), QIcon::Selected);
        node->setIcon(0, icon);
    }
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    return node;
}

void TopicTree::TreeView1Deletion(QTreeWidgetItem* node) {
    // A node that has left the tree can no longer be acted on.
    if (node == m_currentNode) m_currentNode = nullptr;
    if (node == m_newNode) {
        m_newNode = nullptr;
        m_addingTopic = m_addingRootTopic = false;
    }
    setEditingEnabled(false);
}

void TopicTree::removeAllNodes() {
    if (TreeView1->topLevelItemCount() == 0) return;
    QVector<QTreeWidgetItem*> stack;
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i)
        stack << TreeView1->topLevelItem(i);
    while (!stack.isEmpty()) {
        QTreeWidgetItem* n = stack.takeLast();
        for (int i = 0; i < n->childCount(); ++i)
            stack << n->child(i);
        TreeView1Deletion(n);
    }
    TreeView1->clear();
}

void TopicTree::setEditingEnabled(bool enabled) {
    for (QToolButton* b :
         {SpeedButton8, SpeedButton9, SpeedButton12, SpeedButton13, SpeedButton14, SpeedButton15})
        b->setEnabled(enabled);
}

void TopicTree::SpeedButton16Click() {
    // What the user had open and selected stays so, by topic id: a rebuild
    // under the pointer must not turn a click into a click on another topic.
    QSet<int> expanded;
    int selectedId = -1;
    if (const QTreeWidgetItem* s = selectedNode()) selectedId = topicIdOf(s);
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
        if ((*it)->isExpanded()) expanded.insert(topicIdOf(*it));
    if (m_options.enablesBookmarkOnRebuild) emit rebuilding();
    if (rebuildWouldChangeNothing()) {
        // The tree is still what a rebuild would build, expansion and
        // selection included; the rest is left as a rebuild leaves it.
        topic_walk::positionLikeAWalk(*m_data, m_lastRebuild->positions);
        m_currentNode = nullptr;
        if (TreeView1->topLevelItemCount() == 0)
            SpeedButton8->setEnabled(true);
        else
            setEditingEnabled(selectedNode() != nullptr);
        return;
    }
    BusyCursor busy;
    TreeView1->setUpdatesEnabled(false);
    struct Restore {
        QTreeWidget* tree;
        ~Restore() { tree->setUpdatesEnabled(true); }
    } restore{TreeView1};
    removeAllNodes();
    // Each topic becomes the last child of the latest node one level up.
    QTreeWidgetItem* latest[5] = {};
    QTreeWidgetItem* reselect = nullptr;
    m_lastRebuild.reset();
    const topic_walk::Positions positions =
        topic_walk::walk(*m_data, [&](const topic_walk::Topic& t) {
            latest[t.level] = addNode(t.level == 1 ? nullptr : latest[t.level - 1], t.name,
                                      nodeText(t.name, t.links, t.children), t.id);
            if (expanded.contains(int(t.id))) latest[t.level]->setExpanded(true);
            if (selectedId >= 0 && t.id == selectedId) reselect = latest[t.level];
        });
    m_lastRebuild = LastRebuild{topic_walk::stampOf(m_data->connection()), positions};
    if (reselect) {
        // Still selected, so the commands that act on it stay available.
        TreeView1->setCurrentItem(reselect);
        reselect->setSelected(true);
        setEditingEnabled(true);
    }
    // An empty tree can always take its first topic.
    if (TreeView1->topLevelItemCount() == 0) SpeedButton8->setEnabled(true);
}

bool TopicTree::rebuildWouldChangeNothing() {
    // Nothing written by this program or another since the last rebuild, and
    // no edit pending in the tables a rebuild would read again.
    if (!m_lastRebuild || m_newNode) return false;
    for (int level = 1; level <= 4; ++level)
        for (Dataset* table : {m_data->levelTable(level), m_data->levelLinkTable(level)})
            if (!table->isActive() || table->state() != Dataset::State::Browse) return false;
    return topic_walk::stampOf(m_data->connection()) == m_lastRebuild->stamp;
}

void TopicTree::forgetExpansion() {
    TreeView1->collapseAll();
    TreeView1->clearSelection();
}

QWidget* TopicTree::openEditor() const {
    for (QWidget* editor : TreeView1->findChildren<QWidget*>("TreeView1Editor"))
        if (editor->isVisible()) return editor;
    return nullptr;
}

void TopicTree::commitOpenEditor() {
    QWidget* editor = openEditor();
    if (!editor) return;
    QAbstractItemDelegate* delegate = TreeView1->itemDelegate();
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TopicTree::refuse(const QString& text) {
    Dialogs::current().message(this, QCoreApplication::applicationName(), text,
                               QMessageBox::Warning);
    throw CommandAbandoned();
}

int TopicTree::topicCommand(const std::function<int()>& command) {
    try {
        return command();
    } catch (const TopicRefused& refused) {
        refuse(refused.message);
    }
}

void TopicTree::locate() {
    QTreeWidgetItem* node = selectedNode();
    m_currentNode = node;
    if (!node) return;
    const int level = levelOf(node);
    m_currentLevel = level;
    const QVector<int> path = pathOf(node); // level 1 .. node
    TMastData& d = *m_data;
    auto filterOn = [](Dataset* table, int parentId) {
        table->setFiltered(false);
        table->setFilter(QStringLiteral("preid =") + QString::number(parentId));
        table->setFiltered(true);
    };
    // From the top down: each level table moves to the path's topic of its
    // level, and the table below it is filtered on that topic.
    for (int l = 1; l <= level; ++l) {
        Dataset* table = d.levelTable(l);
        table->locate("id", {path[l - 1]});
        if (l < 4) filterOn(d.levelTable(l + 1), path[l - 1]);
    }
}

// ------------------------------------------------------------ topic editing

QString TopicTree::nameOf(const QTreeWidgetItem* node) {
    return node ? node->data(0, NameRole).toString() : QString();
}

QTreeWidgetItem* TopicTree::addEmptyNode(QTreeWidgetItem* parent) {
    QTreeWidgetItem* node = addNode(parent, QString(), QString(), -1);
    if (m_options.showPictures) node->setIcon(0, m_pictures[0]); // picture 0 in both states
    if (parent) parent->setExpanded(true);
    return node;
}

void TopicTree::startLabelEdit(QTreeWidgetItem* node) {
    TreeView1->clearSelection();
    TreeView1->setCurrentItem(node);
    node->setSelected(true);
    TreeView1->scrollToItem(node);
    TreeView1->setFocus();
    TreeView1->editItem(node, 0);
}

void TopicTree::abandonNewNode(QTreeWidgetItem* node) {
    // The empty node of an add that never got a row goes, and so does the
    // pending add: a later rename must not append a row.
    m_addingTopic = m_addingRootTopic = false;
    if (!node || node != m_newNode) return;
    m_newNode = nullptr;
    QTimer::singleShot(0, this, [this, node] {
        // Only if the node is still in the tree (a rebuild may have gone first).
        const auto all =
            TreeView1->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive);
        if (!all.contains(node)) return;
        TreeView1Deletion(node);
        delete node;
    });
}

void TopicTree::SpeedButton8Click() {
    QTreeWidgetItem* selected = selectedNode();
    if (selected) {
        m_addingRootTopic = false;
        m_currentNode = selected;
        m_addingTopic = true;
        locate();
        TMastData& d = *m_data;
        switch (m_currentLevel) {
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
        QTreeWidgetItem* node = addEmptyNode(selected->parent());
        m_newNode = node;
        m_currentNode = node;
        startLabelEdit(node);
    } else {
        m_addingRootTopic = true;
        QTreeWidgetItem* node = addEmptyNode(nullptr);
        m_newNode = node;
        startLabelEdit(node);
    }
}

void TopicTree::SpeedButton9Click() {
    QTreeWidgetItem* selected = selectedNode();
    m_currentNode = selected;
    // The level is the selected node's own, wherever the last click was.
    if (!selected || levelOf(selected) >= 4 || topicIdOf(selected) < 0) return;
    m_addingTopic = true;
    m_newTopicParentId = topicIdOf(selected);
    QTreeWidgetItem* node = addEmptyNode(selected);
    m_newNode = node;
    m_currentNode = node;
    startLabelEdit(node);
}

void TopicTree::SpeedButton13Click() {
    QTreeWidgetItem* node = selectedNode();
    if (!node) return;
    m_currentNode = node;
    startLabelEdit(node);
}

void TopicTree::TreeView1Editing() {
    locate();
    setEditingEnabled(false);
}

void TopicTree::TreeView1EditCancelled() {
    abandonNewNode(m_newNode);
}

bool TopicTree::TreeView1Edited(const QString& text) {
    QTreeWidgetItem* node = selectedNode();
    const bool isNew = node && node == m_newNode;
    // Refused before anything is stored, on every path: the name "0", and a
    // name longer than the column holds.
    if (text == QLatin1String("0")) {
        if (isNew) abandonNewNode(node);
        return false;
    }
    const int length = schema::characterCount(text);
    if (length > 50) {
        Dialogs::current().message(this, QCoreApplication::applicationName(),
                                   tr("专题名称最多 50 个字符，“%1…”有 %2 个字符。专题未保存。")
                                       .arg(text.left(20))
                                       .arg(length),
                                   QMessageBox::Warning);
        if (isNew) abandonNewNode(node);
        return false;
    }
    // A node without a row that is not being added cannot be renamed: the
    // level table does not stand on it, and the rename would hit another topic.
    if (!isNew && topicIdOf(node) < 0) return false;

    bool stored = true;
    TMastData& d = *m_data;
    if (m_addingRootTopic) {
        stored = runCommand(this, [&] {
            setTopicId(node, topicCommand([&] { return TopicCommands(m_data).add(1, 0, text); }));
        });
        m_addingTopic = m_addingRootTopic = false;
        if (!stored) {
            abandonNewNode(node);
            return false;
        }
        m_newNode = nullptr;
    }
    {
        BusyCursor busy;
        runCommand(this, [&] { locate(); });
        // A failed write is rolled back and its pending change dropped, so
        // the next click does not post it again; the error is shown once.
        stored = runCommand(this, [&] {
            setEditingEnabled(true);
            if (!d.levelTable(m_currentLevel)) return;
            if (m_addingTopic) {
                setTopicId(node, topicCommand([&] {
                               return TopicCommands(m_data).add(m_currentLevel, m_newTopicParentId,
                                                                text);
                           }));
                m_newNode = nullptr;
            } else {
                topicCommand([&] {
                    TopicCommands(m_data).rename(m_currentLevel, topicIdOf(node), text);
                    return 0;
                });
            }
        });
    }
    if (!stored && isNew) abandonNewNode(node);
    m_addingTopic = false;
    m_currentNode = selectedNode();
    runCommand(this, [&] { locate(); });
    return stored;
}

void TopicTree::SpeedButton12Click() {
    // The selected node is the one meant, however it was selected.
    QTreeWidgetItem* node = selectedNode();
    if (!node) return;
    m_currentNode = node;
    if (node->childCount() > 0) {
        Dialogs::current().message(this, QCoreApplication::applicationName(),
                                   TopicCommands::hasSubtopicsMessage());
        return;
    }
    const QString question =
        tr("提示   \n    确定删除所选专题-") + node->text(0) +
        tr("吗？\n    （删除专题分类后，相应的关联信息会被删除，但文件本身不会被删除。）");
    if (Dialogs::current().question(this, tr("Tavren软件-删除确认"), question,
                                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    TMastData& d = *m_data;
    const int id = topicIdOf(node);
    if (id >= 0) {
        locate();
        if (!d.levelTable(m_currentLevel)) return;
        topicCommand([&] {
            TopicCommands(m_data).remove(m_currentLevel, id);
            return 0;
        });
    }
    TreeView1Deletion(node);
    delete node;
    if (TreeView1->topLevelItemCount() == 0) SpeedButton8->setEnabled(true);
}

void TopicTree::swapWithNeighbour(bool down) {
    QTreeWidgetItem* node = selectedNode();
    if (!node) return;
    locate();
    topicCommand(
        [&] { return int(TopicCommands(m_data).swap(m_currentLevel, topicIdOf(node), down)); });
    SpeedButton16Click();
}

void TopicTree::SpeedButton14Click() {
    swapWithNeighbour(true);
}

void TopicTree::SpeedButton15Click() {
    swapWithNeighbour(false);
}
