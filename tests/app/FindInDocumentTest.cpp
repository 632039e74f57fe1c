// Ctrl+F and F3 in the focused text field, through the real widgets.

#include "search/FindDialog.h"
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>

// Starts the main window in edit mode with one bare QTextEdit in an MDI sub-window, drives the
// find actions, and reads results from the focused widget's cursor.
class FindInDocumentTest : public MainWindowFixture {
protected:
    QTextEdit* editor = nullptr;

    void startWithEditor(const QString& html) {
        startWindow();
        form->findChild<QToolButton*>("SpeedButton1")->click(); // edit mode
        auto* sub = form->mdiArea()->addSubWindow(new QTextEdit);
        editor = static_cast<QTextEdit*>(sub->widget());
        editor->setObjectName("RichEdit1");
        editor->setHtml(html);
        sub->show();
        focus(editor);
    }
    void focus(QWidget* w) {
        // The main window is made active first, because the find actions act on the focused widget
        // and focusWidget() only reports a widget in the active window.
        QApplication::setActiveWindow(form.get());
        w->setFocus();
        QApplication::processEvents();
        // ASSERT in a void helper only returns from focus(); the test goes on, but the failure is
        // still recorded.
        ASSERT_EQ(QApplication::focusWidget(), w);
    }
    void trigger(const char* action) { form->findChild<QAction*>(action)->trigger(); }
    FindDialog* dialog() { return form->findChild<FindDialog*>("FindDialog1"); }
    QString selected() { return editor->textCursor().selectedText(); }
    int selectionStart() { return editor->textCursor().selectionStart(); }
};

TEST_F(FindInDocumentTest, CtrlFFindsAcrossFormattingAndF3GoesOn) {
    startWithEditor("<p>中国历史，<b>中</b><i>国</i>文化；中国。</p>");
    EXPECT_EQ(form->findChild<QAction*>("SearchFind1")->shortcut(), QKeySequence("Ctrl+F"));
    EXPECT_EQ(form->findChild<QAction*>("SearchFindNext1")->shortcut(), QKeySequence("F3"));
    trigger("SearchFind1");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->isVisible());
    dialog()->findText->setText("中国");
    dialog()->findNextButton->click();
    EXPECT_EQ(selected(), "中国");
    EXPECT_EQ(selectionStart(), 0);
    // Positions count plain-text characters: the first five characters precede the second match,
    // which spans a bold and an italic run yet starts at 5, so formatting runs do not split a
    // match.
    dialog()->findNextButton->click(); // bold 中, italic 国
    EXPECT_EQ(selected(), "中国");
    EXPECT_EQ(selectionStart(), 5);

    dialog()->close();
    QApplication::processEvents();
    // F3 reuses the last text and options: the third match starts at 10, five characters after the
    // second.
    trigger("SearchFindNext1"); // F3: the next match, same options
    EXPECT_EQ(selectionStart(), 10);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    trigger("SearchFindNext1"); // no more: a notice, the selection stays
    ASSERT_EQ(dialogs.messages.size(), 1);
    // When nothing remains, exactly one message reaches the scripted dialogs instead of a real
    // box, and the selection stays on the last match.
    EXPECT_EQ(dialogs.messages[0].text, "找不到“中国”。");
    EXPECT_EQ(selectionStart(), 10);
}

TEST_F(FindInDocumentTest, DirectionCaseAndWholeWord) {
    startWithEditor("<p>Word words WORD word</p>");
    // The caret is put at the end so the upward search starts there.
    QTextCursor end = editor->textCursor();
    end.movePosition(QTextCursor::End);
    editor->setTextCursor(end);
    trigger("SearchFind1");
    FindDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    d->findText->setText("word");
    d->up->setChecked(true);
    d->wholeWord->setChecked(true);
    d->findNextButton->click();
    // In "Word words WORD word" the words start at 0, 5, 11 and 16; going up with whole word on
    // and case ignored, the first hit is 16 and the next is "WORD" at 11.
    EXPECT_EQ(selectionStart(), 16); // "word", going up
    d->findNextButton->click();
    EXPECT_EQ(selectionStart(), 11); // "WORD": case does not matter
    d->matchCase->setChecked(true);
    // Going up from 11 with match case on leaves only 0 and 5: "Word" fails on case and "words"
    // fails on whole word, so a not-found message comes and the selection stays at 11.
    d->findNextButton->click(); // "words" is no whole word, "Word" has a capital
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(selectionStart(), 11);
}

TEST_F(FindInDocumentTest, FindsInTheFocusedTextBox) {
    startWithEditor("<p>正文</p>");
    auto* line = new QLineEdit(editor->parentWidget());
    line->setText("ｆｕｌｌ width ＦＵＬＬ");
    line->setCursorPosition(0);
    line->show();
    focus(line);
    trigger("SearchFind1");
    dialog()->findText->setText("ＦＵＬＬ");
    dialog()->findNextButton->click();
    // The full-width capitals find the lower-case full-width word first, so case folding covers
    // full-width letters too.
    EXPECT_EQ(line->selectionStart(), 0); // full-width letters, either case
    dialog()->findNextButton->click();
    // 11 is four letters, a space, "width" and a space past the start.
    EXPECT_EQ(line->selectionStart(), 11);
    EXPECT_EQ(line->selectedText(), "ＦＵＬＬ");
    // The find acted on the focused line edit; the document editor keeps no selection.
    EXPECT_EQ(editor->textCursor().hasSelection(), false);
}
