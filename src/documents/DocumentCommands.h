#pragma once

#include <QObject>

class TMDIChild;
class TMainForm;
class TMastData;

// The main window's document commands: the document-opening routine, new
// document, save and delete. They gather the values from the document window,
// run DocumentCommand with them and show what it says.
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

private:
    TMainForm* m_form;
    TMastData* m_data;
};
