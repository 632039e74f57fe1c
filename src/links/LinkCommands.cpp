#include "links/LinkCommands.h"

#include "app/MainForm.h"
#include "documents/DocumentCommands.h"
#include "documents/MDIChild.h"
#include "store/MastData.h"
#include "topics/SelectNodeWindow.h"
#include "topics/TopicTree.h"
#include "ui/CommandRunner.h"
#include "ui/DatasetModel.h"
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

namespace {
const char* const kPathFields[] = {"aztid", "bztid", "cztid", "dztid"};
} // namespace

LinkCommands::LinkCommands(TMainForm* form, TMastData* data)
    : QObject(form), m_form(form), m_data(data) {}

QVector<int> LinkCommands::selectedListRows() const {
    QVector<int> rows;
    for (const QModelIndex& index : m_form->DBGrid13->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void LinkCommands::SpeedButton7Click() {
    if (m_form->isBrowseMode())
        linkSelectedRows();
    else
        linkWindow(m_form->documents()->activeDocumentWindow());
}

void LinkCommands::refuse(const QString& text) {
    Dialogs::current().message(m_form, QCoreApplication::applicationName(), text,
                               QMessageBox::Warning);
    throw CommandAbandoned();
}

void LinkCommands::linkDocuments(QVector<qint64> documentIds, const TopicChoice& topic) {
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

void LinkCommands::backToOwnTopic() {
    // The selection window's locate moved the shared level tables; the main
    // window's commands expect them on the main tree's own selected topic.
    try {
        m_form->topics()->locate();
    } catch (...) {
    }
}

void LinkCommands::linkSelectedRows() {
    TMastData& d = *m_data;
    Dataset* list =
        m_form->gridModel->dataSource() ? m_form->gridModel->dataSource()->dataset() : nullptr;
    if (!list || !list->isActive() || list->recordCount() == 0) return;
    d.adoquery = list;
    const QVector<int> rows = selectedListRows();
    if (rows.isEmpty()) return;
    const auto topic = frmselectnode ? frmselectnode->choose() : std::nullopt;
    struct Finally {
        std::function<void()> run;
        ~Finally() { run(); }
    } always{[this] { backToOwnTopic(); }};
    if (!topic) return;
    auto finish = [&] {
        m_form->DBGrid13->clearSelection();
        d.ADOTzt->close();
        d.ADOTzt->open();
        d.ADOTgl2->close();
        d.ADOTgl2->open();
    };
    if (Dialogs::current().question(
            m_form, tr("执行关联确认"),
            tr("提示   \n    确定将当前所选的文件与主题区的专题分类关联吗？"),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        finish();
        return;
    }
    const QString idField = list == d.ADOQuery1 ? QStringLiteral("fileid") : QStringLiteral("id");
    QVector<qint64> ids;
    for (int row : rows)
        ids << list->valueAt(row, idField).toLongLong();
    linkDocuments(ids, *topic);
    m_form->SpeedButton16Click();
    finish();
}

void LinkCommands::linkWindow(TMDIChild* window) {
    if (!window) return;
    const qint64 id = window->captionId();
    const auto topic = frmselectnode ? frmselectnode->choose() : std::nullopt;
    struct Finally {
        std::function<void()> run;
        ~Finally() { run(); }
    } always{[this] { backToOwnTopic(); }};
    if (!topic) return;
    linkDocuments({id}, *topic);
    TMastData& d = *m_data;
    d.ADOTzt->close();
    d.ADOTzt->open();
    d.ADOTgl2->close();
    d.ADOTgl2->open();
}

void LinkCommands::SpeedButton2Click() {
    TMastData& d = *m_data;
    if (!m_form->isBrowseMode()) return;
    if (!m_form->gridModel->dataSource() || m_form->gridModel->dataSource() != d.DSADOQuery1)
        return;
    Dataset* list = d.ADOQuery1;
    if (!list->isActive() || list->recordCount() == 0) return;
    d.adoquery = list;
    const QVector<int> rows = selectedListRows();
    if (!m_form->topics()->selectedNode() || rows.isEmpty()) return;
    if (Dialogs::current().question(m_form, m_form->windowTitle(),
                                    tr("提示   \n    确定取消关联吗？"),
                                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // The topic is the main tree's selected one, wherever the level tables
    // were left; all of its links go in one transaction.
    m_form->topics()->locate();
    QTreeWidgetItem* current = m_form->topics()->currentNode();
    const qint64 topic = TopicTree::topicIdOf(current);
    Dataset* table = d.levelLinkTable(m_form->topics()->currentLevel());
    if (table) {
        QVector<qint64> documents;
        for (int row : rows)
            documents << list->valueAt(row, "fileid").toLongLong();
        Connection::Transaction transaction(d.connection());
        table->refresh();
        for (qint64 document : std::as_const(documents)) {
            // Only this topic's link of the document goes; a link that is
            // already gone is skipped.
            if (table->locate("ztid;fileid", {topic, document})) table->remove();
        }
        transaction.commit();
    }
    m_form->DBGrid13->clearSelection();
    d.ADOTgl2->close();
    d.ADOTgl2->open();
    m_form->SpeedButton16Click();
}

QString LinkCommands::topicName(qint64 id, bool* found) {
    Dataset* zt = m_data->ADOTzt;
    zt->setFiltered(false);
    zt->setFilter(QStringLiteral("id = '%1'").arg(id));
    zt->setFiltered(true);
    *found = zt->recordCount() == 1;
    return *found ? zt->asString("name") : QString();
}

QStringList LinkCommands::linkPaths() {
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

void LinkCommands::btshowglxxClick() {
    auto* view = m_form->findChild<QTextEdit*>("Memo1");
    view->clear();
    const QStringList lines = linkPaths();
    view->setPlainText(lines.join(QLatin1Char('\n')));
}
