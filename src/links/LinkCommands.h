#pragma once

#include <QObject>
#include <QVector>

class TMDIChild;
class TMainForm;
class TMastData;
struct TopicChoice;

// The main window's link commands: they take the documents from the list's
// selection or the active window and the topic from the selection window,
// run LinkCommand with them, and show what it says.
class LinkCommands : public QObject {
    Q_OBJECT
public:
    LinkCommands(TMainForm* form, TMastData* data);

    // "关联": the selected list rows in browse mode, the active document
    // window in edit mode.
    void SpeedButton7Click();
    // Links the document of `window` to a topic chosen in the selection
    // window, without a confirmation (edit mode, and the save's offer).
    void linkWindow(TMDIChild* window);
    // "取消": unlinks the selected rows of a topic's list from that topic.
    void SpeedButton2Click();
    // Fills the link information view with the current document's links.
    void btshowglxxClick();
    // The lines the view shows, one per link of the current document.
    QStringList linkPaths();

private:
    void linkSelectedRows();
    // Links every document of `documentIds` to the chosen topic in one
    // transaction. Refuses (after the message, with nothing written) when a
    // document or the topic is gone or a document is already linked to it.
    void linkDocuments(const QVector<qint64>& documentIds, const TopicChoice& topic);
    void backToOwnTopic();
    // ADOTzt and ADOTgl2 read again after a link changed them.
    void rereadTopicsAndLinks();
    QVector<int> selectedListRows() const;

    TMainForm* m_form;
    TMastData* m_data;
};
