// The main window's modes, menus and small commands through the real widgets.

#include "app/EditCommands.h"
#include "capture/CaptureWindow.h"
#include "documents/DocumentCommands.h"
#include "support/EventLoop.h"
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace {

// Only visible menu bar actions are listed, in menu bar order, because the two modes show
// different menus rather than different menu bars.
QStringList visibleMenus(TMainForm* form) {
    QStringList out;
    for (QAction* a : form->menuBar()->actions())
        if (a->isVisible()) out << a->text();
    return out;
}

// The fields are, in order, Panel2 shown, the edit toolbar shown, SpeedButton5 enabled,
// SpeedButton2 enabled, the MDI area shown and the visible menus; the defaulted equality lets a
// whole mode be compared at once.
struct ModeSnapshot {
    bool panel, editBar, mEnabled, unlinkEnabled, mdi;
    QStringList menus;
    bool operator==(const ModeSnapshot&) const = default;
};

ModeSnapshot snapshot(TMainForm* form) {
    // The order of the values must follow the field order of ModeSnapshot, since the braces fill
    // it by position.
    return {!form->Panel2->isHidden(),       form->editToolBarShown(),
            form->SpeedButton5->isEnabled(), form->SpeedButton2->isEnabled(),
            !form->mdiArea()->isHidden(),    visibleMenus(form)};
}

} // namespace

class MainFormTest : public MainWindowFixture {};

TEST_F(MainFormTest, ShowTogglesBetweenTheTwoModes) {
    startWindow();
    const ModeSnapshot browse = snapshot(form.get());
    // The menu texts differ in spacing between the modes, so the lists are compared as exact
    // strings.
    EXPECT_EQ(browse, (ModeSnapshot{true, false, false, true, false, {"文 件", " 帮 助"}}));

    click("SpeedButton1");
    const ModeSnapshot edit = snapshot(form.get());
    EXPECT_EQ(edit, (ModeSnapshot{false,
                                  true,
                                  true,
                                  false,
                                  true,
                                  {" 文 件 ", " 编 辑 ", " 格 式 ", " 视窗排列", " 帮 助"}}));

    // Clicking SpeedButton1 a second time must give back exactly the browse snapshot taken after
    // start-up.
    click("SpeedButton1");
    EXPECT_EQ(snapshot(form.get()), browse);
}

TEST_F(MainFormTest, MenusCarryTheirItemsAndShortcuts) {
    startWindow();
    QStringList items;
    // Separators are recorded as "-" so their positions in the menu are checked as well.
    for (QAction* a : form->editFileMenu->actions())
        items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, QStringList({"新建文件", "删除文件", "-", "保存", "-", "退出系统"}));
    items.clear();
    for (QAction* a : form->editMenu->actions())
        items << (a->isSeparator() ? "-" : a->text() + "|" + a->shortcut().toString());
    EXPECT_EQ(items, QStringList({"剪切|Ctrl+X", "复制|Ctrl+C", "粘贴|Ctrl+V", "-", "撤销|Ctrl+Z",
                                  "-", "全选|Ctrl+A"}));
    items.clear();
    // No document window is open, so apart from separators only the four arrangement commands are
    // expected.
    for (QAction* a : form->windowMenu->actions())
        if (!a->isSeparator()) items << a->text();
    EXPECT_EQ(items,
              QStringList({"&Cascade", "Tile &Horizontally", "Tile &Vertically", "&Minimize All"}));
    EXPECT_EQ(form->helpMenu->actions().value(0)->text(), " 关于作者");
}

TEST_F(MainFormTest, EditCommandsFollowTheFocusedControl) {
    startWindow();
    EditCommands* cmds = form->editCommands;
    click("SpeedButton1"); // edit mode
    // Nothing that takes text has the focus.
    form->TreeView1()->setFocus();
    // Lets the focus change be delivered before the action states, which follow the focused
    // control, are read.
    QApplication::processEvents();
    EXPECT_FALSE(cmds->cut->isEnabled());
    EXPECT_FALSE(cmds->bold->isEnabled());

    auto* sub = form->mdiArea()->addSubWindow(new QTextEdit);
    auto* editor = static_cast<QTextEdit*>(sub->widget());
    editor->setObjectName("RichEdit1");
    sub->show();
    // The main window is made active because a widget in an inactive window does not become the
    // focus widget, and the ASSERT below depends on it.
    QApplication::setActiveWindow(form.get());
    editor->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), editor);
    EXPECT_TRUE(cmds->copy->isEnabled());
    EXPECT_TRUE(cmds->bold->isEnabled());
    // A newly made editor has no undo steps, so undo stays off until text is typed.
    EXPECT_FALSE(cmds->undo->isEnabled()); // nothing to undo yet

    QTest::keyClicks(editor, "abc");
    EXPECT_TRUE(cmds->undo->isEnabled());
    // Bold at the caret applies to what is typed next, and the check mark
    // follows the format at the caret.
    cmds->bold->trigger();
    // The text is now "abcXY", with only "XY" bold; a cursor's format is that of the character
    // before it, so position 1 (after "a") reads plain and position 5 (after "Y") reads bold.
    QTest::keyClicks(editor, "XY");
    EXPECT_TRUE(cmds->bold->isChecked());
    QTextCursor c = editor->textCursor();
    c.setPosition(1);
    editor->setTextCursor(c);
    EXPECT_FALSE(cmds->bold->isChecked());
    c.setPosition(5);
    editor->setTextCursor(c);
    EXPECT_TRUE(cmds->bold->isChecked());

    cmds->alignCenter->trigger();
    // The alignment actions are exclusive: checking centre clears left.
    EXPECT_TRUE(cmds->alignCenter->isChecked());
    EXPECT_FALSE(cmds->alignLeft->isChecked());
    cmds->bullets->trigger();
    EXPECT_TRUE(editor->textCursor().currentList());
    EXPECT_TRUE(cmds->bullets->isChecked());

    // A plain text box takes cut and paste, but no formatting.
    auto* line = new QLineEdit(form->Panel2);
    line->show();
    form->setBrowseMode();
    line->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(cmds->paste->isEnabled());
    EXPECT_FALSE(cmds->bold->isEnabled());
}

TEST_F(MainFormTest, FontCommandNeedsADocumentWindowAndKeepsTheBaseFont) {
    startWindow();
    click("SpeedButton1"); // edit mode, where "字" is shown
    click("ToolButton19");
    // With no document window open the command opens no font dialog.
    EXPECT_EQ(dialogs.fontDialogs, 0);

    auto* sub = form->mdiArea()->addSubWindow(new QTextEdit);
    auto* editor = static_cast<QTextEdit*>(sub->widget());
    editor->setObjectName("RichEdit1");
    sub->show();
    form->mdiArea()->setActiveSubWindow(sub);
    editor->setPlainText("hello");
    QTextCursor c = editor->textCursor();
    c.setPosition(0);
    // Selects "he", positions 0 to 2 of "hello", so that the chosen font applies to those two
    // characters alone.
    c.setPosition(2, QTextCursor::KeepAnchor);
    editor->setTextCursor(c);
    const QFont base = editor->document()->defaultFont();
    QFont chosen("DejaVu Serif");
    chosen.setPointSize(21);
    chosen.setItalic(true);
    dialogs.fonts.enqueue(chosen);
    click("ToolButton19");
    EXPECT_EQ(dialogs.fontDialogs, 1);
    c.setPosition(1);
    // Position 1 lies inside the selection and takes the chosen size and italic; position 4, after
    // the first "l", keeps its own size, and the document's default font stays as it was.
    EXPECT_EQ(c.charFormat().font().pointSize(), 21);
    EXPECT_TRUE(c.charFormat().font().italic());
    c.setPosition(4);
    EXPECT_NE(c.charFormat().font().pointSize(), 21);
    EXPECT_EQ(editor->document()->defaultFont(), base);

    // An empty entry in the queue answers the font dialog as cancelled; even with all the text
    // selected, position 4 still does not have size 21.
    dialogs.fonts.enqueue(std::nullopt); // cancelled: nothing changes
    editor->selectAll();
    click("FontEdit1"); // the same command from the format menu
    c.setPosition(4);
    EXPECT_NE(c.charFormat().font().pointSize(), 21);
}

TEST_F(MainFormTest, AboutBoxIsAFixedDialogWithReturnAsDefault) {
    startWindow();
    bool seen = false;
    // The queued function is given the next modal dialog in place of running it, and its return
    // value is used as the dialog's result.
    dialogs.modals.enqueue([&](QDialog* box) {
        seen = true;
        EXPECT_EQ(box->windowTitle(), "关于作者");
        auto* ok = box->findChild<QPushButton*>("OKButton");
        EXPECT_TRUE(ok && ok->isDefault() && ok->text() == "返回");
        // Equal minimum and maximum sizes mean the box cannot be resized.
        EXPECT_EQ(box->minimumSize(), box->maximumSize());
        return int(QDialog::Accepted);
    });
    form->helpMenu->actions().value(0)->trigger();
    EXPECT_TRUE(seen);
}

TEST_F(MainFormTest, WindowListActivatesThePickedWindow) {
    startWindow();
    form->setEditMode();
    QMdiSubWindow* first = form->mdiArea()->addSubWindow(new QTextEdit);
    first->setWindowTitle("01《一》");
    first->show();
    QMdiSubWindow* second = form->mdiArea()->addSubWindow(new QTextEdit);
    second->setWindowTitle("02《二》");
    second->show();
    form->mdiArea()->setActiveSubWindow(second);
    // The signal is emitted by hand because the menu is never opened in the test; the window
    // entries are found after it, matched by the end of their text.
    emit form->windowMenu->aboutToShow();
    QAction* pick = nullptr;
    for (QAction* a : form->windowMenu->actions())
        if (a->text().endsWith("01《一》")) pick = a;
    ASSERT_NE(pick, nullptr);
    pick->trigger();
    EXPECT_EQ(form->mdiArea()->activeSubWindow(), first);
    // Minimize All is found by object name, and it must minimise every sub-window, not only the
    // active one.
    form->findChild<QAction*>("WindowMinimizeAll1")->trigger();
    EXPECT_TRUE(first->isMinimized());
    EXPECT_TRUE(second->isMinimized());
}

TEST_F(MainFormTest, ExitFromEitherFileMenuClosesTheWindow) {
    startWindow();
    for (const char* name : {"N20", "FileExit1"}) {
        // The form is shown again on each pass because the previous exit item hid it.
        form->show();
        ASSERT_TRUE(form->isVisible());
        form->findChild<QAction*>(name)->trigger();
        EXPECT_FALSE(form->isVisible()) << name;
    }
}

TEST_F(MainFormTest, WidgetsCarryTheirNamesForTools) {
    startWindow();
    for (const char* name : {"TreeView1", "DBGrid13", "Label1", "Panel2", "PageControl2",
                             "PageControl3", "ToolBar4", "SpeedButton16", "btbiaodw"}) {
        auto* w = form->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        // Hidden widgets must exist, but only visible ones are checked for their description.
        if (w->isVisible()) {
            EXPECT_EQ(w->accessibleDescription(), name);
        }
    }
    for (QToolButton* b : form->topics()->toolBar()->findChildren<QToolButton*>()) {
        // Speed buttons with no text show an icon alone, so each must have a tooltip.
        if (b->text().isEmpty() && b->objectName().startsWith("SpeedButton")) {
            EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
        }
    }
}

TEST_F(MainFormTest, FocusComingBackFromAnotherWindowRebuildsAndReturnsToBrowseMode) {
    startWindow();
    form->setEditMode();
    // The topic is added behind the shown tree; its node appearing later shows that the tree was
    // rebuilt.
    addTopic("Added meanwhile", 0, 1);
    // Another window of the program has the focus, then closes and the focus
    // comes back to a control of the main window.
    QDialog other(form.get());
    auto* box = new QLineEdit(&other);
    other.show();
    QApplication::setActiveWindow(&other);
    box->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), box);
    other.hide();
    QApplication::setActiveWindow(form.get());
    form->TreeView1()->setFocus();
    // The activation runs once the event that moved the focus is done.
    EXPECT_TRUE(test_loop::spinUntil([&] { return form->isBrowseMode(); }));
    EXPECT_NE(node("Added meanwhile[0/0]"), nullptr);

    // A message box closing is not an activation.
    form->setEditMode();
    QMessageBox box2(QMessageBox::Information, "t", "x", QMessageBox::Ok, form.get());
    box2.show();
    QApplication::setActiveWindow(&box2);
    box2.button(QMessageBox::Ok)->setFocus();
    QApplication::processEvents();
    box2.hide();
    QApplication::setActiveWindow(form.get());
    form->TreeView1()->setFocus();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(form->isBrowseMode());
}

TEST_F(MainFormTest, QuickCaptureMinimisesThenBringsTheWindowBackMaximised) {
    startWindow();
    Tfrmget capture(md(), selector.get());
    form->attachCaptureWindow(&capture);
    bool minimisedMeanwhile = false;
    // Runs while the capture dialog would be modal: it records whether the main form is minimised
    // at that moment, then rejects as the close button does.
    dialogs.modals.enqueue([&](QDialog* d) {
        EXPECT_EQ(d, &capture);
        minimisedMeanwhile = form->isMinimized();
        d->show();
        QApplication::processEvents();
        d->reject(); // the close button
        return d->result();
    });
    click("SpeedButton6");
    EXPECT_TRUE(minimisedMeanwhile);
    // After the capture dialog closes, the form must be maximised and the ADOTgl2 dataset open.
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(md()->ADOTgl2->isActive());
}

TEST_F(MainFormTest, AClickIntoTheTreeFromADocumentWindowActsOnTheRebuiltTree) {
    makeLibrary();
    const qint64 topic = addTopic("Topic", 0, 1);
    const qint64 doc = addDocument("Doc");
    addLink(topic, doc, topic);
    startWindow();
    md()->ADOTmain->locate("id", {doc});
    form->documents()->BitBtn3Click(); // the editor of the document has the focus
    QApplication::processEvents();
    form->setBrowseMode(); // "显示"
    // The node text carries the counts, one document here; its position is read from the tree as
    // rebuilt by the switch to browse mode.
    QTreeWidgetItem* n = node("Topic[1/0]");
    ASSERT_NE(n, nullptr);
    const QPoint at = tree()->visualItemRect(n).center();
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at);
    // Two event passes let work queued by the click itself run before the selection and label are
    // read.
    QApplication::processEvents();
    QApplication::processEvents();
    // The click selected the node of the rebuilt tree and listed its document.
    ASSERT_FALSE(tree()->selectedItems().isEmpty());
    EXPECT_EQ(tree()->selectedItems().first()->text(0), "Topic[1/0]");
    EXPECT_EQ(form->Label1->text(), QStringLiteral("   [当前编数] 1篇"));
}

TEST_F(MainFormTest, TheBookshelfAndTheSearchTabAreIn宋体) {
    startWindow();
    for (const char* name : {"Edit4", "RadioButton1", "RadioButton2", "TreeView1", "DBGrid13"}) {
        auto* w = form->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        // Both the family and a pixel size of 15 must match for each widget.
        EXPECT_EQ(w->font().family(), "宋体") << name;
        EXPECT_EQ(w->font().pixelSize(), 15) << name;
    }
}
