/*
 * Builds a find dialog and the Ctrl+F and F3 commands that search whichever text field last had
 * the focus. FindCommands keeps the target field in a QPointer, so it becomes null if that field
 * is destroyed. It also keeps the last options and creates the dialog lazily, once, parented to
 * the owner. Clicking the dialog's button emits its findNext signal, which copies the dialog's
 * options into m_last and runs the search. findIn selects the next match: in a line edit by a
 * plain string search from the selection edge, in a rich or plain text editor through
 * QTextDocument::find from the current cursor.
 */
#include "search/FindDialog.h"

#include "ui/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

FindDialog::FindDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("FindDialog1");
    setWindowTitle(tr("查找"));
    auto* label = new QLabel(tr("查找内容(&N):"), this);
    findText = new QLineEdit(this);
    findText->setObjectName("FindText");
    label->setBuddy(findText);
    matchCase = new QCheckBox(tr("区分大小写(&C)"), this);
    matchCase->setObjectName("MatchCase");
    wholeWord = new QCheckBox(tr("全字匹配(&W)"), this);
    wholeWord->setObjectName("WholeWord");
    auto* direction = new QGroupBox(tr("方向"), this);
    up = new QRadioButton(tr("向上(&U)"), direction);
    up->setObjectName("FindUp");
    down = new QRadioButton(tr("向下(&D)"), direction);
    down->setObjectName("FindDown");
    down->setChecked(true);
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(up);
    directionLayout->addWidget(down);
    findNextButton = new QPushButton(tr("查找下一个(&F)"), this);
    findNextButton->setObjectName("FindNextButton");
    findNextButton->setDefault(true);
    auto* cancel = new QPushButton(tr("取消"), this);
    cancel->setObjectName("FindCancel");

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(findText, 0, 1, 1, 2);
    grid->addWidget(findNextButton, 0, 3);
    auto* checks = new QVBoxLayout;
    checks->addWidget(wholeWord);
    checks->addWidget(matchCase);
    grid->addLayout(checks, 1, 0, 1, 2);
    grid->addWidget(direction, 1, 2);
    grid->addWidget(cancel, 1, 3, Qt::AlignTop);

    // Find Next stays disabled while the box is empty, so a search never runs without text; it is
    // called once here so the button starts in the right state.
    auto enable = [this] { findNextButton->setEnabled(!findText->text().isEmpty()); };
    connect(findText, &QLineEdit::textChanged, this, enable);
    enable();
    connect(findNextButton, &QPushButton::clicked, this, &FindDialog::findNext);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

FindOptions FindDialog::options() const {
    return {findText->text(), down->isChecked(), matchCase->isChecked(), wholeWord->isChecked()};
}

void FindDialog::setOptions(const FindOptions& o) {
    findText->setText(o.text);
    (o.down ? down : up)->setChecked(true);
    matchCase->setChecked(o.matchCase);
    wholeWord->setChecked(o.wholeWord);
}

// ------------------------------------------------------------------------

namespace {

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool wholeWordAt(const QString& text, qsizetype at, qsizetype length) {
    // The string's edges count as word boundaries. Searching "foo" in "foo_bar" gives a hit at 0,
    // but '_' follows it, so the hit is rejected.
    return (at == 0 || !isWordChar(text.at(at - 1))) &&
           (at + length >= text.size() || !isWordChar(text.at(at + length)));
}

// The next match in a plain string, searching from `from` down or up.
qsizetype findInString(const QString& text, qsizetype from, const FindOptions& o) {
    const Qt::CaseSensitivity cs = o.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const qsizetype n = o.text.size();
    if (o.down) {
        // Each rejected hit is retried from one past its start, so an overlapping later occurrence
        // is still found.
        for (qsizetype at = text.indexOf(o.text, from, cs); at >= 0;
             at = text.indexOf(o.text, at + 1, cs))
            if (!o.wholeWord || wholeWordAt(text, at, n)) return at;
    } else {
        // Starting at from - n means a match must end at or before `from`. For "abcabc" with from
        // 6 and text "abc", at is 3 and lastIndexOf finds 3. If from is less than n, the loop
        // never runs and -1 is returned.
        for (qsizetype at = from - n; at >= 0; --at) {
            at = text.lastIndexOf(o.text, at, cs);
            if (at < 0) break;
            if (!o.wholeWord || wholeWordAt(text, at, n)) return at;
        }
    }
    return -1;
}

} // namespace

FindCommands::FindCommands(QWidget* owner) : QObject(owner), m_owner(owner) {
    find = new QAction(tr("查找..."), owner);
    find->setObjectName("SearchFind1");
    find->setShortcut(QKeySequence("Ctrl+F"));
    find->setShortcutContext(Qt::ApplicationShortcut);
    findNext = new QAction(tr("查找下一个"), owner);
    findNext->setObjectName("SearchFindNext1");
    findNext->setShortcut(QKeySequence("F3"));
    findNext->setShortcutContext(Qt::ApplicationShortcut);
    owner->addAction(find);
    owner->addAction(findNext);
    connect(find, &QAction::triggered, this, &FindCommands::openDialog);
    connect(findNext, &QAction::triggered, this, &FindCommands::runFindNext);
}

bool FindCommands::isTextField(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
           qobject_cast<QPlainTextEdit*>(w);
}

void FindCommands::openDialog() {
    QWidget* focus = QApplication::focusWidget();
    // The target changes only when focus is in a text field outside the dialog, so the dialog's
    // own find box never becomes the target.
    if (isTextField(focus) && (!m_dialog || !m_dialog->isAncestorOf(focus))) m_target = focus;
    if (!m_target) return; // no text field to search
    if (!m_dialog) {
        // Created on the first open and reused after that; it starts with the last options used.
        m_dialog = new FindDialog(m_owner);
        m_dialog->setOptions(m_last);
        connect(m_dialog, &FindDialog::findNext, this, [this] {
            // The options are copied on every click, so a later F3 repeats exactly what the dialog
            // last searched for.
            m_last = m_dialog->options();
            runFindNext();
        });
    }
    // Start with the selected word, as find dialogs do.
    if (auto* e = qobject_cast<QTextEdit*>(m_target.data());
        e && e->textCursor().hasSelection() &&
        !e->textCursor().selectedText().contains(QChar(0x2029)))
        m_dialog->findText->setText(e->textCursor().selectedText());
    else if (auto* l = qobject_cast<QLineEdit*>(m_target.data()); l && l->hasSelectedText())
        m_dialog->findText->setText(l->selectedText());
    // These calls bring an already open or hidden dialog to the front; focusing the box and
    // selecting all lets typing replace the prefilled text.
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
    m_dialog->findText->setFocus();
    m_dialog->findText->selectAll();
}

void FindCommands::runFindNext() {
    QWidget* focus = QApplication::focusWidget();
    // Same target rule as openDialog, so F3 pressed while the dialog has focus still searches the
    // field chosen before.
    if (isTextField(focus) && (!m_dialog || !m_dialog->isAncestorOf(focus))) m_target = focus;
    // m_last is filled only from the dialog, so before its first use F3 opens the dialog instead.
    if (m_last.text.isEmpty()) {
        openDialog(); // nothing to find yet: ask what
        return;
    }
    if (!m_target) return;
    // The message is parented to the dialog while it is visible, so it appears above the dialog
    // rather than behind it.
    if (!findIn(m_target, m_last))
        Dialogs::current().message(
            m_dialog && m_dialog->isVisible() ? static_cast<QWidget*>(m_dialog) : m_owner,
            tr("查找"), tr("找不到“%1”。").arg(m_last.text), QMessageBox::Information);
}

bool FindCommands::findIn(QWidget* target, const FindOptions& o) {
    if (o.text.isEmpty()) return false;
    if (auto* line = qobject_cast<QLineEdit*>(target)) {
        const QString text = line->text();
        qsizetype from = line->cursorPosition();
        // Searching from the far edge of the selection skips the current match. In "abc abc" with
        // 0–3 selected, a downward search starts at 3 and selects 4–7.
        if (line->hasSelectedText()) from = o.down ? line->selectionEnd() : line->selectionStart();
        const qsizetype at = findInString(text, from, o);
        if (at < 0) return false;
        line->setSelection(int(at), int(o.text.size()));
        return true;
    }
    // The document and cursor come from whichever editor type the target is; any other widget
    // finds nothing.
    QTextDocument* doc = nullptr;
    QTextCursor cursor;
    if (auto* edit = qobject_cast<QTextEdit*>(target)) {
        doc = edit->document();
        cursor = edit->textCursor();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
        doc = plain->document();
        cursor = plain->textCursor();
    } else {
        return false;
    }
    // The document's text is searched as the user reads it, whatever
    // formatting runs a match spans.
    QTextDocument::FindFlags flags;
    if (!o.down) flags |= QTextDocument::FindBackward;
    if (o.matchCase) flags |= QTextDocument::FindCaseSensitively;
    if (o.wholeWord) flags |= QTextDocument::FindWholeWords;
    // The search starts from the editor's current cursor, so a repeated search moves on from the
    // match selected last time.
    const QTextCursor found = doc->find(o.text, cursor, flags);
    // A null cursor means no match; the editor's cursor and view are left as they were.
    if (found.isNull()) return false;
    if (auto* edit = qobject_cast<QTextEdit*>(target)) {
        edit->setTextCursor(found);
        edit->ensureCursorVisible();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
        plain->setTextCursor(found);
        plain->ensureCursorVisible();
    }
    return true;
}
