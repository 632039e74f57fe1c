#include "links/LinkCommands.h"

#include "app/MainForm.h"
#include "documents/DocumentCommands.h"
#include "documents/MDIChild.h"
#include "store/MastData.h"
#include "topics/SelectNodeWindow.h"
#include "topics/TopicTree.h"
#include "ui/DatasetModel.h"
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>
#include <algorithm>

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

bool LinkCommands::appendLink(qint64 documentId, const TopicChoice& topic) {
    TMastData& d = *m_data;
    d.ADOTmain->locate("id", {documentId});
    // A duplicate is a link to the same topic: the same path, nothing below.
    Dataset* links = d.ADOTgl2;
    for (links->first(); !links->eof(); links->next()) {
        bool same = true;
        for (int level = 1; level <= 4 && same; ++level) {
            const qint64 want = level <= topic.level ? topic.ancestor(level) : 0;
            same = links->asInteger(kPathFields[level - 1]) == want;
        }
        if (same) {
            Dialogs::current().message(m_form, QCoreApplication::applicationName(),
                                       tr("重复关联。操作被退回。"));
            return false;
        }
    }
    Dataset* table = d.levelLinkTable(topic.level);
    if (!table) return true;
    table->append();
    table->setValue("fileid", documentId);
    for (int level = 1; level <= topic.level; ++level)
        table->setValue(kPathFields[level - 1], topic.ancestor(level));
    table->post();
    return true;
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
    for (int row : rows) {
        list->moveTo(row);
        if (!appendLink(list->asInteger(idField), *topic)) return;
    }
    m_form->SpeedButton16Click();
    finish();
}

void LinkCommands::linkWindow(TMDIChild* window) {
    if (!window) return;
    const qint64 id = window->captionId();
    const auto topic = frmselectnode ? frmselectnode->choose() : std::nullopt;
    if (!topic) return;
    if (!appendLink(id, *topic)) return;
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
    QTreeWidgetItem* current = m_form->topics()->currentNode();
    const qint64 topic = TopicTree::topicIdOf(current);
    Dataset* table = d.levelLinkTable(m_form->topics()->currentLevel());
    if (table) {
        for (int row : rows) {
            list->moveTo(row);
            const qint64 document = list->asInteger("fileid");
            // Only this topic's link of the document goes; a row whose link is
            // already gone is skipped.
            if (table->locate("ztid;fileid", {topic, document})) table->remove();
        }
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
