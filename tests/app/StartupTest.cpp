// Start-up over a good library and over each kind of damaged one. A failure
// is reported with a message naming the file and the fault, the program ends
// with a non-zero status, and the file stays byte for byte as it was.

#include "app/Startup.h"
#include "annotations/JumpWindow.h"
#include "app/MainForm.h"
#include "documents/MDIChild.h"
#include "store/ConnectionSettings.h"
#include "store/MastData.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/ScriptedDialogs.h"
#include "topics/TopicTree.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMdiArea>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <sqlite3.h>

namespace {

QApplication& application() {
    // Returns the process's application object as the QApplication that runScrivara takes.
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// Plain SQL on a file, outside the program, to damage it.
void damage(const QString& path, const QString& sql) {
    // Opens the file with SQLite directly, bypassing the program's own connection code.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    sqlite3_free(err);
    // The handle is closed before the result is asserted, so a failing statement does not leave
    // the file open.
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << sql.toStdString();
}

} // namespace

class StartupTest : public StoreFixture {
protected:
    ScriptedDialogs dialogs;
};

TEST_F(StartupTest, OpensEverythingShowsTheWindowAndEndsWithZero) {
    createLibraryFile();
    // One zt row, which the window must show as the tree's only top-level item.
    damage(libraryPath(), "INSERT INTO zt (name, itno, preid) VALUES ('历史', 1, 0)");
    bool checked = false;
    // A zero-delay shot runs at the first event loop turn, when the standing datasets are already
    // open but ADOQuery1 is not yet active.
    QTimer::singleShot(0, [&] {
        // Runs once the event loop is up: the window is shown and the
        // standing datasets are open; the document datasets follow.
        ASSERT_NE(MainForm, nullptr);
        ASSERT_NE(MastData, nullptr);
        EXPECT_TRUE(MainForm->isVisible());
        EXPECT_EQ(MainForm->windowTitle(), "Scrivara");
        for (Dataset* d : {MastData->ADOTable1, MastData->ADOTable8, MastData->ADOTgl2,
                           MastData->ADOTzt, MastData->ADOTtemp})
            EXPECT_TRUE(d->isActive()) << d->objectName().toStdString();
        EXPECT_FALSE(MastData->ADOQuery1->isActive());
        ASSERT_NE(Form3, nullptr);
        EXPECT_FALSE(Form3->isVisible());
        // Qt's own texts are Chinese as well: stock buttons and dialogs.
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "是(&Y)");
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "取消");
        // The open step runs on the event loop; wait for it, not for a time.
        test_loop::whenTrue(
            [] { return MastData->ADOTmain->isActive() && MastData->ADOTfile->isActive(); },
            [&](bool opened) {
                EXPECT_TRUE(opened) << "the document datasets never opened";
                EXPECT_TRUE(MainForm->isBrowseMode());
                EXPECT_EQ(MainForm->TreeView1()->topLevelItemCount(), 1);
                // checked proves the callback ran, because a run that ended before it would
                // otherwise pass.
                checked = true;
                MainForm->close();
            });
    });
    EXPECT_EQ(runScrivara(application(), dir.path()), 0);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(StartupTest, EachDamagedLibraryIsReportedAndLeftUnchanged) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> prepare;
        QString expectedWords;
    };
    // Each case builds one fault, and expectedWords is what the single message must contain beside
    // the file's absolute path.
    const QVector<Case> cases = {
        {"missing file", [](const QString&) {}, "不存在"},
        {"not a database",
         [](const QString& p) {
             // 15 bytes repeated 300 times, 4500 bytes of text with no database header.
             store_test::writeFileBytes(p, QByteArray("just some text\n").repeated(300));
         },
         "不是 Scrivara 资料库"},
        {"wrong password",
         [](const QString& p) { Connection::createLibrary(p, "another password"); }, "密码"},
        {"missing table",
         [](const QString& p) {
             Connection::createLibrary(p, connection_settings::databasePassword());
             damage(p, "DROP TABLE gl");
         },
         "\"gl\""},
        {"missing column",
         [](const QString& p) {
             Connection::createLibrary(p, connection_settings::databasePassword());
             damage(p, "ALTER TABLE zt DROP COLUMN itno");
         },
         "\"itno\""},
        {"missing document table",
         [](const QString& p) {
             Connection::createLibrary(p, connection_settings::databasePassword());
             damage(p, "DROP TABLE richfile");
         },
         "\"richfile\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own folder, so no case sees another's file.
        QTemporaryDir folder;
        const QString path = folder.filePath("vorn.dat");
        c.prepare(path);
        const QByteArray before = store_test::fileBytes(path);
        dialogs.messages.clear();
        EXPECT_NE(runScrivara(application(), folder.path()), 0);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text.contains(c.expectedWords))
            << dialogs.messages[0].text.toStdString();
        EXPECT_TRUE(dialogs.messages[0].text.contains(QFileInfo(path).absoluteFilePath()))
            << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(store_test::fileBytes(path), before);
        // A -journal file would show that SQLite began writing, so its absence backs the byte
        // comparison.
        EXPECT_FALSE(QFile::exists(path + "-journal"));
    }
}

TEST_F(StartupTest, ALibraryLockedByAnotherProgramIsWaitedForOrLeft) {
    createLibraryFile();
    sqlite3* other = nullptr;
    // A second connection holding an exclusive transaction keeps the library locked for the whole
    // run.
    ASSERT_EQ(sqlite3_open(libraryPath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const QByteArray before = store_test::fileBytes(libraryPath());

    // Retry while it is still locked, then give up.
    dialogs.answers << QMessageBox::Retry << QMessageBox::Cancel;
    EXPECT_EQ(runScrivara(application(), dir.path()), 1);
    ASSERT_EQ(dialogs.questions.size(), 2);
    EXPECT_TRUE(dialogs.questions[0].text.contains("锁定"))
        << dialogs.questions[0].text.toStdString();
    EXPECT_FALSE(dialogs.questions[0].text.contains("not a Scrivara library"));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "leaving is the user's choice, not a fault";
    // Rolling back and closing releases the lock before the file's bytes are compared.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(store_test::fileBytes(libraryPath()), before);
}

TEST_F(StartupTest, MakesTheDailyCopyAndAFailedCopyNeverStopsTheStart) {
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "copy blocked" : "copy made");
        QTemporaryDir folder;
        const QString path = folder.filePath("vorn.dat");
        Connection::createLibrary(path, connection_settings::databasePassword());
        // The daily copy's name is the library path, ".bak-" and today's date as year, month and
        // day digits.
        const QString copy = path + ".bak-" + QDate::currentDate().toString("yyyyMMdd");
        if (blocked) {
            // A directory placed under copy + ".part" makes the copy fail.
            ASSERT_TRUE(QDir().mkpath(copy + ".part/x"));
        }
        dialogs.messages.clear();
        bool shown = false;
        QElapsedTimer waited;
        waited.start();
        // The copy runs beside the event loop: the window is up at once, and
        // stays until the copy is there or its failure has been said.
        QTimer poll;
        // Every 20 ms the poll records whether the window was seen, and closes it once the copy
        // exists, a message has been shown or 20000 ms have passed.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            shown = shown || (MainForm && MainForm->isVisible());
            if (QFile::exists(copy) || !dialogs.messages.isEmpty() || waited.elapsed() > 20000)
                MainForm->close();
        });
        poll.start(20);
        // Exit status 0 is expected in both passes, so a failed copy is only reported.
        EXPECT_EQ(runScrivara(application(), folder.path()), 0);
        EXPECT_TRUE(shown);
        EXPECT_EQ(QFile::exists(copy), !blocked);
        ASSERT_EQ(dialogs.messages.size(), blocked ? 1 : 0);
        if (blocked) {
            EXPECT_TRUE(dialogs.messages[0].text.contains("自动备份未能完成"))
                << dialogs.messages[0].text.toStdString();
        }
    }
}

TEST_F(StartupTest, RunsOverALibraryInAChineseNamedFolderAndOpensADocument) {
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("资料库"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("vorn.dat"));
    Connection::createLibrary(path, connection_settings::databasePassword());
    {
        Connection conn;
        conn.open(path, connection_settings::databasePassword());
        const qint64 topic = store_test::addTopic(conn, "盐政", 0, 1);
        const qint64 doc = store_test::addDocument(conn, "两淮盐法志", "盐课");
        store_test::addLink(conn, topic, doc, topic);
        store_test::setRichText(conn, doc, "{\\rtf1\\ansi\\deff0 \\u30416?\\u35838?}");
    }
    const QString copy = path + ".bak-" + QDate::currentDate().toString("yyyyMMdd");
    QString listed, title, body;
    test_loop::whenTrue(
        [] {
            // Waits for a visible window, an open main dataset and at least one topic node before
            // clicking.
            return MainForm && MainForm->isVisible() && MastData->ADOTmain->isActive() &&
                   MainForm->TreeView1()->topLevelItemCount() > 0;
        },
        [&](bool started) {
            if (!started) {
                ADD_FAILURE() << "the main window never showed the library";
                QCoreApplication::quit();
                return;
            }
            // The topic's click lists the document, a double click opens it.
            QTreeWidget* tree = MainForm->TreeView1();
            QTreeWidgetItem* node = tree->topLevelItem(0);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualItemRect(node).center());
            QApplication::processEvents();
            QTableView* grid = MainForm->DBGrid13;
            // Column 1 of the first row holds the document's title.
            const QModelIndex row = grid->model()->index(0, 1);
            listed = row.data().toString();
            // The single click makes the row current before the double click opens its document
            // window.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(row).center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                               grid->visualRect(row).center());
            QApplication::processEvents();
            const auto windows = MainForm->mdiArea()->subWindowList();
            // The title and text stay empty when no document window opened, which the checks below
            // then report.
            if (auto* window = qobject_cast<TMDIChild*>(windows.value(0))) {
                title = window->windowTitle();
                body = window->RichEdit1->toPlainText();
            }
            // Wait for the daily copy beside the library before closing.
            test_loop::whenTrue([&] { return QFile::exists(copy); },
                                [](bool) { MainForm->close(); });
        });
    EXPECT_EQ(runScrivara(application(), folder), 0);
    EXPECT_EQ(listed, "两淮盐法志");
    EXPECT_TRUE(title.contains("两淮盐法志")) << title.toStdString();
    EXPECT_EQ(body, "盐课");
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messageTexts().join("\n").toStdString();
}
