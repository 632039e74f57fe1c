// The topic selection window: its own tree over the shared datasets, OK only
// with a selected (and located) topic, Cancel otherwise.

#include "support/MainWindowFixture.h"

#include "store/MastData.h"
#include "topics/SelectNodeWindow.h"

#include <QLineEdit>
#include <QToolButton>

// Each test starts from a fresh library holding the chain History > Ming > Salt at levels 1 to 3,
// and builds its own selection window over the datasets that md() returns.
class SelectNodeWindowTest : public MainWindowFixture {
protected:
    // Topic ids filled by SetUp. History is top-level because its parent argument is 0; each later
    // topic names the previous one as its parent.
    qint64 history = 0, ming = 0, salt = 0;
    std::unique_ptr<Tfrmselectnode> window;

    void SetUp() override {
        makeLibrary();
        history = addTopic("History", 0, 1);
        ming = addTopic("Ming", history, 2);
        salt = addTopic("Salt", ming, 3);
        startWindow();
        // The window is built only after startWindow, so it is constructed over whatever md()
        // returns at that point.
        window = std::make_unique<Tfrmselectnode>(md());
    }

    QTreeWidget* wtree() { return window->topics()->tree(); }

    // The match is exact and recursive, so the text must carry the counts suffix as shown, for
    // example "Ming[0/1]". Returns the first match, or nullptr when nothing matches.
    QTreeWidgetItem* wnode(const QString& text) {
        const auto found = wtree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    // Scrolling first puts the item inside the viewport, so the click on its rectangle's centre
    // goes through the real mouse path. setCurrentItem, by contrast, moves the current node
    // without any click.
    void wclick(QTreeWidgetItem* item) {
        wtree()->scrollToItem(item);
        QTest::mouseClick(wtree()->viewport(), Qt::LeftButton, {},
                          wtree()->visualItemRect(item).center());
    }

    // Shows the window through the dialogs seam and lets `act` work it.
    std::optional<TopicChoice> choose(const std::function<void()>& act) {
        // The handler receives the dialog when the window runs modally. It shows the dialog and
        // flushes events so the tree is laid out before act runs. Its return value becomes the
        // modal result. act is captured by reference, so the handler has to run before choose
        // returns.
        dialogs.modals.enqueue([&](QDialog* d) {
            d->show();
            QApplication::processEvents();
            act();
            if (d->isVisible()) d->reject(); // as when the user closes the window
            return d->result();
        });
        return window->choose();
    }
};

// The captions are checked through fixed object names; the locate check runs inside a real showing
// of the window.
TEST_F(SelectNodeWindowTest, ItsCaptionsAndItsHiddenLocateButtonWork) {
    EXPECT_EQ(window->windowTitle(), "专题选择窗");
    EXPECT_EQ(window->findChild<QToolButton*>("SpeedButton2")->text(), "选定");
    EXPECT_EQ(window->findChild<QToolButton*>("SpeedButton3")->text(), "取消");
    // The hidden locate button, kept for automation, positions the level
    // tables on the selected topic as a click does.
    choose([&] {
        wtree()->expandAll();
        // The current node changes without a click here, so only the locate button can position
        // the tables.
        wtree()->setCurrentItem(wnode("Ming[0/1]"));
        auto* locate = window->findChild<QToolButton*>("btbiaodw2");
        ASSERT_NE(locate, nullptr);
        EXPECT_TRUE(locate->isHidden());
        locate->click();
        // At level 2 the second level table stands on Ming. The third is filtered to Ming's
        // children with the exact text "preid =<id>", which has no space after the equals sign.
        EXPECT_EQ(window->currentLevel(), 2);
        EXPECT_EQ(md()->ADOTable2->asInteger("id"), ming);
        EXPECT_EQ(md()->ADOTable3->filter(), QStringLiteral("preid =%1").arg(ming));
    });
}

// Salt is at level 3, so the path lists every ancestor from the root down. OK gives the window a
// result of 1, and the third level table ends on Salt.
TEST_F(SelectNodeWindowTest, OkReturnsTheClickedTopicWithItsPathAndLevel) {
    const auto choice = choose([&] {
        wtree()->expandAll();
        wclick(wnode("Salt[0/0]"));
        window->findChild<QToolButton*>("SpeedButton2")->click();
    });
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(window->result(), 1);
    EXPECT_EQ(choice->topicId, salt);
    // The path holds int, so the qint64 ids are narrowed for the comparison.
    EXPECT_EQ(choice->path, QVector<int>({int(history), int(ming), int(salt)}));
    EXPECT_EQ(choice->level, 3);
    EXPECT_EQ(md()->ADOTable3->asInteger("id"), salt);
}

// Three ways to end without a choice: OK with nothing selected, Cancel after a click, and a plain
// reject. Each gives an empty optional and a result of 2.
TEST_F(SelectNodeWindowTest, CancelAndOkWithoutSelectionGiveCancel) {
    EXPECT_FALSE(choose([&] { window->findChild<QToolButton*>("SpeedButton2")->click(); }));
    EXPECT_EQ(window->result(), 2);
    EXPECT_FALSE(choose([&] {
        wclick(wnode("History[0/1]"));
        window->findChild<QToolButton*>("SpeedButton3")->click();
    }));
    EXPECT_EQ(window->result(), 2);
    EXPECT_FALSE(choose([&] { window->reject(); }));
    EXPECT_EQ(window->result(), 2);
}

// The click locates History. The keyboard-like move to Ming locates nothing, so OK must locate
// Ming itself before returning it, which moves the level tables to level 2.
TEST_F(SelectNodeWindowTest, KeyboardSelectionIsLocatedBeforeOk) {
    const auto choice = choose([&] {
        wclick(wnode("History[0/1]")); // the last locate stands on History
        wtree()->expandAll();
        wtree()->setCurrentItem(wnode("Ming[0/1]")); // then the keyboard moves on
        window->findChild<QToolButton*>("SpeedButton2")->click();
    });
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->topicId, ming);
    EXPECT_EQ(window->currentLevel(), 2);
    EXPECT_EQ(md()->ADOTable2->asInteger("id"), ming);
    EXPECT_EQ(md()->ADOTable6->recordCount(), 0);
}

// The first showing only expands the tree. The second showing must rebuild: it shows the topic
// added with number 50 and starts with History collapsed again.
TEST_F(SelectNodeWindowTest, EachShowingRebuildsAndANewTopicCanBeChosen) {
    choose([&] { wtree()->expandAll(); });
    addTopic("Added elsewhere", 0, 50);
    const auto choice = choose([&] {
        EXPECT_NE(wnode("Added elsewhere[0/0]"), nullptr);
        EXPECT_FALSE(wnode("History[0/1]")->isExpanded());
        wclick(wnode("History[0/1]"));
        // Adding a subtopic under History opens a label editor on the new node as the current
        // index widget.
        window->topics()->SpeedButton9->click();
        auto* e = qobject_cast<QLineEdit*>(wtree()->indexWidget(wtree()->currentIndex()));
        ASSERT_NE(e, nullptr);
        e->setText("Song");
        // Enter stores the name as a row, so the later query can find Song's id.
        QTest::keyClick(e, Qt::Key_Return);
        QApplication::processEvents();
        window->findChild<QToolButton*>("SpeedButton2")->click();
    });
    ASSERT_TRUE(choice.has_value());
    const qint64 song = scalar("SELECT id FROM zt WHERE name = 'Song'");
    EXPECT_EQ(choice->topicId, song);
    EXPECT_EQ(choice->level, 2);
    EXPECT_EQ(md()->ADOTable2->asInteger("id"), song);
}

TEST_F(SelectNodeWindowTest, ChoosingWhileANewTopicIsBeingNamedTakesTheNameFirst) {
    // The name is accepted as Enter would, and the stored topic is returned.
    auto chosen = choose([&] {
        wtree()->expandAll();
        wclick(wnode("Ming[0/1]"));
        window->findChild<QToolButton*>("SpeedButton9")->click();
        QApplication::processEvents();
        // With the editor still open, OK must first take the typed name as Enter would.
        auto* editor = qobject_cast<QLineEdit*>(window->topics()->openEditor());
        ASSERT_NE(editor, nullptr);
        editor->setText("Qing");
        window->findChild<QToolButton*>("SpeedButton2")->click();
    });
    const qint64 qing = scalar("SELECT id FROM zt WHERE name = 'Qing'");
    ASSERT_GT(qing, 0);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->topicId, qing);
    EXPECT_EQ(chosen->path, QVector<int>({int(history), int(ming), int(qing)}));
    EXPECT_EQ(md()->ADOTable3->asInteger("id"), qing);

    // A name that is refused leaves a node without a row: never handed out.
    chosen = choose([&] {
        wtree()->expandAll();
        // After the first part Qing is a second child of Ming, so Ming's label now reads [0/2].
        wclick(wnode("Ming[0/2]"));
        window->findChild<QToolButton*>("SpeedButton9")->click();
        QApplication::processEvents();
        auto* editor = qobject_cast<QLineEdit*>(window->topics()->openEditor());
        ASSERT_NE(editor, nullptr);
        editor->setText("0"); // the name the program refuses
        window->findChild<QToolButton*>("SpeedButton2")->click();
    });
    EXPECT_FALSE(chosen.has_value());
    // Four rows means the three topics from SetUp plus Qing; the refused name added none.
    EXPECT_EQ(scalar("SELECT count(*) FROM zt"), 4);
}
