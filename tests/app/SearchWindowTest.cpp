// The keyword search of the "查 询" tab through the real widgets.

#include "documents/MDIChild.h"
#include "store/SearchIndex.h"
#include "support/MainWindowFixture.h"
#include "ui/DatasetModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QRadioButton>
#include <QToolButton>

class SearchWindowTest : public MainWindowFixture {
protected:
    // RadioButton1 searches titles and RadioButton2 the text; only the keyword is set, and the
    // search starts with clickSearch or the Return key.
    void type(const QString& keyword, bool titles) {
        form->findChild<QRadioButton*>(titles ? "RadioButton1" : "RadioButton2")->setChecked(true);
        auto* edit = form->findChild<QLineEdit*>("Edit4");
        edit->setText(keyword);
    }
    void clickSearch() { form->findChild<QToolButton*>("SpeedButton18")->click(); }
    QString label() { return form->findChild<QLabel*>("Label1")->text(); }
    // The list as the user reads it: "id column|title column" per row.
    QStringList rows() {
        QStringList out;
        QAbstractItemModel* m = form->DBGrid13->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString() + "|" + m->index(r, 1).data().toString();
        return out;
    }
};

TEST_F(SearchWindowTest, ButtonAndEnterListTheMatchesWithTheirCount) {
    makeLibrary();
    // Only the title of the first document and only the text of the second contain "history",
    // ignoring case, so title and text searches each give one row.
    addDocument("HISTORY of China", "only a title match");
    addDocument("其他", "历史 and history");
    addDocument("it's mine", "");
    startWindow();

    type("history", true);
    clickSearch();
    EXPECT_EQ(label(), "  [当前编数] 1篇");
    EXPECT_EQ(rows(), QStringList{"|HISTORY of China"}); // the id column stays blank
    // listSql is compared as an exact string, including the double space in the text variant
    // below.
    EXPECT_EQ(form->listSql, "Select * from mainfile where name like '%history%' ");

    type("history", false);
    QTest::keyClick(form->findChild<QLineEdit*>("Edit4"), Qt::Key_Return);
    EXPECT_EQ(rows(), QStringList{"|其他"});
    EXPECT_EQ(form->listSql, "Select * from mainfile where  text like '%history%' ");

    type("it's", true); // an apostrophe is a character like any other
    clickSearch();
    EXPECT_EQ(rows(), QStringList{"|it's mine"});
    // The apostrophe must neither break the query nor raise a message.
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messageTexts().join('\n').toStdString();

    type("无此词", false);
    clickSearch();
    EXPECT_EQ(label(), "  [当前编数] 0篇");
    EXPECT_TRUE(rows().isEmpty());

    type("", false); // every document, by title
    clickSearch();
    EXPECT_EQ(label(), "  [当前编数] 3篇");
    // An empty keyword lists every document ordered by name, and the wait cursor must be gone
    // afterwards.
    EXPECT_EQ(form->listSql, "Select * from mainfile order by name");
    EXPECT_EQ(rows().size(), 3);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SearchWindowTest, AResultRowOpensLikeARowOfATopic) {
    makeLibrary();
    addDocument("甲", "");
    const qint64 doc = addDocument("乙 文章", "正文");
    startWindow();
    type("乙", true);
    clickSearch();
    ASSERT_EQ(rows(), QStringList{"|乙 文章"});
    const QRect r = form->DBGrid13->visualRect(form->gridModel->index(0, 1));
    QTest::mouseClick(form->DBGrid13->viewport(), Qt::LeftButton, {}, r.center());
    // A single click on the row makes that document the current record of ADOTmain.
    EXPECT_EQ(data->ADOTmain->asInteger("id"), doc);
    // A double click opens exactly one document window, and its caption id is the document's.
    QTest::mouseDClick(form->DBGrid13->viewport(), Qt::LeftButton, {}, r.center());
    const auto windows = form->mdiArea()->subWindowList();
    ASSERT_EQ(windows.size(), 1);
    auto* child = qobject_cast<TMDIChild*>(windows[0]);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->captionId(), doc);
}

TEST_F(SearchWindowTest, ALibraryWithoutIndexGetsOneOnTheFirstSearch) {
    makeLibrary();
    // Of the 120 indices, the 40 multiples of 3 get "别的" and the other 80 get "正文", hence the 80
    // results below.
    for (int i = 0; i < 120; ++i)
        addDocument(QStringLiteral("文章 %1").arg(i), i % 3 ? "正文" : "别的");
    // Dropping both index tables leaves a library with no search index; the first search must
    // build a complete one that verifies without errors and leave no progress dialog behind.
    exec("DROP TABLE searchgram");
    exec("DROP TABLE searchinfo");
    startWindow();
    type("正文", false);
    clickSearch();
    EXPECT_EQ(label(), "  [当前编数] 80篇");
    EXPECT_TRUE(search_index::complete(conn()));
    EXPECT_EQ(search_index::verify(conn()), QStringList());
    EXPECT_EQ(form->findChild<QProgressDialog*>("IndexProgress"), nullptr);
}
