/*
 * Builds the browse-mode bookshelf and wires its clicks to the data module. A topic click and the
 * keyword search both fill the one document grid by rebinding gridModel to one of two list
 * queries, ADOQuery1 for a topic and ADOQuery2 for a search, and both store the statement in the
 * form's listSql. A row click moves the list to the grid's current row, locates that document in
 * ADOTmain, and then shows its link paths or its annotations, depending on the lower tab.
 * attachData must run before any click, because the handlers use m_data.
 */
#include "app/Bookshelf.h"

#include "annotations/AnnotationPage.h"
#include "annotations/AnnotationScan.h"
#include "app/MainForm.h"
#include "links/LinkCommand.h"
#include "search/IndexBuildProgress.h"
#include "search/SearchCommand.h"
#include "store/MastData.h"
#include "store/SearchIndex.h"
#include "topics/TopicTree.h"
#include "ui/CommandRunner.h"
#include "ui/DatasetModel.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/SilverSplitter.h"
#include "ui/ToolButtons.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// An invalid text colour, the default, leaves the Text role as it was; Base is always replaced.
void setColours(QWidget* w, const QColor& base, const QColor& text = QColor()) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, base);
    if (text.isValid()) p.setColor(QPalette::Text, text);
    w->setPalette(p);
}

// The document id a list row stands for: the link's document in a topic's
// list, the document itself in the search results.
QString listKeyField(TMastData* data, Dataset* list) {
    // Chosen by pointer identity: only ADOQuery1 reads "fileid", and every other dataset,
    // ADOQuery2 included, reads "id".
    return list == data->ADOQuery1 ? QStringLiteral("fileid") : QStringLiteral("id");
}

// For example, countText("   ", 5) gives "   [当前编数] 5篇"; the two callers pass different indents.
QString countText(const char* indent, int count) {
    return QString::fromLatin1(indent) + QStringLiteral("[当前编数] ") + QString::number(count) +
           QStringLiteral("篇");
}

} // namespace

Bookshelf::Bookshelf(TMainForm* form, QWidget* parent) : QWidget(parent), m_form(form) {
    setObjectName("Panel2");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new SilverSplitter(Qt::Horizontal, this);
    splitter->setObjectName("Splitter1");
    splitter->setHandleWidth(7);
    splitter->setChildrenCollapsible(false);
    row->addWidget(splitter);

    PageControl2 = new QTabWidget(splitter);
    PageControl2->setObjectName("PageControl2");
    PageControl2->setFont(fonts::songti(15));
    // The tree gets its data and click action only later, in attachData.
    topics = new TopicTree(nullptr, TopicTree::Options{}, PageControl2);
    topics->setObjectName("TabSheet1");
    PageControl2->addTab(topics, tr("资料书架"));
    buildSearchTab();

    splitter->addWidget(PageControl2);
    splitter->addWidget(buildListSide(splitter));
    // The list side gets the larger starting width and, with stretch factor 1, all extra width
    // when the window grows.
    splitter->setSizes({224, 800});
    splitter->setStretchFactor(1, 1);
}

void Bookshelf::buildSearchTab() {
    auto* search = new QWidget(PageControl2);
    search->setObjectName("TabSheet2");
    auto* searchLayout = new QVBoxLayout(search);
    auto* group = new QGroupBox(tr("关键词查询"), search);
    group->setObjectName("GroupBox1");
    auto* groupLayout = new QVBoxLayout(group);
    auto* how = new QLabel(tr("查询方式"), group);
    how->setObjectName("Label2");
    RadioButton1 = new QRadioButton(tr("标题"), group);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton1->setChecked(true);
    auto* byBody = new QRadioButton(tr("正文"), group);
    byBody->setObjectName("RadioButton2");
    Edit4 = new QLineEdit(group);
    Edit4->setObjectName("Edit4");
    setColours(Edit4, icons::cream(), QColor(0, 0, 0x80)); // navy on cream
    Edit4->setToolTip(
        tr("请在此输入关键词，然后后按回车键或按查找钮检索。当关键词为空时，返回全部资料信息"));
    SpeedButton18 = makeToolButton(group, "SpeedButton18", icons::search(), QString(), tr("查找"));
    groupLayout->addWidget(how);
    groupLayout->addWidget(RadioButton1);
    groupLayout->addWidget(byBody);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(Edit4, 1);
    keyRow->addWidget(SpeedButton18);
    groupLayout->addLayout(keyRow);
    searchLayout->addWidget(group);
    searchLayout->addStretch(1);
    PageControl2->addTab(search, tr("查 询"));
}

QWidget* Bookshelf::buildListSide(QWidget* parent) {
    auto* right = new QWidget(parent);
    right->setObjectName("Panel3");
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    auto* labelBar = new QToolBar(right);
    labelBar->setObjectName("ToolBar3");
    Label1 = new QLabel(labelBar);
    Label1->setObjectName("Label1");
    Label1->setFont(fonts::songti(13));
    labelBar->addWidget(Label1);
    rightLayout->addWidget(labelBar);

    auto* lower = new QSplitter(Qt::Vertical, right);
    lower->setObjectName("Splitter2");
    lower->setHandleWidth(8);
    lower->setChildrenCollapsible(false);
    DBGrid13 = new QTableView(lower);
    DBGrid13->setObjectName("DBGrid13");
    DBGrid13->setFont(fonts::songti(15));
    DBGrid13->horizontalHeader()->setFont(fonts::songti(15));
    DBGrid13->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid13->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGrid13->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid13->verticalHeader()->setDefaultSectionSize(22);
    DBGrid13->verticalHeader()->hide();
    setColours(DBGrid13, icons::cream());
    // The model is parented to the main form, not to the grid.
    gridModel = new DatasetModel(m_form);
    DBGrid13->setModel(gridModel);

    PageControl3 = new QTabWidget(lower);
    PageControl3->setObjectName("PageControl3");
    PageControl3->setTabPosition(QTabWidget::South);
    auto* linkInfo = new QTextEdit(PageControl3);
    linkInfo->setObjectName("Memo1");
    linkInfo->setReadOnly(true);
    PageControl3->addTab(linkInfo, tr("关联信息"));
    TabSheet6 = new AnnotationPage(PageControl3);
    PageControl3->addTab(TabSheet6, tr("标注信息"));
    PageControl3->setCurrentIndex(0);
    lower->addWidget(DBGrid13);
    lower->addWidget(PageControl3);
    lower->setStretchFactor(0, 1);
    // The grid takes the extra height when the splitter grows; the pages below start at 150 px.
    lower->setSizes({400, 150});
    rightLayout->addWidget(lower, 1);
    return right;
}

void Bookshelf::attachData(TMastData* dataModule) {
    m_data = dataModule;
    topics->setData(dataModule);
    // Each topic click rebinds the grid to the topic list and reruns it for that node.
    topics->setClickAction([this](QTreeWidgetItem* node) { listTopicDocuments(node); });
    connect(TabSheet6, &AnnotationPage::showRequested, this,
            [this] { runCommand(m_form, [this] { btshowbzClick(); }); });
    connect(TabSheet6, &AnnotationPage::openRequested, this,
            [this] { runCommand(m_form, [this] { BitBtn4Click(); }); });
    connect(DBGrid13, &QTableView::clicked, this, [this] { DBGrid13CellClick(); });
    connect(DBGrid13, &QTableView::doubleClicked, this, [this] { DBGrid13DblClick(); });
    connect(PageControl3, &QTabWidget::currentChanged, this, &Bookshelf::PageControl3Change);
    connect(SpeedButton18, &QToolButton::clicked, this, [this] { SpeedButton18Click(); });
    // The keyword box's tip promises that Enter searches too.
    connect(Edit4, &QLineEdit::returnPressed, SpeedButton18, &QToolButton::click);
    // Columns are set before the first binding, so the grid opens with the file id and name
    // headings. The widths are set afterwards.
    gridModel->setColumns({{"fileid", tr("文件ID")}, {"name", tr("文 件 名 称")}});
    bindGrid(dataModule->DSADOQuery2);
    DBGrid13->setColumnWidth(0, 69);
    DBGrid13->setColumnWidth(1, 740);
}

void Bookshelf::bindGrid(DataSource* source) {
    gridModel->setDataSource(source);
}

// ------------------------------------------------------------------ lists

void Bookshelf::listTopicDocuments(QTreeWidgetItem* node) {
    // The count is read after listTopic has returned, so it is the count of the list just built.
    bindGrid(m_data->DSADOQuery1);
    m_form->listSql = LinkCommand(m_data).listTopic(TopicTree::topicIdOf(node));
    Label1->setText(countText("   ", m_data->ADOQuery1->recordCount()));
}

void Bookshelf::SpeedButton18Click() {
    Dataset* query = m_data->ADOQuery2;
    // The search query is closed before anything else, so the reopen below starts from a fresh
    // statement.
    if (query->isActive()) query->close();
    SearchRequest request{Edit4->text(), RadioButton1->isChecked()};
    // A library without a complete keyword index gets one now, once per run
    // unless the user lets it finish; meanwhile the search scans the text.
    Connection& conn = m_data->connection();
    // An empty keyword never triggers the index check. A build that returns false sets the flag,
    // and from then on this bookshelf skips the check.
    if (!request.keyword.isEmpty() && !m_indexBuildCancelled && !search_index::complete(conn) &&
        !buildIndexWithProgress(m_form, conn))
        m_indexBuildCancelled = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bindGrid(m_data->DSADOQuery2);
    DBGrid13->setUpdatesEnabled(false);
    // The guard restores the cursor and the grid's repainting on every exit from this function.
    const auto restore = qScopeGuard([this] {
        QApplication::restoreOverrideCursor();
        DBGrid13->setUpdatesEnabled(true);
    });
    runCommand(m_form, [&] {
        SearchCommand command(conn);
        const SearchResult result = command.run(request);
        m_form->listSql = result.statement;
        query->sql().clear();
        // The query's SQL text is replaced by the statement just stored in listSql, and then only
        // the result's ids are opened as rows.
        query->sql() << m_form->listSql;
        query->openRows(result.ids);
        Label1->setText(countText("  ", query->recordCount()));
    });
}

// ------------------------------------------------------------ document list

Dataset* Bookshelf::listWithSelection() const {
    // Clicks that leave the grid with no selection do nothing.
    if (!DBGrid13->selectionModel()->hasSelection()) return nullptr;
    // Null when the model has no data source or the dataset is not open.
    Dataset* list = gridModel->dataSource() ? gridModel->dataSource()->dataset() : nullptr;
    return list && list->isActive() ? list : nullptr;
}

qint64 Bookshelf::documentOfClickedRow(Dataset* list) {
    // The grid's current row becomes the list's current row, as the user sees it.
    const QModelIndex current = DBGrid13->currentIndex();
    // With no valid current index, the list stays on the row it was on.
    if (current.isValid()) list->moveTo(current.row());
    return list->asInteger(listKeyField(m_data, list));
}

void Bookshelf::DBGrid13CellClick() {
    Dataset* list = listWithSelection();
    if (!list) return;
    runCommandWithMessage(m_form, tr("出错信息：点击列表窗出错。操作被中止"), [&] {
        const qint64 key = documentOfClickedRow(list);
        // The table is opened here, on the first row click that needs it.
        if (!m_data->ADOTgl2->isActive()) m_data->ADOTgl2->open();
        // An empty list disables the form's SpeedButton2; any other list enables it again.
        if (list->recordCount() == 0) {
            m_form->SpeedButton2->setEnabled(false);
            return;
        }
        m_form->SpeedButton2->setEnabled(true);
        // When the document is not found in ADOTmain, neither page is updated.
        if (!m_data->ADOTmain->locate("id", {key})) return;
        if (PageControl3->currentWidget() == TabSheet6)
            showAnnotations();
        else
            m_form->showLinkPaths();
    });
}

void Bookshelf::DBGrid13DblClick() {
    Dataset* list = listWithSelection();
    if (!list) return;
    runCommand(m_form, [&] {
        if (!m_data->ADOTmain->locate("id", {documentOfClickedRow(list)})) return;
        m_form->openCurrentDocument();
        // After the document opens, the bookshelf is hidden.
        setVisible(false);
    });
}

void Bookshelf::PageControl3Change(int index) {
    // Switching to the links tab keeps what it showed last; the annotation
    // page adds the current document.
    if (PageControl3->widget(index) == TabSheet6) runCommand(m_form, [this] { showAnnotations(); });
}

// ------------------------------------------------------------- annotations

void Bookshelf::btshowbzClick() {
    Dataset* list = listWithSelection();
    // Nothing is added for a closed, unselected or empty list.
    if (!list || list->recordCount() == 0) return;
    // Title, id and text all belong to the list's current row: after a page
    // change ADOTmain may stand on another document since the last click.
    const qint64 id = documentOfClickedRow(list);
    const QString title = list->asString("name");
    if (!m_data->ADOTmain->locate("id", {id})) return;
    Dataset* rich = m_data->ADOTfile;
    // With no current row in ADOTfile, an empty body is passed.
    const QByteArray body = rich->currentPosition() >= 0 ? rich->asBytes("richtext") : QByteArray();
    // describeDocument may give no entry; then the annotation list stays as it was.
    if (const auto entry = annotations::describeDocument(title, id, body))
        TabSheet6->addShowing(*entry);
}

void Bookshelf::BitBtn4Click() {
    // Without a selected annotation target, nothing opens.
    if (const auto target = TabSheet6->selectedTarget())
        m_form->openDocumentAt(target->documentId, target->position);
}
