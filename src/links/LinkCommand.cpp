#include "links/LinkCommand.h"

#include "store/MastData.h"
#include "topics/TopicChoice.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

const char* const kPathFields[] = {"aztid", "bztid", "cztid", "dztid"};

QString tr(const char* text) {
    return QCoreApplication::translate("LinkCommand", text);
}

[[noreturn]] void refuse(const QString& message) {
    throw LinkRefused{message};
}

} // namespace

void LinkCommand::link(QVector<qint64> documentIds, const TopicChoice& topic) {
    TMastData& d = *m_data;
    Dataset* table = d.levelLinkTable(topic.level);
    Dataset* level = d.levelTable(topic.level);
    if (!table || !level) return;
    std::sort(documentIds.begin(), documentIds.end());
    documentIds.erase(std::unique(documentIds.begin(), documentIds.end()), documentIds.end());
    // Every check runs under the write lock before the first row is written,
    // so a refusal leaves every document as it was.
    Connection::Transaction transaction(d.connection());
    if (!level->locate("id", {topic.topicId}) || !level->refreshRow() ||
        level->asInteger("id") != topic.topicId)
        refuse(tr("所选专题已不在资料库中（可能已被另一个程序删除）。此次关联未执行。"));
    for (qint64 id : std::as_const(documentIds)) {
        if (!d.ADOTmain->locate("id", {id}) || !d.ADOTmain->refreshRow())
            refuse(
                tr("文件 %1 已不在资料库中（可能已被另一个程序删除）。此次关联未执行。").arg(id));
        // A duplicate is a link to the same topic: the same path, nothing below.
        Dataset* links = d.ADOTgl2;
        links->refresh();
        for (links->first(); !links->eof(); links->next()) {
            bool same = true;
            for (int l = 1; l <= 4 && same; ++l) {
                const qint64 want = l <= topic.level ? topic.ancestor(l) : 0;
                same = links->asInteger(kPathFields[l - 1]) == want;
            }
            if (same) refuse(tr("重复关联。操作被退回。"));
        }
    }
    for (qint64 id : std::as_const(documentIds)) {
        table->append();
        // The link table follows its level table, which stands on the chosen
        // topic; if it does not, the link would go astray.
        if (table->asInteger("ztid") != topic.topicId)
            refuse(tr("专题表未定位在所选专题上。此次关联未执行。"));
        table->setValue("fileid", id);
        for (int l = 1; l <= topic.level; ++l)
            table->setValue(kPathFields[l - 1], topic.ancestor(l));
        table->post();
    }
    transaction.commit();
}

void LinkCommand::unlink(qint64 topicId, int level, const QVector<qint64>& documentIds) {
    Dataset* table = m_data->levelLinkTable(level);
    if (!table) return;
    Connection::Transaction transaction(m_data->connection());
    table->refresh();
    for (qint64 document : documentIds) {
        // Only this topic's link of the document goes; a link that is
        // already gone is skipped.
        if (table->locate("ztid;fileid", {topicId, document})) table->remove();
    }
    transaction.commit();
}

QString LinkCommand::topicName(qint64 id, bool* found) {
    Dataset* zt = m_data->ADOTzt;
    zt->setFiltered(false);
    zt->setFilter(QStringLiteral("id = '%1'").arg(id));
    zt->setFiltered(true);
    *found = zt->recordCount() == 1;
    return *found ? zt->asString("name") : QString();
}

QString LinkCommand::listTopic(qint64 topicId) {
    Dataset* query = m_data->ADOQuery1;
    query->openWhere(QStringLiteral("gl"), QStringLiteral("ztid"), topicId);
    return query->sqlText();
}

QStringList LinkCommand::linkPaths() {
    QStringList lines;
    Dataset* links = m_data->ADOTgl2;
    if (!links->isActive()) return lines;
    for (links->first(); !links->eof(); links->next()) {
        qint64 ids[4];
        for (int i = 0; i < 4; ++i)
            ids[i] = links->asInteger(kPathFields[i]);
        QString line;
        bool found = false;
        if (ids[0] > 0) {
            const QString name = topicName(ids[0], &found);
            if (found) line = QLatin1Char('\\') + name;
        }
        if (!found) {
            // A link whose first path column names no topic: say so, with the
            // ids the link does carry, rather than show an empty line.
            line = QStringLiteral("\\?");
            for (qint64 id : ids)
                if (id > 0) line += QLatin1Char('\\') + QString::number(id);
            lines << line;
            continue;
        }
        // Below level 1, names follow while each level's topic is found; a
        // link to a level-4 topic names that topic too.
        for (int level = 2; level <= 4 && found; ++level) {
            if (ids[level - 1] <= 0) break;
            const QString name = topicName(ids[level - 1], &found);
            if (found) line += QLatin1Char('\\') + name;
        }
        lines << line;
    }
    return lines;
}
