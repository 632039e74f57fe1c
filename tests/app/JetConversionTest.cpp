// Start-up on a library of the old program: the offer to convert it.

#include "app/JetConversion.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/LibraryCheck.h"
#include "store/MastData.h"
#include "support/EventLoop.h"
#include "support/ScriptedDialogs.h"
#include "topics/TopicTree.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

QApplication& application() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

QByteArray bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class JetConversionTest : public ::testing::Test {
public:
    void SetUp() override {
        // QFile::copy carries the fixture's permissions over to the copy, so they are reset to
        // owner read and write; jetBytes then keeps the untouched bytes that every later check
        // compares against.
        ASSERT_TRUE(QFile::copy(QStringLiteral(SCRIVARA_FIXTURES "/jet/small.mdb"), library()));
        QFile::setPermissions(library(), QFile::ReadOwner | QFile::WriteOwner);
        jetBytes = bytes(library());
    }
    // The library is named vorn.dat, the file name the start-up looks for in the program folder.
    QString library() const { return dir.filePath("vorn.dat"); }
    // The files of the program folder, without the daily copies the start
    // makes beside the library.
    QStringList files() const {
        QStringList out = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        // Names containing ".bak-" are the dated copies, so a test's file list does not depend on
        // whether a copy was made.
        out.removeIf([](const QString& f) { return f.contains(QLatin1String(".bak-")); });
        return out;
    }

    // Each test gets a fresh empty folder, which is removed with the fixture.
    QTemporaryDir dir;
    QByteArray jetBytes;
    // Answers are queued before runScrivara runs, and the questions and messages shown are
    // recorded for the checks that follow.
    ScriptedDialogs dialogs;
};

TEST_F(JetConversionTest, NoEndsTheProgramWithoutTouchingAnything) {
    // The single queued No answers the only conversion question; exit status 0, untouched bytes
    // and a null MainForm show that refusing neither converts nor starts the window.
    dialogs.answers.enqueue(QMessageBox::No);
    EXPECT_EQ(runScrivara(application(), dir.path()), 0);
    ASSERT_EQ(dialogs.questions.size(), 1);
    const QString question = dialogs.questions[0].text;
    EXPECT_TRUE(question.contains(QString::fromUtf8("旧版程序的资料库")) &&
                question.contains("Jet 4.0") && question.contains("vorn.dat.jet"))
        << question.toStdString();
    EXPECT_EQ(dialogs.questions[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(files(), QStringList{"vorn.dat"});
    EXPECT_EQ(bytes(library()), jetBytes);
    EXPECT_EQ(MainForm, nullptr);
}

TEST_F(JetConversionTest, YesConvertsWithProgressKeepsTheOldFileAndStartsOnTheNewLibrary) {
    dialogs.answers.enqueue(QMessageBox::Yes);
    // The first events run while the conversion works.
    bool progressShown = false;
    // A zero-delay shot runs on the first event loop turn, which happens while the conversion
    // works, so it can only see the progress widget if that widget is shown during the work.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "JetProgress" && w->isVisible()) progressShown = true;
    });
    // Once the program runs on the converted library, read the tree and close.
    int topLevelTopics = -1;
    // The condition waits for the window and the main dataset on the converted file; 20000 is the
    // wait limit handed to whenTrue, and on timeout the loop is quit so runScrivara returns and
    // the checks below fail instead of hanging.
    test_loop::whenTrue(
        [] { return MainForm && MainForm->isVisible() && MastData->ADOTmain->isActive(); },
        [&](bool started) {
            if (!started) { // give up rather than hang
                QCoreApplication::quit();
                return;
            }
            topLevelTopics = MainForm->TreeView1()->topLevelItemCount();
            // Started as any start: its windows carry the program's icon.
            EXPECT_FALSE(MainForm->windowIcon().pixmap(32).isNull());
            MainForm->close();
        },
        20000);
    EXPECT_EQ(runScrivara(application(), dir.path()), 0);
    EXPECT_TRUE(progressShown);
    EXPECT_EQ(topLevelTopics, 3); // 历史, 哲学, Misc notes
    // The converted library now has the old name, and the original bytes sit unchanged under
    // keptJetPath, the vorn.dat.jet file named in the question.
    EXPECT_EQ(files(), (QStringList{"vorn.dat", "vorn.dat.jet"}));
    EXPECT_EQ(bytes(keptJetPath(library())), jetBytes);
    EXPECT_TRUE(checkLibrary(library()).isEmpty());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains(QString::fromUtf8("5 篇文档")))
        << dialogs.messages[0].text.toStdString();
}

TEST_F(JetConversionTest, AFailedConversionIsReportedAndChangesNothing) {
    // Each case's prepare sets up a cause of failure before Yes is answered, and words is what the
    // single error message must contain.
    const struct {
        const char* what;
        std::function<void(JetConversionTest*)> prepare;
        const char* words;
    } cases[] = {
        {"the old name is taken",
         [](JetConversionTest* t) {
             // Filling the name the old file would be moved to, so the conversion has nowhere to
             // keep it.
             QFile f(keptJetPath(t->library()));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("an older copy");
         },
         "vorn.dat.jet"},
        {"a cut-off file",
         [](JetConversionTest* t) {
             QFile f(t->library());
             // Resized to 40 × 4096 = 163840 bytes; jetBytes is refreshed so the unchanged-bytes
             // check compares with the resized file, not the fixture.
             ASSERT_TRUE(f.resize(40 * 4096));
             t->jetBytes = bytes(t->library());
         },
         "已损坏"},
    };
    // The failing run must exit with 1 and leave exactly the files prepare left; files added by a
    // case are removed at the end so the next case starts from the same set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = files();
        c.prepare(this);
        const QStringList prepared = files();
        dialogs.messages.clear();
        dialogs.answers.enqueue(QMessageBox::Yes);
        EXPECT_EQ(runScrivara(application(), dir.path()), 1);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text.contains(c.words))
            << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(files(), prepared);
        EXPECT_EQ(bytes(library()), jetBytes);
        for (const QString& f : files())
            if (!before.contains(f)) QFile::remove(dir.filePath(f));
    }
}

TEST_F(JetConversionTest, AConversionCutShortBetweenItsRenamesIsFinishedAtTheNextStart) {
    // The old file was put aside, the checked library not yet renamed.
    ASSERT_TRUE(QFile::rename(library(), keptJetPath(library())));
    Connection::createLibrary(library() + ".converted", connection_settings::databasePassword());
    // Finding that state, the offer finishes the rename itself and reports NotJet, asking no
    // question, so only vorn.dat and vorn.dat.jet remain.
    EXPECT_EQ(offerJetConversion(library()), JetOffer::NotJet);
    EXPECT_EQ(files(), (QStringList{"vorn.dat", "vorn.dat.jet"}));
    EXPECT_TRUE(checkLibrary(library()).isEmpty());
    EXPECT_TRUE(dialogs.questions.isEmpty());
}

} // namespace
