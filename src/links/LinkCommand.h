#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class TMastData;
struct TopicChoice;

// A link or unlink the library refused, with the words to tell the user.
// Nothing of the command was written.
struct LinkRefused {
    QString message;
};

// Filing documents under a topic, taking them out again, and reading a
// document's links as paths of topic names. Values in, values out: the
// windows choose the documents and the topic and show what comes back.
class LinkCommand {
public:
    explicit LinkCommand(TMastData* data) : m_data(data) {}

    // Links every document to the chosen topic with the topic's whole path,
    // in one transaction. Every check runs under the write lock before the
    // first row is written: a topic or document that is gone, or a document
    // already linked to the topic, throws LinkRefused and writes nothing.
    void link(QVector<qint64> documentIds, const TopicChoice& topic);

    // Removes each document's link to the topic of `level` on which the
    // level tables stand, in one transaction; a link already gone is skipped.
    void unlink(qint64 topicId, int level, const QVector<qint64>& documentIds);

    // Opens ADOQuery1 on the links filed under the topic, in file order,
    // and returns its statement text, the one the list keeps as listSql.
    QString listTopic(qint64 topicId);

    // One line per link of the document on which ADOTmain stands: "\name"
    // for each level of its path, or "\?" and the ids it carries when its
    // first level names no topic.
    QStringList linkPaths();

private:
    QString topicName(qint64 id, bool* found);

    TMastData* m_data;
};
