#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QTextEdit;
class QWidget;

// The edit and format commands of the main window. They act on whichever text
// box or editor has the keyboard focus and are unavailable while none can take
// them; the format commands act on a focused rich-text editor and their check
// marks follow the format at its caret.
class EditCommands : public QObject {
    Q_OBJECT
public:
    explicit EditCommands(QWidget* owner);

    QAction* cut;
    QAction* copy;
    QAction* paste;
    QAction* undo;
    QAction* selectAll;
    QAction* bold;
    QAction* italic;
    QAction* underline;
    QAction* strikeout;
    QAction* alignCenter;
    QAction* alignLeft;
    QAction* alignRight;
    QAction* bullets;

    // The rich-text editor that has the focus, if any.
    QTextEdit* focusedRichEditor() const;
    void refresh();

private:
    void focusChanged(QWidget* now);
    void runOnFocus(const char* slot);
    void mergeCharFormat(
        const std::function<void(class QTextCharFormat&, const class QTextCharFormat&)>& change);
    void setAlignment(Qt::Alignment alignment);
    void toggleBullets();
    void followCaret();

    QPointer<QWidget> m_focus;
    QPointer<QTextEdit> m_editor;
};
