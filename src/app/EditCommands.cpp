/*
 * Creates the edit and rich-text actions on the owner and keeps them in step with the focused text
 * control. focusChanged tracks a focused QLineEdit, QTextEdit or QPlainTextEdit, moves this
 * object's connections to it and calls refresh. refresh sets which actions are enabled, and
 * followCaret sets the check marks from the caret's format, alignment and list. Plain edit
 * commands are called by slot name on the focused control. Formatting commands act only on a
 * writable QTextEdit that accepts rich text. Clipboard changes also trigger refresh.
 */
#include "app/EditCommands.h"

#include "ui/Icons.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>

EditCommands::EditCommands(QWidget* owner) : QObject(owner) {
    // An ApplicationShortcut key works whichever window of the program is active. An empty key
    // sequence leaves the action with no shortcut, and an empty tip leaves the default tool tip.
    auto make = [owner](const char* name, const QString& text, const QIcon& icon,
                        const QKeySequence& keys, const QString& tip, bool checkable) {
        auto* a = new QAction(icon, text, owner);
        a->setObjectName(name);
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::ApplicationShortcut);
        }
        if (!tip.isEmpty()) a->setToolTip(tip);
        a->setCheckable(checkable);
        owner->addAction(a);
        return a;
    };
    cut = make("EditCut1", tr("剪切"), icons::cut(), QKeySequence("Ctrl+X"), "Cut", false);
    copy = make("EditCopy1", tr("复制"), icons::copy(), QKeySequence("Ctrl+C"), "Copy", false);
    paste = make("EditPaste1", tr("粘贴"), icons::paste(), QKeySequence("Ctrl+V"), "Paste", false);
    undo = make("EditUndo1", tr("撤销"), icons::undo(), QKeySequence("Ctrl+Z"), "Undo", false);
    selectAll =
        make("EditSelectAll1", tr("全选"), QIcon(), QKeySequence("Ctrl+A"), QString(), false);
    bold = make("RichEditBold1", tr("粗体"), icons::bold(), QKeySequence("Ctrl+B"), "Bold", true);
    italic = make("RichEditItalic1", tr("斜体"), icons::italic(), QKeySequence("Ctrl+I"), "Italic",
                  true);
    underline = make("RichEditUnderline1", tr("下划线"), icons::underline(), QKeySequence("Ctrl+U"),
                     "Underline", true);
    strikeout = make("RichEditStrikeOut1", tr("删除线"), icons::strikeout(), QKeySequence(),
                     "Strikeout", true);
    alignCenter =
        make("RichEditAlignCenter1", tr("居中"), QIcon(), QKeySequence(), QString(), true);
    alignLeft = make("RichEditAlignLeft1", tr("左对齐"), QIcon(), QKeySequence(), QString(), true);
    alignRight =
        make("RichEditAlignRight1", tr("右对齐"), QIcon(), QKeySequence(), QString(), true);
    bullets = make("RichEditBullets1", tr("分项"), QIcon(), QKeySequence(), QString(), true);

    // The names are slots that QLineEdit, QTextEdit and QPlainTextEdit all have, so one call
    // covers each kind of control.
    connect(cut, &QAction::triggered, this, [this] { runOnFocus("cut"); });
    connect(copy, &QAction::triggered, this, [this] { runOnFocus("copy"); });
    connect(paste, &QAction::triggered, this, [this] { runOnFocus("paste"); });
    connect(undo, &QAction::triggered, this, [this] { runOnFocus("undo"); });
    connect(selectAll, &QAction::triggered, this, [this] { runOnFocus("selectAll"); });
    // A checkable action passes its new checked state, so pressing Bold on text that is already
    // bold turns the weight back to normal.
    connect(bold, &QAction::triggered, this, [this](bool on) {
        // Each of the four changes ignores the second argument, the current format, and sets only
        // its own property.
        mergeCharFormat([on](QTextCharFormat& f, const QTextCharFormat&) {
            f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        });
    });
    connect(italic, &QAction::triggered, this, [this](bool on) {
        mergeCharFormat([on](QTextCharFormat& f, const QTextCharFormat&) { f.setFontItalic(on); });
    });
    connect(underline, &QAction::triggered, this, [this](bool on) {
        mergeCharFormat(
            [on](QTextCharFormat& f, const QTextCharFormat&) { f.setFontUnderline(on); });
    });
    connect(strikeout, &QAction::triggered, this, [this](bool on) {
        mergeCharFormat(
            [on](QTextCharFormat& f, const QTextCharFormat&) { f.setFontStrikeOut(on); });
    });
    connect(alignCenter, &QAction::triggered, this, [this] { setAlignment(Qt::AlignHCenter); });
    connect(alignLeft, &QAction::triggered, this, [this] { setAlignment(Qt::AlignLeft); });
    connect(alignRight, &QAction::triggered, this, [this] { setAlignment(Qt::AlignRight); });
    connect(bullets, &QAction::triggered, this, [this] { toggleBullets(); });

    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { focusChanged(now); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &EditCommands::refresh);
    // Sets the actions up for the control that already has focus when this object is built.
    focusChanged(QApplication::focusWidget());
}

QTextEdit* EditCommands::focusedRichEditor() const {
    // The QPointer reads null once the editor is deleted, so a destroyed editor counts as none.
    return m_editor && m_editor->acceptRichText() && !m_editor->isReadOnly() ? m_editor.data()
                                                                             : nullptr;
}

void EditCommands::focusChanged(QWidget* now) {
    // Focus moving into a menu or a tool bar keeps the editor it came from.
    if (now && !qobject_cast<QLineEdit*>(now) && !qobject_cast<QTextEdit*>(now) &&
        !qobject_cast<QPlainTextEdit*>(now))
        now = nullptr;
    // Drops every connection from the previous control to this object, so only the current control
    // drives refresh and followCaret.
    if (m_editor) disconnect(m_editor, nullptr, this, nullptr);
    if (m_focus) {
        if (auto* line = qobject_cast<QLineEdit*>(m_focus.data()))
            disconnect(line, nullptr, this, nullptr);
        if (auto* plain = qobject_cast<QPlainTextEdit*>(m_focus.data()))
            disconnect(plain, nullptr, this, nullptr);
    }
    m_focus = now;
    // m_editor holds only a QTextEdit; m_focus holds whichever of the three kinds took focus.
    m_editor = qobject_cast<QTextEdit*>(now);
    if (m_editor) {
        // Both a caret move and a format change at the caret update the check marks.
        connect(m_editor, &QTextEdit::cursorPositionChanged, this, &EditCommands::followCaret);
        connect(m_editor, &QTextEdit::currentCharFormatChanged, this, &EditCommands::followCaret);
        connect(m_editor, &QTextEdit::undoAvailable, this, &EditCommands::refresh);
        connect(m_editor, &QTextEdit::copyAvailable, this, &EditCommands::refresh);
    } else if (auto* line = qobject_cast<QLineEdit*>(now)) {
        connect(line, &QLineEdit::textChanged, this, &EditCommands::refresh);
        connect(line, &QLineEdit::selectionChanged, this, &EditCommands::refresh);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(now)) {
        connect(plain, &QPlainTextEdit::undoAvailable, this, &EditCommands::refresh);
        connect(plain, &QPlainTextEdit::copyAvailable, this, &EditCommands::refresh);
    }
    refresh();
}

void EditCommands::refresh() {
    QWidget* w = m_focus;
    bool canUndo = false, writable = false;
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        canUndo = line->isUndoAvailable();
        writable = !line->isReadOnly();
    } else if (auto* edit = qobject_cast<QTextEdit*>(w)) {
        canUndo = edit->document()->isUndoAvailable();
        writable = !edit->isReadOnly();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        canUndo = plain->document()->isUndoAvailable();
        writable = !plain->isReadOnly();
    }
    // Copy and select-all need only a focused control, so they stay enabled on read-only fields.
    // Cut, paste and undo need a writable one, and undo also needs something to undo.
    const bool any = w != nullptr;
    cut->setEnabled(any && writable);
    copy->setEnabled(any);
    paste->setEnabled(any && writable);
    undo->setEnabled(any && writable && canUndo);
    selectAll->setEnabled(any);
    const bool rich = focusedRichEditor() != nullptr;
    for (QAction* a :
         {bold, italic, underline, strikeout, alignCenter, alignLeft, alignRight, bullets})
        a->setEnabled(rich);
    followCaret();
}

void EditCommands::runOnFocus(const char* slot) {
    // The QPointer check skips a deleted control. Calling refresh afterwards updates the states,
    // for example undo after a cut.
    if (m_focus) QMetaObject::invokeMethod(m_focus, slot);
    refresh();
}

void EditCommands::mergeCharFormat(
    const std::function<void(QTextCharFormat&, const QTextCharFormat&)>& change) {
    QTextEdit* editor = focusedRichEditor();
    if (!editor) return;
    QTextCharFormat format;
    // The format starts empty, so the merge changes only the one property that change sets.
    change(format, editor->currentCharFormat());
    // With no selection the format applies to what is typed next.
    editor->mergeCurrentCharFormat(format);
    followCaret();
}

void EditCommands::setAlignment(Qt::Alignment alignment) {
    if (QTextEdit* editor = focusedRichEditor()) editor->setAlignment(alignment);
    followCaret();
}

void EditCommands::toggleBullets() {
    QTextEdit* editor = focusedRichEditor();
    if (!editor) return;
    QTextCursor cursor = editor->textCursor();
    if (QTextList* list = cursor.currentList()) {
        QTextBlockFormat block = cursor.blockFormat();
        // Object index -1 takes the block out of the list object, and indent 0 removes the list's
        // indentation once the block is taken out of the list.
        block.setObjectIndex(-1);
        block.setIndent(0);
        list->remove(cursor.block());
        cursor.setBlockFormat(block);
    } else {
        QTextListFormat format;
        format.setStyle(QTextListFormat::ListDisc);
        // Turns the cursor's block into a disc-bulleted list.
        cursor.createList(format);
    }
    followCaret();
}

void EditCommands::followCaret() {
    QTextEdit* editor = focusedRichEditor();
    const QTextCharFormat f = editor ? editor->currentCharFormat() : QTextCharFormat();
    const Qt::Alignment align = editor ? editor->alignment() : Qt::Alignment();
    // Any weight from Bold upward counts as bold.
    bold->setChecked(editor && f.fontWeight() >= QFont::Bold);
    italic->setChecked(editor && f.fontItalic());
    underline->setChecked(editor && f.fontUnderline());
    strikeout->setChecked(editor && f.fontStrikeOut());
    alignCenter->setChecked(editor && (align & Qt::AlignHCenter));
    alignRight->setChecked(editor && (align & Qt::AlignRight));
    // Left is checked whenever none of the centre, right or justify flags is set, so the default
    // alignment counts as left. A justified paragraph checks none of the three.
    alignLeft->setChecked(editor &&
                          !(align & (Qt::AlignHCenter | Qt::AlignRight | Qt::AlignJustify)));
    // Checked only while the caret is inside a list.
    bullets->setChecked(editor && editor->textCursor().currentList());
}
