// The topic tree through the real widgets: the rebuild's node texts, order
// and shape, the topic click with its list query and count label, and the
// locate's positions and filters for each level.

#include "support/MainWindowFixture.h"

#include "store/MastData.h"
#include "ui/DatasetModel.h"

#include <QLabel>
#include <QTableView>
#include <QToolButton>

namespace {

QStringList texts(QTreeWidget* tree) {
    QStringList out;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* n, int depth) {
        out << QString(depth * 2, ' ') + n->text(0);
        for (int i = 0; i < n->childCount(); ++i)
            walk(n->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return out;
}

} // namespace

class TopicTreeTest : public MainWindowFixture {
protected:
    // History (level 1) > Ming (2) > Salt (3) > Tax (4) > Deeper (5, never shown)
    qint64 history = 0, ming = 0, song = 0, salt = 0, tax = 0, deeper = 0, philosophy = 0;
    qint64 doc1 = 0, doc2 = 0, doc3 = 0;

    void fill() {
        makeLibrary();
        philosophy = addTopic("Philosophy", 0, 9);
        history = addTopic("历史", 0, 2);
        song = addTopic("宋[史]/财政", history, 8);
        ming = addTopic("明清", history, 3);
        salt = addTopic("盐政", ming, 4);
        tax = addTopic("Tax", salt, 5);
        deeper = addTopic("Deeper", tax, 6);
        addTopic("Orphan", 999, 7);
        doc1 = addDocument("明代盐法考");
        doc2 = addDocument("宋代财政");
        doc3 = addDocument("Third");
        addLink(history, doc1, history);
        addLink(history, doc2, history);
        addLink(salt, doc1, history, ming, salt);
        addLink(tax, doc3, history, ming, salt, tax);
        addLink(tax, doc2, history, ming, salt, tax);
        addLink(tax, doc1, history, ming, salt, tax);
    }
};

TEST_F(TopicTreeTest, RebuildShowsCountsInItnoOrderDownToLevelFour) {
    fill();
    startWindow();
    // Links count only direct links; level 4 always ends in "/0]" even with a
    // row naming it as parent; orphans and level-5 rows never appear; names
    // holding "[" and "/" are shown as they are.
    EXPECT_EQ(texts(tree()),
              QStringList({"历史[2/2]", "  明清[0/1]", "    盐政[1/1]", "      Tax[3/0]",
                           "  宋[史]/财政[0/0]", "Philosophy[0/0]"}));
    // Nothing selected, nothing expanded, and pictures 0/1 on every node.
    EXPECT_TRUE(tree()->selectedItems().isEmpty());
    for (QTreeWidgetItem* n : tree()->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive)) {
        EXPECT_FALSE(n->isExpanded()) << n->text(0).toStdString();
        EXPECT_EQ(n->data(0, Qt::UserRole + 1).toInt(), 0);
        EXPECT_EQ(n->data(0, Qt::UserRole + 2).toInt(), 1);
    }
    EXPECT_EQ(TopicTree::topicIdOf(node("Tax[3/0]")), tax);
    // The deeper level tables end unfiltered.
    EXPECT_FALSE(md()->ADOTable2->filtered());
    EXPECT_FALSE(md()->ADOTable3->filtered());
    EXPECT_FALSE(md()->ADOTable4->filtered());
}

TEST_F(TopicTreeTest, EmptyLibraryGivesEmptyTreeAndRebuildSeesNewRows) {
    startWindow();
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(form->isBrowseMode());
    addTopic("新专题", 0, 1);
    form->topics()->SpeedButton16->click();
    EXPECT_EQ(texts(tree()), QStringList({"新专题[0/0]"}));
}

TEST_F(TopicTreeTest, ClickListsTheTopicsLinksAndCountsThem) {
    fill();
    startWindow();
    tree()->expandAll();
    clickNode(node("Tax[3/0]"));
    EXPECT_EQ(form->listSql, QStringLiteral("select * from gl where ztid = %1").arg(tax));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("   [当前编数] 3篇"));
    EXPECT_EQ(form->gridModel->dataSource(), md()->DSADOQuery1);
    ASSERT_EQ(form->gridModel->rowCount(), 3);
    QStringList titles;
    for (int r = 0; r < 3; ++r)
        titles << form->gridModel->index(r, 1).data().toString();
    titles.sort();
    EXPECT_EQ(titles, QStringList({"Third", "宋代财政", "明代盐法考"}));
    EXPECT_TRUE(form->topics()->SpeedButton12->isEnabled());
    EXPECT_TRUE(form->topics()->SpeedButton9->isEnabled());
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // A document linked to the subtopic only is listed only there.
    clickNode(node("明清[0/1]"));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("   [当前编数] 0篇"));
    EXPECT_EQ(form->gridModel->rowCount(), 0);

    // A rebuild leaves the list as it was; the selected topic stays selected
    // (by id) with its branch open and its commands available, so a click
    // afterwards acts on the same topic.
    form->topics()->SpeedButton16->click();
    EXPECT_TRUE(form->topics()->SpeedButton12->isEnabled());
    ASSERT_EQ(tree()->selectedItems().size(), 1);
    EXPECT_EQ(tree()->selectedItems().first()->text(0), "明清[0/1]");
    EXPECT_TRUE(tree()->selectedItems().first()->parent()->isExpanded());
    EXPECT_EQ(form->Label1->text(), QStringLiteral("   [当前编数] 0篇"));
}

TEST_F(TopicTreeTest, ClickOnANodeWithoutRowListsNothing) {
    fill();
    startWindow();
    auto* fresh = new QTreeWidgetItem(node("历史[2/2]"));
    fresh->setText(0, "");
    TopicTree::setTopicId(fresh, -1);
    tree()->expandAll();
    clickNode(fresh);
    EXPECT_EQ(form->Label1->text(), QStringLiteral("   [当前编数] 0篇"));
    EXPECT_EQ(form->topics()->currentLevel(), 2);
    // The table below is filtered on -1 and holds nothing.
    EXPECT_EQ(md()->ADOTable3->filter(), "preid =-1");
    EXPECT_EQ(md()->ADOTable3->recordCount(), 0);
}

TEST_F(TopicTreeTest, ClickFailureShowsTheFixedMessageAndEnablesNothing) {
    fill();
    startWindow();
    // The list's look-up needs the document dataset open.
    md()->ADOTmain->close();
    clickNode(node("历史[2/2]"));
    EXPECT_EQ(dialogs.messageTexts(), QStringList({"出错信息：点击专题窗出错。操作被中止"}));
    EXPECT_FALSE(form->topics()->SpeedButton12->isEnabled());
}

TEST_F(TopicTreeTest, LocatePositionsEveryLevelTable) {
    fill();
    startWindow();
    tree()->expandAll();
    struct Case {
        QString text;
        int level;
        QVector<qint64> positions; // id the level tables 1.. stand on
        QVector<QString> filters;  // filters of tables 2..4 ("" = untouched)
        qint64 links;              // rows of the level's link table
    };
    const QVector<Case> cases = {
        {"历史[2/2]", 1, {history}, {QStringLiteral("preid =%1").arg(history), "", ""}, 2},
        {"明清[0/1]",
         2,
         {history, ming},
         {QStringLiteral("preid =%1").arg(history), QStringLiteral("preid =%1").arg(ming), ""},
         0},
        {"盐政[1/1]",
         3,
         {history, ming, salt},
         {QStringLiteral("preid =%1").arg(history), QStringLiteral("preid =%1").arg(ming),
          QStringLiteral("preid =%1").arg(salt)},
         1},
        {"Tax[3/0]",
         4,
         {history, ming, salt, tax},
         {QStringLiteral("preid =%1").arg(history), QStringLiteral("preid =%1").arg(ming),
          QStringLiteral("preid =%1").arg(salt)},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        form->topics()->SpeedButton16->click(); // every case starts from a fresh tree
        tree()->expandAll();
        clickNode(node(c.text));
        EXPECT_EQ(form->topics()->currentLevel(), c.level);
        for (int l = 1; l <= c.level; ++l)
            EXPECT_EQ(md()->levelTable(l)->asInteger("id"), c.positions[l - 1]) << "level " << l;
        for (int l = 2; l <= 4; ++l) {
            Dataset* t = md()->levelTable(l);
            if (c.filters[l - 2].isEmpty())
                EXPECT_FALSE(t->filtered()) << "level " << l;
            else {
                EXPECT_TRUE(t->filtered()) << "level " << l;
                EXPECT_EQ(t->filter(), c.filters[l - 2]) << "level " << l;
            }
        }
        EXPECT_EQ(md()->levelLinkTable(c.level)->recordCount(), c.links);
    }
}

TEST_F(TopicTreeTest, SameNamedSiblingsAreToldApartById) {
    makeLibrary();
    const qint64 top = addTopic("Top", 0, 1);
    addTopic("Twin", top, 2);
    const qint64 second = addTopic("Twin", top, 3);
    const qint64 doc = addDocument("Only in the second twin");
    addLink(second, doc, top, second);
    startWindow();
    tree()->expandAll();
    QTreeWidgetItem* twin2 = node("Twin[1/0]");
    ASSERT_NE(twin2, nullptr);
    clickNode(twin2);
    EXPECT_EQ(md()->ADOTable2->asInteger("id"), second);
    EXPECT_EQ(md()->ADOTable6->recordCount(), 1);
}

TEST_F(TopicTreeTest, ARebuildThatCannotDifferKeepsTheTreeAndResetsTheTables) {
    fill();
    startWindow();
    tree()->expandAll();
    QTreeWidgetItem* salted = node("盐政[1/1]");
    ASSERT_NE(salted, nullptr);
    clickNode(salted); // the locate filters the level tables on its path

    auto tableStates = [this] {
        QStringList out;
        for (int l = 1; l <= 4; ++l)
            for (Dataset* t : {md()->levelTable(l), md()->levelLinkTable(l)})
                out << QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(t->objectName(), t->filter())
                           .arg(t->filtered())
                           .arg(t->currentPosition())
                           .arg(t->eof());
        return out;
    };

    // Nothing written: the same nodes stay, the tables stand as a rebuild
    // leaves them, the selection and its commands stay.
    form->topics()->SpeedButton16->click();
    EXPECT_EQ(node("盐政[1/1]"), salted);
    EXPECT_TRUE(salted->isSelected());
    EXPECT_EQ(form->topics()->currentNode(), nullptr);
    const QStringList skipped = tableStates();
    topic_walk::walk(*md(), [](const topic_walk::Topic&) {});
    EXPECT_EQ(skipped, tableStates());

    // A write by this program, then one by another program: real rebuilds.
    addLink(salt, doc2, history, ming, salt);
    form->topics()->SpeedButton16->click();
    EXPECT_NE(node("盐政[2/1]"), nullptr);
    EXPECT_TRUE(node("盐政[2/1]")->isSelected());
    Connection other;
    other.open(libraryPath(), connection_settings::databasePassword());
    store_test::addTopic(other, "别处新加", 0, 1);
    form->topics()->SpeedButton16->click();
    EXPECT_NE(node("别处新加[0/0]"), nullptr);
}
