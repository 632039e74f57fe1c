#pragma once

// A main window over a temporary library, as the program builds it at
// start-up, for tests that drive the real widgets on the offscreen platform.

#include "app/MainForm.h"
#include "store/StoreFixture.h"
#include "support/ScriptedDialogs.h"
#include "topics/TopicTree.h"

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <memory>

class MainWindowFixture : public StoreFixture {
protected:
    ScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;

    // Creates the library (the test fills it first through `conn()` after
    // makeLibrary()), then the window, and opens the datasets in start-up order.
    void startWindow() {
        if (!data) makeLibrary();
        form = std::make_unique<TMainForm>();
        form->attachData(data.get());
        data->openStandingDatasets();
        data->openDocumentDatasets();
        form->resize(1200, 800);
        form->show();
        QApplication::processEvents();
        form->FormActivate();
    }

    void TearDown() override {
        form.reset();
        StoreFixture::TearDown();
    }

    QTreeWidget* tree() { return form->TreeView1(); }

    // The node whose text starts with `name` followed by its counts.
    QTreeWidgetItem* node(const QString& text) {
        const auto found = tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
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
