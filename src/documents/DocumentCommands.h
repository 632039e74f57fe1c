#pragma once

#include <QObject>

class TMDIChild;
class TMainForm;
class TMastData;

// The commands that change documents as a whole, run by the main window: the
// document-opening routine, new document, save and delete.
class DocumentCommands : public QObject {
    Q_OBJECT
public:
    DocumentCommands(TMainForm* form, TMastData* data);

    // Opens (or brings forward) the window of the document on which ADOTmain
    // stands and puts its caret at the main window's pendingCaret.
    void BitBtn3Click();
    void newDocument();
    // Saves `window`; false when the database refused it (nothing of the save
    // is then written and the window stays modified).
    bool save(TMDIChild* window);
    void saveActive();
    void deleteActive();

    TMDIChild* activeDocumentWindow() const;
    TMDIChild* windowOf(qint64 documentId) const;

    // What a command says when the window's document is no longer stored.
    static QString goneMessage();

private:
    // Tells the user why and ends the command.
    [[noreturn]] void refuse(const QString& text);

    TMainForm* m_form;
    TMastData* m_data;
};
