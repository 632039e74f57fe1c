/*
 * Judges a library file in stages that go from cheap to thorough, and each stage can end the check
 * with a verdict. The stages run in this order: whether the file exists, its header, the engine's
 * first open (which shows a lock, a journal waiting to be rolled back, or an unreadable file), the
 * file's length against its header, the engine's integrity check, and then opening it as a library
 * with the stored password. When the declared tables and columns all fit, the row checks in
 * kRowChecks run over one shared Rows context and append their findings to a single list. A
 * pending roll-back is judged on a rolled-back copy in a temporary directory. checkLibrary turns
 * the report into plain lines.
 */
#include "store/LibraryCheck.h"

#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/Schema.h"
#include "store/SearchIndex.h"
#include "store/StoreError.h"
#include "store/TopicForest.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <map>
#include <sqlite3.h>

namespace {

using Verdict = LibraryReport::Verdict;

// How long the check waits for another program's write to finish before it
// calls the library locked. Short: a user running check wants an answer.
constexpr int kLockWaitMs = 1500;
// Faults of one kind are named up to this many times, then counted.
constexpr int kExamples = 10;

QString tr(const char* text) {
    return QCoreApplication::translate("LibraryCheck", text);
}

// "a, b, c and 4 more"
QString listed(const QStringList& items) {
    // For 13 items this gives the first ten joined by commas, then " and 3 more".
    QStringList shown = items.mid(0, kExamples);
    QString out = shown.join(QStringLiteral(", "));
    if (items.size() > kExamples) out += tr(" and %1 more").arg(items.size() - kExamples);
    return out;
}

QString quoted(const TopicForest::Topic& t) {
    return QStringLiteral("%1 \"%2\"").arg(t.id).arg(t.name);
}

// Reads the first column of the first row; a query with no row counts as 0.
qint64 count(Connection& conn, const QString& sql) {
    Statement st(conn, sql);
    return st.step() ? st.integer(0) : 0;
}

// ------------------------------------------------------------- the file

// The engine's first look at the file, through a read-only handle of our
// own so that the exact result code is seen: a lock, an interrupted write
// that needs rolling back, a broken file.
struct Probe {
    int code = SQLITE_OK; // extended result code
    QString message;
};

Probe probe(const QString& path, int flags, QStringList* integrity = nullptr) {
    sqlite3* db = nullptr;
    Probe p;
    p.code = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (p.code == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kLockWaitMs);
        sqlite3_stmt* st = nullptr;
        p.code = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
        if (p.code == SQLITE_OK) {
            p.code = sqlite3_step(st);
            if (p.code == SQLITE_ROW) p.code = SQLITE_OK;
        }
        sqlite3_finalize(st);
        if (p.code == SQLITE_OK && integrity) {
            // The engine's own walk over every page, index and record.
            p.code = sqlite3_prepare_v2(db, "PRAGMA integrity_check(20)", -1, &st, nullptr);
            // Each row resets the code to OK so the loop steps again; the closing SQLITE_DONE is
            // turned back into OK below.
            while (p.code == SQLITE_OK && (p.code = sqlite3_step(st)) == SQLITE_ROW) {
                const auto* line = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                const QString text = QString::fromUtf8(line ? line : "");
                if (text != QLatin1String("ok")) *integrity << text;
                p.code = SQLITE_OK;
            }
            if (p.code == SQLITE_DONE) p.code = SQLITE_OK;
            sqlite3_finalize(st);
        }
    }
    if (p.code != SQLITE_OK) p.message = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close_v2(db);
    return p;
}

QByteArray fileHead(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(100) : QByteArray();
}

// Needs the full 100-byte header, which begins with the format's fixed identifying string.
bool isDatabaseHeader(const QByteArray& head) {
    return head.size() >= 100 && head.startsWith(QByteArrayLiteral("SQLite format 3\0"));
}

// A file cut short reads as zeros past its end, which the engine's own
// check may take for empty space; the header says how long it must be.
QString lengthFault(const QString& path, const QByteArray& head) {
    // Reads standard header fields, so head must hold the 100 bytes that isDatabaseHeader checked.
    // The page size is a 2-byte big-endian value at offset 16, where 1 means 65536. The page count
    // at offset 28 is trusted only when the change counter at 24 matches the value at 92. For
    // example, with 4096-byte pages a 10000-byte file leaves 1808 bytes over, and a count of 3
    // pages in an 8192-byte file needs 12288 bytes.
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    qint64 pageSize = qFromBigEndian<quint16>(p + 16);
    if (pageSize == 1) pageSize = 65536;
    const quint32 pages = qFromBigEndian<quint32>(p + 28);
    const bool pagesValid = qFromBigEndian<quint32>(p + 24) == qFromBigEndian<quint32>(p + 92);
    const qint64 size = QFileInfo(path).size();
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return tr("The file's header names an impossible page size (%1).").arg(pageSize);
    if (size % pageSize != 0)
        return tr("The file is %1 bytes long, which is not a whole number of %2-byte pages: it "
                  "was cut short or written past its end.")
            .arg(size)
            .arg(pageSize);
    if (pagesValid && pages > 0 && size < qint64(pages) * pageSize)
        return tr("The file is %1 bytes long, but its header counts %2 pages of %3 bytes (%4 "
                  "bytes): it was cut short.")
            .arg(size)
            .arg(pages)
            .arg(pageSize)
            .arg(qint64(pages) * pageSize);
    return {};
}

// ------------------------------------------------------------ the tables

bool typeFits(const schema::Column& c, QString type) {
    // A loose match on the declared type. "BIGINT" fits an integer column, "VARCHAR(200)" fits a
    // text column, and a memo column also accepts no declared type at all.
    type = type.toUpper();
    if (c.isInteger()) return type.contains("INT");
    if (c.type == schema::ColumnType::Memo)
        return type.contains("BLOB") || type.contains("TEXT") || type.isEmpty();
    return type.contains("TEXT") || type.contains("CHAR") || type.contains("CLOB");
}

// Every table and column the datasets declare, with a fitting type. The
// row checks below read these, so they run only when this finds nothing.
void checkTables(Connection& conn, QStringList& out) {
    // A missing table skips its column checks. Column names are compared without regard to case,
    // and each column is checked against its declared type.
    for (const schema::Table& t : schema::tables()) {
        if (!conn.tableExists(t.name)) {
            out << tr("Table \"%1\" is missing.").arg(t.name);
            continue;
        }
        const auto columns = conn.tableColumns(t.name);
        for (const schema::Column& c : t.columns) {
            auto it = std::find_if(columns.begin(), columns.end(), [&](const auto& p) {
                return p.first.compare(c.name, Qt::CaseInsensitive) == 0;
            });
            if (it == columns.end())
                out << tr("Table \"%1\" has no column \"%2\".").arg(t.name, c.name);
            else if (!typeFits(c, it->second))
                out << tr("Column \"%1\" of table \"%2\" has type %3, which does not fit.")
                           .arg(c.name, t.name, it->second.isEmpty() ? "(none)" : it->second);
        }
    }
}

// ------------------------------------------------------------- the rows

// What the row checks share: the connection and the topic forest.
struct Rows {
    Connection& conn;
    TopicForest forest;
};

void checkCounter(Rows& r, QStringList& out) {
    // The temp table must hold exactly one row. Its num must lie above every zt.itno in use. For
    // example, with a largest itno of 57 and num 57, the next topic would repeat 57. When zt is
    // empty, max gives the smallest 32-bit integer, and the comparison is skipped anyway when
    // there are no topics.
    const qint64 counters = count(r.conn, "SELECT count(*) FROM temp");
    if (counters == 0) {
        out << tr("Table \"temp\" has no row: the ordering counter is missing.");
        return;
    }
    if (counters > 1)
        out << tr("Table \"temp\" has %1 rows; it should have exactly one.").arg(counters);
    const qint64 num = count(r.conn, "SELECT coalesce(num, 0) FROM temp LIMIT 1");
    const qint64 highest =
        count(r.conn, "SELECT coalesce(max(coalesce(itno, 0)), -2147483648) FROM zt");
    if (!r.forest.topics().isEmpty() && num <= highest)
        out << tr("The ordering counter (temp.num = %1) is not above the largest ordering number "
                  "in use (%2): new topics would take numbers that are already given out.")
                   .arg(num)
                   .arg(highest);
}

void checkReferences(Rows& r, QStringList& out) {
    struct Reference {
        QString table, column, target, what;
    };
    const Reference refs[] = {
        {"gl", "fileid", "mainfile", tr("document")},
        {"gl", "ztid", "zt", tr("topic")},
        {"gl", "aztid", "zt", tr("topic")},
        {"gl", "bztid", "zt", tr("topic")},
        {"gl", "cztid", "zt", tr("topic")},
        {"gl", "dztid", "zt", tr("topic")},
        {"richfile", "fileid", "mainfile", tr("document")},
    };
    for (const Reference& ref : refs) {
        // NULL and 0 both mean no reference. The table and column names come only from the fixed
        // list above.
        const qint64 broken = count(
            r.conn, QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NOT NULL AND %2 <> 0 AND "
                                   "%2 NOT IN (SELECT id FROM %3)")
                        .arg(ref.table, ref.column, ref.target));
        if (broken > 0)
            out << tr("%1 row(s) of \"%2\" name a missing %3 in column \"%4\".")
                       .arg(broken)
                       .arg(ref.table, ref.what, ref.column);
    }
}

void checkDocuments(Rows& r, QStringList& out) {
    const qint64 rich = count(r.conn, "SELECT count(*) FROM (SELECT fileid FROM richfile "
                                      "GROUP BY fileid HAVING count(*) > 1)");
    if (rich > 0) out << tr("%1 document(s) have more than one rich-text row.").arg(rich);
    // The limits of 200, 200 and 50 characters are the declared widths of those three columns.
    const qint64 width = count(
        r.conn, "SELECT count(*) FROM mainfile WHERE length(name) > 200 OR length(othersource) > "
                "200 OR length(othersourceb) > 50");
    if (width > 0) out << tr("%1 document(s) have a value longer than its column.").arg(width);
}

void checkTopics(Rows& r, QStringList& out) {
    QStringList missingParent, loops, tooDeep, tooLong;
    // Siblings by (parent, ordering number).
    std::map<std::pair<qint64, qint64>, QStringList> siblings;
    // Only numbered topics enter the sibling groups. Keying the map by (parent, number) lists the
    // groups in that order.
    for (const TopicForest::Topic& t : r.forest.topics()) {
        if (t.numbered) siblings[{t.preid, t.itno}] << quoted(t);
        if (schema::characterCount(t.name) > 50) tooLong << quoted(t);
        switch (r.forest.place(t.id)) {
        case TopicForest::Place::MissingParent:
            // A topic whose parent exists but which is still cut off lies under an orphan, so each
            // cut-off branch is named once, by its top topic.
            if (!r.forest.contains(t.preid))
                missingParent << tr("%1 (preid %2)").arg(quoted(t)).arg(t.preid);
            break;
        case TopicForest::Place::Loop:
            loops << quoted(t);
            break;
        case TopicForest::Place::InTree:
            // The tree shows only levels 1 to 4.
            if (r.forest.level(t.id) > 4)
                tooDeep << tr("%1 at level %2").arg(quoted(t)).arg(r.forest.level(t.id));
            break;
        }
    }
    if (!missingParent.isEmpty())
        out << tr("%1 topic(s) name a parent topic that does not exist, so they and their "
                  "subtopics are not in the tree: %2.")
                   .arg(missingParent.size())
                   .arg(listed(missingParent));
    if (!loops.isEmpty())
        out << tr("%1 topic(s) have parents that lead round in a circle, never to a level-1 "
                  "topic: %2.")
                   .arg(loops.size())
                   .arg(listed(loops));
    if (!tooDeep.isEmpty())
        out << tr("%1 topic(s) lie below level 4, where the tree does not show them: %2.")
                   .arg(tooDeep.size())
                   .arg(listed(tooDeep));
    if (!tooLong.isEmpty())
        out << tr("%1 topic name(s) are longer than 50 characters: %2.")
                   .arg(tooLong.size())
                   .arg(listed(tooLong));
    QStringList shared;
    for (const auto& [key, names] : siblings)
        if (names.size() > 1)
            shared << tr("%1 share ordering number %2 under %3")
                          .arg(names.join(QStringLiteral(" and ")))
                          .arg(key.second)
                          .arg(key.first == 0 ? tr("the top level")
                                              : tr("topic %1").arg(key.first));
    if (!shared.isEmpty())
        out << tr("%1 group(s) of sibling topics share an ordering number, so their order is "
                  "undefined and the move buttons cannot tell them apart: %2.")
                   .arg(shared.size())
                   .arg(listed(shared));
}

void checkLinks(Rows& r, QStringList& out) {
    QStringList noTopic, noDocument, wrongPath;
    // The map counts (document, topic) pairs so that a document linked to the same topic more than
    // once can be reported.
    std::map<std::pair<qint64, qint64>, int> pairs; // (fileid, ztid) -> links
    Statement st(r.conn, "SELECT id, ztid, fileid, aztid, bztid, cztid, dztid FROM gl "
                         "ORDER BY id");
    while (st.step()) {
        const qint64 id = st.integer(0), ztid = st.integer(1), fileid = st.integer(2);
        if (st.value(1).isNull() || ztid == 0) noTopic << tr("link %1").arg(id);
        if (st.value(2).isNull() || fileid == 0) noDocument << tr("link %1").arg(id);
        if (ztid != 0 && fileid != 0) ++pairs[{fileid, ztid}];
        const int level = r.forest.level(ztid);
        // Links to a topic that is missing, circular or deeper than level 4 are skipped here;
        // those faults are already reported.
        if (ztid == 0 || level < 1 || level > 4) continue; // named above or in the topic checks
        const QVector<qint64> want = r.forest.path(ztid);
        QVector<qint64> have(4), expected(4, 0);
        // The four path columns must equal the topic's path in the tree padded with zeros. For
        // example, a level-2 topic with path 3/9 expects 3/9/0/0.
        for (int i = 0; i < 4; ++i)
            have[i] = st.integer(3 + i);
        for (int i = 0; i < level; ++i)
            expected[i] = want[i];
        if (have != expected) {
            auto text = [](const QVector<qint64>& p) {
                QStringList s;
                for (qint64 v : p)
                    s << QString::number(v);
                return s.join(QLatin1Char('/'));
            };
            wrongPath << tr("link %1 to topic %2 has %3 where the tree gives %4")
                             .arg(id)
                             .arg(ztid)
                             .arg(text(have), text(expected));
        }
    }
    if (!noTopic.isEmpty())
        out << tr("%1 link(s) have no topic (ztid is empty), so no topic lists them: %2.")
                   .arg(noTopic.size())
                   .arg(listed(noTopic));
    if (!noDocument.isEmpty())
        out << tr("%1 link(s) have no document (fileid is empty): %2.")
                   .arg(noDocument.size())
                   .arg(listed(noDocument));
    if (!wrongPath.isEmpty())
        out << tr("%1 link(s) carry path columns (aztid/bztid/cztid/dztid) that disagree with "
                  "the topic tree: %2.")
                   .arg(wrongPath.size())
                   .arg(listed(wrongPath));
    QStringList twice;
    for (const auto& [key, n] : pairs)
        if (n > 1)
            twice << tr("document %1 under topic %2 (%3 times)")
                         .arg(key.first)
                         .arg(key.second)
                         .arg(n);
    if (!twice.isEmpty())
        out << tr("%1 document(s) are linked to the same topic more than once: %2.")
                   .arg(twice.size())
                   .arg(listed(twice));
}

// The checks of a library whose tables and columns are all there, in order.
// Checks of data the program derives from these rows go at the end.
// The keyword index against the titles and bodies it was built from.
void checkSearchIndex(Rows& rows, QStringList& out) {
    out << search_index::verify(rows.conn);
}

using RowCheck = void (*)(Rows&, QStringList&);
// Run in this order, each appending to the same list. A StoreError thrown by one stops the rest,
// and its message becomes a finding in inspectSettled.
const RowCheck kRowChecks[] = {
    checkCounter, checkReferences, checkDocuments, checkTopics, checkLinks, checkSearchIndex,
};

// ------------------------------------------------------------- verdicts

LibraryReport verdict(Verdict v, const QString& finding) {
    // An empty finding adds no line.
    LibraryReport r;
    r.verdict = v;
    if (!finding.isEmpty()) r.findings << finding;
    return r;
}

// Checks a file that has no interrupted write waiting (or a recovered copy).
LibraryReport inspectSettled(const QString& path, const Probe& first) {
    // Runs from the cheapest test to the most thorough, and the first fault of the file's
    // structure ends the check as Damaged, Unreadable or Locked.
    const QString shown = QFileInfo(path).absoluteFilePath();
    const QString length = lengthFault(path, fileHead(path));
    if (!length.isEmpty()) return verdict(Verdict::Damaged, length);
    // Masking with 0xFF reduces an extended code to its primary one, so every variant of
    // SQLITE_CORRUPT counts as damage.
    if (first.code == SQLITE_NOTADB || (first.code & 0xFF) == SQLITE_CORRUPT)
        return verdict(Verdict::Damaged,
                       tr("The engine cannot read the file's structure (%1).").arg(first.message));
    if (first.code != SQLITE_OK)
        return verdict(Verdict::Unreadable,
                       tr("The file %1 cannot be read (%2).").arg(shown, first.message));

    QStringList integrity;
    const Probe full = probe(path, SQLITE_OPEN_READONLY, &integrity);
    if ((full.code & 0xFF) == SQLITE_BUSY)
        return verdict(Verdict::Locked, tr("Another program holds the library locked; nothing "
                                           "was checked. Try again once it has finished."));
    // An integrity check that stopped part way is reported as damage too, since it cannot vouch
    // for the rest.
    if (full.code != SQLITE_OK)
        integrity << tr("The engine's integrity check stopped: %1").arg(full.message);
    if (!integrity.isEmpty()) {
        LibraryReport r = verdict(Verdict::Damaged, {});
        for (const QString& line : integrity)
            r.findings << tr("Integrity check: %1").arg(line);
        return r;
    }

    Connection conn;
    try {
        conn.open(path, connection_settings::databasePassword(), Connection::Mode::ReadOnly);
    } catch (const StoreError& e) {
        // A wrong password is told apart from any other failure to open, which means the file is
        // not a library.
        return verdict(e.kind() == StoreError::Kind::WrongPassword ? Verdict::WrongPassword
                                                                   : Verdict::NotALibrary,
                       e.message());
    }
    LibraryReport r;
    try {
        checkTables(conn, r.findings);
        // The row checks read the declared columns, so they run only when the table check found
        // nothing.
        if (r.findings.isEmpty()) {
            Rows rows{conn, TopicForest::read(conn)};
            for (RowCheck check : kRowChecks)
                check(rows, r.findings);
        }
    } catch (const StoreError& e) {
        r.findings << e.message();
    }
    r.verdict = r.findings.isEmpty() ? Verdict::Sound : Verdict::Faulty;
    return r;
}

// The last write was interrupted and its journal waits to be rolled back.
// The roll-back is a write, so it is done on a copy of the two files.
LibraryReport inspectAfterRecovery(const QString& path) {
    // The copy lives in a QTemporaryDir, which removes itself and both copied files when this
    // function returns. The report stays NeedsRecovery whatever the copy shows; its findings only
    // describe the rolled-back state.
    const QString shown = QFileInfo(path).absoluteFilePath();
    LibraryReport r = verdict(
        Verdict::NeedsRecovery,
        tr("A write to the library was interrupted (the program stopped or the machine went "
           "down); %1-journal holds what it had begun to change. Opening the library in "
           "Scrivara, or running scrivara-admin repair on it, rolls that write back. This check "
           "changed neither file and looked at a rolled-back copy instead.")
            .arg(shown));
    QTemporaryDir dir;
    const QString copy = dir.filePath(QFileInfo(path).fileName());
    if (!dir.isValid() || !QFile::copy(path, copy)) {
        r.findings << tr("No copy could be made to look further (%1).").arg(dir.errorString());
        return r;
    }
    QFile::copy(path + QStringLiteral("-journal"), copy + QStringLiteral("-journal"));
    // Reading the copy read-write makes the engine roll the journal back.
    const Probe recovered = probe(copy, SQLITE_OPEN_READWRITE);
    const LibraryReport after = inspectSettled(copy, recovered);
    if (after.isSound()) {
        r.findings << tr("Once rolled back, the library is sound.");
    } else {
        r.findings << tr("Once rolled back, the library is %1:").arg(after.verdictText());
        // Each line is copied, so replace can put the real library path in place of the temporary
        // copy's path.
        for (QString line : after.findings)
            r.findings << QStringLiteral("  ") + line.replace(copy, shown);
    }
    return r;
}

} // namespace

// Gives the lower-case word used after "the library is" and as the first line that checkLibrary
// returns.
QString LibraryReport::verdictText() const {
    switch (verdict) {
    case Verdict::Sound:
        return tr("sound");
    case Verdict::Missing:
        return tr("missing");
    case Verdict::Unreadable:
        return tr("unreadable");
    case Verdict::NotALibrary:
        return tr("not a Scrivara library");
    case Verdict::WrongPassword:
        return tr("wrong password");
    case Verdict::Locked:
        return tr("locked by another program");
    case Verdict::NeedsRecovery:
        return tr("needs recovery");
    case Verdict::Damaged:
        return tr("damaged");
    case Verdict::Faulty:
        return tr("faults found");
    }
    return {};
}

// Each test below needs the one before it to have passed. For example, lengthFault reads the
// header that isDatabaseHeader has already found to be complete.
LibraryReport inspectLibrary(const QString& path) {
    const QFileInfo info(path);
    const QString shown = info.absoluteFilePath();
    if (!info.exists())
        return verdict(Verdict::Missing, tr("The library file %1 does not exist.").arg(shown));
    if (!info.isFile() || !info.isReadable())
        return verdict(Verdict::Unreadable, tr("The library file %1 cannot be read.").arg(shown));
    const QByteArray head = fileHead(path);
    if (head.isEmpty())
        return verdict(Verdict::NotALibrary,
                       tr("The file %1 is empty: it is not a Scrivara library.").arg(shown));
    if (!isDatabaseHeader(head))
        return verdict(
            Verdict::NotALibrary,
            tr("The file %1 is not a Scrivara library (it is not a database).").arg(shown));

    const Probe first = probe(path, SQLITE_OPEN_READONLY);
    if ((first.code & 0xFF) == SQLITE_BUSY)
        return verdict(Verdict::Locked, tr("Another program holds the library locked; nothing "
                                           "was checked. Try again once it has finished."));
    // SQLITE_READONLY_ROLLBACK is what a read-only handle gets when a hot journal is waiting, and
    // a read-only handle cannot roll it back.
    if (first.code == SQLITE_READONLY_ROLLBACK) return inspectAfterRecovery(path);
    return inspectSettled(path, first);
}

// An empty list means sound, and a Faulty report gives its findings as they are. Any other verdict
// is put in front of its findings; for example, a locked library gives "locked by another program"
// followed by the message about the lock.
QStringList checkLibrary(const QString& path) {
    const LibraryReport r = inspectLibrary(path);
    if (r.isSound()) return {};
    if (r.verdict == Verdict::Faulty) return r.findings;
    return QStringList{r.verdictText()} + r.findings;
}
