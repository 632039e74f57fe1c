#include "app/MainForm.h"

#include "annotations/AnnotationPage.h"
#include "annotations/AnnotationScan.h"
#include "annotations/JumpCommand.h"
#include "annotations/JumpWindow.h"
#include "app/AboutBox.h"
#include "app/EditCommands.h"
#include "capture/CaptureWindow.h"
#include "documents/DocumentCommands.h"
#include "documents/MDIChild.h"
#include "links/LinkCommands.h"
#include "search/FindDialog.h"
#include "search/IndexBuildProgress.h"
#include "search/SearchCommand.h"
#include "store/MastData.h"
#include "store/SearchIndex.h"
#include "topics/TopicTree.h"
#include "ui/AccessibleNames.h"
#include "ui/CommandRunner.h"
#include "ui/DatasetModel.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/SilverSplitter.h"
#include "ui/ToolButtons.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

TMainForm* MainForm = nullptr;

namespace {

QToolButton* textButton(QToolBar* bar, const char* name, const QString& caption,
                        const QString& tip = QString()) {
    return addToolButton(bar, name, QIcon(), caption, tip);
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("MainForm");
    setWindowTitle("Scrivara");
    AccessibleNames::install();
    MainForm = this;

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_mdi = new QMdiArea(central);
    m_mdi->setObjectName("MDIClient");
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A click on the empty workspace is no activation of the main window.
    m_mdi->setFocusPolicy(Qt::NoFocus);
    setCentralWidget(central);

    editCommands = new EditCommands(this);
    findCommands = new FindCommands(this);
    buildToolBars();
    buildMenus();
    buildBookshelf();
    layout->addWidget(Panel2, 1);
    layout->addWidget(m_mdi, 1);
    buildStatusBar();
    watchActivation();
    setBrowseMode();
}

TMainForm::~TMainForm() {
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::buildToolBars() {
    auto* band = addToolBar(tr("工具栏"));
    band->setObjectName("CoolBar1");
    band->setMovable(false);
    band->setFloatable(false);

    ToolBar4 = new QToolBar(band);
    ToolBar4->setObjectName("ToolBar4");
    ToolBar4->setIconSize(QSize(22, 22));
    SpeedButton1 = textButton(ToolBar4, "SpeedButton1", tr("显示"), tr("显示或隐藏资料书架"));
    QFont bold = SpeedButton1->font();
    bold.setBold(true);
    SpeedButton1->setFont(bold);
    QPalette navy = SpeedButton1->palette();
    navy.setColor(QPalette::ButtonText, QColor(0, 0, 0x80));
    SpeedButton1->setPalette(navy);
    connect(SpeedButton1, &QToolButton::clicked, this, &TMainForm::toggleMode);
    ToolBar4->addSeparator();
    textButton(ToolBar4, "SpeedButton6", tr("快录"), tr("快速收集资料"));
    ToolBar4->addSeparator();
    textButton(ToolBar4, "SpeedButton7", tr("关联"), tr("把所选文件关联到专题"));
    SpeedButton2 =
        textButton(ToolBar4, "SpeedButton2", tr("取消"), tr("取消所选文件与当前专题的关联"));
    ToolBar4->addSeparator();
    SpeedButton5 = textButton(ToolBar4, "SpeedButton5", tr("M"), tr("在插入点设置书签"));
    textButton(ToolBar4, "SpeedButton11", tr("<"), tr("上一个书签"));
    textButton(ToolBar4, "SpeedButton4", tr("JUMP"), tr("显示书签列表"));
    textButton(ToolBar4, "SpeedButton10", tr(">"), tr("下一个书签"));
    ToolBar4->addSeparator();
    addToolButton(ToolBar4, "ToolButton26", icons::newDocument(), QString(), tr("新建文件"));
    band->addWidget(ToolBar4);

    ToolBar2 = new QToolBar;
    ToolBar2->setObjectName("ToolBar2");
    ToolBar2->setIconSize(QSize(20, 20));
    auto iconButton = [this](const char* name, const QIcon& icon, const QString& tip) {
        return addToolButton(ToolBar2, name, icon, QString(), tip);
    };
    iconButton("ToolButton31", icons::saveDocument(), tr("保存"));
    ToolBar2->addSeparator();
    iconButton("ToolButton29", icons::deleteDocument(), tr("删除文件"));
    ToolBar2->addAction(editCommands->undo);
    ToolBar2->addSeparator();
    ToolBar2->addAction(editCommands->cut);
    ToolBar2->addAction(editCommands->copy);
    ToolBar2->addAction(editCommands->paste);
    ToolBar2->addSeparator();
    auto* font = textButton(ToolBar2, "ToolButton19", tr("字"), tr("选择字体"));
    connect(font, &QToolButton::clicked, this, [this] { fontCommand(); });
    ToolBar2->addAction(editCommands->bold);
    ToolBar2->addAction(editCommands->underline);
    ToolBar2->addAction(editCommands->italic);
    ToolBar2->addAction(editCommands->strikeout);
    ToolBar2->addSeparator();
    auto* cascade =
        ToolBar2->addAction(icons::cascade(), tr("&Cascade"), m_mdi, &QMdiArea::cascadeSubWindows);
    cascade->setObjectName("WindowCascade1");
    cascade->setToolTip("Cascade");
    auto* tileH = ToolBar2->addAction(icons::tileHorizontal(), tr("Tile &Horizontally"));
    tileH->setObjectName("WindowTileHorizontal1");
    tileH->setToolTip("Tile Horizontally");
    auto* tileV = ToolBar2->addAction(icons::tileVertical(), tr("Tile &Vertically"));
    tileV->setObjectName("WindowTileVertical1");
    tileV->setToolTip("Tile Vertically");
    // Stacked windows fill the width one above the other; side by side they
    // share the width.
    auto tile = [this](bool horizontal) {
        const auto windows = m_mdi->subWindowList();
        QList<QMdiSubWindow*> shown;
        for (QMdiSubWindow* w : windows)
            if (!w->isMinimized() && w->isVisible()) shown << w;
        if (shown.isEmpty()) return;
        const QRect area = m_mdi->viewport()->rect();
        const int n = int(shown.size());
        for (int i = 0; i < n; ++i) {
            shown[i]->showNormal();
            if (horizontal)
                shown[i]->setGeometry(0, area.height() * i / n, area.width(), area.height() / n);
            else
                shown[i]->setGeometry(area.width() * i / n, 0, area.width() / n, area.height());
        }
    };
    connect(tileH, &QAction::triggered, this, [tile] { tile(true); });
    connect(tileV, &QAction::triggered, this, [tile] { tile(false); });
    for (QAction* a : ToolBar2->actions())
        if (auto* b = qobject_cast<QToolButton*>(ToolBar2->widgetForAction(a)))
            b->setFocusPolicy(Qt::NoFocus);

    ToolBar2Scroller = new QScrollArea(band);
    ToolBar2Scroller->setObjectName("ToolBar2Scroller");
    ToolBar2Scroller->setWidget(ToolBar2);
    ToolBar2Scroller->setWidgetResizable(true);
    ToolBar2Scroller->setFrameShape(QFrame::NoFrame);
    ToolBar2Scroller->setFocusPolicy(Qt::NoFocus);
    ToolBar2Scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ToolBar2Scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ToolBar2Scroller->setFixedHeight(ToolBar2->sizeHint().height() + 4);
    ToolBar2Scroller->setMinimumWidth(160);
    ToolBar2Scroller->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ToolBar2Band = band->addWidget(ToolBar2Scroller);
}

void TMainForm::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    auto item = [this](QMenu* menu, const char* name, const QString& text) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        return a;
    };

    browseFileMenu = bar->addMenu(tr("文 件"));
    browseFileMenu->setObjectName("N1");
    item(browseFileMenu, "N2", tr("新建文件"));
    browseFileMenu->addSeparator();
    QAction* exitBrowse = item(browseFileMenu, "N20", tr("退出系统"));
    connect(exitBrowse, &QAction::triggered, this, &QWidget::close);

    editFileMenu = bar->addMenu(tr(" 文 件 "));
    editFileMenu->setObjectName("File1");
    item(editFileMenu, "FileNew1", tr("新建文件"));
    item(editFileMenu, "FileDelete1", tr("删除文件"));
    editFileMenu->addSeparator();
    item(editFileMenu, "FileSave1", tr("保存"));
    editFileMenu->addSeparator();
    QAction* exitEdit = item(editFileMenu, "FileExit1", tr("退出系统"));
    connect(exitEdit, &QAction::triggered, this, &QWidget::close);

    editMenu = bar->addMenu(tr(" 编 辑 "));
    editMenu->setObjectName("Edit1");
    editMenu->addAction(editCommands->cut);
    editMenu->addAction(editCommands->copy);
    editMenu->addAction(editCommands->paste);
    editMenu->addSeparator();
    editMenu->addAction(editCommands->undo);
    editMenu->addSeparator();
    editMenu->addAction(editCommands->selectAll);

    formatMenu = bar->addMenu(tr(" 格 式 "));
    formatMenu->setObjectName("Format1");
    QAction* font = item(formatMenu, "FontEdit1", tr("选择字体"));
    connect(font, &QAction::triggered, this, [this] { fontCommand(); });
    formatMenu->addSeparator();
    for (QAction* a : {editCommands->bold, editCommands->italic, editCommands->underline,
                       editCommands->strikeout})
        formatMenu->addAction(a);
    formatMenu->addSeparator();
    for (QAction* a : {editCommands->alignCenter, editCommands->alignLeft, editCommands->alignRight,
                       editCommands->bullets})
        formatMenu->addAction(a);

    windowMenu = bar->addMenu(tr(" 视窗排列"));
    windowMenu->setObjectName("Window1");
    for (QAction* a : ToolBar2->actions())
        if (a->objectName().startsWith("WindowCascade") || a->objectName().startsWith("WindowTile"))
            windowMenu->addAction(a);
    QAction* minimize = item(windowMenu, "WindowMinimizeAll1", tr("&Minimize All"));
    connect(minimize, &QAction::triggered, this, [this] {
        for (QMdiSubWindow* w : m_mdi->subWindowList())
            w->showMinimized();
    });
    m_windowListSeparator = windowMenu->addSeparator();
    connect(windowMenu, &QMenu::aboutToShow, this, &TMainForm::fillWindowMenu);

    helpMenu = bar->addMenu(tr(" 帮 助"));
    helpMenu->setObjectName("Help1");
    QAction* about = item(helpMenu, "HelpAbout1", tr(" 关于作者"));
    connect(about, &QAction::triggered, this, &TMainForm::showAbout);
}

void TMainForm::fillWindowMenu() {
    for (QAction* a : std::as_const(m_windowActions)) {
        windowMenu->removeAction(a);
        a->deleteLater();
    }
    m_windowActions.clear();
    const auto windows = m_mdi->subWindowList();
    m_windowListSeparator->setVisible(!windows.isEmpty());
    int n = 0;
    for (QMdiSubWindow* w : windows) {
        QAction* a = windowMenu->addAction(QStringLiteral("&%1 %2").arg(++n).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == m_mdi->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, w] {
            if (w->isMinimized()) w->showNormal();
            m_mdi->setActiveSubWindow(w);
        });
        m_windowActions << a;
    }
}

void TMainForm::buildBookshelf() {
    Panel2 = new QWidget(centralWidget());
    Panel2->setObjectName("Panel2");
    auto* row = new QHBoxLayout(Panel2);
    row->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new SilverSplitter(Qt::Horizontal, Panel2);
    splitter->setObjectName("Splitter1");
    splitter->setHandleWidth(7);
    splitter->setChildrenCollapsible(false);
    row->addWidget(splitter);

    PageControl2 = new QTabWidget(splitter);
    PageControl2->setObjectName("PageControl2");
    PageControl2->setFont(fonts::songti(15));
    m_topics = new TopicTree(nullptr, TopicTree::Options{}, PageControl2);
    m_topics->setObjectName("TabSheet1");
    PageControl2->addTab(m_topics, tr("资料书架"));
    m_topics->setClickAction([this](QTreeWidgetItem* node) { listTopicDocuments(node); });
    connect(m_topics, &TopicTree::rebuilding, this, [this] { SpeedButton5->setEnabled(true); });

    auto* search = new QWidget(PageControl2);
    search->setObjectName("TabSheet2");
    auto* searchLayout = new QVBoxLayout(search);
    auto* group = new QGroupBox(tr("关键词查询"), search);
    group->setObjectName("GroupBox1");
    auto* groupLayout = new QVBoxLayout(group);
    auto* how = new QLabel(tr("查询方式"), group);
    how->setObjectName("Label2");
    auto* byTitle = new QRadioButton(tr("标题"), group);
    byTitle->setObjectName("RadioButton1");
    byTitle->setChecked(true);
    RadioButton1 = byTitle;
    auto* byBody = new QRadioButton(tr("正文"), group);
    byBody->setObjectName("RadioButton2");
    auto* keyword = new QLineEdit(group);
    keyword->setObjectName("Edit4");
    Edit4 = keyword;
    QPalette keywordPalette = keyword->palette();
    keywordPalette.setColor(QPalette::Base, icons::cream());
    keywordPalette.setColor(QPalette::Text, QColor(0, 0, 0x80)); // navy
    keyword->setPalette(keywordPalette);
    keyword->setToolTip(
        tr("请在此输入关键词，然后后按回车键或按查找钮检索。当关键词为空时，返回全部资料信息"));
    SpeedButton18 = makeToolButton(group, "SpeedButton18", icons::search(), QString(), tr("查找"));
    auto* find = SpeedButton18;
    groupLayout->addWidget(how);
    groupLayout->addWidget(byTitle);
    groupLayout->addWidget(byBody);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(keyword, 1);
    keyRow->addWidget(find);
    groupLayout->addLayout(keyRow);
    searchLayout->addWidget(group);
    searchLayout->addStretch(1);
    PageControl2->addTab(search, tr("查 询"));

    auto* right = new QWidget(splitter);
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
    QPalette gridPalette = DBGrid13->palette();
    gridPalette.setColor(QPalette::Base, icons::cream());
    DBGrid13->setPalette(gridPalette);
    gridModel = new DatasetModel(this);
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
    connect(TabSheet6, &AnnotationPage::showRequested, this,
            [this] { runCommand(this, [this] { btshowbzClick(); }); });
    connect(TabSheet6, &AnnotationPage::openRequested, this,
            [this] { runCommand(this, [this] { BitBtn4Click(); }); });
    PageControl3->setCurrentIndex(0);
    lower->addWidget(DBGrid13);
    lower->addWidget(PageControl3);
    lower->setStretchFactor(0, 1);
    lower->setSizes({400, 150});
    rightLayout->addWidget(lower, 1);

    splitter->addWidget(PageControl2);
    splitter->addWidget(right);
    splitter->setSizes({224, 800});
    splitter->setStretchFactor(1, 1);
}

void TMainForm::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar1");
    auto* first = new QLabel(bar);
    first->setObjectName("StatusPanel0");
    first->setFixedWidth(550);
    auto* second = new QLabel(bar);
    second->setObjectName("StatusPanel1");
    second->setFixedWidth(50);
    bar->addWidget(first);
    bar->addWidget(second);
}

void TMainForm::attachData(TMastData* data) {
    m_data = data;
    m_topics->setData(data);
    m_documents = new DocumentCommands(this, data);
    m_links = new LinkCommands(this, data);
    auto wire = [this](const char* name, const std::function<void()>& command) {
        if (auto* button = ToolBar4->findChild<QToolButton*>(name)
                               ? ToolBar4->findChild<QToolButton*>(name)
                               : ToolBar2->findChild<QToolButton*>(name))
            connect(button, &QToolButton::clicked, this,
                    [this, command] { runCommand(this, command); });
        else if (auto* action = findChild<QAction*>(name))
            connect(action, &QAction::triggered, this,
                    [this, command] { runCommand(this, command); });
    };
    auto newDocument = [this] { m_documents->newDocument(); };
    auto save = [this] { m_documents->saveActive(); };
    auto remove = [this] { m_documents->deleteActive(); };
    wire("ToolButton26", newDocument);
    wire("N2", newDocument);
    wire("FileNew1", newDocument);
    wire("ToolButton31", save);
    wire("FileSave1", save);
    wire("ToolButton29", remove);
    wire("FileDelete1", remove);
    wire("SpeedButton7", [this] { m_links->SpeedButton7Click(); });
    wire("SpeedButton6", [this] { quickCapture(); });
    wire("SpeedButton5", [this] { SpeedButton5Click(); });
    wire("SpeedButton11", [this] { SpeedButton11Click(); });
    wire("SpeedButton10", [this] { SpeedButton10Click(); });
    wire("SpeedButton4", [this] { SpeedButton4Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this,
            [this] { runCommand(this, [this] { m_links->SpeedButton2Click(); }); });
    connect(DBGrid13, &QTableView::clicked, this, [this] { DBGrid13CellClick(); });
    connect(DBGrid13, &QTableView::doubleClicked, this, [this] { DBGrid13DblClick(); });
    connect(PageControl3, &QTabWidget::currentChanged, this, &TMainForm::PageControl3Change);
    connect(SpeedButton18, &QToolButton::clicked, this, [this] { SpeedButton18Click(); });
    // The keyword box's tip promises that Enter searches too.
    connect(Edit4, &QLineEdit::returnPressed, SpeedButton18, &QToolButton::click);
    gridModel->setColumns({{"fileid", tr("文件ID")}, {"name", tr("文 件 名 称")}});
    bindGrid(data->DSADOQuery2);
    DBGrid13->setColumnWidth(0, 69);
    DBGrid13->setColumnWidth(1, 740);
}

void TMainForm::bindGrid(DataSource* source) {
    gridModel->setDataSource(source);
}

QTreeWidget* TMainForm::TreeView1() const {
    return m_topics->tree();
}

// ------------------------------------------------------------------ modes

void TMainForm::setEditMode() {
    ToolBar2Band->setVisible(true);
    browseFileMenu->menuAction()->setVisible(false);
    editFileMenu->menuAction()->setVisible(true);
    editMenu->menuAction()->setVisible(true);
    formatMenu->menuAction()->setVisible(true);
    windowMenu->menuAction()->setVisible(true);
    helpMenu->menuAction()->setVisible(true);
    SpeedButton5->setEnabled(true);
    SpeedButton2->setEnabled(false);
    m_mdi->setVisible(true);
    Panel2->setVisible(false);
}

void TMainForm::setBrowseMode() {
    ToolBar2Band->setVisible(false);
    browseFileMenu->menuAction()->setVisible(true);
    editFileMenu->menuAction()->setVisible(false);
    editMenu->menuAction()->setVisible(false);
    formatMenu->menuAction()->setVisible(false);
    windowMenu->menuAction()->setVisible(false);
    helpMenu->menuAction()->setVisible(true);
    SpeedButton5->setEnabled(false);
    SpeedButton2->setEnabled(true);
    m_mdi->setVisible(false);
    Panel2->setVisible(true);
}

bool TMainForm::isBrowseMode() const {
    return !Panel2->isHidden();
}

bool TMainForm::editToolBarShown() const {
    return ToolBar2Band->isVisible();
}

void TMainForm::toggleMode() {
    if (isBrowseMode())
        setEditMode();
    else
        setBrowseMode();
}

// ------------------------------------------------------------- activation

void TMainForm::FormActivate() {
    m_activatedOnce = true;
    runCommand(this, [this] { SpeedButton16Click(); });
    setBrowseMode();
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // The start-up's open step may have run the first activation already.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_activatedOnce) FormActivate();
            },
            Qt::QueuedConnection);
    }
}

bool TMainForm::belongsToMainWindow(QWidget* w) const {
    if (!w || w->window() != this) return false;
    for (QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<QMdiSubWindow*>(p)) return false;
    return true;
}

void TMainForm::watchActivation() {
    // The main window counts as activated when the focus comes to one of its
    // own controls from another window of the program: a document window,
    // or a window that has just closed. A message box closing does not count.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now) return;
        // The window the focus is in: a document window inside the frame, or
        // a top-level window (this one, a dialog, a message box).
        QWidget* owner = now->window();
        for (QWidget* p = now; p && p != owner; p = p->parentWidget()) {
            if (qobject_cast<QMdiSubWindow*>(p)) {
                owner = p;
                break;
            }
        }
        const bool main = belongsToMainWindow(now);
        QWidget* previous = m_lastFocusWindow;
        const bool fromMessageBox = previous && qobject_cast<QMessageBox*>(previous);
        m_lastFocusWindow = main ? static_cast<QWidget*>(this) : owner;
        if (!main || !previous || previous == this || fromMessageBox || !m_shownOnce) return;
        if (QApplication::mouseButtons() != Qt::NoButton) {
            // A click into the bookshelf: rebuild before the click itself is
            // handled, so it acts on the rebuilt tree.
            FormActivate();
        } else {
            // Focus coming back from a closing window: the command that showed
            // that window finishes first (it may rely on where the selection
            // window left the level tables).
            QMetaObject::invokeMethod(this, &TMainForm::FormActivate, Qt::QueuedConnection);
        }
    });
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Every document window is asked first; one that refuses keeps the
    // program running with all windows as they were.
    for (QMdiSubWindow* w : m_mdi->subWindowList()) {
        if (!w->close()) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

// ---------------------------------------------------------------- commands

void TMainForm::SpeedButton16Click() {
    m_topics->SpeedButton16Click();
}

void TMainForm::btbiaodwClick() {
    m_topics->locate();
}

void TMainForm::TreeView1Click() {
    m_topics->TreeView1Click();
}

void TMainForm::listTopicDocuments(QTreeWidgetItem* node) {
    bindGrid(m_data->DSADOQuery1);
    Dataset* query = m_data->ADOQuery1;
    if (query->isActive()) query->close();
    listSql = QStringLiteral("select * from gl where ztid = ") +
              QString::number(TopicTree::topicIdOf(node));
    query->sql().clear();
    query->sql() << listSql;
    query->open();
    Label1->setText(QStringLiteral("   [当前编数] ") + QString::number(query->recordCount()) +
                    QStringLiteral("篇"));
}

void TMainForm::SpeedButton18Click() {
    Dataset* query = m_data->ADOQuery2;
    if (query->isActive()) query->close();
    SearchRequest request{Edit4->text(), RadioButton1->isChecked()};
    // A library without a complete keyword index gets one now, once per run
    // unless the user lets it finish; meanwhile the search scans the text.
    Connection& conn = m_data->connection();
    if (!request.keyword.isEmpty() && !m_indexBuildCancelled && !search_index::complete(conn) &&
        !buildIndexWithProgress(this, conn))
        m_indexBuildCancelled = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bindGrid(m_data->DSADOQuery2);
    DBGrid13->setUpdatesEnabled(false);
    const auto restore = qScopeGuard([this] {
        QApplication::restoreOverrideCursor();
        DBGrid13->setUpdatesEnabled(true);
    });
    runCommand(this, [&] {
        SearchCommand command(conn);
        const SearchResult result = command.run(request);
        listSql = result.statement;
        query->sql().clear();
        query->sql() << listSql;
        query->openRows(result.ids);
        Label1->setText(QStringLiteral("  [当前编数] ") + QString::number(query->recordCount()) +
                        QStringLiteral("篇"));
    });
}

// ------------------------------------------------------------ document list

namespace {

// The document id a list row stands for: the link's document in a topic's
// list, the document itself in the search results.
QString listKeyField(TMastData* data, Dataset* list) {
    return list == data->ADOQuery1 ? QStringLiteral("fileid") : QStringLiteral("id");
}

} // namespace

Dataset* TMainForm::listWithSelection() const {
    if (!DBGrid13->selectionModel()->hasSelection()) return nullptr;
    Dataset* list = gridModel->dataSource() ? gridModel->dataSource()->dataset() : nullptr;
    return list && list->isActive() ? list : nullptr;
}

qint64 TMainForm::documentOfClickedRow(Dataset* list) {
    // The grid's current row becomes the list's current row, as the user sees it.
    const QModelIndex current = DBGrid13->currentIndex();
    if (current.isValid()) list->moveTo(current.row());
    return list->asInteger(listKeyField(m_data, list));
}

void TMainForm::DBGrid13CellClick() {
    Dataset* list = listWithSelection();
    if (!list) return;
    runCommandWithMessage(this, tr("出错信息：点击列表窗出错。操作被中止"), [&] {
        const qint64 key = documentOfClickedRow(list);
        if (!m_data->ADOTgl2->isActive()) m_data->ADOTgl2->open();
        if (list->recordCount() == 0) {
            SpeedButton2->setEnabled(false);
            return;
        }
        SpeedButton2->setEnabled(true);
        if (!m_data->ADOTmain->locate("id", {key})) return;
        if (PageControl3->currentWidget() == TabSheet6)
            btshowbzClick();
        else
            m_links->btshowglxxClick();
    });
}

void TMainForm::DBGrid13DblClick() {
    Dataset* list = listWithSelection();
    if (!list) return;
    runCommand(this, [&] {
        if (!m_data->ADOTmain->locate("id", {documentOfClickedRow(list)})) return;
        m_documents->BitBtn3Click();
        Panel2->setVisible(false);
    });
}

void TMainForm::PageControl3Change(int index) {
    // Switching to the links tab keeps what it showed last; the annotation
    // page adds the current document.
    if (PageControl3->widget(index) == TabSheet6) runCommand(this, [this] { btshowbzClick(); });
}

// ------------------------------------------------ annotations and bookmarks

void TMainForm::showStatus(const QString& text) {
    if (auto* panel = statusBar()->findChild<QLabel*>("StatusPanel0")) panel->setText(text);
}

void TMainForm::btshowbzClick() {
    Dataset* list = listWithSelection();
    if (!list || list->recordCount() == 0) return;
    // Title, id and text all belong to the list's current row: after a page
    // change ADOTmain may stand on another document since the last click.
    const qint64 id = documentOfClickedRow(list);
    const QString title = list->asString("name");
    if (!m_data->ADOTmain->locate("id", {id})) return;
    Dataset* rich = m_data->ADOTfile;
    const QByteArray body = rich->currentPosition() >= 0 ? rich->asBytes("richtext") : QByteArray();
    if (const auto entry = annotations::describeDocument(title, id, body))
        TabSheet6->addShowing(*entry);
}

void TMainForm::BitBtn4Click() {
    if (const auto target = TabSheet6->selectedTarget())
        openDocumentAt(target->documentId, target->position);
}

bool TMainForm::openDocumentAt(qint64 documentId, int position) {
    if (!JumpCommand(m_data).locate(documentId)) {
        showStatus(tr("该文件已不存在（可能已被删除），无法打开。"));
        return false;
    }
    showStatus(QString());
    pendingCaret = position;
    m_documents->BitBtn3Click();
    return true;
}

void TMainForm::attachJumpWindow(TForm3* jumpWindow) {
    m_jump = jumpWindow;
    connect(jumpWindow, &TForm3::chosen, this, [this](const Bookmark& bookmark) {
        runCommand(this, [this, bookmark] {
            if (isMinimized()) showMaximized();
            raise();
            activateWindow();
            openDocumentAt(bookmark.documentId, bookmark.position);
        });
    });
}

void TMainForm::SpeedButton5Click() {
    // The frame's current window: the jump window may hold the focus just now.
    auto* window = qobject_cast<TMDIChild*>(m_mdi->currentSubWindow());
    if (!window || !m_jump) return;
    const qint64 id = window->captionId();
    curDocWindow = window;
    curDocId = int(id);
    if (!JumpCommand(m_data).locate(id)) {
        showStatus(tr("该文件已不存在（可能已被删除），无法设置书签。"));
        return;
    }
    const QTextCursor cursor = window->RichEdit1->textCursor();
    const Bookmark bookmark =
        Bookmark::make(bookmarkCount, id, m_data->ADOTmain->asString("name"),
                       cursor.selection().toPlainText(), cursor.selectionStart());
    m_jump->addBookmark(bookmark);
    ++bookmarkCount;
}

void TMainForm::stepBookmark(int step) {
    if (!m_jump) return;
    const auto selected = m_jump->selectedBookmark();
    if (!selected) return;
    const auto k = Bookmark::neighbour(selected->number, step, bookmarkCount);
    if (!k || !m_jump->selectIndex(*k)) return;
    if (const auto target = m_jump->selectedBookmark())
        openDocumentAt(target->documentId, target->position);
}

void TMainForm::SpeedButton11Click() {
    stepBookmark(-1);
}

void TMainForm::SpeedButton10Click() {
    stepBookmark(+1);
}

void TMainForm::SpeedButton4Click() {
    if (!m_jump) return;
    m_jump->show();
    m_jump->raise();
    m_jump->activateWindow();
}

void TMainForm::fontCommand() {
    auto* window = m_mdi->activeSubWindow();
    curDocWindow = window;
    if (!window) return;
    auto* editor = window->findChild<QTextEdit*>("RichEdit1");
    if (!editor) return;
    const auto chosen = Dialogs::current().chooseFont(this, editor->document()->defaultFont());
    if (!chosen) return;
    QTextCharFormat format;
    format.setFont(*chosen);
    editor->mergeCurrentCharFormat(format);
}

void TMainForm::quickCapture() {
    if (!frmget) return;
    showMinimized();
    // Closing the capture window brings this window back maximised (its
    // closed signal). The activation rebuilds the tree and returns to browse
    // mode; it runs here too, since with no document window open the focus
    // may come back without an activation being seen.
    Dialogs::current().execModal(frmget);
    FormActivate();
}

void TMainForm::showAbout() {
    TAboutBox box(this);
    Dialogs::current().execModal(&box);
}
