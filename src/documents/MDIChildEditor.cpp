/*
 * Runs the keyword highlighting and the editor pop-up menu's commands. Highlighting swaps the text
 * stack from the editor to a separate view that holds a plain copy of the text with each keyword
 * occurrence coloured blue. Turning it off carries the view's caret back into the editor. The
 * colour commands merge a foreground colour into the editor's current format, and the marker
 * commands insert red marker text at the cursor.
 */
#include "documents/MDIChild.h"

#include "documents/HighlightScan.h"

#include <QLineEdit>
#include <QStackedLayout>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>

namespace {

const QColor kBlack{0, 0, 0};
const QColor kRed{255, 0, 0};
const QColor kBlue{0, 0, 255};
const QColor kGreen{0, 128, 0};

} // namespace

// ---------------------------------------------------------------- highlighting

void TMDIChild::SpeedButton3Click() {
    // Turning on first moves the editor caret to the start, which drops any selection in the
    // editor, and then shows the view in the editor's place.
    if (SpeedButton3->isChecked()) {
        QTextCursor editorCursor = RichEdit1->textCursor();
        editorCursor.movePosition(QTextCursor::Start);
        RichEdit1->setTextCursor(editorCursor);

        // A fresh plain copy: nothing of the last pass's colouring survives.
        RichEdit3->document()->setPlainText(RichEdit1->toPlainText());
        m_textStack->setCurrentWidget(RichEdit3);

        QTextCursor view(RichEdit3->document());
        const QString keyword = Edit2->text();
        QTextCharFormat blue;
        blue.setForeground(kBlue);
        // Each offset from the scan gets the keyword's length coloured blue; for example, the
        // keyword "ab" at offset 3 colours the characters at 3 and 4.
        for (const qsizetype at : highlight::occurrences(RichEdit3->toPlainText(), keyword)) {
            view.setPosition(int(at));
            view.setPosition(int(at + keyword.size()), QTextCursor::KeepAnchor);
            view.mergeCharFormat(blue);
        }
        // The selection stays on the last coloured occurrence.
        RichEdit3->setTextCursor(view);
    } else {
        // Turning off takes the start of the view's selection as the editor's new caret, which is
        // usually the last coloured occurrence.
        const int caret = RichEdit3->textCursor().selectionStart();
        QTextCursor editorCursor = RichEdit1->textCursor();
        // characterCount includes the closing paragraph separator, so the last valid position is
        // the count minus one: "abc" gives 4, so the caret is clamped to at most 3.
        editorCursor.setPosition(std::clamp(caret, 0, RichEdit1->document()->characterCount() - 1));
        RichEdit1->setTextCursor(editorCursor);
        m_textStack->setCurrentWidget(RichEdit1);
    }
}

// ---------------------------------------------------------------- pop-up menu

void TMDIChild::setColour(const QColor& colour) {
    QTextCharFormat f;
    f.setForeground(colour);
    // On the selection, or on the text typed next when nothing is selected.
    RichEdit1->mergeCurrentCharFormat(f);
}

// Both markers go in red at the editor's cursor, and the moved cursor is handed back to the editor
// so that typing continues after the marker.
void TMDIChild::insertMarker(const QString& marker) {
    setColour(kRed);
    QTextCursor c = RichEdit1->textCursor();
    QTextCharFormat f = c.charFormat();
    f.setForeground(kRed);
    // A selection is replaced by the marker, not enclosed by it.
    c.insertText(marker, f);
    RichEdit1->setTextCursor(c);
}

void TMDIChild::N1Click() {
    insertMarker(QStringLiteral("/<"));
}
void TMDIChild::N2Click() {
    insertMarker(QStringLiteral(">/"));
}
void TMDIChild::N4Click() {
    setColour(kBlack);
}
void TMDIChild::N5Click() {
    setColour(kRed);
}
void TMDIChild::N6Click() {
    setColour(kBlue);
}
void TMDIChild::N7Click() {
    setColour(kGreen);
}
