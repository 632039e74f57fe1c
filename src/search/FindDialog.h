#pragma once

#include <QDialog>
#include <QPointer>

class QAction;
class QCheckBox;
class QLineEdit;
class QRadioButton;

// What to find in a text field, and how.
struct FindOptions {
    QString text;
    bool down = true;
    bool matchCase = false;
    bool wholeWord = false;
};

// The find dialog: find what, direction, match case, whole word. It stays
// open beside the text while the user finds match after match.
class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(QWidget* parent = nullptr);

    FindOptions options() const;
    void setOptions(const FindOptions& options);

    QLineEdit* findText = nullptr;
    QRadioButton* up = nullptr;
    QRadioButton* down = nullptr;
    QCheckBox* matchCase = nullptr;
    QCheckBox* wholeWord = nullptr;
    class QPushButton* findNextButton = nullptr;

signals:
    void findNext();
};

// Find in the focused text field: Ctrl+F opens the find dialog for the text
// field that has the focus (a document's editor, its title or path box, or
// any other text box); F3 finds the next match with the last options.
class FindCommands : public QObject {
    Q_OBJECT
public:
    explicit FindCommands(QWidget* owner);

    QAction* find;     // "查找..." Ctrl+F
    QAction* findNext; // "查找下一个" F3

    FindDialog* dialog() const { return m_dialog; }
    QWidget* target() const { return m_target; }

    // Selects the next match in `target` (a QLineEdit, QTextEdit or
    // QPlainTextEdit); false when there is none.
    static bool findIn(QWidget* target, const FindOptions& options);

private:
    void openDialog();
    void runFindNext();
    static bool isTextField(QWidget* w);

    QWidget* m_owner;
    QPointer<QWidget> m_target;
    QPointer<FindDialog> m_dialog;
    FindOptions m_last;
};
