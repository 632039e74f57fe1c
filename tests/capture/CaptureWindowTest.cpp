// The quick capture window: a title and a body become a document filed under
// the chosen topic, all or nothing, without touching the clipboard; the
// window floats, changes size and transparency, and closing only hides it.

#include "support/MainWindowFixture.h"

#include "capture/CaptureCommand.h"
#include "capture/CaptureWindow.h"
#include "richtext/RtfReader.h"
#include "store/MastData.h"
#include "store/StoreError.h"
#include "topics/SelectNodeWindow.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

// Fixture for the quick capture window. It seeds one topic branch, starts the main window, and
// builds the capture window on top. Tests assume the fresh library holds no mainfile, richfile or
// gl rows, because expectNothingWritten checks each table for zero.
class CaptureWindowTest : public MainWindowFixture {
protected:
    // A four-level branch: 历史 / 明代 / 盐业 / 盐井.
    qint64 history = 0, ming = 0, salt = 0, wells = 0;
    // Owned by the fixture and reset in TearDown before the base teardown runs.
    std::unique_ptr<Tfrmget> window;

    // The window is built last, after startWindow, because it is handed md() and selector.get().
    void SetUp() override {
        makeLibrary();
        // Parent 0 makes 历史 a top-level topic. Each later call passes the id just returned as its
        // parent, which gives the chain the link test expects in aztid to dztid.
        history = addTopic("历史", 0, 1);
        ming = addTopic("明代", history, 2);
        salt = addTopic("盐业", ming, 3);
        wells = addTopic("盐井", salt, 4);
        startWindow();
        window = std::make_unique<Tfrmget>(md(), selector.get());
    }

    // The capture window goes first, while the data module and selector it was given still exist.
    void TearDown() override {
        window.reset();
        MainWindowFixture::TearDown();
    }

    // Sets both boxes directly. No topic answer is queued and no button is pressed.
    void typeInto(const QString& title, const QString& body) {
        window->Edit1->setText(title);
        window->Memo1->setPlainText(body);
    }

    // Types, picks `topic` in the selection window and presses "收集".
    void capture(const QString& title, const QString& body, const QString& topic) {
        typeInto(title, body);
        // The topic answer has to be queued before the click, because pressing 收集 opens the
        // selection window modally and takes that answer then.
        chooseTopicNext(topic);
        window->BitBtn4->click();
    }

    // The table name is pasted into the SQL text. Every call in this file passes a fixed table
    // name.
    qint64 rows(const QString& table) { return scalar("SELECT count(*) FROM " + table); }
    // The highest id is taken as the newest document, which relies on ids growing with each
    // insert.
    qint64 lastDocument() { return scalar("SELECT max(id) FROM mainfile"); }
    // Reads one column of the document's gl row. The column name is pasted into the SQL and the
    // fileid is bound. A NULL result means that level was left empty.
    QVariant linkColumn(qint64 fileid, const QString& column) {
        return scalarValue("SELECT " + column + " FROM gl WHERE fileid = ?", {fileid});
    }
    // Returns the stored RTF bytes of the document, for richtext:: helpers to parse.
    QByteArray richTextOf(qint64 fileid) {
        return scalarValue("SELECT richtext FROM richfile WHERE fileid = ?", {fileid})
            .toByteArray();
    }

    // A capture writes to these three tables. All of them must stay at zero after any refused or
    // cancelled capture.
    void expectNothingWritten() {
        EXPECT_EQ(rows("mainfile"), 0);
        EXPECT_EQ(rows("richfile"), 0);
        EXPECT_EQ(rows("gl"), 0);
    }
};

// Checks the window's frame buttons, its stay-on-top behaviour, its starting opacity, its two
// context menus and its size-button icons.
TEST_F(CaptureWindowTest, FloatsAboveOtherWindowsStartsOpaqueAndEachBoxHasItsMenu) {
    EXPECT_EQ(window->windowTitle(), "简易收集窗");
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // It floats above other windows, and takes that back when it lost it.
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    // The flag is dropped only after the window is shown. Activating the window must then restore
    // it, and processEvents lets the activation reach the window before the check.
    window->show();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    window->show();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->isVisible());

    // Opaque until the slider moves.
    EXPECT_EQ(window->blendValue(), 255);
    // A blend value of 255 gives full opacity, 255/255 = 1.0.
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);

    // A right click on the body opens the body's menu, on the title the title's.
    auto menuTexts = [&](QMenu* menu) {
        // Each action is rendered as "objectName text" and each separator as "-", so the
        // comparison checks order and separators as well as labels.
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? "-" : a->objectName() + " " + a->text());
        return out;
    };
    // Emitting the signal stands in for a right click at that point of the body.
    emit window->Memo1->customContextMenuRequested(QPoint(4, 4));
    EXPECT_TRUE(window->PopupMenu1->isVisible());
    EXPECT_FALSE(window->PopupMenu2->isVisible());
    EXPECT_EQ(menuTexts(window->PopupMenu1), QStringList({"N1 复制", "N2 粘贴", "-", "N8 清空"}));
    // Hidden before the title's menu is requested, so the next check sees only PopupMenu2 open.
    window->PopupMenu1->hide();
    emit window->Edit1->customContextMenuRequested(QPoint(4, 4));
    EXPECT_TRUE(window->PopupMenu2->isVisible());
    EXPECT_EQ(menuTexts(window->PopupMenu2), QStringList({"N3 复制", "N4 粘贴", "-", "N6 清空"}));
    window->PopupMenu2->hide();

    // The two size buttons are told apart by their pictures.
    const QIcon large = window->SpeedButton1->icon(), small = window->SpeedButton2->icon();
    EXPECT_FALSE(large.isNull());
    EXPECT_FALSE(small.isNull());
    // QIcon has no equality, so both icons are rendered at 16 pixels and the images are compared.
    EXPECT_NE(large.pixmap(16).toImage(), small.pixmap(16).toImage());
}

// Each level's link row carries the path from level 1 down to the topic and
// leaves the deeper columns empty; ztid comes from the level table.
TEST_F(CaptureWindowTest, LinkRowCarriesThePathOfTheChosenTopic) {
    // One capture per level of the branch, from the top level down to the deepest.
    struct Case {
        QString topic;
        qint64 topicId;
        QList<qint64> path; // aztid, bztid, cztid, dztid; 0 = empty
    };
    // Each level adds one column to the path. For example, 盐业 fills aztid, bztid and cztid, and
    // leaves dztid empty.
    const QList<Case> cases{
        {"历史", history, {history, 0, 0, 0}},
        {"明代", ming, {history, ming, 0, 0}},
        {"盐业", salt, {history, ming, salt, 0}},
        {"盐井", wells, {history, ming, salt, wells}},
    };
    // Column order matches Case::path index by index.
    const QStringList columns{"aztid", "bztid", "cztid", "dztid"};
    window->show();
    // Documents pile up across passes, so each pass measures its own increase.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic.toStdString());
        // The count taken before the capture lets the next assert require exactly one new mainfile
        // row.
        const qint64 before = rows("mainfile");
        // The topic name goes into the title and the body, so every pass writes distinct texts and
        // a failure names its level.
        capture("盐法考 " + c.topic, "正文 " + c.topic, c.topic);
        ASSERT_EQ(rows("mainfile"), before + 1);
        // This document is the one just added, since ids grow.
        const qint64 doc = lastDocument();
        EXPECT_EQ(scalarValue("SELECT name FROM mainfile WHERE id = ?", {doc}).toString(),
                  "盐法考 " + c.topic);
        EXPECT_EQ(scalarValue("SELECT text FROM mainfile WHERE id = ?", {doc}).toString(),
                  "正文 " + c.topic);
        EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = ?", {doc}), 1);
        EXPECT_EQ(scalar("SELECT count(*) FROM gl WHERE fileid = ?", {doc}), 1);
        // ztid is the chosen topic's own id at every depth, independent of how many path columns
        // are filled.
        EXPECT_EQ(linkColumn(doc, "ztid").toLongLong(), c.topicId);
        for (int i = 0; i < 4; ++i) {
            const QVariant v = linkColumn(doc, columns[i]);
            // A 0 in the expected path stands for NULL in the column, not for id 0.
            if (c.path[i] == 0)
                EXPECT_TRUE(v.isNull()) << columns[i].toStdString();
            else
                EXPECT_EQ(v.toLongLong(), c.path[i]) << columns[i].toStdString();
        }
        // Ready for the next capture: emptied, still open, no message.
        EXPECT_TRUE(window->Edit1->text().isEmpty());
        EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
        // The rich text box is emptied together with the plain boxes, so the next capture starts
        // from nothing.
        EXPECT_TRUE(window->RichEdit2->toPlainText().isEmpty());
        EXPECT_TRUE(window->isVisible());
    }
    // Checked once after all four passes: no successful capture may raise a message.
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messageTexts().join("\n").toStdString();
    // The datasets show the new document and stand on it.
    EXPECT_EQ(md()->ADOTmain->asInteger("id"), lastDocument());
}

// A title that is blank in any form stops the capture before a topic is asked for.
TEST_F(CaptureWindowTest, BlankTitleIsRefusedBeforeTheTopicIsAsked) {
    // The titles are: empty, spaces, tab/CR/LF, an ideographic space U+3000 followed by a space,
    // and the control character U+0007. Each one counts as blank.
    const QStringList blanks{"", "   ", "\t\r\n ", QString(QChar(0x3000)) + " ",
                             QString(QChar(0x7))};
    for (const QString& title : blanks) {
        SCOPED_TRACE(title.toStdString());
        // Cleared on every pass, so the counts checked below belong to this title alone.
        dialogs.messages.clear();
        dialogs.modals.clear();
        typeInto(title, "正文仍在");
        // An answer is queued on purpose. If the window asked for a topic, the answer would be
        // taken and the queue would be empty.
        chooseTopicNext("历史");
        window->BitBtn4->click();
        EXPECT_EQ(dialogs.messageTexts(), QStringList({"标题未填写，请填写后再操作。"}));
        EXPECT_EQ(dialogs.modals.size(), 1); // the selection window was not shown
        // The refused title is left exactly as typed, whitespace included.
        EXPECT_EQ(window->Edit1->text(), title);
        EXPECT_EQ(window->Memo1->toPlainText(), "正文仍在");
    }
    expectNothingWritten();
}

TEST_F(CaptureWindowTest, TitleIsStoredAsTypedAndAnEmptyBodyIsAccepted) {
    // Leading and trailing spaces must survive, and an empty body must not stop the capture.
    capture("  明代 盐法  ", "", "盐业");
    const qint64 doc = lastDocument();
    ASSERT_NE(doc, 0);
    EXPECT_EQ(scalarValue("SELECT name FROM mainfile WHERE id = ?", {doc}).toString(),
              "  明代 盐法  ");
    // An empty body is stored as an empty string, not as NULL.
    const QVariant text = scalarValue("SELECT text FROM mainfile WHERE id = ?", {doc});
    EXPECT_FALSE(text.isNull());
    EXPECT_EQ(text.toString(), "");
    // Even an empty body yields a well-formed RTF blob with no text.
    const QByteArray rtf = richTextOf(doc);
    EXPECT_TRUE(richtext::looksLikeRtf(rtf));
    EXPECT_EQ(richtext::plainTextOf(rtf), "");
}

// Neither a cancel nor a confirm with no selection may write anything or clear the boxes.
TEST_F(CaptureWindowTest, CancelledOrEmptySelectionWritesNothingAndKeepsTheTexts) {
    typeInto("未完", "未完的正文");
    chooseTopicNext(""); // "取消"
    window->BitBtn4->click();
    // "选定" with no node selected also comes back as a cancel.
    dialogs.modals.enqueue([this](QDialog* d) {
        // The dialog is shown so that the selector's buttons act. Pressing SpeedButton2 with no
        // node selected yields the dialog's result as the answer.
        d->show();
        QApplication::processEvents();
        selector->findChild<QToolButton*>("SpeedButton2")->click();
        return d->result();
    });
    window->BitBtn4->click();
    // Both queued answers were taken, which proves each click really opened the selection window.
    EXPECT_TRUE(dialogs.modals.isEmpty());
    expectNothingWritten();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(window->Edit1->text(), "未完");
    EXPECT_EQ(window->Memo1->toPlainText(), "未完的正文");
}

// Titles are not unique: each capture creates its own mainfile, richfile and gl rows.
TEST_F(CaptureWindowTest, SameTitleTwiceMakesTwoDocuments) {
    capture("同名", "第一篇", "明代");
    capture("同名", "第二篇", "明代");
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile WHERE name = '同名'"), 2);
    EXPECT_EQ(scalar("SELECT count(DISTINCT fileid) FROM richfile"), 2);
    EXPECT_EQ(scalar("SELECT count(DISTINCT fileid) FROM gl WHERE ztid = ?", {ming}), 2);
}

TEST_F(CaptureWindowTest, RichTextKeepsTheBodyAndItsFormatButNotTheClipboard) {
    // The clipboard is seeded with the user's own text, so a capture that passed through the
    // clipboard would overwrite it.
    QGuiApplication::clipboard()->setText("用户自己的剪贴板");
    window->Edit1->setText("格式");
    // The body is built with a cursor to mix formats: plain text, a bold run, then plain text
    // again over two paragraphs.
    QTextCursor cursor(window->Memo1->document());
    cursor.insertText("盐法志 ");
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText("粗体", bold);
    // The empty format ends the bold, so " plain" and the second line are stored unbolded.
    cursor.insertText(" plain\n第二行", QTextCharFormat());
    // The plain text is read back after the edits, so it includes the paragraph break between the
    // two lines.
    const QString body = window->Memo1->toPlainText();
    chooseTopicNext("历史");
    window->BitBtn4->click();

    const qint64 doc = lastDocument();
    ASSERT_NE(doc, 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "用户自己的剪贴板");
    EXPECT_EQ(scalarValue("SELECT text FROM mainfile WHERE id = ?", {doc}).toString(), body);
    const QByteArray rtf = richTextOf(doc);
    EXPECT_EQ(richtext::plainTextOf(rtf), body);

    // The stored RTF is parsed back, and each trimmed fragment text is mapped to whether it is
    // bold.
    QTextDocument read;
    ASSERT_TRUE(richtext::readRtf(rtf, &read));
    QMap<QString, bool> boldByText;
    // Keys are trimmed, so "盐法志 " is looked up as "盐法志". A later fragment with the same trimmed
    // text would overwrite the earlier entry.
    for (QTextBlock b = read.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            boldByText[it.fragment().text().trimmed()] =
                it.fragment().charFormat().fontWeight() >= QFont::Bold;
    // Each default is the opposite of the expected value, so a fragment missing from the map fails
    // the check.
    EXPECT_EQ(boldByText.value("粗体", false), true);
    EXPECT_EQ(boldByText.value("盐法志", true), false);
}

// A title the mainfile column cannot hold is refused by the store at the
// first post: nothing at all reaches the file and the texts stay.
TEST_F(CaptureWindowTest, TitleLongerThanTheColumnWritesNothingAndKeepsTheTexts) {
    // One character more than the 200 that fit, as the second half of the test shows.
    const QString longTitle(201, QChar(0x9898)); // 题 x 201
    capture(longTitle, "长标题的正文", "盐业");
    expectNothingWritten();
    ASSERT_EQ(dialogs.messages.size(), 1);
    // The store's message names the "name" column that refused the value.
    EXPECT_TRUE(dialogs.messages.first().text.contains("\"name\""))
        << dialogs.messages.first().text.toStdString();
    EXPECT_EQ(window->Edit1->text(), longTitle);
    EXPECT_EQ(window->Memo1->toPlainText(), "长标题的正文");
    // The dataset is back in Browse with no records, so the refused insert did not stay pending in
    // it.
    EXPECT_EQ(md()->ADOTmain->state(), Dataset::State::Browse);
    EXPECT_EQ(md()->ADOTmain->recordCount(), 0);

    // 200 characters fit, and the window works on after the refusal.
    window->Edit1->setText(longTitle.left(200));
    chooseTopicNext("盐业");
    window->BitBtn4->click();
    EXPECT_EQ(rows("mainfile"), 1);
    EXPECT_EQ(rows("richfile"), 1);
    EXPECT_EQ(rows("gl"), 1);
}

// An engine error at the last of the three writes takes the first two back
// with it, and the datasets do not go on showing the rolled-back rows.
TEST_F(CaptureWindowTest, FailureWritingTheLinkTakesTheWholeCaptureBack) {
    // An existing document is added and the dataset refreshed to show it, so the rollback has a
    // row to fall back to.
    const qint64 earlier = addDocument("早先的文档");
    md()->ADOTmain->refresh();
    // The TEMP trigger aborts every insert into gl. The capture therefore fails at its link write,
    // after its mainfile and richfile inserts.
    exec("CREATE TEMP TRIGGER refuse_links BEFORE INSERT ON gl "
         "BEGIN SELECT RAISE(ABORT, 'links refused'); END");
    capture("不会留下", "正文", "明代");

    // Only the earlier document remains, with no richfile row left behind.
    EXPECT_EQ(rows("mainfile"), 1);
    EXPECT_EQ(rows("richfile"), 0);
    EXPECT_EQ(rows("gl"), 0);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(window->Edit1->text(), "不会留下");
    Dataset* main = md()->ADOTmain;
    // The main dataset holds the one earlier record again and stands on it.
    EXPECT_EQ(main->recordCount(), 1);
    EXPECT_EQ(main->asInteger("id"), earlier);
    // Neither of the other two datasets keeps a row from the rolled-back capture.
    EXPECT_TRUE(md()->ADOTfile->isEmpty());
    EXPECT_TRUE(md()->ADOTable6->isEmpty());

    // With the engine willing again, the same texts go in whole.
    exec("DROP TRIGGER refuse_links");
    // The texts were kept by the failure, so only the topic answer has to be given again.
    chooseTopicNext("明代");
    window->BitBtn4->click();
    const qint64 doc = lastDocument();
    // A new id, so the earlier document was not overwritten.
    EXPECT_NE(doc, earlier);
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = ?", {doc}), 1);
    EXPECT_EQ(scalar("SELECT ztid FROM gl WHERE fileid = ?", {doc}), ming);
    EXPECT_TRUE(window->Edit1->text().isEmpty());
}

// The command checks that the level table stands on the topic it is given,
// so a link never goes to another topic than the one chosen.
TEST_F(CaptureWindowTest, CommandRefusesATopicTheTablesDoNotStandOn) {
    // Level 2 shows no topic at all, yet the choice names 明代.
    md()->ADOTable2->setFilter("preid=" + QString::number(wells)); // no rows
    // Filtering is switched on so that the filter applies. Level 2 then shows no rows, because no
    // topic has 盐井 as its parent.
    md()->ADOTable2->setFiltered(true);
    // The choice names 明代 with its two-step path. This matches the data but not the rows the
    // filtered table shows.
    const TopicChoice choice{int(ming), {int(history), int(ming)}, 2};
    CaptureCommand command(md());
    // The command is run directly, without the window. It must throw before anything is written.
    EXPECT_THROW(command.run({"标题", "正文", "{\\rtf1 x}"}, choice), StoreError);
    expectNothingWritten();
    EXPECT_EQ(md()->ADOTmain->recordCount(), 0);
}

// Each size button sets the frame size and the title box width.
TEST_F(CaptureWindowTest, SizeButtonsSetTheOuterSizeAndTheTitleWidth) {
    window->show();
    QApplication::processEvents();
    struct Case {
        const char* button;
        QSize outer;
        int titleWidth;
    };
    // For both buttons, the title box is 90 px narrower than the frame: 700 − 610 = 90 and 280 −
    // 190 = 90.
    for (const Case& c :
         {Case{"SpeedButton1", {700, 360}, 610}, Case{"SpeedButton2", {280, 220}, 190}}) {
        SCOPED_TRACE(c.button);
        window->findChild<QToolButton*>(c.button)->click();
        // processEvents lets the resize reach the window before its frame geometry is measured.
        QApplication::processEvents();
        EXPECT_EQ(window->frameGeometry().size(), c.outer);
        EXPECT_EQ(window->Edit1->width(), c.titleWidth);
    }
}

// The blend value is 255 minus 10 for each step above position 1. Position 10 gives 255 − 90 =
// 165, position 2 gives 245, position 5 gives 215, and position 1 gives 255.
TEST_F(CaptureWindowTest, SliderStepsTakeTenOffTheBlendValue) {
    for (const auto& [position, blend] : {std::pair{10, 165}, {2, 245}, {5, 215}, {1, 255}}) {
        SCOPED_TRACE(position);
        window->TrackBar1->setValue(position);
        EXPECT_EQ(window->blendValue(), blend);
        // Opacity is the blend value over 255, accepted within half a step.
        EXPECT_NEAR(window->windowOpacity(), blend / 255.0, 0.5 / 255);
    }
}

// N3, N6 and N4 act on the title box; N1, N8 and N2 act on the body.
TEST_F(CaptureWindowTest, MenusCopyPasteAndClearTheirOwnBox) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    window->Edit1->setText("标题文字");
    window->Edit1->selectAll();
    // Copies the selected title to the system clipboard.
    window->N3->trigger();
    EXPECT_EQ(clipboard->text(), "标题文字");
    window->N6->trigger();
    EXPECT_TRUE(window->Edit1->text().isEmpty());
    // Pasting restores the copied title into the emptied box.
    window->N4->trigger();
    EXPECT_EQ(window->Edit1->text(), "标题文字");

    window->Memo1->setPlainText("正文文字");
    window->Memo1->selectAll();
    window->N1->trigger();
    EXPECT_EQ(clipboard->text(), "正文文字");
    window->N8->trigger();
    EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
    window->N2->trigger();
    EXPECT_EQ(window->Memo1->toPlainText(), "正文文字");
    EXPECT_EQ(window->Edit1->text(), "标题文字"); // each menu keeps to its own box
}

TEST_F(CaptureWindowTest, ClosingHidesAndKeepsTextsSizeAndTransparency) {
    // Counts every emission of closed, whichever way the window was closed.
    QSignalSpy closed(window.get(), &Tfrmget::closed);
    window->show();
    QApplication::processEvents();
    typeInto("写了一半", "半篇正文");
    window->SpeedButton1->click();
    // Position 4 gives 255 − 30 = 225, which is checked after reopening.
    window->TrackBar1->setValue(4);

    window->close(); // the close button of the title bar
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    // The window is not deleted on close, so the unique_ptr stays valid and show() reopens the
    // same widget.
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(closed.count(), 1);

    window->show();
    QApplication::processEvents();
    EXPECT_EQ(window->Edit1->text(), "写了一半");
    EXPECT_EQ(window->Memo1->toPlainText(), "半篇正文");
    EXPECT_EQ(window->frameGeometry().size(), QSize(700, 360));
    EXPECT_EQ(window->Edit1->width(), 610);
    EXPECT_EQ(window->TrackBar1->value(), 4);
    EXPECT_EQ(window->blendValue(), 225);

    window->reject(); // Escape closes it the same way
    EXPECT_FALSE(window->isVisible());
    // The Escape path emits closed as well, which makes a second emission.
    EXPECT_EQ(closed.count(), 2);
}

TEST_F(CaptureWindowTest, ClosingReadsTheDocumentLinksAgain) {
    const qint64 doc = addDocument("已有文档");
    Dataset* main = md()->ADOTmain;
    main->refresh();
    // The main dataset is placed on the document, and the links dataset is expected to follow it.
    ASSERT_TRUE(main->locate("id", {doc}));
    Dataset* links = md()->ADOTgl2;
    ASSERT_EQ(links->recordCount(), 0);
    // The link is inserted behind the datasets' backs, so they keep their old, empty view.
    addLink(history, doc, history);
    ASSERT_EQ(links->recordCount(), 0); // the dataset still holds its old rows

    window->show();
    QApplication::processEvents();
    // Closing the capture window must reread the links, so the new row shows without a refresh.
    window->close();
    EXPECT_TRUE(links->isActive());
    EXPECT_EQ(links->recordCount(), 1);
}

TEST_F(CaptureWindowTest, SliderArrowKeysMoveTheHandleTheWayTheyPoint) {
    window->TrackBar1->setValue(5);
    QTest::keyClick(window->TrackBar1, Qt::Key_Up); // towards 1 at the top: more opaque
    EXPECT_EQ(window->TrackBar1->value(), 4);
    // Two steps down from 4 give 6.
    QTest::keyClick(window->TrackBar1, Qt::Key_Down);
    QTest::keyClick(window->TrackBar1, Qt::Key_Down);
    EXPECT_EQ(window->TrackBar1->value(), 6);
}

TEST_F(CaptureWindowTest, QuickCaptureFromEditModeReturnsToBrowseModeWithARebuiltTree) {
    form->setEditMode(); // no document window open
    // The topic is added straight to the library, so the tree does not show it yet.
    addTopic("新专题", 0, 9);
    // The queued answer closes the selection window without choosing a topic.
    dialogs.modals.enqueue([](QDialog* d) {
        d->show();
        QApplication::processEvents();
        d->reject(); // closed with its close button
        return d->result();
    });
    // frmget is pointed at this test's window before the main window's button is pressed.
    frmget = window.get();
    click("SpeedButton6");
    QApplication::processEvents();
    EXPECT_TRUE(form->isBrowseMode());
    // The tree must have been rebuilt, since only a rebuilt tree shows the topic added behind its
    // back.
    EXPECT_NE(node("新专题[0/0]"), nullptr);
}

TEST_F(CaptureWindowTest, ATopicAnotherProgramDeletedIsRefusedAndNothingIsWritten) {
    // A second connection to the same library file acts as the other program.
    auto second = std::make_unique<Connection>();
    second->open(libraryPath(), connection_settings::databasePassword());
    typeInto("收集的标题", "正文");
    dialogs.modals.enqueue([&](QDialog* d) {
        auto* chooser = static_cast<Tfrmselectnode*>(d);
        d->show();
        QApplication::processEvents();
        QTreeWidget* t = chooser->topics()->tree();
        QTreeWidgetItem* top = t->findItems("历史[0/1]", Qt::MatchExactly).value(0);
        EXPECT_NE(top, nullptr);
        // Returning Rejected when the item is missing lets the test fail without leaving the modal
        // open.
        if (!top) return int(QDialog::Rejected);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(top).center());
        // The topic is deleted after it is selected in the tree and before 选定 is pressed.
        second->exec(QString("DELETE FROM zt WHERE id = %1").arg(history));
        pressIn(chooser, "SpeedButton2");
        return d->result();
    });
    window->BitBtn4->click();
    expectNothingWritten();
    ASSERT_EQ(dialogs.messages.size(), 1);
    // The refusal names a topic that is no longer in the library, and the typed title is kept.
    EXPECT_TRUE(dialogs.messages[0].text.contains("专题已不在资料库中"));
    EXPECT_EQ(window->Edit1->text(), "收集的标题");
}
