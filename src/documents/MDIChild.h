#pragma once

#include "documents/DocumentCommand.h"

#include <QMdiSubWindow>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QColor;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QStackedLayout;
class QTextEdit;
class QToolButton;
class QWidget;
class TMastData;

// A document window: the title, the rich-text body, the attached file, the
// cover picture and the keyword highlighter of one document. The window finds
// its document by the number at the head of its caption and hands that id to
// DocumentCommand, which locates the row itself: other windows and the
// document list move the shared ADOTmain dataset's current row freely.
//
// The class is split by seam: MDIChild.cpp builds the window and runs the
// close query, MDIChildSidePanel.cpp the attachment and cover commands,
// MDIChildEditor.cpp the highlighter and the editor's pop-up menu.
class TMDIChild : public QMdiSubWindow {
    Q_OBJECT
public:
    // `library` is the data module the window's commands run on; without one
    // the window only shows.
    explicit TMDIChild(TMastData* library = nullptr, QWidget* parent = nullptr);
    ~TMDIChild() override;

    // ---- the window's parts, named as the rest of the program knows them
    QWidget* Panel1 = nullptr; // text area
    QWidget* Panel2 = nullptr; // side panel
    QSplitter* Splitter1 = nullptr;
    QLineEdit* Edit1 = nullptr;          // title
    QTextEdit* RichEdit1 = nullptr;      // the editor
    QTextEdit* RichEdit2 = nullptr;      // rich-text store used by the save, never shown
    QTextEdit* RichEdit3 = nullptr;      // highlight view
    QLineEdit* Edit2 = nullptr;          // keyword
    QPlainTextEdit* Edit3 = nullptr;     // attachment path
    QLineEdit* Edit5 = nullptr;          // cover path, hidden
    QLabel* Image1 = nullptr;            // cover picture
    QToolButton* SpeedButton1 = nullptr; // attach
    QToolButton* SpeedButton2 = nullptr; // "打开"
    QToolButton* SpeedButton3 = nullptr; // highlight toggle
    QToolButton* SpeedButton4 = nullptr; // cover
    QToolButton* SpeedButton5 = nullptr; // "去除图像"
    QMenu* PopupMenu1 = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N4 = nullptr;
    QAction* N5 = nullptr;
    QAction* N6 = nullptr;
    QAction* N7 = nullptr;

    // The document id at the head of the caption; -1 when there is none.
    qint64 captionId() const;

    // The title's or the body's modified flag is set.
    bool isModified() const;
    void clearModified();

    // The document's columns as the window last read or wrote them. A save
    // writes only what the user changed since, and refuses when another
    // program changed the same column meanwhile. Empty for a window that was
    // never loaded from a row: its save writes every column.
    std::optional<DocumentFields> stored;

    // Set by the delete command before it closes the window of a deleted
    // document: the close then never asks to save.
    bool discardOnClose = false;

    // Saves the window's document; called when the user answers Yes to the
    // save question at closing. An error it throws keeps the window open.
    std::function<void(TMDIChild*)> saveHandler;

    // Shows the picture at the program directory + `relativePath`. Returns
    // false, and keeps the picture shown so far, when it cannot be decoded.
    bool loadCover(const QString& relativePath);

    // Makes the window's document the current row of ADOTmain (a pending
    // change of ADOTmain is stored first). False when the document is gone.
    bool locateDocument();

    // ---- commands
    // Runs the close query; true when the window may close.
    bool FormCloseQuery();
    void SpeedButton1Click(); // attach
    void SpeedButton2Click(); // open the attachment
    void SpeedButton3Click(); // highlighting on or off, after the toggle changed
    void SpeedButton4Click(); // cover
    void SpeedButton5Click(); // remove the cover path
    void N1Click();           // opening marker
    void N2Click();           // closing marker
    void N4Click();           // black
    void N5Click();           // red
    void N6Click();           // blue
    void N7Click();           // green

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildTextArea();
    void buildSidePanel();
    void buildPopupMenu();
    // Asks for a file with the window's one file dialog; empty when cancelled.
    QString chooseFile();
    // The chosen file's path relative to the program directory, or nothing
    // after telling the user that it lies outside.
    std::optional<QString> relativeOrRefuse(const QString& chosen);
    // Stores a chosen path in the document's row at once; false after telling
    // the user why it was refused.
    bool storePath(DocumentPath which, const QString& relativePath);
    void insertMarker(const QString& marker);
    void setColour(const QColor& colour);

    TMastData* m_data = nullptr;
    QStackedLayout* m_textStack = nullptr;
    bool m_sized = false;
    // The file dialog's state, shared by the attach and the cover command.
    QString m_filter;
    QString m_selectedFilter;
    QString m_dialogDirectory;
};
