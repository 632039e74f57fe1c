#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TMastData;

// A document command the library refused, with the words to tell the user.
// Nothing of the command was written.
struct DocumentRefused {
    QString message;
};

// The columns of a document's mainfile row that a document window shows.
struct DocumentFields {
    QString name;         // title
    QString text;         // the body as plain text
    QString othersource;  // attachment, relative to the program directory
    QString othersourceb; // cover picture, relative to the program directory
    bool operator==(const DocumentFields&) const = default;
};

// A document as the file holds it now.
struct StoredDocument {
    DocumentFields fields;
    std::optional<QByteArray> richText; // no value: the document has no richfile row
};

// What a window asks to save.
struct DocumentEdit {
    // The columns as the window shows them now.
    DocumentFields now;
    // The columns as the window last read or wrote them. Only the columns
    // that differ from these are written, and a column another program
    // changed meanwhile is not written over. No value: every column is written.
    std::optional<DocumentFields> base;
    // The body was edited in the window (its plain text may read the same).
    bool bodyEdited = false;
    // The body as RTF; asked for only when the body is written, because a
    // long body takes a moment to turn into RTF.
    std::function<QByteArray()> richText;
};

// What a save wrote.
struct DocumentSaved {
    QStringList columns; // of mainfile
    bool richText = false;
};

// The side-panel paths, stored as soon as they are chosen.
enum class DocumentPath { Attachment, Cover };

// Reading, creating, saving and deleting one document, and storing its
// attachment and cover paths. Values in, values out: the document window
// gathers the values and shows what comes back. Every write is one
// transaction that first reads the document's row again under the write lock;
// a document that is gone throws DocumentRefused and writes nothing.
class DocumentCommand {
public:
    explicit DocumentCommand(TMastData* data) : m_data(data) {}

    // Makes the document the current row of ADOTmain; a pending change of
    // ADOTmain is stored first. A pending change that cannot be stored is
    // dropped (so the next locate is not refused again) and its error
    // rethrown. False when the document is not there or nothing is open.
    bool locate(qint64 id);

    // The document's columns read again from the file; no value when it is gone.
    std::optional<DocumentFields> fields(qint64 id);
    // The columns and the rich text, read again from the file.
    std::optional<StoredDocument> read(qint64 id);
    // Whether the document is linked to a topic. Refuses when it is gone.
    bool isClassified(qint64 id);

    // Stores a new document with `title` and no rich text; returns its id.
    // ADOTmain stands on it afterwards.
    qint64 create(const QString& title);
    // Writes the columns the window changed and, when the body was edited
    // or the document has no rich text yet, the rich text, in one
    // transaction. Refuses when the document is gone or when another
    // program changed a column the window changed too.
    DocumentSaved save(qint64 id, const DocumentEdit& edit);
    // Deletes the document's links, its rich text and its row, together.
    void remove(qint64 id);
    // Stores a chosen attachment or cover path in the document's row only.
    // Refuses a path longer than its column, naming the limit.
    void setPath(qint64 id, DocumentPath which, const QString& relativePath);

    // What a save or a delete says when the window's document is gone.
    static QString goneMessage();
    static QString changedElsewhereMessage();

private:
    // Puts ADOTmain on the document, read again from the file; false when
    // it is gone.
    bool stand(qint64 id);

    TMastData* m_data;
};
