/*
 * Writes topic edits into the data module's level tables, each edit inside one transaction on its
 * connection. After the transaction begins, each method finds and re-reads the rows it means
 * (locate, then refreshRow). A missing or changed row throws TopicRefused through refuse, so
 * commit() is never reached. add appends a row under a parent it has checked again; rename edits a
 * name; remove deletes the topic's links in gl and then its row; swap exchanges itno values with a
 * neighbour. Callers run the tree's locate first, so the tables stand on the topic's path and each
 * lower table is filtered on it.
 */
#include "topics/TopicCommands.h"

#include "store/MastData.h"

#include <QCoreApplication>

namespace {

// A free tr, because this code is no QObject; strings are translated under the context
// "TopicCommands".
QString tr(const char* text) {
    return QCoreApplication::translate("TopicCommands", text);
}

// Marked noreturn so callers can write one-line guards; the throw skips every later write and the
// commit.
[[noreturn]] void refuse(const QString& message) {
    throw TopicRefused{message};
}

} // namespace

QString TopicCommands::goneMessage() {
    return tr("该专题已不在资料库中（可能已被另一个程序删除）。此次操作未执行，请重建专题树。");
}

QString TopicCommands::hasSubtopicsMessage() {
    return tr("因还含有子类，不能删除。操作返回。");
}

int TopicCommands::add(int level, int parentId, const QString& name) {
    TMastData& d = *m_data;
    Dataset* table = d.levelTable(level);
    // Without a table for this level the add is refused before any transaction is opened.
    if (!table) refuse(goneMessage());
    Connection::Transaction transaction(d.connection());
    // The parent may have gone meanwhile (another program).
    if (level > 1) {
        Dataset* parent = d.levelTable(level - 1);
        // All three must hold: the parent row is found, it can be re-read, and its id still
        // matches once re-read.
        if (!parent->locate("id", {parentId}) || !parent->refreshRow() ||
            parent->asInteger("id") != parentId)
            refuse(tr("上级专题已不在资料库中（可能已被另一个程序删除）。"
                      "新专题未保存，请重建专题树。"));
    }
    table->append();
    // Level 1 topics hang under parent id 0; deeper ones under the parent checked above.
    table->setValue("preid", level == 1 ? 0 : parentId);
    table->setValue("name", name);
    table->post();
    transaction.commit();
    // The new id is read back from the appended row after post().
    return int(table->asInteger("id"));
}

void TopicCommands::rename(int level, int id, const QString& name) {
    Dataset* table = m_data->levelTable(level);
    if (!table) refuse(goneMessage());
    Connection::Transaction transaction(m_data->connection());
    // Re-read under the write lock, so a row another program deleted since the tree was built is
    // refused rather than edited.
    if (!table->locate("id", {id}) || !table->refreshRow()) refuse(goneMessage());
    table->edit();
    table->setValue("name", name);
    table->post();
    transaction.commit();
}

void TopicCommands::remove(int level, int id) {
    TMastData& d = *m_data;
    Dataset* table = d.levelTable(level);
    // Unlike add and rename, a missing table here returns quietly instead of refusing.
    if (!table) return;
    // The topic's row and its links go together or not at all; a topic that
    // another program gave subtopics meanwhile stays.
    Connection::Transaction transaction(d.connection());
    if (!table->locate("id", {id}) || !table->refreshRow()) refuse(goneMessage());
    // When the level below has a table, locate has filtered it on this topic, so after a refresh
    // any row in it is a subtopic.
    if (Dataset* below = d.levelTable(level + 1)) {
        below->refresh();
        if (below->recordCount() > 0) refuse(hasSubtopicsMessage());
    }
    // Links go first, through SQL on gl, then the row; both are inside one transaction.
    d.ADOQgldelete->sql().clear();
    d.ADOQgldelete->sql() << QStringLiteral("delete from gl where ztid = %1").arg(id);
    d.ADOQgldelete->execSql();
    table->remove();
    transaction.commit();
}

bool TopicCommands::swap(int level, int id, bool down) {
    Dataset* table = m_data->levelTable(level);
    // Returns false without writing unless the table's current row is this topic, which locate
    // must have arranged.
    if (!table || table->currentPosition() < 0 || table->asInteger("id") != id) return false;
    // Both numbers are read again and written under one write lock: a move
    // is whole or not at all, and never works from stale numbers.
    Connection::Transaction transaction(m_data->connection());
    if (!table->refreshRow()) refuse(goneMessage());
    const qint64 a = table->asInteger("itno");
    // The bookmark marks the topic's row, to come back to after stepping to its neighbour.
    const Dataset::Bookmark mark = table->bookmark();
    if (down)
        table->next();
    else
        table->prior();
    // At the first or last sibling, next() or prior() stays put and the bookmark is unchanged, so
    // nothing is written. Example: topic itno 3, next sibling 5; afterwards the sibling holds 3
    // and the topic holds 5.
    const bool moved = table->bookmark() != mark;
    if (moved) {
        if (!table->refreshRow()) refuse(goneMessage());
        const qint64 b = table->asInteger("itno");
        table->edit();
        table->setValue("itno", a);
        table->post();
        // The topic's row must still be reachable before it takes the neighbour's number.
        if (!table->gotoBookmark(mark)) refuse(goneMessage());
        table->edit();
        table->setValue("itno", b);
        table->post();
    }
    transaction.commit();
    return moved;
}
