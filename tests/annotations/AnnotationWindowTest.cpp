// The annotation list under the document list and the bookmarks of the main
// tool bar, driven through the real widgets.

#include "support/MainWindowFixture.h"

#include "annotations/AnnotationPage.h"
#include "annotations/JumpWindow.h"
#include "documents/DocumentCommands.h"
#include "documents/MDIChild.h"
#include "store/MastData.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace {

// A body with what moves positions about: Chinese text, a line break inside
// a paragraph, a bulleted paragraph, a tab and a character outside the basic
// plane (a surrogate pair), then two annotations.
const QByteArray kAwkwardBody =
    "{\\rtf1\\ansi\\ansicpg936\\uc1 \\u20013?\\u25991?\\line second line\\par"
    "{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}\\fi-200\\li200"
    "{\\pntext\\f1\\'b7\\tab}bullet\\tab after tab\\par\\pard "
    "\\u-10176?\\u-9216? before /<\\u31532?\\u19968?>/ and /<second\\line note>/ end\\par}";

} // namespace

class AnnotationWindowTest : public MainWindowFixture {
protected:
    qint64 topic = 0;

    void SetUp() override {
        makeLibrary();
        topic = addTopic("专题", 0, 1);
    }

    QTreeWidget* notes() { return form->findChild<QTreeWidget*>("TreeView4"); }

    QStringList noteTexts() {
        QStringList out;
        for (int i = 0; i < notes()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* doc = notes()->topLevelItem(i);
            out << doc->text(0);
            for (int j = 0; j < doc->childCount(); ++j)
                out << "  " + doc->child(j)->text(0);
        }
        return out;
    }

    void listTopic() { clickNode(node("专题[" + QString::number(linkCount()) + "/0]")); }
    int linkCount() { return int(scalar("SELECT count(*) FROM gl WHERE ztid = ?", {topic})); }

    void clickRow(int row) {
        QTableView* grid = form->DBGrid13;
        const QRect r = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
    }

    void showNotesPage() {
        form->PageControl3->setCurrentWidget(form->TabSheet6);
        QApplication::processEvents();
    }

    void doubleClickNote(QTreeWidgetItem* item) {
        notes()->scrollToItem(item);
        const QRect r = notes()->visualItemRect(item);
        QTest::mouseClick(notes()->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(notes()->viewport(), Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
    }

    TMDIChild* windowOf(qint64 id) { return form->documents()->windowOf(id); }
    TMDIChild* activeWindow() { return form->documents()->activeDocumentWindow(); }
    QString status() { return form->statusBar()->findChild<QLabel*>("StatusPanel0")->text(); }
};

TEST_F(AnnotationWindowTest, RowClicksAndPageChangesAddEntriesThatOnlyGrow) {
    const qint64 marked = addDocument("有标注", "x/<a>/y/<b>/z");
    setRichText(marked, "{\\rtf1\\ansi x/<a>/y/<b>/z\\par}");
    const qint64 plain = addDocument("无标注");
    setRichText(plain, "{\\rtf1\\ansi nothing marked\\par}");
    const qint64 empty = addDocument("空白");
    for (qint64 doc : {marked, plain, empty})
        addLink(topic, doc, topic);
    startWindow();
    listTopic();

    // No selected row: the page change adds nothing.
    showNotesPage();
    EXPECT_TRUE(noteTexts().isEmpty());

    clickRow(0);
    clickRow(0);
    clickRow(1);
    clickRow(2); // an empty body adds nothing
    EXPECT_EQ(noteTexts(), QStringList({"有标注", "  注1: a", "  注2: b", "有标注", "  注1: a",
                                        "  注2: b", "无标注[无标注信息]"}));

    // Away and back: the document of the list's current row is added again,
    // even when another command moved ADOTmain meanwhile.
    clickRow(1);
    form->PageControl3->setCurrentIndex(0);
    ASSERT_TRUE(md()->ADOTmain->locate("id", {marked}));
    showNotesPage();
    EXPECT_EQ(noteTexts().mid(7), QStringList({"无标注[无标注信息]", "无标注[无标注信息]"}));

    // The links tab still shows link paths on a click.
    form->PageControl3->setCurrentIndex(0);
    const int before = notes()->topLevelItemCount();
    clickRow(0);
    EXPECT_EQ(notes()->topLevelItemCount(), before);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messageTexts().join("|").toStdString();
}

TEST_F(AnnotationWindowTest, SearchResultRowsUseTheirOwnTitleAndId) {
    const qint64 doc = addDocument("检索到的", "/<q>/");
    setRichText(doc, "{\\rtf1 /<q>/\\par}");
    startWindow();
    // The search-result list, as a search leaves it.
    Dataset* results = md()->ADOQuery2;
    results->close();
    results->sql().clear();
    results->sql() << "Select * from mainfile order by name";
    results->open();
    form->bindGrid(md()->DSADOQuery2);
    showNotesPage();
    clickRow(0);
    EXPECT_EQ(noteTexts(), QStringList({"检索到的", "  注1: q"}));
    const auto target = [&] {
        notes()->setCurrentItem(notes()->topLevelItem(0)->child(0));
        return form->TabSheet6->selectedTarget();
    }();
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->documentId, doc);
    EXPECT_EQ(target->position, 0);
}

TEST_F(AnnotationWindowTest, DoubleClickLandsTheCaretOnTheMarkerInAnAwkwardBody) {
    const qint64 doc = addDocument("复杂正文");
    setRichText(doc, kAwkwardBody);
    addLink(topic, doc, topic);
    startWindow();
    listTopic();
    showNotesPage();
    clickRow(0);
    QTreeWidgetItem* entry = notes()->topLevelItem(0);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->childCount(), 2);
    EXPECT_EQ(entry->child(0)->text(0), "注1: 第一");
    EXPECT_EQ(entry->child(1)->text(0), "注2: second\nnote");

    // The window is closed: the double click opens it, caret before "/<".
    doubleClickNote(entry->child(1));
    TMDIChild* window = windowOf(doc);
    ASSERT_NE(window, nullptr);
    QTextEdit* editor = window->RichEdit1;
    const QString text = editor->toPlainText();
    ASSERT_TRUE(text.contains(QString::fromUtf8("\xF0\xA0\x80\x80"))) << text.toStdString();
    int caret = editor->textCursor().position();
    EXPECT_EQ(text.mid(caret, 9), "/<second\n") << text.toStdString();
    EXPECT_EQ(form->pendingCaret, 0);
    EXPECT_FALSE(form->isBrowseMode());

    // The window is open: the next double click brings it forward and only
    // moves its caret.
    editor->setFocus();
    QTextCursor c = editor->textCursor();
    c.setPosition(0);
    editor->setTextCursor(c);
    form->setBrowseMode();
    doubleClickNote(entry->child(0));
    EXPECT_EQ(windowOf(doc), window);
    EXPECT_EQ(form->mdiArea()->subWindowList().size(), 1);
    caret = editor->textCursor().position();
    EXPECT_EQ(text.mid(caret, 4), "/<第一");

    // A document entry opens its document at the start.
    form->setBrowseMode();
    doubleClickNote(entry);
    EXPECT_EQ(editor->textCursor().position(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messageTexts().join("|").toStdString();
}

TEST_F(AnnotationWindowTest, AnEntryOfADeletedDocumentOpensNothing) {
    const qint64 doc = addDocument("将被删除");
    setRichText(doc, "{\\rtf1 /<a>/\\par}");
    addLink(topic, doc, topic);
    startWindow();
    listTopic();
    showNotesPage();
    clickRow(0);
    ASSERT_EQ(notes()->topLevelItem(0)->childCount(), 1);

    // Another program deletes the document meanwhile.
    exec("DELETE FROM gl");
    exec("DELETE FROM richfile");
    exec("DELETE FROM mainfile");
    doubleClickNote(notes()->topLevelItem(0)->child(0));
    EXPECT_EQ(form->mdiArea()->subWindowList().size(), 0);
    EXPECT_TRUE(status().contains("不存在")) << status().toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile"), 0);
}

// ---------------------------------------------------------------- bookmarks

class BookmarkWindowTest : public AnnotationWindowTest {
protected:
    qint64 first = 0, second = 0;

    void SetUp() override {
        AnnotationWindowTest::SetUp();
        first = addDocument("第一篇");
        setRichText(first, "{\\rtf1\\ansi 0123456789 abcdefghij\\par}");
        second = addDocument("第二篇");
        setRichText(second, "{\\rtf1\\ansi ABCDEFGHIJ KLMNOPQRST\\par}");
    }

    TMDIChild* open(qint64 id) {
        EXPECT_TRUE(form->openDocumentAt(id, 0));
        return windowOf(id);
    }

    void select(TMDIChild* w, int from, int to) {
        QTextCursor c = w->RichEdit1->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        w->RichEdit1->setTextCursor(c);
    }

    QStringList labels() {
        QStringList out;
        for (int i = 0; i < jump->ListBox1->count(); ++i)
            out << jump->ListBox1->item(i)->text();
        return out;
    }
    int selectedNumber() {
        const auto b = jump->selectedBookmark();
        return b ? b->number : -1;
    }
};

TEST_F(BookmarkWindowTest, MarkLabelsNumbersAndPositions) {
    startWindow();
    // "M" is disabled in browse mode and with no window does nothing.
    EXPECT_FALSE(form->SpeedButton5->isEnabled());
    form->setEditMode();
    click("SpeedButton5");
    EXPECT_EQ(jump->count(), 0);
    EXPECT_EQ(form->bookmarkCount, 0);

    TMDIChild* w = open(first);
    ASSERT_NE(w, nullptr);
    select(w, 3, 3);
    click("SpeedButton5");
    click("SpeedButton5");
    select(w, 11, 16);
    // A title typed but not saved does not show; the stored one does.
    w->Edit1->setText("未保存的标题");
    click("SpeedButton5");
    EXPECT_EQ(labels(), QStringList({"0《第一篇》 ", "1《第一篇》 ", "2《第一篇》 abcde"}));
    ASSERT_EQ(selectedNumber(), 2);
    EXPECT_EQ(jump->selectedBookmark()->position, 11);
    EXPECT_EQ(jump->selectedBookmark()->documentId, first);
    EXPECT_EQ(form->bookmarkCount, 3);
    EXPECT_FALSE(jump->isVisible()); // "M" does not show the jump window
}

TEST_F(BookmarkWindowTest, StepAndJumpAcrossDocuments) {
    startWindow();
    TMDIChild* a = open(first);
    select(a, 4, 4);
    click("SpeedButton5"); // 0: first at 4
    TMDIChild* b = open(second);
    select(b, 12, 12);
    click("SpeedButton5"); // 1: second at 12
    ASSERT_EQ(jump->count(), 2);

    // ">" on the last one and "<" on the first one do nothing.
    click("SpeedButton10");
    EXPECT_EQ(selectedNumber(), 1);
    EXPECT_EQ(activeWindow(), b);

    // "<" with the jump window hidden moves its selection and jumps there,
    // closing nothing and showing nothing.
    a->close();
    ASSERT_EQ(windowOf(first), nullptr);
    click("SpeedButton11");
    EXPECT_EQ(selectedNumber(), 0);
    EXPECT_FALSE(jump->isVisible());
    TMDIChild* reopened = windowOf(first);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(activeWindow(), reopened);
    EXPECT_EQ(reopened->RichEdit1->textCursor().position(), 4);
    click("SpeedButton11");
    EXPECT_EQ(selectedNumber(), 0);

    // ">" brings the open window of the other document forward and moves its caret.
    select(b, 0, 0);
    click("SpeedButton10");
    EXPECT_EQ(activeWindow(), b);
    EXPECT_EQ(b->RichEdit1->textCursor().position(), 12);
    EXPECT_EQ(form->mdiArea()->subWindowList().size(), 2);
}

TEST_F(BookmarkWindowTest, TheJumpWindowChoosesAndHides) {
    startWindow();
    TMDIChild* a = open(first);
    select(a, 7, 7);
    click("SpeedButton5");
    select(a, 2, 2);
    click("SpeedButton5");

    click("SpeedButton4"); // "JUMP"
    EXPECT_TRUE(jump->isVisible());
    EXPECT_EQ(jump->windowTitle(), "跳转选择窗");
    EXPECT_EQ(jump->size(), QSize(271, 375));

    // Nothing selected: "选定" does nothing and the window stays.
    jump->ListBox1->clearSelection();
    jump->SpeedButton1->click();
    EXPECT_TRUE(jump->isVisible());

    // A double click on the first entry jumps there and hides the window.
    QListWidgetItem* item = jump->ListBox1->item(0);
    const QRect r = jump->ListBox1->visualItemRect(item);
    QTest::mouseClick(jump->ListBox1->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(jump->ListBox1->viewport(), Qt::LeftButton, {}, r.center());
    QApplication::processEvents();
    EXPECT_FALSE(jump->isVisible());
    EXPECT_EQ(a->RichEdit1->textCursor().position(), 7);

    // "选定" on the second, and "返回" hides without a jump.
    click("SpeedButton4");
    jump->selectIndex(1);
    jump->SpeedButton1->click();
    EXPECT_FALSE(jump->isVisible());
    EXPECT_EQ(a->RichEdit1->textCursor().position(), 2);
    click("SpeedButton4");
    select(a, 0, 0);
    jump->SpeedButton2->click();
    EXPECT_FALSE(jump->isVisible());
    EXPECT_EQ(a->RichEdit1->textCursor().position(), 0);
    // The selection survives hiding.
    EXPECT_EQ(selectedNumber(), 1);
}

TEST_F(BookmarkWindowTest, AJumpToADeletedDocumentDoesNothingAndSaysSo) {
    startWindow();
    TMDIChild* a = open(first);
    click("SpeedButton5");
    TMDIChild* b = open(second);
    click("SpeedButton5");
    a->discardOnClose = true;
    a->close();
    // Another program deletes the first document.
    exec("DELETE FROM richfile WHERE fileid = " + QString::number(first));
    exec("DELETE FROM mainfile WHERE id = " + QString::number(first));

    click("SpeedButton11");
    EXPECT_EQ(windowOf(first), nullptr);
    EXPECT_EQ(activeWindow(), b);
    EXPECT_TRUE(status().contains("不存在")) << status().toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile WHERE id = ?", {first}), 0);
}
