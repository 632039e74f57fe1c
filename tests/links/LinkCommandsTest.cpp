// Filing documents under topics, taking them out again, and the link paths.

#include "support/MainWindowFixture.h"

#include "documents/DocumentCommands.h"
#include "links/LinkCommands.h"
#include "store/MastData.h"
#include "ui/DatasetModel.h"

#include <QMdiArea>
#include <QTextEdit>
#include <QToolButton>
#include <functional>

// Library with the chain A > B > C > D and a separate root topic Other; the third argument of
// addTopic is the itno order, as the swap in the last test shows. A node label counts links and
// then children, so C[0/1] becomes C[2/1] after two links.
class LinkCommandsTest : public MainWindowFixture {
protected:
    qint64 a = 0, b = 0, c = 0, d4 = 0, other = 0;
    qint64 doc1 = 0, doc2 = 0, doc3 = 0;

    void SetUp() override {
        makeLibrary();
        a = addTopic("A", 0, 1);
        b = addTopic("B", a, 2);
        c = addTopic("C", b, 3);
        d4 = addTopic("D", c, 4);
        other = addTopic("Other", 0, 5);
        doc1 = addDocument("一");
        doc2 = addDocument("二");
        doc3 = addDocument("三");
        // All three documents are listed under Other, so the list can show them.
        addLink(other, doc1, other);
        addLink(other, doc2, other);
        addLink(other, doc3, other);
        startWindow();
    }

    // Shows Other's list and selects the given rows (in list order 0..2).
    void listOtherAndSelect(const QList<int>& rows) {
        clickNode(node("Other[3/0]"));
        selectListRows(rows);
    }

    // Reads the level path stored with a link, aztid to dztid; levels below the topic's own are
    // null, and an empty list means there is no such link.
    QVariantList linkRow(qint64 ztid, qint64 fileid) {
        Statement st(conn(),
                     "SELECT aztid, bztid, cztid, dztid FROM gl WHERE ztid = ? AND fileid = ?");
        st.bind(1, ztid).bind(2, fileid);
        if (!st.step()) return {};
        return {st.value(0), st.value(1), st.value(2), st.value(3)};
    }

    qint64 links(qint64 ztid) { return scalar("SELECT count(*) FROM gl WHERE ztid = ?", {ztid}); }

    void pressLink() { form->findChild<QToolButton*>("SpeedButton7")->click(); }
};

// Rows 0 and 2 are doc1 and doc3, so doc2 stays unlinked; the answer is queued before the press
// because the question is asked inside it.
TEST_F(LinkCommandsTest, BrowseModeLinksTheSelectedRowsWithTheTopicsPath) {
    listOtherAndSelect({0, 2});
    chooseTopicNext("C[0/1]");
    dialogs.answers.enqueue(QMessageBox::Yes);
    pressLink();
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0].caption, "执行关联确认");
    EXPECT_EQ(dialogs.questions[0].text,
              "提示   \n    确定将当前所选的文件与主题区的专题分类关联吗？");
    EXPECT_EQ(linkRow(c, doc1), QVariantList({a, b, c, QVariant()}));
    EXPECT_EQ(linkRow(c, doc3), QVariantList({a, b, c, QVariant()}));
    EXPECT_EQ(links(c), 2);
    // The tree shows the new count and the selection is cleared.
    EXPECT_NE(node("C[2/1]"), nullptr);
    EXPECT_FALSE(form->DBGrid13->selectionModel()->hasSelection());
}

// doc2 is linked in turn at levels 1, 2 and 4; each path fills aztid downward to the chosen topic
// and leaves the deeper levels null.
TEST_F(LinkCommandsTest, PathsForEachLevel) {
    const struct {
        QString node;
        qint64 topic;
        QVariantList path;
    } cases[] = {
        {"A[0/1]", a, {a, QVariant(), QVariant(), QVariant()}},
        {"B[0/1]", b, {a, b, QVariant(), QVariant()}},
        {"D[0/0]", d4, {a, b, c, d4}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.node.toStdString());
        form->topics()->SpeedButton16->click();
        listOtherAndSelect({1});
        chooseTopicNext(k.node);
        dialogs.answers.enqueue(QMessageBox::Yes);
        pressLink();
        EXPECT_EQ(linkRow(k.topic, doc2), k.path);
    }
    // Linked to a topic, its parent and its child side by side: no duplicates.
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// doc2 already sits under C, so selecting all three rows meets one duplicate among three links.
TEST_F(LinkCommandsTest, DuplicatesAreRefusedAndEndTheCommand) {
    addLink(c, doc2, a, b, c);
    listOtherAndSelect({0, 1, 2});
    chooseTopicNext("C[1/1]");
    dialogs.answers.enqueue(QMessageBox::Yes);
    pressLink();
    EXPECT_EQ(dialogs.messageTexts(), QStringList({"重复关联。操作被退回。"}));
    // Checked before anything is written: the refusal takes the whole set back.
    EXPECT_EQ(links(c), 1);
    EXPECT_FALSE(linkRow(c, doc1).size());
    EXPECT_FALSE(linkRow(c, doc3).size());
    EXPECT_TRUE(form->DBGrid13->selectionModel()->hasSelection()); // left as it was
    EXPECT_NE(node("C[0/1]"), nullptr); // and no rebuild: the old count stays

    // The same refusal at levels 1 and 4.
    addLink(a, doc3, a);
    addLink(d4, doc3, a, b, c, d4);
    // doc3 is now linked to A and to D directly in the file, so choosing either with row 2 (doc3)
    // selected must be refused; the counts after the loop stay at 1.
    for (const QString& topic : {QStringLiteral("A[1/1]"), QStringLiteral("D[1/0]")}) {
        SCOPED_TRACE(topic.toStdString());
        dialogs.messages.clear();
        form->topics()->SpeedButton16->click();
        listOtherAndSelect({2});
        chooseTopicNext(topic);
        dialogs.answers.enqueue(QMessageBox::Yes);
        pressLink();
        EXPECT_EQ(dialogs.messageTexts(), QStringList({"重复关联。操作被退回。"}));
    }
    EXPECT_EQ(links(a), 1);
    EXPECT_EQ(links(d4), 1);
}

// Answering No clears the selection, unlike a cancelled choice, but leaves B without links.
TEST_F(LinkCommandsTest, NoClearsTheSelectionAndWritesNothing) {
    listOtherAndSelect({0});
    chooseTopicNext("B[0/1]");
    dialogs.answers.enqueue(QMessageBox::No);
    pressLink();
    EXPECT_EQ(links(b), 0);
    EXPECT_FALSE(form->DBGrid13->selectionModel()->hasSelection());
}

TEST_F(LinkCommandsTest, CancelledTopicChoiceWritesNothingAndAsksNothing) {
    listOtherAndSelect({0});
    chooseTopicNext("");
    pressLink();
    EXPECT_TRUE(dialogs.questions.isEmpty());
    // Only the three links made in SetUp remain.
    EXPECT_EQ(scalar("SELECT count(*) FROM gl"), 3);
    EXPECT_TRUE(form->DBGrid13->selectionModel()->hasSelection());
}

TEST_F(LinkCommandsTest, SearchResultRowsAreLinkedByTheirDocumentId) {
    // The grid is rebound to a query holding doc3 alone, so row 0 is doc3 and the link must take
    // the id from the query row.
    Dataset* q = md()->ADOQuery2;
    q->sql().clear();
    q->sql() << QStringLiteral("Select * from mainfile where id = %1").arg(doc3);
    q->open();
    form->bindGrid(md()->DSADOQuery2);
    selectListRows({0});
    chooseTopicNext("B[0/1]");
    dialogs.answers.enqueue(QMessageBox::Yes);
    pressLink();
    EXPECT_EQ(linkRow(b, doc3), QVariantList({a, b, QVariant(), QVariant()}));
    // Unlinking refuses the search results.
    selectListRows({0});
    form->SpeedButton2->click();
    // The single question is the one asked while linking; the unlink neither asks nor removes B's
    // link.
    EXPECT_TRUE(dialogs.questions.size() == 1);
    EXPECT_EQ(links(b), 1);
}

TEST_F(LinkCommandsTest, EditModeLinksTheActiveWindowWithoutAsking) {
    // BitBtn3Click opens the located doc1 in a window, and with that window active the link is
    // written without a question.
    md()->ADOTmain->locate("id", {doc1});
    form->documents()->BitBtn3Click();
    chooseTopicNext("D[0/0]");
    pressLink();
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(linkRow(d4, doc1), QVariantList({a, b, c, d4}));
}

TEST_F(LinkCommandsTest, UnlinkRemovesOnlyTheTopicsLinksOfTheSelectedRows) {
    // doc1 also hangs under A, and all three documents under B, so B's list has three rows, and
    // rows 0 and 2 remove doc1 and doc3 while keeping doc2.
    addLink(a, doc1, a);
    addLink(b, doc1, a, b);
    addLink(b, doc2, a, b);
    addLink(b, doc3, a, b);
    form->topics()->SpeedButton16->click();
    // B lies under A, so the tree is expanded to reach it; it is expanded again below because the
    // tree rebuilt after the unlink shows B[1/1].
    tree()->expandAll();
    clickNode(node("B[3/1]"));
    selectListRows({0, 2});
    dialogs.answers.enqueue(QMessageBox::Yes);
    form->SpeedButton2->click();
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0].text, "提示   \n    确定取消关联吗？");
    EXPECT_EQ(dialogs.questions[0].caption, form->windowTitle());
    EXPECT_EQ(links(b), 1);
    EXPECT_EQ(scalar("SELECT fileid FROM gl WHERE ztid = ?", {b}), doc2);
    EXPECT_EQ(links(a), 1);     // the link to the parent stays
    EXPECT_EQ(links(other), 3); // and so do the other topics' links
    tree()->expandAll();
    EXPECT_NE(node("B[1/1]"), nullptr);
    // The list still shows the removed rows until the topic is clicked again.
    EXPECT_EQ(form->gridModel->rowCount(), 3);
}

TEST_F(LinkCommandsTest, LinkPathsNameEveryLevelAndShowBrokenOnes) {
    // Besides the Other link from SetUp, doc1 gets links at levels 1, 3 and 4 and one to topic
    // 999, which is gone; each path names every level from the root, and the missing topic shows
    // as ? followed by its id.
    addLink(a, doc1, a);
    addLink(c, doc1, a, b, c);
    addLink(d4, doc1, a, b, c, d4);
    addLink(999, doc1, 999, 0, 0, 0); // a link whose topic is gone
    md()->ADOTmain->locate("id", {doc1});
    // ADOTgl2 is reopened so it reads the links just written to the file.
    md()->ADOTgl2->close();
    md()->ADOTgl2->open();
    EXPECT_EQ(form->links()->linkPaths(),
              QStringList({"\\Other", "\\A", "\\A\\B\\C", "\\A\\B\\C\\D", "\\?\\999"}));

    // A click on a list row shows them in the view below the list.
    clickNode(node("Other[3/0]"));
    // Row 0 in Other's list is doc1; the click lands in the centre of its column 1 cell.
    const QRect r = form->DBGrid13->visualRect(form->gridModel->index(0, 1));
    QTest::mouseClick(form->DBGrid13->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(form->findChild<QTextEdit*>("Memo1")->toPlainText(),
              "\\Other\n\\A\n\\A\\B\\C\n\\A\\B\\C\\D\n\\?\\999");
}

// A temporary trigger aborts the write for doc3, the second of the two selected documents, after
// doc1's write has gone through; the counts show doc1's change is taken back too, so C keeps no
// links and B keeps both.
TEST_F(LinkCommandsTest, LinkAndUnlinkOfSeveralRowsAreWholeOrNothing) {
    addLink(b, doc1, a, b);
    addLink(b, doc3, a, b);
    form->topics()->SpeedButton16->click();
    const struct {
        const char* name;
        const char* trigger; // fails on the second document (doc3)
        std::function<void()> run;
        qint64 linksOfC, linksOfB;
    } cases[] = {
        {"link", "BEFORE INSERT ON gl WHEN NEW.fileid = %1",
         [&] {
             listOtherAndSelect({0, 2});
             chooseTopicNext("C[0/1]");
             dialogs.answers.enqueue(QMessageBox::Yes);
             pressLink();
         },
         0, 2},
        {"unlink", "BEFORE DELETE ON gl WHEN OLD.fileid = %1",
         [&] {
             tree()->expandAll();
             clickNode(node("B[2/1]"));
             selectListRows({0, 1});
             dialogs.answers.enqueue(QMessageBox::Yes);
             form->SpeedButton2->click();
         },
         0, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        dialogs.messages.clear();
        // The inner arg puts doc3 into the trigger condition, and the outer one places that
        // condition in the statement.
        exec(QString("CREATE TEMP TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                 .arg(QString(k.trigger).arg(doc3)));
        k.run();
        // Dropped before the checks so the next case starts without it.
        exec("DROP TRIGGER refuse");
        EXPECT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(links(c), k.linksOfC);
        EXPECT_EQ(links(b), k.linksOfB);
        // The link tables hold what the file holds.
        EXPECT_EQ(md()->ADOTable6->isActive() ? md()->ADOTable6->state() : Dataset::State::Browse,
                  Dataset::State::Browse);
    }
}

TEST_F(LinkCommandsTest, LinkingADocumentOrTopicAnotherProgramDeletedIsRefused) {
    // A second connection to the same library file acts as the other program, deleting rows behind
    // the window's back.
    auto second = std::make_unique<Connection>();
    second->open(libraryPath(), connection_settings::databasePassword());
    // The list still shows the document; the link would name a missing one.
    listOtherAndSelect({0, 1});
    second->exec(QString("DELETE FROM mainfile WHERE id = %1").arg(doc2));
    chooseTopicNext("C[0/1]");
    dialogs.answers.enqueue(QMessageBox::Yes);
    pressLink();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("已不在资料库中"));
    // doc1 was selected as well but is not linked, so the refusal covers the whole set.
    EXPECT_EQ(links(c), 0);

    // The topic goes while the selection window is open.
    dialogs.messages.clear();
    listOtherAndSelect({0});
    // Drives the selection window: Other is clicked, then deleted through the second connection
    // before SpeedButton2Click runs, so the chosen topic is gone by the time the link would be
    // written.
    dialogs.modals.enqueue([&](QDialog* d) {
        auto* window = static_cast<Tfrmselectnode*>(d);
        d->show();
        QApplication::processEvents();
        QTreeWidget* t = window->topics()->tree();
        auto found = t->findItems("Other[3/0]", Qt::MatchExactly);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                          t->visualItemRect(found.first()).center());
        second->exec(QString("DELETE FROM zt WHERE id = %1").arg(other));
        window->SpeedButton2Click();
        return d->result();
    });
    dialogs.answers.enqueue(QMessageBox::Yes);
    pressLink();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("专题已不在资料库中"));
    // Only SetUp's three links to Other remain, and none was added.
    EXPECT_EQ(links(other), 3);
}

// Choosing D in the selection window must not leave the main tree's commands acting on D; they
// still stand on Other at level 1.
TEST_F(LinkCommandsTest, AfterTheSelectionWindowTheLevelTablesStandOnTheMainTreesTopic) {
    listOtherAndSelect({0});
    chooseTopicNext("D[0/0]");
    dialogs.answers.enqueue(QMessageBox::Yes);
    pressLink();
    EXPECT_EQ(linkRow(d4, doc1), QVariantList({a, b, c, d4}));
    // The main tree's Other is still the topic the tree commands act on.
    EXPECT_EQ(form->topics()->currentLevel(), 1);
    EXPECT_EQ(md()->ADOTable1->asInteger("id"), other);
    form->topics()->SpeedButton15->click(); // up: Other (5) swaps with A (1)
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {other}), 1);
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {a}), 5);
    // D keeps its itno 4, so the move acted on Other and not on the topic chosen in the selection
    // window.
    EXPECT_EQ(scalar("SELECT itno FROM zt WHERE id = ?", {d4}), 4);
}
