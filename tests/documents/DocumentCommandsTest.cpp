// Opening, creating, saving and deleting documents through the main window.

#include "support/MainWindowFixture.h"

#include "documents/CaptionId.h"
#include "documents/DocumentCommands.h"
#include "documents/MDIChild.h"
#include "richtext/RtfReader.h"
#include "store/MastData.h"
#include "ui/DatasetModel.h"

#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>
#include <sqlite3.h>

// Main-window tests; each starts with one library topic, and the window is started only once the
// test has added its rows.
class DocumentCommandsTest : public MainWindowFixture {
protected:
    qint64 topic = 0;

    void SetUp() override {
        makeLibrary();
        topic = addTopic("专题", 0, 1);
    }

    DocumentCommands* docs() { return form->documents(); }

    // Opens a document the way the list does: locate on ADOTmain, set pendingCaret, then
    // BitBtn3Click. Returns the window for id, or null when none opened. If the id is not in the
    // dataset, the EXPECT fails.
    TMDIChild* open(qint64 id, int caret = 0) {
        EXPECT_TRUE(md()->ADOTmain->locate("id", {id}));
        form->pendingCaret = caret;
        docs()->BitBtn3Click();
        return docs()->windowOf(id);
    }

    QList<TMDIChild*> windows() {
        QList<TMDIChild*> out;
        // Subwindows that are not TMDIChild are left out.
        for (QMdiSubWindow* w : form->mdiArea()->subWindowList())
            if (auto* c = qobject_cast<TMDIChild*>(w)) out << c;
        return out;
    }
};

TEST_F(DocumentCommandsTest, OpeningFillsTheWindowAndFindsItAgainByCaptionId) {
    exec("INSERT INTO mainfile (id, name, othersource) VALUES (7, '七', 'files/a.pdf')");
    exec("INSERT INTO mainfile (id, name) VALUES (123, 'A hundred and twenty-three')");
    // The rich text carries bytes in a code page plus formatting; the test expects the editor to
    // show it as plain text with the formatting dropped.
    setRichText(7, "{\\rtf1\\ansi\\ansicpg936 \\b \\'d6\\'d0\\'ce\\'c4\\b0  text\\par}");
    startWindow();
    TMDIChild* seven = open(7);
    ASSERT_NE(seven, nullptr);
    // The caption shows id 7 as "07" but 123 in full, each followed by the name in 《》.
    EXPECT_EQ(seven->windowTitle(), "07《七》");
    EXPECT_EQ(seven->RichEdit1->toPlainText(), "中文 text");
    EXPECT_EQ(seven->Edit1->text(), "七");
    EXPECT_EQ(seven->Edit3->toPlainText(), "files/a.pdf");
    // Document 7 has both an othersource path and a rich-text row; 123 has neither, and the test
    // expects SpeedButton2 disabled there.
    EXPECT_TRUE(seven->SpeedButton2->isEnabled());
    EXPECT_FALSE(seven->isModified());
    EXPECT_FALSE(form->isBrowseMode());

    // No rich text row: an empty editor, no error, "打开" disabled.
    TMDIChild* big = open(123);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->windowTitle(), "123《A hundred and twenty-three》");
    EXPECT_TRUE(big->RichEdit1->toPlainText().isEmpty());
    EXPECT_FALSE(big->SpeedButton2->isEnabled());
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Opening again brings the window forward with its unsaved edits and
    // only moves the caret.
    seven->RichEdit1->setPlainText("unsaved words");
    // Opening an already open document returns the same window with its unsaved text untouched,
    // moves its caret to 4, activates it, and resets pendingCaret to 0.
    EXPECT_EQ(open(7, 4), seven);
    EXPECT_EQ(windows().size(), 2);
    EXPECT_EQ(seven->RichEdit1->toPlainText(), "unsaved words");
    EXPECT_EQ(seven->RichEdit1->textCursor().position(), 4);
    EXPECT_EQ(form->mdiArea()->activeSubWindow(), seven);
    EXPECT_EQ(form->pendingCaret, 0);
}

TEST_F(DocumentCommandsTest, DoubleClickOnAListRowOpensItsDocument) {
    const qint64 doc = addDocument("双击");
    addLink(topic, doc, topic);
    startWindow();
    // The node label carries counts: one linked document gives [1/0].
    clickNode(node("专题[1/0]"));
    const QRect r = form->DBGrid13->visualRect(form->gridModel->index(0, 1));
    // The single click selects the row before the double-click opens it.
    QTest::mouseClick(form->DBGrid13->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(form->DBGrid13->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(windows()[0]->captionId(), doc);
    EXPECT_TRUE(form->Panel2->isHidden());
}

TEST_F(DocumentCommandsTest, NewDocumentOpensAnUntitledWindowWithoutRichText) {
    startWindow();
    docs()->newDocument();
    ASSERT_EQ(windows().size(), 1);
    // The new window's id is taken as the highest mainfile id, since newDocument inserts the row.
    const qint64 id = scalar("SELECT max(id) FROM mainfile");
    EXPECT_EQ(windows()[0]->windowTitle(), caption_id::captionFor(id, "未命名"));
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile"), 0);
    EXPECT_FALSE(windows()[0]->SpeedButton2->isEnabled());
    EXPECT_FALSE(form->isBrowseMode());
    EXPECT_TRUE(form->editToolBarShown());
}

TEST_F(DocumentCommandsTest, SaveCreatesThenUpdatesOneRichTextRowWithoutTheClipboard) {
    startWindow();
    // Clipboard text is set beforehand, so a save that went through the clipboard would change it.
    QGuiApplication::clipboard()->setText("what the user copied");
    docs()->newDocument();
    TMDIChild* w = windows()[0];
    const qint64 id = w->captionId();
    w->Edit1->setText("标题");
    w->RichEdit1->setPlainText("第一行\nsecond");
    // The queued No answers the not-classified question that save asks, which the next lines
    // check.
    dialogs.answers.enqueue(QMessageBox::No); // not classified yet: don't classify
    ASSERT_TRUE(docs()->save(w));
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0].caption, "选择");
    EXPECT_EQ(dialogs.questions[0].text, "该文件尚未归类，是否要选择归类 ? \n选『是』，进行选择。");
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = ?", {id}), 1);
    EXPECT_EQ(scalarValue("SELECT name FROM mainfile WHERE id = ?", {id}).toString(), "标题");
    EXPECT_EQ(scalarValue("SELECT text FROM mainfile WHERE id = ?", {id}).toString(),
              "第一行\nsecond");
    const QByteArray rtf =
        scalarValue("SELECT richtext FROM richfile WHERE fileid = ?", {id}).toByteArray();
    EXPECT_EQ(richtext::plainTextOf(rtf), "第一行\nsecond");
    EXPECT_FALSE(w->isModified());
    // After the save the caret is back at 0, and the caption keeps the name it had when the window
    // opened.
    EXPECT_EQ(w->RichEdit1->textCursor().position(), 0);
    EXPECT_EQ(w->windowTitle(), caption_id::captionFor(id, "未命名")); // the caption stays
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "what the user copied");

    // The question comes again; a second save updates the same row.
    w->RichEdit1->setPlainText("changed");
    dialogs.answers.enqueue(QMessageBox::No);
    ASSERT_TRUE(docs()->save(w));
    EXPECT_EQ(dialogs.questions.size(), 2);
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = ?", {id}), 1);
    EXPECT_EQ(
        richtext::plainTextOf(
            scalarValue("SELECT richtext FROM richfile WHERE fileid = ?", {id}).toByteArray()),
        "changed");
}

TEST_F(DocumentCommandsTest, SaveOffersToClassifyAndLinksOnYes) {
    startWindow();
    docs()->newDocument();
    TMDIChild* w = windows()[0];
    dialogs.answers.enqueue(QMessageBox::Yes);
    // The topic has no linked documents yet, so its node reads [0/0].
    chooseTopicNext("专题[0/0]");
    ASSERT_TRUE(docs()->save(w));
    EXPECT_EQ(
        scalar("SELECT count(*) FROM gl WHERE fileid = ? AND ztid = ?", {w->captionId(), topic}),
        1);
    // Classified now: the next save asks nothing.
    ASSERT_TRUE(docs()->save(w));
    EXPECT_EQ(dialogs.questions.size(), 1);
}

TEST_F(DocumentCommandsTest, AnOverlongTitleWritesNothingAndKeepsTheWindowModified) {
    const qint64 doc = addDocument("Short");
    addLink(topic, doc, topic);
    startWindow();
    TMDIChild* w = open(doc);
    // 201 characters is one over the 200 limit that the message names.
    w->Edit1->setText(QString(201, QChar(u'题')));
    w->RichEdit1->setPlainText("body the user typed");
    // setText alone does not mark the edit modified, so the flag is set by hand.
    w->Edit1->setModified(true); // as typing does
    EXPECT_FALSE(docs()->save(w));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("name"));
    EXPECT_TRUE(dialogs.messages[0].text.contains("200"));
    // A refused title means no rich-text row and no name change are written.
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile"), 0);
    EXPECT_EQ(scalarValue("SELECT name FROM mainfile WHERE id = ?", {doc}).toString(), "Short");
    EXPECT_TRUE(w->isModified());
    EXPECT_EQ(w->RichEdit1->toPlainText(), "body the user typed");
    // Shortened, the same window saves.
    w->Edit1->setText("Better");
    EXPECT_TRUE(docs()->save(w));
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = ?", {doc}), 1);
}

TEST_F(DocumentCommandsTest, DeleteRemovesExactlyTheDocumentsRowsAndWindow) {
    exec("INSERT INTO mainfile (id, name) VALUES (123, 'Doomed'), (124, 'Neighbour')");
    setRichText(123, "{\\rtf1 doomed}");
    setRichText(124, "{\\rtf1 neighbour}");
    addLink(topic, 123, topic);
    addLink(topic, 124, topic);
    startWindow();
    TMDIChild* doomed = open(123);
    TMDIChild* neighbour = open(124);
    doomed->RichEdit1->setPlainText("edits that go with it");
    form->mdiArea()->setActiveSubWindow(doomed);

    // Cancel leaves the row in place; the window is activated again so the second deleteActive
    // acts on the same document.
    dialogs.answers.enqueue(QMessageBox::Cancel);
    docs()->deleteActive();
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile WHERE id = 123"), 1);
    form->mdiArea()->setActiveSubWindow(doomed);
    dialogs.answers.enqueue(QMessageBox::Yes);
    docs()->deleteActive();
    ASSERT_EQ(dialogs.questions.size(), 2);
    // The question names the document, and its caption is the main window's title.
    EXPECT_EQ(dialogs.questions[1].text, "确定删除 Doomed 文件吗？");
    EXPECT_EQ(dialogs.questions[1].caption, form->windowTitle());
    // Processing events lets the deleted document's window close before the window list is
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile WHERE id = 123"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = 123"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM gl WHERE fileid = 123"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile WHERE id = 124"), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = 124"), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM gl WHERE fileid = 124"), 1);
    EXPECT_EQ(windows(), QList<TMDIChild*>({neighbour}));
    // The window had unsaved edits, yet deleting asks only the delete question.
    EXPECT_EQ(dialogs.questions.size(), 2); // no save prompt for the deleted one
}

TEST_F(DocumentCommandsTest, DeletingANeverSavedDocumentWorks) {
    startWindow();
    docs()->newDocument();
    const qint64 id = windows()[0]->captionId();
    dialogs.answers.enqueue(QMessageBox::Yes);
    // A document never saved has no rich-text row, and the delete still removes its mainfile row
    // and window.
    docs()->deleteActive();
    QApplication::processEvents();
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile WHERE id = ?", {id}), 0);
    EXPECT_TRUE(windows().isEmpty());
}

TEST_F(DocumentCommandsTest, ClosingTheMainWindowAsksEachModifiedWindowAndCancelKeepsAll) {
    const qint64 one = addDocument("One");
    const qint64 two = addDocument("Two");
    addLink(topic, one, topic);
    addLink(topic, two, topic);
    startWindow();
    TMDIChild* w1 = open(one);
    TMDIChild* w2 = open(two);
    w1->RichEdit1->setPlainText("changed one");
    w2->RichEdit1->setPlainText("changed two");
    w1->RichEdit1->document()->setModified(true); // as typing does
    w2->RichEdit1->document()->setModified(true);
    // Answers are consumed in order: No discards the first window's edits, and Cancel at the
    // second stops the close altogether.
    dialogs.answers.enqueue(QMessageBox::No);     // the first asks: discard
    dialogs.answers.enqueue(QMessageBox::Cancel); // the second asks: stay
    form->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(dialogs.questions.size(), 2);
    EXPECT_TRUE(windows().contains(w2));
    EXPECT_EQ(w2->RichEdit1->toPlainText(), "changed two");
    // Yes saves the window that asked.
    dialogs.answers.enqueue(QMessageBox::Yes);
    form->close();
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(scalarValue("SELECT text FROM mainfile WHERE id = ?", {two}).toString(),
              "changed two");
    // The first window's discarded edits never reached the file.
    EXPECT_TRUE(scalarValue("SELECT text FROM mainfile WHERE id = ?", {one}).toString().isEmpty());
}

// ------------------------------------------------ failures and other programs

class DocumentFaultsTest : public DocumentCommandsTest {
protected:
    qint64 mine = 0, neighbour = 0;

    // Both documents have a rich-text row and a link, so saves need no classification question.
    // The window starts after they exist.
    void SetUp() override {
        DocumentCommandsTest::SetUp();
        mine = addDocument("Mine", "my body");
        neighbour = addDocument("Neighbour", "their body");
        setRichText(mine, "{\\rtf1 my body}");
        setRichText(neighbour, "{\\rtf1 their body}");
        addLink(topic, mine, topic);
        addLink(topic, neighbour, topic);
        startWindow();
    }

    // The connection is returned so a test can keep it open, for example while holding a
    // transaction.
    std::unique_ptr<Connection> otherProgram() {
        auto other = std::make_unique<Connection>();
        other->open(libraryPath(), connection_settings::databasePassword());
        return other;
    }

    // The button is looked up by object name; a missing name gives a null pointer.
    void press(const char* name) { form->findChild<QToolButton*>(name)->click(); }

    QString stored(qint64 id, const char* column) {
        return scalarValue(QString("SELECT %1 FROM mainfile WHERE id = ?").arg(column), {id})
            .toString();
    }
    QString storedBody(qint64 id) {
        return richtext::plainTextOf(
            scalarValue("SELECT richtext FROM richfile WHERE fileid = ?", {id}).toByteArray());
    }
};

TEST_F(DocumentFaultsTest, SavingADocumentAnotherProgramDeletedWritesNothingAnywhere) {
    // The second pass first has an overlong title refused. It then checks that the refusal leaves
    // nothing behind that would let the later save write to another document.
    for (bool refusedFirst : {false, true}) {
        SCOPED_TRACE(refusedFirst ? "after a refused save" : "first save");
        const qint64 doc = addDocument("Doomed");
        addLink(topic, doc, topic);
        // The refresh lets open locate the new row in ADOTmain.
        md()->ADOTmain->refresh();
        TMDIChild* w = open(doc);
        w->RichEdit1->setPlainText("words that must not land elsewhere");
        dialogs.messages.clear();
        if (refusedFirst) {
            w->Edit1->setText(QString(202, QChar(u'长')));
            press("ToolButton31");
            ASSERT_EQ(dialogs.messages.size(), 1);
            dialogs.messages.clear();
        }
        w->Edit1->setText("Edited");
        w->Edit1->setModified(true); // as typing does
        // The row is deleted after the window opened, so the window still holds it when the save
        // is pressed.
        otherProgram()->exec(QString("DELETE FROM mainfile WHERE id = %1").arg(doc));
        press("ToolButton31");
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text.contains("已不在资料库中"));
        EXPECT_TRUE(w->isModified());
        EXPECT_EQ(w->RichEdit1->toPlainText(), "words that must not land elsewhere");
        // No rich-text row was created for the deleted id, and neither other document took the
        // title or body.
        EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = ?", {doc}), 0);
        for (qint64 other : {mine, neighbour}) {
            EXPECT_NE(stored(other, "name"), "Edited");
            EXPECT_NE(storedBody(other), "words that must not land elsewhere");
        }
        // The close asks, as for any unsaved window.
        dialogs.answers.enqueue(QMessageBox::No);
        w->close();
        QApplication::processEvents();
    }
}

TEST_F(DocumentFaultsTest, OpeningReadsTheDocumentAgainFromTheFile) {
    // The list still shows the rows as they were; another program changed
    // one and deleted the other since.
    auto other = otherProgram();
    // The list still shows the old rows; open must read the name, cover path and rich text from
    // the file.
    other->exec(QString("UPDATE mainfile SET name = 'Renamed', othersource = 'x.pdf' WHERE id = %1")
                    .arg(mine));
    other->exec(
        QString("UPDATE richfile SET richtext = '{\\rtf1 new body}' WHERE fileid = %1").arg(mine));
    other->exec(QString("DELETE FROM mainfile WHERE id = %1").arg(neighbour));
    TMDIChild* w = open(mine);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), caption_id::captionFor(mine, "Renamed"));
    EXPECT_EQ(w->Edit1->text(), "Renamed");
    EXPECT_EQ(w->RichEdit1->toPlainText(), "new body");
    EXPECT_TRUE(w->SpeedButton2->isEnabled());
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // The neighbour's row is gone, so open returns null with one message, and no second window
    // appears.
    EXPECT_EQ(open(neighbour), nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("已不存在"));
    EXPECT_EQ(windows().size(), 1);
}

TEST_F(DocumentFaultsTest, SaveWritesOnlyWhatTheUserChangedAndRefusesToOverwriteAnotherProgram) {
    TMDIChild* w = open(mine);
    auto other = otherProgram();
    other->exec(QString("UPDATE mainfile SET name = 'Their title' WHERE id = %1").arg(mine));
    w->RichEdit1->setPlainText("my new body");
    press("ToolButton31");
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // Only the body was edited, so the save writes the body columns and leaves the other program's
    // title alone.
    EXPECT_EQ(stored(mine, "name"), "Their title"); // not reverted by a body save
    EXPECT_EQ(stored(mine, "text"), "my new body");
    EXPECT_EQ(storedBody(mine), "my new body");

    // Both change the title: the other program's stays, the user keeps theirs.
    other->exec(QString("UPDATE mainfile SET name = 'Their second' WHERE id = %1").arg(mine));
    w->Edit1->setText("My title");
    w->Edit1->setModified(true);
    press("ToolButton31");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("另一个程序修改"));
    EXPECT_EQ(stored(mine, "name"), "Their second");
    EXPECT_EQ(w->Edit1->text(), "My title");
    EXPECT_TRUE(w->isModified());
}

TEST_F(DocumentFaultsTest, AFailedDeleteKeepsEveryRowAndTheNextSaveUpdatesTheSameRichText) {
    TMDIChild* w = open(mine);
    // The failure comes after the links and the rich text are deleted.
    exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON mainfile "
         "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    dialogs.answers.enqueue(QMessageBox::Yes);
    press("ToolButton29");
    QApplication::processEvents();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(windows(), QList<TMDIChild*>({w}));
    EXPECT_EQ(scalar("SELECT count(*) FROM gl WHERE fileid = ?", {mine}), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = ?", {mine}), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile WHERE id = ?", {mine}), 1);

    exec("DROP TRIGGER refuse");
    w->RichEdit1->setPlainText("after the failure");
    press("ToolButton31");
    // After the failed delete, the save updates the surviving rich-text row, so there is still
    // exactly one.
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = ?", {mine}), 1);
    EXPECT_EQ(storedBody(mine), "after the failure");
}

TEST_F(DocumentFaultsTest, DeletingADocumentAnotherProgramDeletedSaysSo) {
    TMDIChild* w = open(mine);
    otherProgram()->exec(QString("DELETE FROM mainfile WHERE id = %1").arg(mine));
    dialogs.answers.enqueue(QMessageBox::Yes);
    press("ToolButton29");
    QApplication::processEvents();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("已不在资料库中"));
    EXPECT_EQ(windows(), QList<TMDIChild*>({w}));
    // Nothing else went: the links stay for the check tool to report.
    EXPECT_EQ(scalar("SELECT count(*) FROM gl WHERE fileid = ?", {mine}), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile WHERE id = ?", {neighbour}), 1);
}

TEST_F(DocumentFaultsTest, ASaveThatFailsAfterItsRichTextRowLeavesNoGhostRow) {
    for (bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "new document" : "stored document");
        qint64 id = mine;
        if (fresh) {
            // A new document is linked to the topic at once, so the save below asks no
            // classification question.
            press("ToolButton26");
            id = windows().last()->captionId();
            addLink(topic, id, topic);
        }
        TMDIChild* w = fresh ? windows().last() : open(mine);
        const QString bodyBefore = storedBody(id);
        // The rich-text row is written first; the document row then fails.
        exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON mainfile "
             "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        w->RichEdit1->setPlainText("first try");
        w->RichEdit1->document()->setModified(true); // as typing does
        dialogs.messages.clear();
        press("ToolButton31");
        exec("DROP TRIGGER refuse");
        EXPECT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(w->isModified());
        EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = ?", {id}), fresh ? 0 : 1);
        EXPECT_EQ(storedBody(id), bodyBefore);

        // Pressed again with the trigger dropped, the save succeeds with no further message and
        // writes the body it failed on.
        press("ToolButton31");
        EXPECT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = ?", {id}), 1);
        EXPECT_EQ(storedBody(id), "first try");
    }
}

TEST_F(DocumentFaultsTest, ALibraryLockedByAnotherProgramIsSaidOnceAndTheSaveCanBeRepeated) {
    TMDIChild* w = open(mine);
    auto second = otherProgram();
    // The second connection takes the write lock and holds it until the ROLLBACK.
    second->exec("BEGIN IMMEDIATE");
    sqlite3_busy_timeout(conn().handle(), 50); // the program waits longer
    w->RichEdit1->setPlainText("while locked");
    w->RichEdit1->document()->setModified(true);
    press("ToolButton31");
    // The lock is reported exactly once, with the connection's busy text, and the edit stays
    // unsaved.
    EXPECT_EQ(dialogs.messageTexts(), QStringList({Connection::busyMessage()}));
    EXPECT_TRUE(w->isModified());
    second->exec("ROLLBACK");
    // Once the lock is released, the same save succeeds and adds no message.
    press("ToolButton31");
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(storedBody(mine), "while locked");
}

TEST_F(DocumentCommandsTest, ACoverThatCannotBeShownSaysWhy) {
    // A missing cover file is missing; a file that is there but no picture
    // has an unsupported format.
    exec("INSERT INTO mainfile (id, name, othersourceb) VALUES (4, '缺图', 'covers/gone.jpg')");
    exec("INSERT INTO mainfile (id, name, othersourceb) VALUES (5, '坏图', 'covers/bad.jpg')");
    startWindow();
    // Cover paths are relative; pointing the program directory at the test directory makes
    // covers/bad.jpg resolve to the file written below.
    program_directory::set(dir.path());
    ASSERT_TRUE(QDir(dir.path()).mkpath("covers"));
    store_test::writeFileBytes(dir.filePath("covers/bad.jpg"), "not a picture");
    // A cover that cannot be shown still opens the window; only a message reports it, naming the
    // missing path.
    ASSERT_NE(open(4), nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("不存在"))
        << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(dialogs.messages[0].text.contains("covers/gone.jpg"));
    ASSERT_NE(open(5), nullptr);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].text, "图像格式不支持,请重新设置。");
}
