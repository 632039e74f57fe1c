#include "topics/TopicTree.h"

#include "store/MastData.h"
#include "topics/TopicEditDelegate.h"
#include "topics/TopicEditing.h"
#include "topics/TopicWalk.h"
#include "ui/CommandRunner.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/ToolButtons.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSet>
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
    m_editing = new TopicEditing(this);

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
    TreeView1->setFont(fonts::songti(m_options.fontPixels));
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
        // One icon shared by every node: picture 0, picture 1 when selected.
        m_nodeIcon.addPixmap(m_pictures[0].pixmap(16, 16), QIcon::Normal);
        m_nodeIcon.addPixmap(m_pictures[1].pixmap(16, 16), QIcon::Selected);
    }

    locateButton = new QToolButton(this);
    locateButton->setObjectName(m_options.locateButtonName);
    locateButton->setText(m_options.locateButtonCaption);
    locateButton->hide();
    connect(locateButton, &QToolButton::clicked, this, [this] { locate(); });
    connect(SpeedButton16, &QToolButton::clicked, this,
            [this] { runCommand(this, [this] { SpeedButton16Click(); }); });
    auto wire = [this](QToolButton* button, std::function<void()> handler) {
        connect(button, &QToolButton::clicked, this,
                [this, handler] { runCommand(this, handler); });
    };
    TopicEditing* e = m_editing;
    wire(SpeedButton8, [e] { e->SpeedButton8Click(); });
    wire(SpeedButton9, [e] { e->SpeedButton9Click(); });
    wire(SpeedButton12, [e] { e->SpeedButton12Click(); });
    wire(SpeedButton13, [e] { e->SpeedButton13Click(); });
    wire(SpeedButton14, [e] { e->SpeedButton14Click(); });
    wire(SpeedButton15, [e] { e->SpeedButton15Click(); });
}

bool TopicTree::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TreeView1->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        TreeView1Click();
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

QTreeWidgetItem* TopicTree::makeNode(const QString& name, const QString& text, int topicId) {
    auto* node = new QTreeWidgetItem();
    node->setText(0, text);
    // A name too long for the pane is scrolled to, and shown whole here.
    node->setToolTip(0, text);
    setTopicId(node, topicId);
    node->setData(0, NameRole, name);
    node->setData(0, ImageIndexRole, 0);
    node->setData(0, SelectedIndexRole, 1);
    if (m_options.showPictures) node->setIcon(0, m_nodeIcon);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    return node;
}

QTreeWidgetItem* TopicTree::addNode(QTreeWidgetItem* parent, const QString& name,
                                    const QString& text, int topicId) {
    QTreeWidgetItem* node = makeNode(name, text, topicId);
    if (parent)
        parent->addChild(node);
    else
        TreeView1->addTopLevelItem(node);
    return node;
}

void TopicTree::TreeView1Deletion(QTreeWidgetItem* node) {
    // A node that has left the tree can no longer be acted on.
    if (node == m_currentNode) m_currentNode = nullptr;
    m_editing->nodeLeaving(node);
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
    // Each topic becomes the last child of the latest node one level up. The
    // nodes are built apart from the tree and put in all at once, so the
    // tree's model hears of them once rather than several times per node.
    QTreeWidgetItem* latest[5] = {};
    QTreeWidgetItem* reselect = nullptr;
    struct Built {
        QList<QTreeWidgetItem*> roots;
        ~Built() { qDeleteAll(roots); } // only those a failed walk left behind
    } built;
    QList<QTreeWidgetItem*> reopen;
    m_lastRebuild.reset();
    const topic_walk::Positions positions =
        topic_walk::walk(*m_data, [&](const topic_walk::Topic& t) {
            QTreeWidgetItem* node =
                makeNode(t.name, nodeText(t.name, t.links, t.children), int(t.id));
            if (t.level == 1 || !latest[t.level - 1])
                built.roots << node;
            else
                latest[t.level - 1]->addChild(node);
            latest[t.level] = node;
            if (expanded.contains(int(t.id))) reopen << node;
            if (selectedId >= 0 && t.id == selectedId) reselect = node;
        });
    TreeView1->addTopLevelItems(built.roots);
    built.roots.clear();
    for (QTreeWidgetItem* node : reopen)
        node->setExpanded(true);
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
    if (!m_lastRebuild || m_editing->hasNewNode()) return false;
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

void TopicTree::TreeView1Click() {
    QTreeWidgetItem* node = selectedNode();
    m_currentNode = node;
    if (!node) return;
    runCommandWithMessage(this, tr("出错信息：点击专题窗出错。操作被中止"), [this, node] {
        locate();
        if (m_clickAction) m_clickAction(node);
        setEditingEnabled(true);
    });
}

QString TopicTree::nameOf(const QTreeWidgetItem* node) {
    return node ? node->data(0, NameRole).toString() : QString();
}
