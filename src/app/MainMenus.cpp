/*
 * Builds the main window's tool bars, menus and status bar and stores the widgets in TMainForm's
 * public fields. It gives them the object names the window later looks up to wire its commands.
 * One tool band holds ToolBar4 and, inside a horizontal scroll area, the edit tool bar ToolBar2;
 * the band action kept in ToolBar2Band lets applyMode hide the edit bar. Cut, copy, paste, undo
 * and the format toggles come from the form's EditCommands, so each action shared by tool bar and
 * menu has one enabled and checked state. The window menu reuses the edit bar's arrangement
 * actions and rebuilds its list of open windows each time it opens.
 */
#include "app/MainMenus.h"

#include "app/EditCommands.h"
#include "app/MainForm.h"
#include "ui/Icons.h"
#include "ui/ToolButtons.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace {

// The name becomes the button's lookup name; these buttons show only their caption, with no icon.
QToolButton* textButton(QToolBar* bar, const char* name, const QString& caption,
                        const QString& tip = QString()) {
    return addToolButton(bar, name, QIcon(), caption, tip);
}

// The object name is what TMainForm's findChild lookups wire a command to.
QAction* menuItem(QMenu* menu, const char* name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    return a;
}

} // namespace

MainMenus::MainMenus(TMainForm* form) : QObject(form), m_form(form) {
    // Tool bars come first because buildMenus copies the cascade and tile actions out of ToolBar2.
    buildToolBars();
    buildMenus();
    buildStatusBar();
}

void MainMenus::buildToolBars() {
    TMainForm& f = *m_form;
    auto* band = f.addToolBar(tr("工具栏"));
    band->setObjectName("CoolBar1");
    band->setMovable(false);
    band->setFloatable(false);

    // The fields filled here are what TMainForm's wiring and applyMode use afterwards.
    f.ToolBar4 = new QToolBar(band);
    QToolBar* bar = f.ToolBar4;
    bar->setObjectName("ToolBar4");
    bar->setIconSize(QSize(22, 22));
    f.SpeedButton1 = textButton(bar, "SpeedButton1", tr("显示"), tr("显示或隐藏资料书架"));
    QFont bold = f.SpeedButton1->font();
    bold.setBold(true);
    f.SpeedButton1->setFont(bold);
    // The mode button's text is drawn dark blue (0, 0, 0x80) as well as bold.
    QPalette navy = f.SpeedButton1->palette();
    navy.setColor(QPalette::ButtonText, QColor(0, 0, 0x80));
    f.SpeedButton1->setPalette(navy);
    bar->addSeparator();
    textButton(bar, "SpeedButton6", tr("快录"), tr("快速收集资料"));
    bar->addSeparator();
    textButton(bar, "SpeedButton7", tr("关联"), tr("把所选文件关联到专题"));
    f.SpeedButton2 =
        textButton(bar, "SpeedButton2", tr("取消"), tr("取消所选文件与当前专题的关联"));
    bar->addSeparator();
    f.SpeedButton5 = textButton(bar, "SpeedButton5", tr("M"), tr("在插入点设置书签"));
    textButton(bar, "SpeedButton11", tr("<"), tr("上一个书签"));
    textButton(bar, "SpeedButton4", tr("JUMP"), tr("显示书签列表"));
    textButton(bar, "SpeedButton10", tr(">"), tr("下一个书签"));
    bar->addSeparator();
    addToolButton(bar, "ToolButton26", icons::newDocument(), QString(), tr("新建文件"));
    band->addWidget(bar);

    // ToolBar2 is built without a parent; setWidget below places it inside the scroll area.
    buildEditToolBar();
    f.ToolBar2Scroller = new QScrollArea(band);
    QScrollArea* scroller = f.ToolBar2Scroller;
    scroller->setObjectName("ToolBar2Scroller");
    scroller->setWidget(f.ToolBar2);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is the bar's own height plus 4 pixels. With vertical scrolling off, a narrow
    // window scrolls the edit bar sideways instead of clipping its height.
    scroller->setFixedHeight(f.ToolBar2->sizeHint().height() + 4);
    scroller->setMinimumWidth(160);
    scroller->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The action returned for the scroller is what applyMode shows or hides to switch the edit
    // bar.
    f.ToolBar2Band = band->addWidget(scroller);
}

void MainMenus::buildEditToolBar() {
    TMainForm& f = *m_form;
    EditCommands* edit = f.editCommands;
    f.ToolBar2 = new QToolBar;
    QToolBar* bar = f.ToolBar2;
    bar->setObjectName("ToolBar2");
    bar->setIconSize(QSize(20, 20));
    addToolButton(bar, "ToolButton31", icons::saveDocument(), QString(), tr("保存"));
    bar->addSeparator();
    addToolButton(bar, "ToolButton29", icons::deleteDocument(), QString(), tr("删除文件"));
    // These actions also sit in the edit menu, so a state change in EditCommands shows in both
    // places.
    bar->addAction(edit->undo);
    bar->addSeparator();
    bar->addAction(edit->cut);
    bar->addAction(edit->copy);
    bar->addAction(edit->paste);
    bar->addSeparator();
    textButton(bar, "ToolButton19", tr("字"), tr("选择字体"));
    bar->addAction(edit->bold);
    bar->addAction(edit->underline);
    bar->addAction(edit->italic);
    bar->addAction(edit->strikeout);
    bar->addSeparator();
    QMdiArea* mdi = f.mdiArea();
    // Cascade goes straight to the MDI area; tiling uses tile() so that only the windows currently
    // shown share the space.
    auto* cascade =
        bar->addAction(icons::cascade(), tr("&Cascade"), mdi, &QMdiArea::cascadeSubWindows);
    cascade->setObjectName("WindowCascade1");
    cascade->setToolTip("Cascade");
    auto* tileH = bar->addAction(icons::tileHorizontal(), tr("Tile &Horizontally"));
    tileH->setObjectName("WindowTileHorizontal1");
    tileH->setToolTip("Tile Horizontally");
    auto* tileV = bar->addAction(icons::tileVertical(), tr("Tile &Vertically"));
    tileV->setObjectName("WindowTileVertical1");
    tileV->setToolTip("Tile Vertically");
    connect(tileH, &QAction::triggered, this, [this] { tile(true); });
    connect(tileV, &QAction::triggered, this, [this] { tile(false); });
    // No button on the edit bar takes the focus, so a click leaves it in the text box or editor
    // that EditCommands acts on.
    for (QAction* a : bar->actions())
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
            b->setFocusPolicy(Qt::NoFocus);
}

// Shares the viewport among visible, unminimised windows in rows (horizontal) or columns. With a
// height of 600 and 3 windows, the rows start at y 0, 200 and 400, each 200 high; integer division
// can leave a few pixels unused.
void MainMenus::tile(bool horizontal) {
    QMdiArea* mdi = m_form->mdiArea();
    QList<QMdiSubWindow*> shown;
    for (QMdiSubWindow* w : mdi->subWindowList())
        if (!w->isMinimized() && w->isVisible()) shown << w;
    if (shown.isEmpty()) return;
    const QRect area = mdi->viewport()->rect();
    const int n = int(shown.size());
    for (int i = 0; i < n; ++i) {
        // A maximised sub-window is restored first so that it takes the rectangle given below.
        shown[i]->showNormal();
        if (horizontal)
            shown[i]->setGeometry(0, area.height() * i / n, area.width(), area.height() / n);
        else
            shown[i]->setGeometry(area.width() * i / n, 0, area.width() / n, area.height());
    }
}

void MainMenus::buildMenus() {
    TMainForm& f = *m_form;
    EditCommands* edit = f.editCommands;
    QMenuBar* bar = f.menuBar();
    bar->setObjectName("MainMenu1");

    // There are two File menus, one for browse mode and one for edit mode; applyMode shows only
    // one of them.
    f.browseFileMenu = bar->addMenu(tr("文 件"));
    f.browseFileMenu->setObjectName("N1");
    menuItem(f.browseFileMenu, "N2", tr("新建文件"));
    f.browseFileMenu->addSeparator();
    menuItem(f.browseFileMenu, "N20", tr("退出系统"));

    f.editFileMenu = bar->addMenu(tr(" 文 件 "));
    f.editFileMenu->setObjectName("File1");
    menuItem(f.editFileMenu, "FileNew1", tr("新建文件"));
    menuItem(f.editFileMenu, "FileDelete1", tr("删除文件"));
    f.editFileMenu->addSeparator();
    menuItem(f.editFileMenu, "FileSave1", tr("保存"));
    f.editFileMenu->addSeparator();
    menuItem(f.editFileMenu, "FileExit1", tr("退出系统"));

    f.editMenu = bar->addMenu(tr(" 编 辑 "));
    f.editMenu->setObjectName("Edit1");
    f.editMenu->addAction(edit->cut);
    f.editMenu->addAction(edit->copy);
    f.editMenu->addAction(edit->paste);
    f.editMenu->addSeparator();
    f.editMenu->addAction(edit->undo);
    f.editMenu->addSeparator();
    f.editMenu->addAction(edit->selectAll);

    f.formatMenu = bar->addMenu(tr(" 格 式 "));
    f.formatMenu->setObjectName("Format1");
    menuItem(f.formatMenu, "FontEdit1", tr("选择字体"));
    f.formatMenu->addSeparator();
    for (QAction* a : {edit->bold, edit->italic, edit->underline, edit->strikeout})
        f.formatMenu->addAction(a);
    f.formatMenu->addSeparator();
    for (QAction* a : {edit->alignCenter, edit->alignLeft, edit->alignRight, edit->bullets})
        f.formatMenu->addAction(a);

    f.windowMenu = bar->addMenu(tr(" 视窗排列"));
    f.windowMenu->setObjectName("Window1");
    // The window menu takes the cascade and tile actions from the edit bar by their name prefixes.
    for (QAction* a : f.ToolBar2->actions())
        if (a->objectName().startsWith("WindowCascade") || a->objectName().startsWith("WindowTile"))
            f.windowMenu->addAction(a);
    QAction* minimize = menuItem(f.windowMenu, "WindowMinimizeAll1", tr("&Minimize All"));
    connect(minimize, &QAction::triggered, this, [this] {
        for (QMdiSubWindow* w : m_form->mdiArea()->subWindowList())
            w->showMinimized();
    });
    // Kept so the separator can be hidden while no document window is open.
    m_windowListSeparator = f.windowMenu->addSeparator();
    connect(f.windowMenu, &QMenu::aboutToShow, this, &MainMenus::fillWindowMenu);

    f.helpMenu = bar->addMenu(tr(" 帮 助"));
    f.helpMenu->setObjectName("Help1");
    menuItem(f.helpMenu, "HelpAbout1", tr(" 关于作者"));
}

void MainMenus::fillWindowMenu() {
    QMenu* menu = m_form->windowMenu;
    QMdiArea* mdi = m_form->mdiArea();
    // The previous list is removed on every opening; deleteLater frees the old actions once
    // control returns to the event loop.
    for (QAction* a : std::as_const(m_windowActions)) {
        menu->removeAction(a);
        a->deleteLater();
    }
    m_windowActions.clear();
    const auto windows = mdi->subWindowList();
    m_windowListSeparator->setVisible(!windows.isEmpty());
    int n = 0;
    for (QMdiSubWindow* w : windows) {
        // Entries read "&1 title", "&2 title" and so on, in the order subWindowList gives, with
        // the active window checked.
        QAction* a = menu->addAction(QStringLiteral("&%1 %2").arg(++n).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == mdi->activeSubWindow());
        connect(a, &QAction::triggered, this, [mdi, w] {
            // A minimised window is restored before it is made active.
            if (w->isMinimized()) w->showNormal();
            mdi->setActiveSubWindow(w);
        });
        m_windowActions << a;
    }
}

void MainMenus::buildStatusBar() {
    QStatusBar* bar = m_form->statusBar();
    bar->setObjectName("StatusBar1");
    // The first panel is the one TMainForm::showStatus writes to; the panels are fixed at 550 and
    // 50 pixels wide.
    auto* first = new QLabel(bar);
    first->setObjectName("StatusPanel0");
    first->setFixedWidth(550);
    auto* second = new QLabel(bar);
    second->setObjectName("StatusPanel1");
    second->setFixedWidth(50);
    bar->addWidget(first);
    bar->addWidget(second);
}
