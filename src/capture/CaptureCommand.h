#pragma once

#include <QByteArray>
#include <QString>

class TMastData;
struct TopicChoice;

// What the quick capture window turns into a new document.
struct CaptureText {
    QString title;       // stored as typed
    QString plainText;   // mainfile.text
    QByteArray richText; // richfile.richtext (RTF)
};

// Files one captured text as a new document under a topic: the mainfile row,
// its richfile row and the link row, through the standing datasets, as one
// transaction. Needs no window, so it can be run and tested on its own.
class CaptureCommand {
public:
    explicit CaptureCommand(TMastData* data) : m_data(data) {}

    // A title that is empty once blanks and control characters at both ends
    // are removed; such a capture is refused before anything else happens.
    static bool isBlankTitle(const QString& title);

    // Writes the three rows and returns the new document's id. `topic` must
    // be the choice the topic selection window just returned: the level
    // table of its level stands on it, so the new link row takes its ztid
    // from there. On any error nothing of the capture stays in the file, the
    // datasets involved are read again, and the error is rethrown.
    qint64 run(const CaptureText& text, const TopicChoice& topic);

private:
    qint64 write(const CaptureText& text, const TopicChoice& topic);

    TMastData* m_data;
};
