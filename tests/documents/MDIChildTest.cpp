// The document window: its layout, the close query, the attachment and cover
// commands on the shared ADOTmain dataset, keyword highlighting and the
// editor's pop-up menu.

#include "support/MainWindowFixture.h"

#include "documents/CaptionId.h"
#include "documents/HighlightScan.h"
#include "documents/MDIChild.h"
#include "documents/MDIChildUrlRecorder.h"
#include "documents/ProgramDirectory.h"
#include "pictures/PictureLoader.h"
#include "store/MastData.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>

namespace {

// Tests the TMDIChild document window through MainWindowFixture: each test opens windows onto rows
// that SetUp adds to mainfile, drives their buttons and menu actions, and then checks the widgets,
// the position of the shared ADOTmain cursor and the columns read straight back from the database.
// The fixture's dialogs object supplies queued file choices and message-box answers and records
// every question and message, so no test blocks on a real dialog. SetUp has to build the folders
// and the library before startWindow, and the program directory points at lib/ until TearDown
// clears it. kRefused is the exact text expected whenever a chosen file lies outside that
// directory.
const QString kRefused =
    QStringLiteral("注意：所选的文件只允许在当前程序目录中，请重新选择。此次操作被退回。");

// One character per character of `edit`'s text: '^' where it is coloured
// `colour`, '.' elsewhere.
QString colourMask(QTextEdit* edit, const QColor& colour) {
    // The loop stops one short of characterCount() because that count includes the document's
    // closing paragraph separator, while inner newlines still count: "ab\ncd ab" gives an
    // 8-character mask such as "^^....^^".
    QString mask;
    QTextCursor c(edit->document());
    const int n = edit->document()->characterCount() - 1;
    for (int i = 0; i < n; ++i) {
        // Selecting the single character i leaves the cursor's position at i+1, and charFormat()
        // then reports the format of the character at i.
        c.setPosition(i);
        c.setPosition(i + 1, QTextCursor::KeepAnchor);
        const QTextCharFormat f = c.charFormat();
        // Only an explicit foreground counts, so an unformatted character never matches, even when
        // the colour asked for is black (N4).
        const bool match =
            f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().color() == colour;
        mask += match ? QLatin1Char('^') : QLatin1Char('.');
    }
    return mask;
}

// The anchor goes at from and the position at to, so from == to leaves a plain caret and to < from
// selects backwards.
void select(QTextEdit* edit, int from, int to) {
    QTextCursor c(edit->document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
}

void placeCaret(QTextEdit* edit, int at) {
    select(edit, at, at);
}

} // namespace

class MDIChildTest : public MainWindowFixture {
protected:
    // Row ids of the three documents SetUp adds, in that order.
    qint64 docA = 0, docB = 0, docC = 0;
    QTemporaryDir files; // holds the program directory "lib/" and folders beside it

    // lib-evil and LIB sit beside lib so the refusal tests can try a folder whose name only starts
    // with the directory's text and one that differs only in letter case.
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        ASSERT_TRUE(QDir(files.path()).mkpath("lib/sub"));
        ASSERT_TRUE(QDir(files.path()).mkpath("lib-evil"));
        ASSERT_TRUE(QDir(files.path()).mkpath("LIB"));
        makeLibrary();
        docA = addDocument("Alpha", "alpha text");
        docB = addDocument("Beta", "beta text");
        docC = addDocument("Gamma", "gamma text");
        startWindow();
        program_directory::set(libDir());
    }

    // The program directory is cleared before the fixture's own teardown so the next test does not
    // inherit this test's lib/.
    void TearDown() override {
        program_directory::set(QString());
        MainWindowFixture::TearDown();
    }

    // The trailing slash lets tests join names directly, e.g. libDir() + "notes.txt".
    QString libDir() const { return files.path() + "/lib/"; }

    // Writes a file below the temporary folder and returns its full path.
    QString makeFile(const QString& relative, const QByteArray& bytes = "content") {
        // The path is relative to the temporary folder, not to lib/, so "lib/notes.txt" lands
        // inside the program directory and "outside.txt" outside it.
        const QString path = files.path() + "/" + relative;
        store_test::writeFileBytes(path, bytes);
        return path;
    }

    // A solid picture that the cover box can show.
    QString makePicture(const QString& relative, const QColor& colour) {
        // JPG compression can shift the fill colour slightly, which is why cover tests compare
        // channels with thresholds (red > 200, green < 60) instead of an exact colour.
        QImage image(20, 30, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = files.path() + "/" + relative;
        EXPECT_TRUE(image.save(path, "JPG")) << path.toStdString();
        return path;
    }

    // Opens a window as the opening routine leaves it: caption, title, body,
    // nothing modified.
    TMDIChild* openWindow(qint64 id, const QString& title, const QString& body = QString()) {
        // The window is constructed on the shared data module; clearModified runs after the
        // caption and texts are set so that filling them in does not count as an edit.
        auto* w = new TMDIChild(md());
        w->setWindowTitle(caption_id::captionFor(id, title));
        w->Edit1->setText(title);
        w->RichEdit1->setPlainText(body);
        w->clearModified();
        form->mdiArea()->addSubWindow(w);
        form->setEditMode(); // as the opening routine does
        w->show();
        QApplication::processEvents();
        return w;
    }

    // Asks the window to close; true when it closed (and is gone).
    bool closeWindow(QPointer<TMDIChild> w) {
        // close() returns false when the window refuses; with WA_DeleteOnClose a closed window is
        // only deleted once its deferred-delete event is delivered, so after flushing those events
        // the QPointer is null exactly when close() succeeded.
        const bool closed = w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(closed, w.isNull());
        return closed;
    }

    QVariant stored(qint64 id, const QString& column) {
        // Reads the database directly rather than the dataset, so it shows only what was actually
        // written; the column name is spliced into the SQL and the id is bound.
        return scalarValue(QString("SELECT %1 FROM mainfile WHERE id = ?").arg(column), {id});
    }

    // The row on which the shared dataset's cursor currently sits, whichever window moved it
    // there.
    qint64 currentMainId() { return md()->ADOTmain->asInteger("id"); }
    // Stands in for the list moving the shared cursor to another row while a window is open.
    void moveMainTo(qint64 id) { ASSERT_TRUE(md()->ADOTmain->locate("id", {id})); }

    // Samples the middle pixel of whatever pixmap Image1 shows, which is enough to tell one solid
    // test picture from another.
    QColor pictureCentre(TMDIChild* w) {
        const QImage shown = w->Image1->pixmap().toImage();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2);
    }
};

// ---------------------------------------------------------------- layout

TEST_F(MDIChildTest, IsLaidOutWithItsNamedParts) {
    TMDIChild* w = openWindow(docA, "Alpha");

    // Checks fixed sizes, fonts, splitter settings, visibility and captions in one pass; each
    // streamed objectName tells which part failed.
    EXPECT_EQ(w->widget()->size(), QSize(832, 413));
    EXPECT_EQ(w->font().pixelSize(), 15);
    // The editor, its fields and the body's default font are 宋体 at 15
    // pixels, so a saved body names that font too.
    for (QWidget* part : {static_cast<QWidget*>(w->Edit1), static_cast<QWidget*>(w->RichEdit1),
                          static_cast<QWidget*>(w->Edit2), static_cast<QWidget*>(w->Edit3)}) {
        EXPECT_EQ(part->font().family(), "宋体") << part->objectName().toStdString();
        EXPECT_EQ(part->font().pixelSize(), 15) << part->objectName().toStdString();
    }
    EXPECT_EQ(w->RichEdit1->document()->defaultFont().family(), "宋体");
    EXPECT_EQ(w->RichEdit1->document()->defaultFont().pixelSize(), 15);
    EXPECT_FALSE(w->windowIcon().isNull());
    EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(w->Splitter1->handleWidth(), 7);
    // value(1) yields 0 instead of failing when the splitter has fewer than two parts.
    EXPECT_EQ(w->Splitter1->sizes().value(1), 184);
    EXPECT_EQ(w->Splitter1->widget(1), w->Panel2);
    EXPECT_EQ(w->Image1->size(), QSize(174, 228));
    EXPECT_TRUE(w->Image1->hasScaledContents());
    EXPECT_FALSE(w->Image1->pixmap().isNull()); // the placeholder
    EXPECT_EQ(w->Edit2->text(), "关键词反显");
    EXPECT_EQ(w->SpeedButton2->text(), "打开");
    EXPECT_EQ(w->SpeedButton5->text(), "去除图像");
    EXPECT_FALSE(w->SpeedButton1->toolTip().isEmpty());
    EXPECT_FALSE(w->SpeedButton4->toolTip().isEmpty());
    EXPECT_TRUE(w->SpeedButton3->isCheckable());
    EXPECT_FALSE(w->SpeedButton3->isChecked());
    EXPECT_TRUE(w->Edit3->isReadOnly());
    EXPECT_TRUE(w->RichEdit3->isReadOnly());
    EXPECT_TRUE(w->RichEdit1->isVisibleTo(w));
    EXPECT_FALSE(w->RichEdit3->isVisibleTo(w));
    EXPECT_FALSE(w->RichEdit2->isVisibleTo(w));
    EXPECT_FALSE(w->Edit5->isVisibleTo(w));
    EXPECT_FALSE(w->discardOnClose);
    EXPECT_EQ(w->captionId(), docA);

    // Each part must be findable by its object name, because other code and these tests reach the
    // parts that way.
    for (const char* name : {"Edit1", "RichEdit1", "RichEdit2", "RichEdit3", "Edit2", "Edit3",
                             "Edit5", "Image1", "Panel1", "Panel2", "Splitter1", "SpeedButton1",
                             "SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton5"})
        EXPECT_NE(w->findChild<QWidget*>(name), nullptr) << name;

    QStringList menu;
    // Separators are listed as "-" and the other actions as objectName=text, so the order, the
    // names and the captions are checked together.
    for (QAction* a : w->findChild<QMenu*>("PopupMenu1")->actions())
        menu << (a->isSeparator() ? QString("-") : a->objectName() + "=" + a->text());
    EXPECT_EQ(menu, QStringList({"N1=插入前标号", "N2=插入后标号", "-", "N4=  黑 色", "N5=  红 色",
                                 "N6=  蓝 色", "N7=  绿 色"}));
}

// ---------------------------------------------------------------- closing

TEST_F(MDIChildTest, ClosingWithoutChangesAsksNothingAndLeavesTheDatasetOnTheDocument) {
    // An unmodified window closes without a question, yet closing still moves the shared cursor
    // back onto its own document, docB, away from docC.
    QPointer<TMDIChild> w = openWindow(docB, "Beta");
    moveMainTo(docC); // the list moved elsewhere meanwhile
    EXPECT_TRUE(closeWindow(w));
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(currentMainId(), docB);
}

TEST_F(MDIChildTest, ADeletedDocumentsWindowClosesWithoutAQuestion) {
    QPointer<TMDIChild> w = openWindow(docB, "Beta");
    QTest::keyClicks(w->RichEdit1, "more");
    ASSERT_TRUE(w->isModified());
    // Setting discardOnClose lets a modified window close without asking.
    w->discardOnClose = true;
    EXPECT_TRUE(closeWindow(w));
    EXPECT_TRUE(dialogs.questions.isEmpty());
}

TEST_F(MDIChildTest, CancelledFileDialogsStillMakeTheCloseAskAndCancelKeepsTheWindow) {
    // Member-function pointers run the same checks for the attachment and the cover button; each
    // round opens a fresh window.
    for (auto press : {&TMDIChild::SpeedButton1Click, &TMDIChild::SpeedButton4Click}) {
        dialogs.questions.clear();
        QPointer<TMDIChild> w = openWindow(docA, "Alpha");
        (w->*press)(); // no file queued: the dialog is cancelled
        EXPECT_TRUE(w->isModified());
        moveMainTo(docC);

        dialogs.answers.enqueue(QMessageBox::Cancel);
        // Cancel refuses the close, keeps the window modified, and still leaves the cursor on
        // docA, since the document was located before the question was asked.
        EXPECT_FALSE(closeWindow(w));
        ASSERT_EQ(dialogs.questions.size(), 1);
        EXPECT_EQ(dialogs.questions[0].caption, "Alpha");
        EXPECT_EQ(dialogs.questions[0].text, "是否保存对 Alpha 修改？");
        EXPECT_EQ(dialogs.questions[0].buttons,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_TRUE(w->isModified()); // the window stays as it was
        EXPECT_EQ(currentMainId(), docA);

        dialogs.answers.enqueue(QMessageBox::No);
        EXPECT_TRUE(closeWindow(w));
    }
}

// The question and its caption use Edit1's current text, not the window title set when the window
// opened.
TEST_F(MDIChildTest, TheQuestionNamesTheTitleAsItNowReads) {
    QPointer<TMDIChild> w = openWindow(docA, "Alpha");
    w->Edit1->selectAll();
    QTest::keyClicks(w->Edit1, "Omega");
    dialogs.answers.enqueue(QMessageBox::No);
    EXPECT_TRUE(closeWindow(w));
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0].caption, "Omega");
    EXPECT_EQ(dialogs.questions[0].text, "是否保存对 Omega 修改？");
    EXPECT_EQ(stored(docA, "name").toString(), "Alpha"); // No loses the title change
}

// Chosen paths are stored relative to lib/, so libDir() + "notes.txt" becomes "notes.txt", and
// they are written immediately, leaving the dataset in Browse with nothing pending.
TEST_F(MDIChildTest, ChosenPathsAreStoredAtOnceAndNoAtTheCloseKeepsThemButNotTheText) {
    makeFile("lib/notes.txt");
    const QString cover = makePicture("lib/cover.jpg", Qt::red);
    QPointer<TMDIChild> w = openWindow(docA, "Alpha", "alpha text");
    dialogs.files << libDir() + "notes.txt" << cover;
    w->SpeedButton1Click();
    w->SpeedButton4Click();
    QTest::keyClicks(w->RichEdit1, "typed");

    // Each path is stored when chosen, in this window's row only.
    EXPECT_EQ(stored(docA, "othersource").toString(), "notes.txt");
    EXPECT_EQ(stored(docA, "othersourceb").toString(), "cover.jpg");
    EXPECT_EQ(md()->ADOTmain->state(), Dataset::State::Browse);

    // Answering No throws away the title and body edits but not the paths, which were already
    // stored.
    dialogs.answers.enqueue(QMessageBox::No);
    EXPECT_TRUE(closeWindow(w));
    EXPECT_EQ(stored(docA, "othersource").toString(), "notes.txt");
    EXPECT_EQ(stored(docA, "othersourceb").toString(), "cover.jpg");
    EXPECT_EQ(stored(docA, "name").toString(), "Alpha");
    EXPECT_EQ(stored(docA, "text").toString(), "alpha text");
}

TEST_F(MDIChildTest, YesRunsTheSaveOfTheWindowAndAFailedSaveKeepsItOpen) {
    QPointer<TMDIChild> w = openWindow(docA, "Alpha");
    QTest::keyClicks(w->RichEdit1, "x");
    QList<TMDIChild*> saved;
    bool fail = true;
    // The handler stands in for the real save; the first call throws, so Yes must show the error
    // text and keep the window open, while the second call clears the modified flag and lets the
    // close go through.
    w->saveHandler = [&](TMDIChild* window) {
        saved << window;
        if (fail) throw StoreError(StoreError::Kind::Engine, "the disk is full");
        window->clearModified();
    };

    dialogs.answers.enqueue(QMessageBox::Yes);
    EXPECT_FALSE(closeWindow(w));
    EXPECT_EQ(saved, QList<TMDIChild*>({w.data()}));
    EXPECT_TRUE(dialogs.messageTexts().contains("the disk is full"));

    fail = false;
    dialogs.answers.enqueue(QMessageBox::Yes);
    // The raw pointer is kept because w becomes null once the window is gone, and saved still has
    // to be compared with it.
    TMDIChild* const raw = w.data();
    EXPECT_TRUE(closeWindow(w));
    EXPECT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.last(), raw);
}

// The closing main window asks each modified window in order: b is unmodified and not asked, Yes
// saves a, and No discards c.
TEST_F(MDIChildTest, ClosingTheMainWindowAsksEachModifiedWindowForItself) {
    QPointer<TMDIChild> a = openWindow(docA, "Alpha");
    QPointer<TMDIChild> b = openWindow(docB, "Beta");
    QPointer<TMDIChild> c = openWindow(docC, "Gamma");
    QStringList saved;
    for (TMDIChild* w : {a.data(), b.data(), c.data()}) {
        w->saveHandler = [&saved](TMDIChild* window) { saved << window->Edit1->text(); };
    }
    QTest::keyClicks(a->RichEdit1, "x");
    // Typing into Edit1 appends at the caret, so c's title becomes "Gammay", which the second
    // question shows.
    QTest::keyClicks(c->Edit1, "y");

    dialogs.answers << QMessageBox::Yes << QMessageBox::No;
    EXPECT_TRUE(form->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(dialogs.questions.size(), 2);
    EXPECT_EQ(dialogs.questions[0].caption, "Alpha");
    EXPECT_EQ(dialogs.questions[1].caption, "Gammay");
    EXPECT_EQ(saved, QStringList({"Alpha"}));
    EXPECT_TRUE(a.isNull() && b.isNull() && c.isNull());
}

// The relative path "sub/a-folder-name-that-is-quite-long-indeed/picture-cover.jpg" is 4 + 39 + 1
// + 17 = 61 characters, more than the 50 that the message must name.
TEST_F(MDIChildTest, APathTooLongForItsColumnIsRefusedWhenChosen) {
    ASSERT_TRUE(QDir(libDir()).mkpath("sub/a-folder-name-that-is-quite-long-indeed"));
    const QString cover =
        makePicture("lib/sub/a-folder-name-that-is-quite-long-indeed/picture-cover.jpg", Qt::blue);
    QPointer<TMDIChild> w = openWindow(docA, "Alpha");
    dialogs.files << cover;
    w->SpeedButton4Click();

    // Refused at once, naming the limit; nothing pending, nothing stored.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("50"));
    EXPECT_TRUE(w->Edit5->text().isEmpty());
    EXPECT_EQ(md()->ADOTmain->state(), Dataset::State::Browse);
    EXPECT_TRUE(stored(docA, "othersourceb").toString().isEmpty());

    // Later commands that locate the document are not blocked.
    EXPECT_TRUE(w->locateDocument());
    dialogs.answers.enqueue(QMessageBox::No);
    EXPECT_TRUE(closeWindow(w));
    EXPECT_EQ(dialogs.messages.size(), 1);
}

// ---------------------------------------------------------------- attachment

TEST_F(MDIChildTest, AttachingSetsThePathInTheBoxAndEnablesOpen) {
    // The file is chosen while the cursor sits on docC, yet the path goes to docA's row and the
    // cursor ends on docA.
    makeFile("lib/sub/x.txt");
    QPointer<TMDIChild> w = openWindow(docA, "Alpha");
    moveMainTo(docC);
    dialogs.files << libDir() + "sub/x.txt";
    w->SpeedButton1Click();

    EXPECT_EQ(w->Edit3->toPlainText(), "sub/x.txt");
    EXPECT_TRUE(w->Edit1->isModified());
    EXPECT_TRUE(w->RichEdit1->document()->isModified());
    EXPECT_TRUE(w->SpeedButton2->isEnabled());
    EXPECT_EQ(w->Edit1->text(), "Alpha");
    EXPECT_EQ(currentMainId(), docA);
    EXPECT_EQ(md()->ADOTmain->asString("othersource"), "sub/x.txt");
    // The first attachment dialog of a window gets a single empty filter, i.e. all files.
    EXPECT_EQ(dialogs.lastFilters, QStringList({QString()})); // all files at first
}

// Only a title exactly equal to the untitled placeholder takes the file's whole name, extensions
// and spaces included ("Report 2020.tar.gz"); the same placeholder with a trailing space and any
// other title are kept.
TEST_F(MDIChildTest, AnUnnamedDocumentTakesTheAttachmentsFileName) {
    makeFile("lib/Report 2020.tar.gz");
    struct Case {
        QString title, expected;
    };
    for (const Case& c : {Case{"未命名", "Report 2020.tar.gz"}, Case{"未命名 ", "未命名 "},
                          Case{"Alpha", "Alpha"}}) {
        QPointer<TMDIChild> w = openWindow(docA, c.title);
        dialogs.files << libDir() + "Report 2020.tar.gz";
        w->SpeedButton1Click();
        EXPECT_EQ(w->Edit1->text(), c.expected) << c.title.toStdString();
        EXPECT_TRUE(w->Edit1->isModified());
        dialogs.answers.enqueue(QMessageBox::No);
        closeWindow(w);
    }
}

TEST_F(MDIChildTest, FilesOutsideTheProgramDirectoryAreRefused) {
    makeFile("lib-evil/x.txt");
    makeFile("LIB/x.txt");
    makeFile("outside.txt");
    ASSERT_TRUE(QFile::link(files.path() + "/outside.txt", libDir() + "link.txt"));
    const QString refused[] = {
        files.path() + "/lib-evil/x.txt", // merely starts with the directory's text
        files.path() + "/LIB/x.txt",      // the same name in other letters
        libDir() + "link.txt",            // a link that leads out
        libDir() + "../outside.txt",      // a way up and out
        libDir() + "missing.txt",         // nothing there at all
    };
    QPointer<TMDIChild> w = openWindow(docA, "未命名");
    // Every refused path is tried with both buttons. Each try must show exactly the refusal text
    // and leave the title unchanged and unmodified, while the body's modified flag is still set.
    for (const QString& path : refused) {
        for (auto press : {&TMDIChild::SpeedButton1Click, &TMDIChild::SpeedButton4Click}) {
            dialogs.messages.clear();
            w->clearModified();
            dialogs.files << path;
            (w->*press)();
            EXPECT_EQ(dialogs.messageTexts(), QStringList({kRefused})) << path.toStdString();
            EXPECT_EQ(md()->ADOTmain->state(), Dataset::State::Browse);
            EXPECT_EQ(w->Edit1->text(), "未命名");
            EXPECT_FALSE(w->Edit1->isModified());
            EXPECT_TRUE(w->RichEdit1->document()->isModified());
        }
    }
    // After all the refusals, nothing was ever accepted: both path boxes are empty and Open stays
    // disabled.
    EXPECT_TRUE(w->Edit3->toPlainText().isEmpty());
    EXPECT_TRUE(w->Edit5->text().isEmpty());
    EXPECT_FALSE(w->SpeedButton2->isEnabled());
}

// Each window writes its choice into its own row and opens its own file, even though the cursor is
// moved to docC before and after each choice.
TEST_F(MDIChildTest, EachWindowWritesAndOpensItsOwnAttachment) {
    makeFile("lib/a.txt");
    makeFile("lib/b.txt");
    MDIChildUrlRecorder desktop;
    QPointer<TMDIChild> a = openWindow(docA, "Alpha");
    QPointer<TMDIChild> b = openWindow(docB, "Beta");

    moveMainTo(docC);
    dialogs.files << libDir() + "a.txt";
    a->SpeedButton1Click();
    moveMainTo(docC);
    dialogs.files << libDir() + "b.txt";
    b->SpeedButton1Click();
    moveMainTo(docC); // stores b's pending path

    // The recorder captures the URLs the windows ask to open, in order, instead of launching
    // anything.
    a->SpeedButton2Click();
    b->SpeedButton2Click();
    ASSERT_EQ(desktop.opened.size(), 2);
    EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(libDir() + "a.txt"));
    EXPECT_EQ(desktop.opened[1], QUrl::fromLocalFile(libDir() + "b.txt"));
    EXPECT_EQ(stored(docA, "othersource").toString(), "a.txt");
    EXPECT_EQ(stored(docB, "othersource").toString(), "b.txt");
    // docC, where the cursor sat each time, receives no path.
    EXPECT_TRUE(stored(docC, "othersource").toString().isEmpty());
}

// ---------------------------------------------------------------- cover

TEST_F(MDIChildTest, ACoverIsShownAndItsFilterStaysOnTheDialog) {
    // A cover path is shown relative to lib/, stored at once, and its picture is displayed in
    // Image1.
    const QString cover = makePicture("lib/sub/red.jpg", Qt::red);
    QPointer<TMDIChild> w = openWindow(docA, "Alpha");
    dialogs.files << cover;
    w->SpeedButton4Click();

    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(w->Edit5->text(), "sub/red.jpg");
    EXPECT_TRUE(w->Edit1->isModified());
    EXPECT_EQ(md()->ADOTmain->asString("othersourceb"), "sub/red.jpg");
    const QColor shown = pictureCentre(w);
    EXPECT_GT(shown.red(), 200);
    EXPECT_LT(shown.green(), 60);

    // Once a cover has been chosen, the next attachment dialog, even a cancelled one, is offered
    // the cover filter as a two-entry filter list.
    w->SpeedButton1Click(); // cancelled, but shows the picture filter
    EXPECT_EQ(dialogs.lastFilters,
              QStringList({pictures::coverFileFilter(), pictures::coverFileFilter()}));
}

// The second choice cannot be decoded: one message is shown, Edit5 still takes the new name, and
// the earlier green picture stays on screen.
TEST_F(MDIChildTest, AnUndecodableCoverKeepsThePathAndThePicture) {
    const QString good = makePicture("lib/green.jpg", Qt::green);
    const QString bad = makeFile("lib/broken.jpg", "this is no picture at all");
    QPointer<TMDIChild> w = openWindow(docA, "Alpha");
    dialogs.files << good << bad;
    w->SpeedButton4Click();
    const QColor before = pictureCentre(w);
    w->SpeedButton4Click();

    EXPECT_EQ(dialogs.messageTexts(), QStringList({"图像格式不支持,请重新设置。"}));
    EXPECT_EQ(w->Edit5->text(), "broken.jpg");
    EXPECT_EQ(pictureCentre(w), before);
    EXPECT_FALSE(w->loadCover("broken.jpg"));

    dialogs.answers.enqueue(QMessageBox::No);
    EXPECT_TRUE(closeWindow(w));
    // The undecodable path had already been stored when it was chosen, so No at the close does not
    // undo it.
    EXPECT_EQ(stored(docA, "othersourceb").toString(), "broken.jpg");
}

// Removing the picture only empties Edit5 and marks the window modified; the shown picture and the
// stored column stay, and No at the close keeps "old.jpg".
TEST_F(MDIChildTest, RemovingThePictureEmptiesOnlyTheBox) {
    exec(QString("UPDATE mainfile SET othersourceb = 'old.jpg' WHERE id = %1").arg(docA));
    makePicture("lib/old.jpg", Qt::red);
    md()->ADOTmain->refresh();
    QPointer<TMDIChild> w = openWindow(docA, "Alpha");
    w->Edit5->setText("old.jpg");
    ASSERT_TRUE(w->loadCover("old.jpg"));
    const QColor before = pictureCentre(w);
    moveMainTo(docC);

    w->SpeedButton5Click();
    EXPECT_TRUE(w->Edit5->text().isEmpty());
    EXPECT_TRUE(w->isModified());
    EXPECT_EQ(pictureCentre(w), before);

    dialogs.answers.enqueue(QMessageBox::No);
    EXPECT_TRUE(closeWindow(w));
    EXPECT_EQ(stored(docA, "othersourceb").toString(), "old.jpg");
}

// ---------------------------------------------------------------- highlighting

TEST(HighlightScan, FindsOccurrencesAsTheHighlighterColoursThem) {
    // Offsets are in UTF-16 code units, and after a match the search resumes at the match's last
    // character, moving on at least one. So "aaaa"/"aa" gives 0, 1, 2, "aaaaa"/"aaa" gives 0, 2,
    // and a one-character keyword steps by one.
    struct Case {
        QString text, keyword;
        QList<qsizetype> expected;
    };
    // This character takes two code units, so clef clef "x" clef yields the offsets 0, 2, 5.
    const QString clef = QString::fromUcs4(U"\U0001D11E"); // outside the basic plane
    const Case cases[] = {
        {"Apple apple APPLE", "apple", {6}}, // letter case exact
        {"apple", "APPLE", {}},
        {"xyzabc", "abc", {3}},        // a match ending the text
        {"a.a.aa", "a", {0, 2, 4, 5}}, // one character moves on
        {"aaaaa", "aaa", {0, 2}},      // from the last character, not before
        {"ababababa", "aba", {0, 2, 4, 6}},
        {"aaaa", "aa", {0, 1, 2}},
        {"", "a", {}},
        {"abc", "", {}},
        {"说关键词反显了关键词反显", "关键词反显", {1, 7}},
        {clef + clef + "x" + clef, clef, {0, 2, 5}},
        {"a" + clef + clef + "b", clef + clef, {1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(highlight::occurrences(c.text, c.keyword), c.expected)
            << c.text.toStdString() << " / " << c.keyword.toStdString();
}

// Pressing shows RichEdit3 with the matches in blue and puts RichEdit1's caret at 0. Releasing
// moves the caret to the start of the last match, e.g. "a.a.a"/"a" matches at 0, 2, 4 and ends at
// 4; with no match it stays at 0.
TEST_F(MDIChildTest, HighlightingColoursAPlainCopyAndReleaseMovesTheCaret) {
    struct Case {
        QString body, keyword, mask;
        int caret;
    };
    const Case cases[] = {
        {"Apple apple APPLE", "APPLE", "............^^^^^", 12},
        {"ab\ncd ab", "ab", "^^....^^", 6},
        {"a.a.a", "a", "^.^.^", 4},
        {"说关键词反显了", "关键词反显", ".^^^^^.", 1},
        {"abc", "", "...", 0},
        {"abc", "zz", "...", 0},
        {"", "zz", "", 0},
    };
    TMDIChild* w = openWindow(docA, "Alpha");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString() + " / " + c.keyword.toStdString());
        w->RichEdit1->setPlainText(c.body);
        // The caret starts at the end so that the reset to 0 on pressing can be seen.
        placeCaret(w->RichEdit1, int(c.body.size()));
        w->Edit2->setText(c.keyword);

        w->SpeedButton3->click();
        EXPECT_TRUE(w->SpeedButton3->isChecked());
        EXPECT_TRUE(w->RichEdit3->isVisibleTo(w));
        EXPECT_FALSE(w->RichEdit1->isVisibleTo(w));
        EXPECT_EQ(w->RichEdit1->textCursor().position(), 0);
        EXPECT_EQ(w->RichEdit3->toPlainText(), c.body);
        EXPECT_EQ(colourMask(w->RichEdit3, QColor(0, 0, 255)), c.mask);

        w->SpeedButton3->click();
        EXPECT_TRUE(w->RichEdit1->isVisibleTo(w));
        EXPECT_FALSE(w->RichEdit3->isVisibleTo(w));
        EXPECT_EQ(w->RichEdit1->textCursor().position(), c.caret);
    }
}

TEST_F(MDIChildTest, HighlightingCopiesTheBodyWithoutItsFormattingAndRebuildsEachTime) {
    TMDIChild* w = openWindow(docA, "Alpha");
    // The blue word in the body is not carried over: with the keyword "word" only the last four
    // characters are blue, which shows that RichEdit3 gets a plain copy.
    w->RichEdit1->setHtml("<span style='color:#0000ff'>blue</span> word");
    w->Edit2->setText("word");
    w->SpeedButton3->click();
    EXPECT_EQ(colourMask(w->RichEdit3, QColor(0, 0, 255)), ".....^^^^");
    w->SpeedButton3->click();

    // A second press builds a new copy, so only the new keyword's matches are coloured.
    w->Edit2->setText("blue");
    w->SpeedButton3->click();
    EXPECT_EQ(colourMask(w->RichEdit3, QColor(0, 0, 255)), "^^^^.....");
    w->SpeedButton3->click();
    EXPECT_FALSE(w->isModified()); // highlighting changes nothing in the document
}

// ---------------------------------------------------------------- pop-up menu

TEST_F(MDIChildTest, MarkersReplaceTheSelectionOrGoInAtTheCaretInRed) {
    TMDIChild* w = openWindow(docA, "Alpha", "abcdef");
    select(w->RichEdit1, 2, 4);
    // N1 replaces the selected "cd" with its marker, and N2 inserts its marker at the caret; both
    // markers are red, giving the mask "..^^..^^".
    w->findChild<QAction*>("N1")->trigger();
    EXPECT_EQ(w->RichEdit1->toPlainText(), "ab/<ef");

    placeCaret(w->RichEdit1, 6);
    w->findChild<QAction*>("N2")->trigger();
    EXPECT_EQ(w->RichEdit1->toPlainText(), "ab/<ef>/");
    EXPECT_EQ(colourMask(w->RichEdit1, QColor(255, 0, 0)), "..^^..^^");
    EXPECT_TRUE(w->isModified());
}

// Each colour action colours a selection, or, with only a caret, the text typed next.
TEST_F(MDIChildTest, ColoursApplyToTheSelectionOrToWhatIsTypedNext) {
    struct Case {
        const char* action;
        QColor colour;
    };
    const Case cases[] = {{"N4", QColor(0, 0, 0)},
                          {"N5", QColor(255, 0, 0)},
                          {"N6", QColor(0, 0, 255)},
                          {"N7", QColor(0, 128, 0)}};
    TMDIChild* w = openWindow(docA, "Alpha");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        w->RichEdit1->setPlainText("hello world");
        select(w->RichEdit1, 6, 11);
        w->findChild<QAction*>(c.action)->trigger();
        EXPECT_EQ(colourMask(w->RichEdit1, c.colour), "......^^^^^");

        placeCaret(w->RichEdit1, 5);
        w->findChild<QAction*>(c.action)->trigger();
        // Typed at caret 5, "XY" takes the colour, the space after it (now at 7) stays plain, and
        // "world" keeps its colour at 8 to 12.
        QTest::keyClicks(w->RichEdit1, "XY");
        EXPECT_EQ(w->RichEdit1->toPlainText(), "helloXY world");
        EXPECT_EQ(colourMask(w->RichEdit1, c.colour), ".....^^.^^^^^");
    }
}

TEST_F(MDIChildTest, StoredPathsThatLeadOutAreNeitherShownNorOpened) {
    makeFile("outside.txt");
    makePicture("outside.jpg", Qt::green);
    makeFile("lib/sub/inside.txt");
    ASSERT_TRUE(QFile::link(files.path() + "/outside.txt", libDir() + "link.txt"));
    MDIChildUrlRecorder desktop;
    QPointer<TMDIChild> w = openWindow(docA, "Alpha");
    // As another program or an old library may have stored them.
    for (const QString& path : {QStringLiteral("../outside.txt"), QStringLiteral("link.txt"),
                                QStringLiteral("sub"), QStringLiteral("sub/../../outside.txt")}) {
        SCOPED_TRACE(path.toStdString());
        dialogs.messages.clear();
        exec(QString("UPDATE mainfile SET othersource = '%1' WHERE id = %2").arg(path).arg(docA));
        md()->ADOTmain->refresh();
        w->SpeedButton2Click();
        EXPECT_TRUE(desktop.opened.isEmpty());
        EXPECT_EQ(dialogs.messages.size(), 1);
    }
    // A cover path that leads out is not loaded either.
    EXPECT_FALSE(w->loadCover("../outside.jpg"));

    // A path inside is opened as before.
    exec(QString("UPDATE mainfile SET othersource = 'sub/inside.txt' WHERE id = %1").arg(docA));
    md()->ADOTmain->refresh();
    w->SpeedButton2Click();
    EXPECT_EQ(desktop.opened, QList<QUrl>({QUrl::fromLocalFile(libDir() + "sub/inside.txt")}));
}

TEST_F(MDIChildTest, AttachingToADocumentAnotherProgramDeletedStoresNothing) {
    makeFile("lib/a.txt");
    QPointer<TMDIChild> w = openWindow(docA, "Alpha");
    // A second connection deletes the row behind the window's back, the way another program might.
    Connection second;
    second.open(libraryPath(), connection_settings::databasePassword());
    second.exec(QString("DELETE FROM mainfile WHERE id = %1").arg(docA));
    dialogs.files << libDir() + "a.txt";
    // Attaching then shows one message, stores the path nowhere, leaves the box empty, and ends
    // with the dataset in Browse.
    w->SpeedButton1Click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("已不在资料库中"));
    EXPECT_TRUE(w->Edit3->toPlainText().isEmpty());
    EXPECT_EQ(scalar("SELECT count(*) FROM mainfile WHERE othersource = 'a.txt'"), 0);
    EXPECT_EQ(md()->ADOTmain->state(), Dataset::State::Browse);
}
