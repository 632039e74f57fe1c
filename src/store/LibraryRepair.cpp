/*
 * Repairs a library file in place, but only after a copy of it has been taken. repairLibrary
 * inspects the file first and acts only when the verdict is NeedsRecovery or Faulty. It then
 * copies the file (raw, with its journal, when a write was interrupted), opens it and inspects it
 * again. If it is still Faulty, Repairer runs its passes inside one immediate transaction. Each
 * pass reads the current rows afresh and adds a line to changes or leftAlone for what it did or
 * declined to do. Any StoreError stops the work, rolls the transaction back and leaves a line in
 * leftAlone; the file is always inspected once more at the end.
 */
#include "store/LibraryRepair.h"

#include "store/SearchIndex.h"

#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/LibraryBackup.h"
#include "store/StoreError.h"
#include "store/TopicForest.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <map>

namespace {

using Verdict = LibraryReport::Verdict;

// Gives every message here the single translation context "LibraryRepair", since none of this code
// lives in a QObject.
QString tr(const char* text) {
    return QCoreApplication::translate("LibraryRepair", text);
}

const QString kUnfiled = QStringLiteral("未归类");
const char* const kPathColumns[] = {"aztid", "bztid", "cztid", "dztid"};

QString topicText(const TopicForest::Topic& t) {
    return QStringLiteral("%1 \"%2\"").arg(t.id).arg(t.name);
}

// Binds values to placeholders 1..n in order and returns the first column of the first row, or 0
// when there is no row, so callers cannot tell "no row" from a stored 0; moveOrphanTopics relies
// on 0 meaning "none found".
qint64 scalar(Connection& conn, const QString& sql, const QVariantList& values = {}) {
    Statement st(conn, sql);
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values[i]);
    return st.step() ? st.integer(0) : 0;
}

// One step is enough to carry out an INSERT, UPDATE or DELETE.
void run(Connection& conn, const QString& sql, const QVariantList& values = {}) {
    Statement st(conn, sql);
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values[i]);
    st.step();
}

// Holds references to the open connection and to the caller's result, so it must not outlive
// either. No tree is carried from one pass to the next: each pass reads the rows the earlier
// passes left.
class Repairer {
public:
    Repairer(Connection& conn, RepairResult& result) : m_conn(conn), m_out(result) {}

    // The order matters. The counter is fixed first so takeNumber hands out a number above all in
    // use. Orphans are moved before renumbering, because moving them changes who their siblings
    // are. Renumbering can raise numbers past the counter, so the counter is fixed again. Links
    // are fixed against the final tree, and reportTheRest reads it last.
    void runAll() {
        fixCounter();
        moveOrphanTopics();
        renumberSiblings();
        fixCounter();
        fixLinks();
        fixRichText();
        fixSearchIndex();
        reportTheRest();
    }

private:
    // Changes and things left alone go to separate lists of the caller's result.
    void changed(const QString& line) { m_out.changes << line; }
    void left(const QString& line) { m_out.leftAlone << line; }

    // A NULL itno counts as 0, and an empty zt gives 0.
    qint64 highestItno() {
        return scalar(m_conn, "SELECT coalesce(max(coalesce(itno, 0)), 0) FROM zt");
    }

    // Exactly one counter row, above every number in use.
    void fixCounter() {
        // Example: the largest itno is 17, so needed is 18; with no counter row, one is inserted
        // holding 18.
        const qint64 rows = scalar(m_conn, "SELECT count(*) FROM temp");
        const qint64 needed = highestItno() + 1;
        if (rows == 0) {
            run(m_conn, "INSERT INTO temp (num) VALUES (?)", {needed});
            changed(tr("Created the missing ordering counter row (temp.num = %1).").arg(needed));
            return;
        }
        if (rows > 1) {
            // Keeps the row with the largest num (NULL counting as 0), taking the lowest rowid on
            // a tie.
            const qint64 keep = scalar(m_conn, "SELECT rowid FROM temp ORDER BY "
                                               "coalesce(num, 0) DESC, rowid LIMIT 1");
            run(m_conn, "DELETE FROM temp WHERE rowid <> ?", {keep});
            changed(tr("Removed %1 extra counter row(s) of \"temp\", keeping the highest.")
                        .arg(rows - 1));
        }
        const qint64 num = scalar(m_conn, "SELECT coalesce(num, 0) FROM temp");
        // With no topics at all the counter is not raised, even when it is below 1.
        if (num < needed && scalar(m_conn, "SELECT count(*) FROM zt") > 0) {
            run(m_conn, "UPDATE temp SET num = ?", {needed});
            changed(tr("Raised the ordering counter temp.num from %1 to %2, above the largest "
                       "ordering number in use.")
                        .arg(num)
                        .arg(needed));
        }
    }

    // Returns the counter and stores the next value, e.g. 18 is returned and 19 stored. The UPDATE
    // has no WHERE, so this relies on fixCounter having left exactly one row.
    qint64 takeNumber() {
        const qint64 n = scalar(m_conn, "SELECT coalesce(num, 0) FROM temp");
        run(m_conn, "UPDATE temp SET num = ?", {n + 1});
        return n;
    }

    // Topics whose parent is gone go, with their subtopics, under one
    // level-1 topic "未归类", made when there is none.
    void moveOrphanTopics() {
        const TopicForest forest = TopicForest::read(m_conn);
        QVector<TopicForest::Topic> orphans;
        for (const TopicForest::Topic& t : forest.topics())
            if (t.preid != 0 && !forest.contains(t.preid)) orphans << t;
        if (orphans.isEmpty()) return;
        // Reuses the existing level-1 topic with that name that has the lowest id.
        qint64 home = scalar(m_conn,
                             "SELECT id FROM zt WHERE coalesce(preid, 0) = 0 AND name = ? "
                             "ORDER BY id LIMIT 1",
                             {kUnfiled});
        if (home == 0) {
            // The new topic takes its number from the counter, so it sorts after every existing
            // topic.
            run(m_conn, "INSERT INTO zt (name, itno, preid) VALUES (?, ?, 0)",
                {kUnfiled, takeNumber()});
            home = m_conn.lastInsertRowid();
            changed(tr("Created the level-1 topic %1 \"%2\" for topics whose parent is missing.")
                        .arg(home)
                        .arg(kUnfiled));
        }
        for (const TopicForest::Topic& t : orphans) {
            // Only preid changes. The moved topic keeps its itno, which may clash with its new
            // siblings; renumberSiblings runs next to settle that.
            run(m_conn, "UPDATE zt SET preid = ? WHERE id = ?", {home, t.id});
            changed(tr("Moved topic %1 (its parent %2 is missing) under \"%3\".")
                        .arg(topicText(t))
                        .arg(t.preid)
                        .arg(kUnfiled));
        }
    }

    // Siblings that share a number get increasing numbers in their present
    // order (by number, then by id), so the tree shows them as before.
    void renumberSiblings() {
        const TopicForest forest = TopicForest::read(m_conn);
        // Groups the numbered topics by parent. The pointers stay valid because forest lives until
        // the end of the method.
        std::map<qint64, std::vector<const TopicForest::Topic*>> byParent;
        for (const TopicForest::Topic& t : forest.topics())
            if (t.numbered) byParent[t.preid].push_back(&t);
        for (auto& [parent, children] : byParent) {
            std::sort(children.begin(), children.end(), [](const auto* a, const auto* b) {
                return a->itno != b->itno ? a->itno < b->itno : a->id < b->id;
            });
            bool shared = false;
            for (size_t i = 1; i < children.size(); ++i)
                shared = shared || children[i]->itno == children[i - 1]->itno;
            if (!shared) continue;
            // The first child keeps its number and each later one is raised to at least one above
            // the one before. Example: 3,3,3,7 becomes 3,4,5,7, and 3,3,4 becomes 3,4,5. Numbers
            // are only raised, so the order shown is kept.
            qint64 previous = children.front()->itno;
            for (size_t i = 1; i < children.size(); ++i) {
                const TopicForest::Topic& t = *children[i];
                const qint64 number = std::max(t.itno, previous + 1);
                if (number != t.itno) {
                    run(m_conn, "UPDATE zt SET itno = ? WHERE id = ?", {number, t.id});
                    changed(tr("Renumbered topic %1 from %2 to %3, so that no two siblings "
                               "share an ordering number.")
                                .arg(topicText(t))
                                .arg(t.itno)
                                .arg(number));
                }
                previous = number;
            }
        }
    }

    void fixLinks() {
        const TopicForest forest = TopicForest::read(m_conn);
        // ztidEmpty records whether the ztid column was NULL; path holds aztid to dztid in order.
        struct Link {
            qint64 id, ztid, fileid;
            bool ztidEmpty;
            qint64 path[4];
        };
        QVector<Link> links;
        {
            // The eighth column is 1 when the link's document exists in mainfile; links without a
            // document are deleted while they are being read.
            Statement st(m_conn, "SELECT id, ztid, fileid, aztid, bztid, cztid, dztid, "
                                 "fileid IN (SELECT id FROM mainfile) FROM gl ORDER BY id");
            while (st.step()) {
                Link l{st.integer(0), st.integer(1), st.integer(2), st.value(1).isNull(), {}};
                for (int i = 0; i < 4; ++i)
                    l.path[i] = st.integer(3 + i);
                if (!st.integer(7)) {
                    run(m_conn, "DELETE FROM gl WHERE id = ?", {l.id});
                    changed(tr("Removed link %1: its document %2 does not exist.")
                                .arg(l.id)
                                .arg(l.fileid));
                    continue;
                }
                links << l;
            }
        }
        // Rows are read by id, so for each (document, topic) pair the link with the lowest id is
        // kept and later ones are deleted.
        std::map<std::pair<qint64, qint64>, qint64> seen; // (fileid, ztid) -> first link
        for (const Link& l : links) {
            if (l.ztidEmpty || l.ztid == 0) {
                left(tr("Link %1 of document %2 has no topic (ztid is empty); which topic it "
                        "meant cannot be known, so it was left for you to decide.")
                         .arg(l.id)
                         .arg(l.fileid));
                continue;
            }
            if (!forest.contains(l.ztid)) {
                run(m_conn, "DELETE FROM gl WHERE id = ?", {l.id});
                changed(tr("Removed link %1 of document %2: its topic %3 does not exist.")
                            .arg(l.id)
                            .arg(l.fileid)
                            .arg(l.ztid));
                continue;
            }
            const auto [first, fresh] = seen.insert({{l.fileid, l.ztid}, l.id});
            if (!fresh) {
                run(m_conn, "DELETE FROM gl WHERE id = ?", {l.id});
                changed(tr("Removed link %1: document %2 is already linked to topic %3 by link "
                           "%4.")
                            .arg(l.id)
                            .arg(l.fileid)
                            .arg(l.ztid)
                            .arg(first->second));
                continue;
            }
            // Only levels 1 to 4 have a path to write; deeper or looping topics are reported by
            // reportTheRest.
            const int level = forest.level(l.ztid);
            if (level < 1 || level > 4) continue; // the topic itself is reported
            const QVector<qint64> path = forest.path(l.ztid);
            QVariantList values;
            bool differs = false;
            QStringList was, now;
            // Example: a link to a level-2 topic whose path is 5, 9 should hold 5/9/0/0, and the
            // zeros are stored as NULL.
            for (int i = 0; i < 4; ++i) {
                const qint64 want = i < level ? path[i] : 0;
                differs = differs || l.path[i] != want;
                values << (want == 0 ? QVariant() : QVariant(want));
                was << QString::number(l.path[i]);
                now << QString::number(want);
            }
            if (!differs) continue;
            // The id goes last, for the WHERE placeholder.
            values << l.id;
            run(m_conn, "UPDATE gl SET aztid = ?, bztid = ?, cztid = ?, dztid = ? WHERE id = ?",
                values);
            changed(tr("Recomputed the path of link %1 (document %2, topic %3) from the tree: "
                       "%4 became %5.")
                        .arg(l.id)
                        .arg(l.fileid)
                        .arg(l.ztid)
                        .arg(was.join('/'), now.join('/')));
        }
    }

    void fixRichText() {
        QVector<QPair<qint64, qint64>> orphans;
        {
            // The block closes this reading statement before any row is deleted.
            Statement st(m_conn, "SELECT id, fileid FROM richfile WHERE fileid IS NULL OR "
                                 "fileid NOT IN (SELECT id FROM mainfile) ORDER BY id");
            while (st.step())
                orphans.append({st.integer(0), st.integer(1)});
        }
        for (const auto& [id, fileid] : orphans) {
            run(m_conn, "DELETE FROM richfile WHERE id = ?", {id});
            changed(tr("Removed rich-text row %1: its document %2 does not exist.")
                        .arg(id)
                        .arg(fileid));
        }
        // Duplicate rows for one document are only reported, never removed.
        Statement st(m_conn, "SELECT fileid, count(*) FROM richfile GROUP BY fileid "
                             "HAVING count(*) > 1");
        while (st.step())
            left(tr("Document %1 has %2 rich-text rows; which one holds the body cannot be "
                    "told safely, so they were left for you to decide.")
                     .arg(st.integer(0))
                     .arg(st.integer(1)));
    }

    // The keyword index is derived from the titles and bodies: one that
    // differs from them is marked as not built, so searches scan until the
    // program or "reindex" builds it again.
    void fixSearchIndex() {
        // An empty list from verify means the index matches the titles and texts.
        if (search_index::verify(m_conn).isEmpty()) return;
        search_index::invalidate(m_conn);
        changed(tr("Marked the keyword index as not built: it did not match the titles and "
                   "texts. Searches read the texts until it is built again (the program offers "
                   "to build it, or run \"scrivara-admin reindex\")."));
    }

    // Loops and topics deeper than level 4 are reported here and never changed.
    void reportTheRest() {
        const TopicForest forest = TopicForest::read(m_conn);
        for (const TopicForest::Topic& t : forest.topics()) {
            if (forest.place(t.id) == TopicForest::Place::Loop)
                left(tr("Topic %1 has parents that lead round in a circle; where it belongs "
                        "cannot be known, so it was left alone.")
                         .arg(topicText(t)));
            else if (forest.level(t.id) > 4)
                left(tr("Topic %1 lies at level %2, below the four levels the tree shows; "
                        "move it higher yourself.")
                         .arg(topicText(t))
                         .arg(forest.level(t.id)));
        }
    }

    Connection& m_conn;
    RepairResult& m_out;
};

// Year, month, day, a dash, then hours, minutes and seconds, so copies taken in different seconds
// get different names.
QString stamp(const QDateTime& now) {
    return now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

} // namespace

RepairResult repairLibrary(const QString& path, const QDateTime& now) {
    RepairResult result;
    result.before = inspectLibrary(path);
    // Sound returns at once with no copy. Damaged and every other verdict change nothing. Only
    // NeedsRecovery and Faulty go on to the copy and the repair.
    switch (result.before.verdict) {
    case Verdict::Sound:
        result.after = result.before;
        return result;
    case Verdict::NeedsRecovery:
    case Verdict::Faulty:
        break;
    case Verdict::Damaged:
        result.leftAlone << tr("The file itself is damaged; repair mends rows, not pages, and "
                               "changed nothing. Restore the newest daily copy (%1.bak-...).")
                                .arg(QFileInfo(path).fileName());
        return result;
    default:
        result.leftAlone << tr("Nothing was changed.");
        return result;
    }

    // The copy first. An interrupted write is copied as it lies, the file
    // with its journal, so the copy keeps exactly what was there.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The copy is named after the file's absolute path, e.g. "<path>.before-repair-<stamp>".
    result.backup = absolute + QStringLiteral(".before-repair-") + stamp(now);
    try {
        if (result.before.verdict == Verdict::NeedsRecovery) {
            // A file with an interrupted write is copied byte for byte together with its journal,
            // so the copy still holds the pending roll-back. If either copy fails, a StoreError is
            // raised and caught below.
            if (!QFile::copy(absolute, result.backup) ||
                !QFile::copy(absolute + QStringLiteral("-journal"),
                             result.backup + QStringLiteral("-journal")))
                throw StoreError(StoreError::Kind::Engine,
                                 tr("Cannot copy %1 to %2.").arg(absolute, result.backup));
        } else {
            library_backup::copyLibrary(absolute, result.backup);
        }
    } catch (const StoreError& e) {
        // When no copy could be made, the partial copy and the backup name are dropped and the
        // file is never opened.
        QFile::remove(result.backup);
        result.backup.clear();
        result.leftAlone
            << tr("No copy could be taken first, so nothing was changed: %1").arg(e.message());
        return result;
    }

    // Set once the copy exists, so a repair that fails later still counts as attempted.
    result.attempted = true;
    try {
        Connection conn;
        conn.open(absolute, connection_settings::databasePassword());
        if (result.before.verdict == Verdict::NeedsRecovery)
            result.changes << tr("Rolled back the interrupted write, as opening the library in "
                                 "Scrivara would have.");
        // Inspects again after opening, because opening may have rolled back the interrupted
        // write; the passes run only if the file is still Faulty.
        const LibraryReport settled = inspectLibrary(absolute);
        if (settled.verdict == Verdict::Faulty) {
            // The passes run in one immediate transaction, so their writes are kept together or
            // not at all. kept remembers how many change lines came before them.
            conn.exec(QStringLiteral("BEGIN IMMEDIATE"));
            const qsizetype kept = result.changes.size();
            try {
                Repairer(conn, result).runAll();
                conn.exec(QStringLiteral("COMMIT"));
            } catch (...) {
                conn.exec(QStringLiteral("ROLLBACK"));
                // On failure the change lines of the rolled-back passes are dropped, and the
                // roll-back line, if any, stays. The error is then rethrown to the outer catch.
                result.changes.resize(kept);
                throw;
            }
        }
    } catch (const StoreError& e) {
        result.leftAlone
            << tr("The repair stopped and nothing of it was kept: %1").arg(e.message());
    }
    // Inspects the file again whether or not the repair succeeded.
    result.after = inspectLibrary(absolute);
    return result;
}
