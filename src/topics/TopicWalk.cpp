#include "topics/TopicWalk.h"

#include "store/MastData.h"

namespace topic_walk {

void reopenLevelTables(TMastData& d) {
    for (Dataset* ds : {d.ADOTable1, d.ADOTable2, d.ADOTable3, d.ADOTable4, d.ADOTable5,
                        d.ADOTable6, d.ADOTable7, d.ADOTable8}) {
        ds->close();
        ds->open();
    }
}

QString nodeText(const QString& name, qint64 links, qint64 children) {
    return name + QLatin1Char('[') + QString::number(links) + QLatin1Char('/') +
           QString::number(children) + QLatin1Char(']');
}

namespace {

void filterOn(Dataset* table, qint64 parentId) {
    table->setFiltered(false);
    table->setFilter(QStringLiteral("preid = ") + QString::number(parentId));
    table->setFiltered(true);
}

// Walks the rows of level table `level` (already filtered on the parent),
// and below each row the level under it. The row count is read again before
// every pass.
void walkLevel(TMastData& d, int level, const std::function<void(const Topic&)>& visit) {
    Dataset* table = d.levelTable(level);
    Dataset* below = level < 4 ? d.levelTable(level + 1) : nullptr;
    table->first();
    for (int pass = 1; table->recordCount() >= pass; ++pass) {
        const qint64 id = table->asInteger("id");
        if (below) filterOn(below, id);
        Topic topic;
        topic.level = level;
        topic.id = int(id);
        topic.name = table->asString("name");
        topic.links = d.levelLinkTable(level)->recordCount();
        topic.children = below ? below->recordCount() : 0;
        visit(topic);
        if (below) {
            walkLevel(d, level + 1, visit);
            below->setFiltered(false);
        }
        table->next();
    }
}

} // namespace

void walk(TMastData& d, const std::function<void(const Topic&)>& visit) {
    walkLevel(d, 1, visit);
}

} // namespace topic_walk
