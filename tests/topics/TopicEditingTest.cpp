// Topic editing through the tree's tool bar and in-place label edits.

#include "support/MainWindowFixture.h"

#include "store/MastData.h"

#include <QLineEdit>
#include <QToolButton>
#include <functional>

// fill builds History > Ming > Salt > Tax at levels 1 to 4 and Philosophy at the top, with numbers
// 1 to 5. It adds two documents and three links. Tests that need an empty library call makeLibrary
// directly instead.
class TopicEditingTest : public MainWindowFixture {
protected:
    qint64 history = 0, ming = 0, salt = 0, tax = 0, philosophy = 0;
    qint64 doc1 = 0, doc2 = 0;

    void fill() {
        makeLibrary();
        history = addTopic("History", 0, 1);
        ming = addTopic("Ming", history, 2);
        salt = addTopic("Salt", ming, 3);
        tax = addTopic("Tax", salt, 4);
        philosophy = addTopic("Philosophy", 0, 5);
        // temp.num is the number handed to the next added topic. Setting it to 100 keeps a new
        // topic's itno apart from the 1 to 5 of fill, so the add test can expect 100 and then a
        // counter of 101.
        exec("UPDATE temp SET num = 100");
        doc1 = addDocument("One");
        doc2 = addDocument("Two");
        // The arguments are the topic, the document, then the topic's path from the root. Salt
        // gets two direct links and History one, which gives the labels Salt[2/1] and
        // History[1/1].
        addLink(salt, doc1, history, ming, salt);
        addLink(salt, doc2, history, ming, salt);
        addLink(history, doc1, history);
    }

    // The label editor open on the current node, if any.
    QLineEdit* editor() {
        // Returns nullptr when no label edit is open on the current index.
        return qobject_cast<QLineEdit*>(tree()->indexWidget(tree()->currentIndex()));
    }

    // Types into the open label editor and accepts (Enter) or cancels (Escape).
    void finishEdit(const QString& text, bool accept = true) {
        // A failed ASSERT here returns only from this helper, so the calling test goes on running.
        QLineEdit* e = editor();
        ASSERT_NE(e, nullptr);
        e->setText(text);
        QTest::keyClick(e, accept ? Qt::Key_Return : Qt::Key_Escape);
        // Events are flushed twice so that work posted while the first batch runs also finishes
        // before the test checks the result.
        QApplication::processEvents();
        QApplication::processEvents();
    }

    void press(QToolButton* b) {
        // Asserting first makes a disabled button fail with its object name, since clicking a
        // disabled button does nothing.
        ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        b->click();
        QApplication::processEvents();
    }

    TopicTree* t() { return form->topics(); }
};

// Adding beside Ming, a level 2 topic, creates a sibling under History. It takes its itno from
// temp, and the counter moves on by one. Delete stays disabled while the label is being edited.
TEST_F(TopicEditingTest, AddBesideALevelTwoTopicStoresASiblingWithTheNextNumber) {
    fill();
    startWindow();
    tree()->expandAll();
    clickNode(node("Ming[0/1]"));
    press(t()->SpeedButton8);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "");
    EXPECT_FALSE(t()->SpeedButton12->isEnabled()); // disabled while editing
    finishEdit("Qing");
    const qint64 id = scalar("SELECT id FROM zt WHERE name = 'Qing'");
    ASSERT_GT(id, 0);
    EXPECT_EQ(scalar("SELECT preid FROM zt WHERE id = ?", {id}), history);
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {id}), 100);
    EXPECT_EQ(scalar("SELECT num FROM temp"), 101);
    // The node shows the bare name, carries the new id and is the current one.
    QTreeWidgetItem* n = tree()->selectedItems().value(0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->text(0), "Qing");
    EXPECT_EQ(TopicTree::topicIdOf(n), id);
    // The parent still reads History[1/1] because counts change only on a rebuild.
    EXPECT_EQ(n->parent(), node("History[1/1]"));
    EXPECT_TRUE(t()->SpeedButton12->isEnabled());
    t()->SpeedButton16->click();
    // After the rebuild the new node carries its counts like the others.
    EXPECT_NE(node("Qing[0/0]"), nullptr);
}

// Salt at level 3 takes a subtopic. Tax at level 4 takes none: no editor opens, no row is written
// and no child node appears.
TEST_F(TopicEditingTest, AddSubtopicStopsAtLevelFour) {
    fill();
    startWindow();
    tree()->expandAll();
    clickNode(node("Salt[2/1]"));
    press(t()->SpeedButton9);
    finishEdit("Gabelle");
    const qint64 id = scalar("SELECT id FROM zt WHERE name = 'Gabelle'");
    EXPECT_EQ(scalar("SELECT preid FROM zt WHERE id = ?", {id}), salt);

    t()->SpeedButton16->click();
    tree()->expandAll();
    clickNode(node("Tax[0/0]"));
    const qint64 before = scalar("SELECT count(*) FROM zt");
    press(t()->SpeedButton9);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(scalar("SELECT count(*) FROM zt"), before);
    EXPECT_EQ(node("Tax[0/0]")->childCount(), 0);
}

// The library has no topics and nothing is selected, so the add makes a top-level row with preid
// 0.
TEST_F(TopicEditingTest, AddInAnEmptyTreeMakesALevelOneTopic) {
    startWindow();
    press(t()->SpeedButton8);
    finishEdit("第一");
    EXPECT_EQ(scalar("SELECT count(*) FROM zt WHERE name = '第一' AND preid = 0"), 1);
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE name = '第一'"), 1); // a new library starts at 1
    EXPECT_EQ(tree()->topLevelItem(0)->text(0), "第一");
}

// The rename editor starts from the stored name without counts. Confirming it unchanged keeps the
// row, and a rebuild restores the counts. A real rename shows the bare new name until the next
// rebuild.
TEST_F(TopicEditingTest, RenameStartsWithTheStoredNameAndStoresWhatIsShown) {
    fill();
    startWindow();
    clickNode(node("History[1/1]"));
    press(t()->SpeedButton13);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "History"); // not History[1/1]
    finishEdit("History");                  // confirmed unchanged
    EXPECT_EQ(scalarValue("SELECT name FROM zt WHERE id = ?", {history}).toString(), "History");
    t()->SpeedButton16->click();
    EXPECT_NE(node("History[1/1]"), nullptr);

    clickNode(node("History[1/1]"));
    press(t()->SpeedButton13);
    finishEdit("历史");
    EXPECT_EQ(scalarValue("SELECT name FROM zt WHERE id = ?", {history}).toString(), "历史");
    EXPECT_EQ(node("历史")->text(0), "历史");
}

// "0" is refused without any message on each of the three paths: top-level add, add beside, and
// rename. A 51-character name gives one message naming the limit of 50, while exactly 50
// characters is stored.
TEST_F(TopicEditingTest, ZeroAndOverlongNamesAreRefusedOnEveryPath) {
    fill();
    startWindow();
    const qint64 topics = scalar("SELECT count(*) FROM zt");
    // Top-level add with nothing selected.
    tree()->clearSelection();
    // The handler is called directly, without going through press, for the add with nothing
    // selected.
    t()->editing()->SpeedButton8Click();
    finishEdit("0");
    // Add beside a selected topic.
    clickNode(node("Philosophy[0/0]"));
    press(t()->SpeedButton8);
    finishEdit("0");
    // Rename.
    clickNode(node("Philosophy[0/0]"));
    press(t()->SpeedButton13);
    finishEdit("0");
    EXPECT_EQ(scalar("SELECT count(*) FROM zt"), topics);
    EXPECT_EQ(scalarValue("SELECT name FROM zt WHERE id = ?", {philosophy}).toString(),
              "Philosophy");
    EXPECT_EQ(node("Philosophy[0/0]")->text(0), "Philosophy[0/0]");
    EXPECT_TRUE(dialogs.messages.isEmpty()); // "0" is refused silently

    const QString longName(51, QChar(u'长'));
    clickNode(node("Philosophy[0/0]"));
    press(t()->SpeedButton13);
    finishEdit(longName);
    // Only the rename's refusal is counted here. The later top-level refusal is checked through
    // the row count alone.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("50"));
    EXPECT_EQ(node("Philosophy[0/0]")->text(0), "Philosophy[0/0]");
    tree()->clearSelection();
    t()->editing()->SpeedButton8Click();
    finishEdit(longName);
    EXPECT_EQ(scalar("SELECT count(*) FROM zt"), topics);
    // No empty node is left behind by the refused adds.
    EXPECT_TRUE(tree()->findItems("", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
    // Fifty characters are fine.
    clickNode(node("Philosophy[0/0]"));
    press(t()->SpeedButton13);
    finishEdit(QString(50, QChar(u'长')));
    EXPECT_EQ(scalarValue("SELECT name FROM zt WHERE id = ?", {philosophy}).toString(),
              QString(50, QChar(u'长')));
}

// Escape must clear the pending add and remove the empty node. Otherwise the next rename could be
// taken as an add and insert a row.
TEST_F(TopicEditingTest, CancelledAddLeavesNoNodeAndNoPendingAdd) {
    fill();
    startWindow();
    clickNode(node("Philosophy[0/0]"));
    press(t()->SpeedButton8);
    finishEdit("whatever", false);
    EXPECT_FALSE(t()->editing()->addingTopic());
    EXPECT_TRUE(tree()->findItems("", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
    // A later rename renames; it does not append.
    const qint64 topics = scalar("SELECT count(*) FROM zt");
    clickNode(node("Philosophy[0/0]"));
    press(t()->SpeedButton13);
    finishEdit("Logic");
    EXPECT_EQ(scalar("SELECT count(*) FROM zt"), topics);
    EXPECT_EQ(scalarValue("SELECT name FROM zt WHERE id = ?", {philosophy}).toString(), "Logic");
}

TEST_F(TopicEditingTest, MovesSwapNumbersWithTheNeighbourAndAlwaysRebuild) {
    fill();
    // Second sits under History with number 7, after Ming's 2, so Ming's down move has a neighbour
    // to swap with.
    const qint64 second = addTopic("Second", history, 7);
    startWindow();
    tree()->expandAll();
    clickNode(node("Ming[0/1]"));
    press(t()->SpeedButton14); // down: swaps with Second
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {ming}), 7);
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {second}), 2);
    // The rebuild keeps what was open and selected.
    EXPECT_EQ(tree()->selectedItems(), QList<QTreeWidgetItem*>({node("Ming[0/1]")}));
    EXPECT_TRUE(node("History[1/2]")->isExpanded());
    EXPECT_EQ(node("History[1/2]")->child(0)->text(0), "Second[0/0]");

    // The first one up and the last one down write nothing.
    const QVariant before = scalarValue("SELECT group_concat(itno) FROM zt");
    tree()->expandAll();
    clickNode(node("Second[0/0]"));
    press(t()->SpeedButton15);
    tree()->expandAll();
    clickNode(node("Philosophy[0/0]"));
    press(t()->SpeedButton14);
    EXPECT_EQ(scalarValue("SELECT group_concat(itno) FROM zt"), before);
}

// Both topics start with no number. After the swap they must still compare equal, so a move never
// turns equal numbers into different ones.
TEST_F(TopicEditingTest, EqualNumbersStayEqualAfterAMove) {
    makeLibrary();
    const qint64 a = addTopic("A", 0, 0);
    const qint64 b = addTopic("B", 0, 0);
    exec("UPDATE zt SET itno = NULL");
    startWindow();
    clickNode(node("A[0/0]"));
    press(t()->SpeedButton14);
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {a}),
              scalar("SELECT itno FROM zt WHERE id = ?", {b}));
}

// Ming still has Salt under it, so the delete is refused with a message and no question is asked.
// Tax is then deleted. Salt is declined once and then deleted, giving three questions in all.
TEST_F(TopicEditingTest, DeleteAsksThenRemovesTheTopicAndOnlyItsLinks) {
    fill();
    startWindow();
    tree()->expandAll();
    // Refused while the topic has subtopics.
    clickNode(node("Ming[0/1]"));
    press(t()->SpeedButton12);
    EXPECT_EQ(dialogs.messageTexts(), QStringList({"因还含有子类，不能删除。操作返回。"}));
    EXPECT_TRUE(dialogs.questions.isEmpty());

    tree()->expandAll();
    clickNode(node("Tax[0/0]"));
    dialogs.answers.enqueue(QMessageBox::Yes);
    press(t()->SpeedButton12);
    tree()->expandAll();
    // Either label is accepted for Salt once Tax is gone, whether or not its counts were
    // refreshed.
    clickNode(node("Salt[2/0]") ? node("Salt[2/0]") : node("Salt[2/1]"));
    dialogs.answers.enqueue(QMessageBox::No);
    press(t()->SpeedButton12);
    EXPECT_EQ(scalar("SELECT count(*) FROM zt WHERE id = ?", {salt}), 1);
    dialogs.answers.enqueue(QMessageBox::Yes);
    press(t()->SpeedButton12);
    ASSERT_EQ(dialogs.questions.size(), 3);
    EXPECT_EQ(dialogs.questions[1].caption, "Tavren软件-删除确认");
    // The question quotes the node text as displayed, counts included.
    EXPECT_EQ(dialogs.questions[1].text,
              "提示   \n    确定删除所选专题-Salt[2/1]吗？\n    "
              "（删除专题分类后，相应的关联信息会被删除，但文件本身不会被删除。）");
    // Tax is included only to confirm it was removed earlier. Salt's links go with it, while the
    // documents and History's link remain.
    EXPECT_EQ(scalar("SELECT count(*) FROM zt WHERE id IN (?, ?)", {salt, tax}), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM gl WHERE ztid = ?", {salt}), 0);
    // The documents and their other links stay.
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile"), 2);
    EXPECT_EQ(scalar("SELECT count(*) FROM gl WHERE ztid = ?", {history}), 1);
    // With the deleted node gone nothing is selected, so delete ends disabled.
    EXPECT_FALSE(t()->SpeedButton12->isEnabled());
}

// The new node has id -1 and no row, while the level table last located on Philosophy. Deleting
// the node must not remove Philosophy through the table's current record.
TEST_F(TopicEditingTest, DeletingANodeWithoutRowDeletesNoOtherRow) {
    fill();
    startWindow();
    auto* fresh = new QTreeWidgetItem(tree());
    TopicTree::setTopicId(fresh, -1);
    clickNode(node("Philosophy[0/0]")); // the level table stands on Philosophy
    tree()->clearSelection();
    fresh->setSelected(true);
    t()->setCurrentNode(fresh);
    const qint64 topics = scalar("SELECT count(*) FROM zt");
    dialogs.answers.enqueue(QMessageBox::Yes);
    t()->editing()->SpeedButton12Click();
    EXPECT_EQ(scalar("SELECT count(*) FROM zt"), topics);
}

// ----------------------------------------- keyboard, failures, rebuilds

TEST_F(TopicEditingTest, CommandsActOnTheNodeSelectedWithTheKeyboard) {
    // Each command acts on the node the keyboard moved to, not on the node last clicked. Delete
    // hits Philosophy, the subtopic add is refused for Tax at level 4, and the move renumbers
    // Ming.
    fill();
    startWindow();
    // Delete: clicked History, moved down to Philosophy with the keyboard.
    clickNode(node("History[1/1]"));
    QTest::keyClick(tree(), Qt::Key_Down);
    ASSERT_EQ(tree()->selectedItems().value(0), node("Philosophy[0/0]"));
    dialogs.answers.enqueue(QMessageBox::Yes);
    press(t()->SpeedButton12);
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_TRUE(dialogs.questions[0].text.contains("Philosophy[0/0]"));
    EXPECT_EQ(scalar("SELECT count(*) FROM zt WHERE id = ?", {philosophy}), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM zt WHERE id = ?", {history}), 1);

    // Add subtopic: clicked Salt (level 3), moved down to Tax (level 4).
    tree()->expandAll();
    clickNode(node("Salt[2/1]"));
    QTest::keyClick(tree(), Qt::Key_Down);
    ASSERT_EQ(tree()->selectedItems().value(0), node("Tax[0/0]"));
    const qint64 topics = scalar("SELECT count(*) FROM zt");
    press(t()->SpeedButton9);
    EXPECT_EQ(editor(), nullptr) << "no fifth level";
    EXPECT_EQ(scalar("SELECT count(*) FROM zt"), topics);

    // Move: clicked Salt, moved up to Ming; Ming's number changes.
    const qint64 second = addTopic("Second", history, 7);
    // The rebuild brings Second into the tree so Ming has a neighbour below it.
    t()->SpeedButton16->click();
    tree()->expandAll();
    clickNode(node("Salt[2/1]"));
    QTest::keyClick(tree(), Qt::Key_Up);
    ASSERT_EQ(tree()->selectedItems().value(0), node("Ming[0/1]"));
    press(t()->SpeedButton14);
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {ming}), 7);
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {second}), 2);
    // Salt was clicked but not moved, so its number 3 stays.
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {salt}), 3);
}

// Each case installs a trigger that aborts writes to zt. The command must roll back fully, show
// exactly one message, and leave nothing pending. A later click on Philosophy must then add no
// message and change nothing.
TEST_F(TopicEditingTest, FailedWritesAreWholeOrNothingAndShownOnce) {
    fill();
    // Philosophy gets one link of its own, so its label becomes Philosophy[1/0], and the delete
    // case has links to remove before its row fails.
    addLink(philosophy, doc2, philosophy);
    startWindow();
    const struct {
        const char* name;
        QString trigger;
        std::function<void()> run;
    } cases[] = {
        // The links go first, then the topic's row fails.
        {"delete", "BEFORE DELETE ON zt",
         [&] {
             clickNode(node("Philosophy[1/0]"));
             dialogs.answers.enqueue(QMessageBox::Yes);
             press(t()->SpeedButton12);
         }},
        // The neighbour's number is written, then the topic's own fails.
        {"move", QStringLiteral("BEFORE UPDATE ON zt WHEN NEW.id = %1").arg(history),
         [&] {
             clickNode(node("History[1/1]"));
             press(t()->SpeedButton14);
         }},
        // A rename refused by the engine: its pending change is dropped, so
        // the next click does not post it.
        {"rename", "BEFORE UPDATE ON zt",
         [&] {
             clickNode(node("Philosophy[1/0]"));
             press(t()->SpeedButton13);
             finishEdit("Logic");
             clickNode(node("History[1/1]"));
         }},
    };
    // Joining itno and name catches renumbering and renaming in one snapshot.
    const QVariant numbers = scalarValue("SELECT group_concat(itno || name) FROM zt");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        dialogs.messages.clear();
        // RAISE(ABORT) makes each statement matched by the trigger fail with the given text. The
        // trigger is dropped after each run so the checks and the next case run unhindered.
        exec(QString("CREATE TEMP TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                 .arg(k.trigger));
        k.run();
        exec("DROP TRIGGER refuse");
        EXPECT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(scalarValue("SELECT group_concat(itno || name) FROM zt"), numbers);
        EXPECT_EQ(scalar("SELECT count(*) FROM gl WHERE ztid = ?", {philosophy}), 1);
        // Nothing is left pending to be posted by a later command.
        clickNode(node("Philosophy[1/0]") ? node("Philosophy[1/0]") : node("Philosophy"));
        EXPECT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(scalarValue("SELECT group_concat(itno || name) FROM zt"), numbers);
        t()->SpeedButton16->click();
    }
}

// After the only topic is deleted, add stays enabled, including after the rebuild that activation
// performs. With nothing selected it makes a top-level row.
TEST_F(TopicEditingTest, AnEmptyTreeAlwaysAllowsAddingATopic) {
    makeLibrary();
    const qint64 only = addTopic("Only", 0, 1);
    startWindow();
    clickNode(node("Only[0/0]"));
    dialogs.answers.enqueue(QMessageBox::Yes);
    press(t()->SpeedButton12);
    ASSERT_EQ(scalar("SELECT count(*) FROM zt WHERE id = ?", {only}), 0);
    EXPECT_TRUE(t()->SpeedButton8->isEnabled());
    form->FormActivate(); // and after a rebuild of the empty tree
    press(t()->SpeedButton8);
    finishEdit("First");
    EXPECT_EQ(scalar("SELECT count(*) FROM zt WHERE name = 'First' AND preid = 0"), 1);
}

// FormActivate rebuilds the tree. Salt must keep the same rectangle and selection, so a click at
// the old position still lands on Salt and lists its links.
TEST_F(TopicEditingTest, AClickAfterTheActivationRebuildHitsTheTopicUnderThePointer) {
    fill();
    startWindow();
    clickNode(node("History[1/1]"));
    tree()->expandItem(node("History[1/1]"));
    tree()->expandItem(node("Ming[0/1]"));
    clickNode(node("Salt[2/1]"));
    const QRect before = tree()->visualItemRect(node("Salt[2/1]"));
    form->FormActivate(); // coming back from a document window
    QTreeWidgetItem* saltNode = node("Salt[2/1]");
    ASSERT_NE(saltNode, nullptr);
    EXPECT_EQ(tree()->visualItemRect(saltNode), before);
    EXPECT_TRUE(saltNode->isSelected());
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, before.center());
    QApplication::processEvents();
    EXPECT_EQ(form->listSql, QStringLiteral("select * from gl where ztid = %1").arg(salt));
}

// A 50-character name is shown whole. The tooltip repeats the full text, and the column stays at
// least as wide as the text after the tree is narrowed.
TEST_F(TopicEditingTest, ALongNameIsNotCutAndShowsWhole) {
    makeLibrary();
    const QString name(50, QChar(u'长'));
    addTopic(name, 0, 1);
    startWindow();
    QTreeWidgetItem* n = node(name + "[0/0]");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->toolTip(0), n->text(0));
    // The column takes the whole text, counts included; the tree scrolls.
    tree()->resize(200, 300);
    QApplication::processEvents();
    EXPECT_GE(tree()->columnWidth(0), tree()->fontMetrics().horizontalAdvance(n->text(0)));
}

// A second connection deletes the topic's row behind the program. Rename, subtopic add and delete
// must each notice, show one message with the given text, and write nothing: no new row, no child,
// and the link left in place.
TEST_F(TopicEditingTest, TopicsAnotherProgramDeletedAreNotWrittenTo) {
    fill();
    startWindow();
    auto second = std::make_unique<Connection>();
    second->open(libraryPath(), connection_settings::databasePassword());
    const struct {
        const char* name;
        std::function<void()> run;
        const char* says;
    } cases[] = {
        {"rename",
         [&] {
             press(t()->SpeedButton13);
             finishEdit("Logic");
         },
         "该专题已不在资料库中"},
        {"add subtopic",
         [&] {
             press(t()->SpeedButton9);
             finishEdit("Child");
         },
         "上级专题已不在资料库中"},
        {"delete",
         [&] {
             dialogs.answers.enqueue(QMessageBox::Yes);
             press(t()->SpeedButton12);
         },
         "该专题已不在资料库中"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets its own fresh Doomed topic with one link and number 50. It is rebuilt
        // into the tree and clicked before its row is removed.
        const qint64 doomed = addTopic("Doomed", 0, 50);
        addLink(doomed, doc1, doomed);
        t()->SpeedButton16->click();
        clickNode(node("Doomed[1/0]"));
        second->exec(QString("DELETE FROM zt WHERE id = %1").arg(doomed));
        const qint64 topics = scalar("SELECT count(*) FROM zt");
        dialogs.messages.clear();
        k.run();
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text.contains(k.says));
        EXPECT_EQ(scalar("SELECT count(*) FROM zt"), topics);
        EXPECT_EQ(scalar("SELECT count(*) FROM zt WHERE preid = ?", {doomed}), 0);
        EXPECT_EQ(scalar("SELECT count(*) FROM gl WHERE ztid = ?", {doomed}), 1);
        // The second connection removes the leftover link so the next case starts clean.
        second->exec(QString("DELETE FROM gl WHERE ztid = %1").arg(doomed));
    }
}
