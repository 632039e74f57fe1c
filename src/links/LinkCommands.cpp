/*
 * Carries the main window's link and unlink buttons and the link information view. It gathers
 * document ids from the list grid's selected rows or from the active document window, takes a
 * topic from the selection window, and hands both to LinkCommand. Choosing a topic moves the
 * shared level tables, so a scope guard puts them back on the main tree's topic afterwards. After
 * a write, the topic and link datasets are reopened so the grid and the views read the new rows.
 */
#include "links/LinkCommands.h"

#include "links/LinkCommand.h"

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
#include <QScopeGuard>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

LinkCommands::LinkCommands(TMainForm* form, TMastData* data)
    : QObject(form), m_form(form), m_data(data) {}

QVector<int> LinkCommands::selectedListRows() const {
    QVector<int> rows;
    // Sorting puts the rows in grid order; for example, clicking row 5 and then row 2 yields {2,
    // 5}.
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

void LinkCommands::linkDocuments(const QVector<qint64>& documentIds, const TopicChoice& topic) {
    tellingRefusal<LinkRefused>(m_form, [&] { LinkCommand(m_data).link(documentIds, topic); });
}

void LinkCommands::backToOwnTopic() {
    // The selection window's locate moved the shared level tables; the main
    // window's commands expect them on the main tree's own selected topic.
    try {
        // Any exception is swallowed here, because this runs from a scope guard's destructor.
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
    // Without a selection window the topic is empty and nothing is linked, but the guard below
    // still restores the level tables.
    const auto topic = frmselectnode ? frmselectnode->choose() : std::nullopt;
    const auto always = qScopeGuard([this] { backToOwnTopic(); });
    if (!topic) return;
    auto finish = [this] {
        m_form->DBGrid13->clearSelection();
        rereadTopicsAndLinks();
    };
    // Answering No still clears the grid selection and rereads the topics and links.
    if (Dialogs::current().question(
            m_form, tr("执行关联确认"),
            tr("提示   \n    确定将当前所选的文件与主题区的专题分类关联吗？"),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        finish();
        return;
    }
    // Rows of ADOQuery1 are link rows that carry the document id in fileid; any other list holds
    // documents keyed by id.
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
    const auto always = qScopeGuard([this] { backToOwnTopic(); });
    if (!topic) return;
    linkDocuments({id}, *topic);
    rereadTopicsAndLinks();
}

void LinkCommands::rereadTopicsAndLinks() {
    TMastData& d = *m_data;
    d.ADOTzt->close();
    d.ADOTzt->open();
    d.ADOTgl2->close();
    d.ADOTgl2->open();
}

void LinkCommands::SpeedButton2Click() {
    TMastData& d = *m_data;
    if (!m_form->isBrowseMode()) return;
    // Unlinking needs the grid to show ADOQuery1, because only its rows carry the fileid that
    // names each document.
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
    QVector<qint64> documents;
    for (int row : rows)
        documents << list->valueAt(row, "fileid").toLongLong();
    // The tree's current level selects which level's link table the rows are removed from.
    LinkCommand(m_data).unlink(topic, m_form->topics()->currentLevel(), documents);
    m_form->DBGrid13->clearSelection();
    // Only ADOTgl2 is reopened here, since unlinking changes no topic rows.
    d.ADOTgl2->close();
    d.ADOTgl2->open();
    m_form->SpeedButton16Click();
}

QStringList LinkCommands::linkPaths() {
    return LinkCommand(m_data).linkPaths();
}

void LinkCommands::btshowglxxClick() {
    auto* view = m_form->findChild<QTextEdit*>("Memo1");
    view->clear();
    const QStringList lines = linkPaths();
    // Each link path becomes one line of the view.
    view->setPlainText(lines.join(QLatin1Char('\n')));
}
