// The document command without a window: what it refuses, what it writes,
// and what it leaves of another program's changes.

#include "documents/DocumentCommand.h"
#include "store/MastData.h"
#include "store/SearchIndex.h"
#include "store/StoreFixture.h"

#include <functional>

// Every test starts from one topic and a linked neighbour document with rich text, so it can check
// that a command touched only its own document.
class DocumentCommandTest : public StoreFixture {
protected:
    qint64 topic = 0, neighbour = 0;

    void SetUp() override {
        makeLibrary();
        topic = addTopic("专题", 0, 1);
        neighbour = addDocument("Neighbour", "their body");
        setRichText(neighbour, "{\\rtf1 their body}");
        addLink(topic, neighbour, topic);
        // The datasets are opened only after the rows are written, so they already hold them.
        openAll();
    }

    // A document as a window opened it: title, body, rich text, a cover, a
    // link; the datasets hold it.
    qint64 addOpenDocument() {
        // After the refresh, ADOTmain holds the new row, the state a window sees when it opens the
        // document. The cover 'c.jpg' matches the base used by the save cases.
        const qint64 id = addDocument("Mine", "my body");
        exec(QString("UPDATE mainfile SET othersourceb = 'c.jpg' WHERE id = %1").arg(id));
        setRichText(id, "{\\rtf1 my body}");
        addLink(topic, id, topic);
        md()->ADOTmain->refresh();
        return id;
    }

    // A second Connection writes behind the datasets' back, the way another process would. It is
    // opened and dropped within this single call.
    void otherProgram(const QString& sql) {
        Connection other;
        other.open(libraryPath(), connection_settings::databasePassword());
        other.exec(sql);
    }

    DocumentFields stored(qint64 id) {
        auto column = [&](const char* name) {
            return scalarValue(QString("SELECT %1 FROM mainfile WHERE id = ?").arg(name), {id})
                .toString();
        };
        // The columns are read in the order DocumentFields is built by brace: name, text,
        // othersource, othersourceb.
        return {column("name"), column("text"), column("othersource"), column("othersourceb")};
    }

    // Every row of the tables a document command writes.
    QByteArray contents() {
        // toString turns NULL into an empty string, so this dump only serves to compare the state
        // before and after a command.
        QByteArray out;
        for (const char* table : {"mainfile", "richfile", "gl"}) {
            Statement st(conn(), QString("SELECT * FROM %1 ORDER BY rowid").arg(table));
            while (st.step()) {
                for (int i = 0; i < st.columnCount(); ++i)
                    out += st.value(i).toString().toUtf8() + '|';
                out += '\n';
            }
        }
        return out;
    }
};

TEST_F(DocumentCommandTest, EveryCommandOnADocumentAnotherProgramDeletedIsRefusedAndWritesNothing) {
    struct Case {
        const char* what;
        std::function<void(DocumentCommand&, qint64)> run;
    };
    const Case cases[] = {
        {"save",
         [](DocumentCommand& c, qint64 id) {
             c.save(id, {{"New", "new body", "", ""}, std::nullopt, true, [] {
                             return QByteArray("{\\rtf1 new body}");
                         }});
         }},
        {"delete", [](DocumentCommand& c, qint64 id) { c.remove(id); }},
        {"attach",
         [](DocumentCommand& c, qint64 id) { c.setPath(id, DocumentPath::Attachment, "a.txt"); }},
        {"cover",
         [](DocumentCommand& c, qint64 id) { c.setPath(id, DocumentPath::Cover, "b.jpg"); }},
        {"classified?", [](DocumentCommand& c, qint64 id) { c.isClassified(id); }},
    };
    DocumentCommand command(md());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh document, because the previous case's row was deleted.
        const qint64 id = addOpenDocument();
        // Only the row goes: its rich text and link stay for the check tool.
        otherProgram(QString("DELETE FROM mainfile WHERE id = %1").arg(id));
        // The snapshot is taken after the other program's delete, so the comparison covers only
        // what the command itself writes.
        const QByteArray before = contents();
        try {
            c.run(command, id);
            ADD_FAILURE() << "not refused";
        } catch (const DocumentRefused& refused) {
            EXPECT_TRUE(refused.message.contains("已不在资料库中"))
                << refused.message.toStdString();
        }
        EXPECT_EQ(contents(), before);
        // A refused command must not leave ADOTmain in an edit state.
        EXPECT_EQ(md()->ADOTmain->state(), Dataset::State::Browse);
        EXPECT_FALSE(command.read(id));
    }
}

// Each case opens with base, lets the other program change one column, then saves the window's
// fields. A column both sides changed to different values is refused, one they changed alike goes
// through, and a column only one side changed keeps that side's value.
TEST_F(DocumentCommandTest, SaveWritesWhatTheWindowChangedAndNeverOverAnotherProgramsChange) {
    const DocumentFields base{"Mine", "my body", "", "c.jpg"};
    struct Case {
        const char* what;
        QString theirChange; // SET clause of the other program's UPDATE
        DocumentFields now;  // as the window shows the document
        bool bodyEdited;
        bool refused;
        DocumentFields expected;
    };
    const Case cases[] = {
        {"body edited, they retitled",
         "name = 'Theirs'",
         {"Mine", "new body", "", "c.jpg"},
         true,
         false,
         {"Theirs", "new body", "", "c.jpg"}},
        {"both retitled apart",
         "name = 'Theirs'",
         {"Yours", "my body", "", "c.jpg"},
         false,
         true,
         {"Theirs", "my body", "", "c.jpg"}},
        {"both retitled alike",
         "name = 'Same'",
         {"Same", "my body", "", "c.jpg"},
         false,
         false,
         {"Same", "my body", "", "c.jpg"}},
        {"cover removed, they attached",
         "othersource = 'their.pdf'",
         {"Mine", "my body", "", ""},
         false,
         false,
         {"Mine", "my body", "their.pdf", ""}},
        // Only the formatting changed: the body still counts as the window's.
        {"body reformatted, they rewrote it",
         "text = 'their text'",
         {"Mine", "my body", "", "c.jpg"},
         true,
         true,
         {"Mine", "their text", "", "c.jpg"}},
    };
    DocumentCommand command(md());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 id = addOpenDocument();
        // The SET clause from the case table is pasted straight into the SQL.
        otherProgram(QString("UPDATE mainfile SET %1 WHERE id = %2").arg(c.theirChange).arg(id));
        const QByteArray before = contents();
        // The edit holds, in order: the fields as the window shows them, the fields as opened,
        // whether the body was edited, and the rich text producer.
        const DocumentEdit edit{c.now, base, c.bodyEdited,
                                [] { return QByteArray("{\\rtf1 new body}"); }};
        bool refused = false;
        try {
            const DocumentSaved saved = command.save(id, edit);
            // saved.richText reports whether the rich-text row was written; here that should match
            // bodyEdited.
            EXPECT_EQ(saved.richText, c.bodyEdited);
        } catch (const DocumentRefused& r) {
            refused = true;
            EXPECT_EQ(r.message, DocumentCommand::changedElsewhereMessage());
        }
        EXPECT_EQ(refused, c.refused);
        EXPECT_TRUE(stored(id) == c.expected) << stored(id).name.toStdString();
        if (refused) {
            EXPECT_EQ(contents(), before);
        }
        // The rich text is replaced only when the body was edited and the save was not refused;
        // otherwise the seeded value stays.
        EXPECT_EQ(scalarValue("SELECT richtext FROM richfile WHERE fileid = ?", {id}).toByteArray(),
                  c.bodyEdited && !refused ? "{\\rtf1 new body}" : "{\\rtf1 my body}");
    }
}

TEST_F(DocumentCommandTest, NewSavedAndDeletedDocumentsKeepTheKeywordIndexInStep) {
    DocumentCommand command(md());
    const qint64 id = command.create("未命名");
    // create leaves ADOTmain positioned on the new row.
    ASSERT_EQ(md()->ADOTmain->asInteger("id"), id);
    const std::optional<StoredDocument> fresh = command.read(id);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->fields.name, "未命名");
    EXPECT_FALSE(fresh->richText); // none until the first save

    // The first save writes the rich text even with nothing edited.
    const DocumentSaved saved = command.save(
        id, {{"未命名", "", "", ""}, fresh->fields, false, [] { return QByteArray("{\\rtf1 }"); }});
    // With nothing edited, the save still reports text as its only written column and writes a
    // rich-text row, since none existed.
    EXPECT_EQ(saved.columns, QStringList({"text"}));
    EXPECT_TRUE(saved.richText);
    command.save(id, {{"墨经", "光学 optics", "", ""}, fresh->fields, true, [] {
                          return QByteArray("{\\rtf1 optics}");
                      }});
    // The second save updates the existing rich-text row instead of adding a new one.
    EXPECT_EQ(scalar("SELECT count(*) FROM richfile WHERE fileid = ?", {id}), 1);
    // The key is built from two adjacent characters of the saved text, so its postings must list
    // only this document.
    const auto gram = search_index::gramKey(search_index::Field::Text, U'光', U'学');
    EXPECT_EQ(search_index::postings(conn(), gram), std::vector<qint64>({id}));
    // verify returns an empty list when the index matches the documents.
    EXPECT_EQ(search_index::verify(conn()), QStringList());

    // The link is added directly, so isClassified is true and remove also has a gl row to delete.
    addLink(topic, id, topic);
    EXPECT_TRUE(command.isClassified(id));
    command.remove(id);
    // Each table is checked for both documents: the removed one has no rows left, and the
    // neighbour keeps exactly one.
    for (const char* sql : {"SELECT count(*) FROM mainfile WHERE id = ?",
                            "SELECT count(*) FROM richfile WHERE fileid = ?",
                            "SELECT count(*) FROM gl WHERE fileid = ?"}) {
        EXPECT_EQ(scalar(sql, {id}), 0) << sql;
        EXPECT_EQ(scalar(sql, {neighbour}), 1) << sql;
    }
    // Removing the document also takes its entries out of the keyword index.
    EXPECT_TRUE(search_index::postings(conn(), gram).empty());
    EXPECT_EQ(search_index::verify(conn()), QStringList());
}
