#include "topics/TopicTree.h"

#include "store/MastData.h"
#include "ui/CommandRunner.h"
#include "ui/Icons.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int TopicIdRole = Qt::UserRole;
constexpr int ImageIndexRole = Qt::UserRole + 1;
constexpr int SelectedIndexRole = Qt::UserRole + 2;
} // namespace

TopicTree::TopicTree(TMastData* data, const Options& options, QWidget* parent)
    : QWidget(parent), m_data(data), m_options(options) {
    setObjectName("TopicTree");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(20, 20));
    auto makeButton = [this](const char* name, const QIcon& icon, const QString& tip) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(name);
        b->setIcon(icon);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        ToolBar1->addWidget(b);
        return b;
    };
    SpeedButton8 = makeButton("SpeedButton8", icons::addTopic(), tr("Add a topic beside the selected one"));
    SpeedButton9 = makeButton("SpeedButton9", icons::addSubtopic(), tr("Add a subtopic under the selected topic"));
    SpeedButton12 = makeButton("SpeedButton12", icons::deleteTopic(), tr("Delete the selected topic"));
    SpeedButton13 = makeButton("SpeedButton13", icons::renameTopic(), tr("Rename the selected topic"));
    SpeedButton14 = makeButton("SpeedButton14", icons::moveDown(), tr("Move the selected topic down"));
    SpeedButton15 = makeButton("SpeedButton15", icons::moveUp(), tr("Move the selected topic up"));
    SpeedButton16 = makeButton("SpeedButton16", icons::rebuildTree(), tr("Rebuild the topic tree"));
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
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeView1->header()->setStretchLastSection(true);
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
    for (const QTreeWidgetItem* p = node->parent(); p && level < 4; p = p->parent()) ++level;
    return level;
}

int TopicTree::topicIdOf(const QTreeWidgetItem* node) {
    return node ? node->data(0, TopicIdRole).toInt() : -1;
}

void TopicTree::setTopicId(QTreeWidgetItem* node, int id) { node->setData(0, TopicIdRole, id); }

QVector<int> TopicTree::pathOf(const QTreeWidgetItem* node) {
    QVector<int> path;
    for (const QTreeWidgetItem* n = node; n; n = n->parent()) path.prepend(topicIdOf(n));
    return path;
}

QString TopicTree::nodeText(const QString& name, qint64 links, qint64 children) {
    return name + QLatin1Char('[') + QString::number(links) + QLatin1Char('/') +
           QString::number(children) + QLatin1Char(']');
}

QTreeWidgetItem* TopicTree::addNode(QTreeWidgetItem* parent, const QString& text, int topicId) {
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView1);
    node->setText(0, text);
    setTopicId(node, topicId);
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
    setEditingEnabled(false);
}

void TopicTree::removeAllNodes() {
    if (TreeView1->topLevelItemCount() == 0) return;
    QVector<QTreeWidgetItem*> stack;
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) stack << TreeView1->topLevelItem(i);
    while (!stack.isEmpty()) {
        QTreeWidgetItem* n = stack.takeLast();
        for (int i = 0; i < n->childCount(); ++i) stack << n->child(i);
        TreeView1Deletion(n);
    }
    TreeView1->clear();
}

void TopicTree::setEditingEnabled(bool enabled) {
    for (QToolButton* b : {SpeedButton8, SpeedButton9, SpeedButton12, SpeedButton13, SpeedButton14,
                           SpeedButton15})
        b->setEnabled(enabled);
}

void TopicTree::SpeedButton16Click() {
    TMastData& d = *m_data;
    for (Dataset* ds : {d.ADOTable1, d.ADOTable2, d.ADOTable3, d.ADOTable4, d.ADOTable5,
                        d.ADOTable6, d.ADOTable7, d.ADOTable8}) {
        ds->close();
        ds->open();
    }
    if (m_options.enablesBookmarkOnRebuild) emit rebuilding();
    BusyCursor busy;
    TreeView1->setUpdatesEnabled(false);
    struct Restore {
        QTreeWidget* tree;
        ~Restore() { tree->setUpdatesEnabled(true); }
    } restore{TreeView1};
    removeAllNodes();

    auto filterOn = [](Dataset* table, qint64 parentId) {
        table->setFiltered(false);
        table->setFilter(QStringLiteral("preid = ") + QString::number(parentId));
        table->setFiltered(true);
    };
    Dataset* t1 = d.ADOTable1;
    Dataset* t2 = d.ADOTable2;
    Dataset* t3 = d.ADOTable3;
    Dataset* t4 = d.ADOTable4;
    t1->first();
    for (int pass1 = 1; t1->recordCount() >= pass1; ++pass1) {
        filterOn(t2, t1->asInteger("id"));
        QTreeWidgetItem* node1 =
            addNode(nullptr, nodeText(t1->asString("name"), d.ADOTable5->recordCount(), t2->recordCount()),
                    int(t1->asInteger("id")));
        t2->first();
        for (int pass2 = 1; t2->recordCount() >= pass2; ++pass2) {
            filterOn(t3, t2->asInteger("id"));
            QTreeWidgetItem* node2 = addNode(
                node1, nodeText(t2->asString("name"), d.ADOTable6->recordCount(), t3->recordCount()),
                int(t2->asInteger("id")));
            t3->first();
            for (int pass3 = 1; t3->recordCount() >= pass3; ++pass3) {
                filterOn(t4, t3->asInteger("id"));
                QTreeWidgetItem* node3 = addNode(
                    node2, nodeText(t3->asString("name"), d.ADOTable7->recordCount(), t4->recordCount()),
                    int(t3->asInteger("id")));
                t4->first();
                for (int pass4 = 1; t4->recordCount() >= pass4; ++pass4) {
                    // Level 4 has no subtopics to count.
                    addNode(node3, nodeText(t4->asString("name"), d.ADOTable8->recordCount(), 0),
                            int(t4->asInteger("id")));
                    t4->next();
                }
                t4->setFiltered(false);
                t3->next();
            }
            t3->setFiltered(false);
            t2->next();
        }
        t2->setFiltered(false);
        t1->next();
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
