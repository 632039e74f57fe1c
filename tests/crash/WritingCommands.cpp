/*
 * Seeds a small library and runs one named writing command against it, for the crash driver and
 * the I/O-error test. seedLibrary writes topics, five documents with keyword-index entries and
 * rich text, and four links, all in one transaction. run opens the standing and document datasets,
 * then dispatches by name through kCommands. Each command first positions the level tables with
 * locate, as the program does before it acts. contents dumps five tables in a fixed form so two
 * libraries compare as byte arrays, and isCounterStepOnly recognises a dump that differs from
 * another only by the temp counter going up by one.
 */
#include "WritingCommands.h"

#include "capture/CaptureCommand.h"
#include "documents/DocumentCommand.h"
#include "links/LinkCommand.h"
#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/MastData.h"
#include "store/SearchIndex.h"
#include "store/StoreError.h"
#include "topics/TopicChoice.h"
#include "topics/TopicCommands.h"

namespace writing_commands {

namespace {

// Topic and document ids of the seeded library.
constexpr int kHistory = 1, kMing = 2, kWanli = 3, kLiterature = 4;

// The loop stops once the QString length, counted in UTF-16 units and not bytes, reaches `bytes`,
// so the text can overshoot by up to one word. `seed` picks the first word: seed 7 starts at
// words[2] because 7 % 5 is 2.
QString body(int bytes, int seed) {
    QString text;
    const char* words[] = {"scholar ", "notes ", "资料 ", "研究 ", "archive "};
    for (int i = 0; text.size() < bytes; ++i)
        text += QString::fromUtf8(words[(i + seed) % 5]);
    return text;
}

QByteArray rtfOf(const QString& text) {
    QByteArray rtf = "{\\rtf1\\ansi\\uc0 ";
    for (QChar c : text)
        rtf += c.unicode() < 0x80 ? QByteArray(1, char(c.unicode()))
                                  : "\\u" + QByteArray::number(short(c.unicode())) + ' ';
    return rtf + "}";
}

// Parameters bind from position 1, and the statement is stepped only once, so any result rows
// beyond the first are never read.
void exec(Connection& conn, const QString& sql, const QVariantList& values = {}) {
    Statement st(conn, sql);
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values[i]);
    st.step();
}

// The filter is switched off before the text changes and back on afterwards, so the new condition
// takes effect.
void filterOn(Dataset* table, int parent) {
    table->setFiltered(false);
    table->setFilter(QStringLiteral("preid =") + QString::number(parent));
    table->setFiltered(true);
}

// Positions the level tables on a topic, as the topic tree's locate does.
void locate(TMastData& d, const QVector<int>& path) {
    // For a path of length n, levels 1 to n are positioned on their ids, and level l+1 is filtered
    // to children of path[l-1] while l < 4. For example, {kHistory, kMing} positions levels 1 and
    // 2 and filters levels 2 and 3.
    for (int l = 1; l <= path.size(); ++l) {
        d.levelTable(l)->locate("id", {path[l - 1]});
        if (l < 4) filterOn(d.levelTable(l + 1), path[l - 1]);
    }
}

// The TopicChoice names kMing, its path from the root, and level 2, matching the locate call just
// before it.
void capture(TMastData& d, int bytes) {
    locate(d, {kHistory, kMing});
    const QString text = body(bytes, 7);
    CaptureCommand(&d).run({QStringLiteral("快录"), text, rtfOf(text)},
                           TopicChoice{kMing, {kHistory, kMing}, 2});
}

// A document window's save of a new title and body: both rows in one
// transaction.
void save(TMastData& d, int bytes) {
    // Seed 3 uppercased never equals document 1's seeded body, which uses seed 1, so the save
    // always has a body change to write.
    const QString text = body(bytes, 3).toUpper();
    DocumentCommand command(&d);
    const std::optional<DocumentFields> base = command.fields(1);
    // A missing row is raised as StoreError, so callers of run handle it the same way as an engine
    // failure.
    if (!base) throw StoreError(StoreError::Kind::RowGone, QStringLiteral("document 1 is gone"));
    DocumentFields now = *base;
    now.name = QStringLiteral("改过的标题");
    now.text = text;
    // The seeded fields serve as the base, the body is marked edited, and the rich text is only
    // produced when the lambda is called.
    command.save(1, {now, base, true, [&] { return rtfOf(text); }});
}

// The delete command: the document's links, its rich text, the document.
void remove(TMastData& d, int) {
    DocumentCommand(&d).remove(2);
}

// Three documents linked to a level-3 topic by the link command.
void link(TMastData& d, int) {
    locate(d, {kHistory, kMing, kWanli});
    LinkCommand(&d).link({3, 4, 5}, TopicChoice{kWanli, {kHistory, kMing, kWanli}, 3});
}

// Documents 1 and 2 taken away from a level-3 topic in one transaction.
void unlink(TMastData& d, int) {
    locate(d, {kHistory, kMing, kWanli});
    LinkCommand(&d).unlink(kWanli, 3, {1, 2});
}

// Two level-1 topics swap their ordering numbers: the move command.
void move(TMastData& d, int) {
    locate(d, {kHistory});
    TopicCommands(&d).swap(1, kHistory, true);
}

// A subtopic added by the topic command: the counter hands out the number
// inside the same transaction.
void addTopic(TMastData& d, int) {
    locate(d, {kHistory, kMing});
    TopicCommands(&d).add(3, kMing, QStringLiteral("新专题"));
}

using Command = void (*)(TMastData&, int);
// This order becomes the order of names(), and so the order of the parameterised tests built from
// it.
const std::pair<const char*, Command> kCommands[] = {
    {"capture", capture}, {"save", save}, {"delete", remove},      {"link", link},
    {"unlink", unlink},   {"move", move}, {"topic-add", addTopic},
};

} // namespace

void seedLibrary(const QString& path, int bodyBytes) {
    Connection::createLibrary(path, connection_settings::databasePassword());
    Connection conn;
    conn.open(path, connection_settings::databasePassword());
    Connection::Transaction t(conn);
    exec(conn, "INSERT INTO zt (id, name, itno, preid) VALUES (1, '历史', 1, 0), "
               "(2, '明代', 2, 1), (3, '万历', 3, 2), (4, '文学', 4, 0)");
    // The counter is set past the four itno values 1 to 4 that the seeded topics already use.
    exec(conn, "UPDATE temp SET num = 5");
    for (int doc = 1; doc <= 5; ++doc) {
        const QString text = body(bodyBytes, doc);
        exec(conn, "INSERT INTO mainfile (id, name, text) VALUES (?, ?, ?)",
             {doc, QStringLiteral("文件%1").arg(doc), text});
        // The keyword index follows every document, as the program keeps it.
        search_index::documentAdded(conn, doc, QStringLiteral("文件%1").arg(doc), text);
        exec(conn, "INSERT INTO richfile (fileid, richtext) VALUES (?, ?)", {doc, rtfOf(text)});
    }
    // Documents 1 and 2 are both linked to topic 3, the pair that unlink removes. Documents 3, 4
    // and 5 have no links yet, which link then adds.
    exec(conn, "INSERT INTO gl (ztid, fileid, aztid, bztid, cztid) VALUES (2, 1, 1, 2, NULL), "
               "(1, 2, 1, NULL, NULL), (3, 2, 1, 2, 3), (3, 1, 1, 2, 3)");
    t.commit();
}

QStringList names() {
    QStringList out;
    for (const auto& c : kCommands)
        out << QString::fromLatin1(c.first);
    return out;
}

// The datasets are opened before dispatch. An unknown name ends the process through qFatal instead
// of throwing StoreError.
void run(TMastData& data, const QString& name, int bodyBytes) {
    data.openStandingDatasets();
    data.openDocumentDatasets();
    for (const auto& c : kCommands)
        if (name == QLatin1String(c.first)) return c.second(data, bodyBytes);
    qFatal("unknown command %s", qPrintable(name));
}

QByteArray contents(const QString& path) {
    Connection conn;
    conn.open(path, connection_settings::databasePassword());
    QByteArray out;
    // temp is dumped last, which isCounterStepOnly relies on when it compares everything before
    // the "temp:" header.
    for (const char* table : {"mainfile", "richfile", "zt", "gl", "temp"}) {
        out += table;
        out += ":\n";
        Statement st(conn, QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table));
        while (st.step()) {
            for (int i = 0; i < st.columnCount(); ++i) {
                const QVariant v = st.value(i);
                // NULL is written as "NULL|", so it stays distinct from an empty string; any other
                // value ends with '|'.
                out += v.isValid() ? v.toString().toUtf8() + "|" : QByteArray("NULL|");
            }
            out += '\n';
        }
    }
    return out;
}

// The dumps must match exactly up to the "temp:\n" header, and the temp section must then be a
// single row holding the old counter plus one. With num = 5, now must end in exactly
// "temp:\n6|\n". at + 6 skips the six characters of the header. A missing header gives false.
bool isCounterStepOnly(const QByteArray& before, const QByteArray& now) {
    const qsizetype at = before.indexOf("temp:\n");
    if (at < 0 || now.left(at) != before.left(at)) return false;
    const qint64 num = before.mid(at + 6).split('|').value(0).toLongLong();
    return now.mid(at) == "temp:\n" + QByteArray::number(num + 1) + "|\n";
}

} // namespace writing_commands
