#pragma once

// A main window over a temporary library, as the program builds it at
// start-up, for tests that drive the real widgets on the offscreen platform.

#include "annotations/JumpWindow.h"
#include "app/MainForm.h"
#include "documents/ProgramDirectory.h"
#include "store/StoreFixture.h"
#include "support/ScriptedDialogs.h"
#include "topics/SelectNodeWindow.h"
#include "topics/TopicEditing.h"
#include "topics/TopicTree.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <memory>

class MainWindowFixture : public StoreFixture {
protected:
    ScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<Tfrmselectnode> selector;
    std::unique_ptr<TForm3> jump;

    // Creates the library (the test fills it first through `conn()` after
    // makeLibrary()), then the window, and opens the datasets in start-up order.
    void startWindow() {
        if (!data) makeLibrary();
        program_directory::set(dir.path());
        form = std::make_unique<TMainForm>();
        form->attachData(data.get());
        jump = std::make_unique<TForm3>(form.get());
        form->attachJumpWindow(jump.get());
        selector = std::make_unique<Tfrmselectnode>(data.get());
        data->openStandingDatasets();
        data->openDocumentDatasets();
        form->resize(1200, 800);
        form->show();
        QApplication::processEvents();
        form->FormActivate();
    }

    void TearDown() override {
        selector.reset();
        jump.reset();
        form.reset();
        StoreFixture::TearDown();
    }

    QTreeWidget* tree() { return form->TreeView1(); }

    // The node whose text starts with `name` followed by its counts.
    QTreeWidgetItem* node(const QString& text) {
        const auto found = tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    // The next showing of the topic selection window picks the topic whose
    // node reads `text`, or whose name is `text` (node "text[..]"), and
    // presses "选定"; with an empty `text` it presses "取消".
    void chooseTopicNext(const QString& text) {
        dialogs.modals.enqueue([text](QDialog* d) {
            auto* window = static_cast<Tfrmselectnode*>(d);
            d->show();
            QApplication::processEvents();
            if (text.isEmpty()) {
                pressIn(window, "SpeedButton3");
            } else {
                QTreeWidget* t = window->topics()->tree();
                t->expandAll();
                auto found = t->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
                if (found.isEmpty())
                    found = t->findItems(text + "[", Qt::MatchStartsWith | Qt::MatchRecursive);
                EXPECT_EQ(found.size(), 1) << text.toStdString();
                if (!found.isEmpty()) {
                    t->scrollToItem(found.first());
                    QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                                      t->visualItemRect(found.first()).center());
                    pressIn(window, "SpeedButton2");
                }
            }
            if (d->isVisible()) d->reject();
            return d->result();
        });
    }

    // Selects the rows of the document list, as control-clicks do.
    void selectListRows(const QList<int>& rows) {
        QTableView* grid = form->DBGrid13;
        grid->clearSelection();
        for (int r : rows)
            grid->selectionModel()->select(grid->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Clicks the button, or triggers the action, named `name` in `root` (the
    // main window's own controls when no root is given) as a user does: it
    // must be there, shown and enabled, so the test also proves the wiring.
    // Document windows have buttons named like the main tool bar's; they
    // are reached by passing the window as root.
    void click(const QString& name, QWidget* root = nullptr) {
        QApplication::processEvents();
        QWidget* scope = root ? root : form.get();
        auto own = [&](QObject* o) {
            if (root) return true;
            for (QObject* p = o; p && p != form.get(); p = p->parent())
                if (qobject_cast<QMdiSubWindow*>(p)) return false;
            return true;
        };
        for (QAbstractButton* b : scope->findChildren<QAbstractButton*>(name)) {
            if (!own(b)) continue;
            ASSERT_TRUE(b->isVisible()) << name.toStdString() << " is not shown";
            ASSERT_TRUE(b->isEnabled()) << name.toStdString() << " is disabled";
            b->click();
            QApplication::processEvents();
            return;
        }
        for (QAction* a : scope->findChildren<QAction*>(name)) {
            if (!own(a)) continue;
            ASSERT_TRUE(a->isEnabled()) << name.toStdString() << " is disabled";
            a->trigger();
            QApplication::processEvents();
            return;
        }
        FAIL() << "no control named " << name.toStdString();
    }

    // Clicks the tool button `name` of `window` as a user does, for code that
    // cannot return early (the answer of a modal window): the button must be
    // there, shown and enabled.
    static bool pressIn(QWidget* window, const char* name) {
        auto* b = window->findChild<QAbstractButton*>(name);
        EXPECT_TRUE(b && b->isVisible() && b->isEnabled()) << name << " cannot be pressed";
        if (!b || !b->isVisible() || !b->isEnabled()) return false;
        b->click();
        QApplication::processEvents();
        return true;
    }

    // Selects `item` and clicks it, as the user does. (A click on a node that
    // is already selected would also start a label edit after a moment.)
    void clickNode(QTreeWidgetItem* item) {
        QApplication::processEvents();
        if (item->isSelected()) tree()->clearSelection();
        tree()->scrollToItem(item);
        const QRect r = tree()->visualItemRect(item);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
    }
};
