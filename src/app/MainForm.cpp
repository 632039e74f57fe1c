/*
 * Builds and runs the main window. The central widget stacks the bookshelf panel over the MDI
 * area, and applyMode shows only one of them. The constructor creates the edit and find commands,
 * the menu builder and the bookshelf in an order that matters: MainMenus reads editCommands and
 * the MDI area, and the window commands look up widgets MainMenus named. The bookshelf's widget
 * pointers are copied into the public fields. The library commands exist only after attachData,
 * which creates DocumentCommands and LinkCommands and wires the buttons and menu items that call
 * them, each through runCommand. The first activation rebuilds the topic tree and returns to
 * browse mode. Bookmarks are made here and listed and chosen in the jump window attached later.
 */
#include "app/MainForm.h"

#include "annotations/JumpCommand.h"
#include "annotations/JumpWindow.h"
#include "app/AboutBox.h"
#include "app/ActivationWatcher.h"
#include "app/Bookshelf.h"
#include "app/EditCommands.h"
#include "app/MainMenus.h"
#include "capture/CaptureWindow.h"
#include "documents/DocumentCommands.h"
#include "documents/MDIChild.h"
#include "links/LinkCommands.h"
#include "search/FindDialog.h"
#include "store/MastData.h"
#include "topics/TopicTree.h"
#include "ui/AccessibleNames.h"
#include "ui/CommandRunner.h"
#include "ui/Dialogs.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScrollArea>
#include <QStatusBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

// Set by the constructor; the destructor clears it only while it still points at the window being
// destroyed.
TMainForm* MainForm = nullptr;

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("MainForm");
    setWindowTitle("Scrivara");
    AccessibleNames::install();
    MainForm = this;

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Created before MainMenus, whose edit tool bar connects the cascade and tile actions to this
    // area.
    m_mdi = new QMdiArea(central);
    m_mdi->setObjectName("MDIClient");
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A click on the empty workspace is no activation of the main window.
    m_mdi->setFocusPolicy(Qt::NoFocus);
    setCentralWidget(central);

    // Must exist before MainMenus, which puts these actions into the edit tool bar and the menus.
    editCommands = new EditCommands(this);
    findCommands = new FindCommands(this);
    m_menus = new MainMenus(this);
    m_shelf = new Bookshelf(this, central);
    // Aliases so code using the window's field names reaches the widgets the bookshelf built.
    Panel2 = m_shelf;
    DBGrid13 = m_shelf->DBGrid13;
    gridModel = m_shelf->gridModel;
    Label1 = m_shelf->Label1;
    Edit4 = m_shelf->Edit4;
    RadioButton1 = m_shelf->RadioButton1;
    SpeedButton18 = m_shelf->SpeedButton18;
    PageControl2 = m_shelf->PageControl2;
    PageControl3 = m_shelf->PageControl3;
    TabSheet6 = m_shelf->TabSheet6;
    // Both take stretch 1; applyMode hides one of them, so the visible one fills the window.
    layout->addWidget(Panel2, 1);
    layout->addWidget(m_mdi, 1);
    // Runs after MainMenus and the bookshelf, because it finds SpeedButton1, the named actions and
    // the topic tree they built.
    wireWindowCommands();
    m_activation = new ActivationWatcher(this);
    connect(m_activation, &ActivationWatcher::activated, this, &TMainForm::FormActivate);
    // The window starts in browse mode, with the bookshelf shown and the document windows hidden.
    setBrowseMode();
}

TMainForm::~TMainForm() {
    if (MainForm == this) MainForm = nullptr;
}

// The commands that need no data module: modes, font, exit, about.
void TMainForm::wireWindowCommands() {
    // The buttons and actions here are found by the object names MainMenus gave them.
    connect(SpeedButton1, &QToolButton::clicked, this, &TMainForm::toggleMode);
    connect(findChild<QToolButton*>("ToolButton19"), &QToolButton::clicked, this,
            [this] { fontCommand(); });
    connect(findChild<QAction*>("FontEdit1"), &QAction::triggered, this, [this] { fontCommand(); });
    // Both exit items go through close(), so closeEvent still asks every document window first.
    for (const char* exit : {"N20", "FileExit1"})
        connect(findChild<QAction*>(exit), &QAction::triggered, this, &QWidget::close);
    connect(findChild<QAction*>("HelpAbout1"), &QAction::triggered, this, &TMainForm::showAbout);
    // The rebuild makes "M" available again.
    connect(m_shelf->topics, &TopicTree::rebuilding, this,
            [this] { SpeedButton5->setEnabled(true); });
}

void TMainForm::attachData(TMastData* data) {
    m_data = data;
    m_documents = new DocumentCommands(this, data);
    m_links = new LinkCommands(this, data);
    m_shelf->attachData(data);
    wireDocumentCommands();
}

// The tool-bar buttons and menu items that run commands on the library.
void TMainForm::wireDocumentCommands() {
    // Looks for a tool button of that name on ToolBar4, then on ToolBar2, and otherwise for an
    // action anywhere under the window. For example "ToolButton31" is found on ToolBar2 and "N2"
    // is a browse-menu action. A name found nowhere is left unwired.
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
    // The same command is bound to its tool button and to each of its menu items.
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
    // SpeedButton2 is reached through its field rather than by name, but it is wrapped in
    // runCommand like the others.
    connect(SpeedButton2, &QToolButton::clicked, this,
            [this] { runCommand(this, [this] { m_links->SpeedButton2Click(); }); });
}

TopicTree* TMainForm::topics() const {
    return m_shelf->topics;
}

QTreeWidget* TMainForm::TreeView1() const {
    return topics()->tree();
}

void TMainForm::bindGrid(DataSource* source) {
    m_shelf->bindGrid(source);
}

// ------------------------------------------------------------------ modes

void TMainForm::applyMode(bool edit) {
    // With edit true this shows the edit band, the edit menus and the MDI area, enables "M" and
    // disables unlink; with edit false it does the reverse. Help stays visible in both modes.
    ToolBar2Band->setVisible(edit);
    browseFileMenu->menuAction()->setVisible(!edit);
    for (QMenu* menu : {editFileMenu, editMenu, formatMenu, windowMenu})
        menu->menuAction()->setVisible(edit);
    helpMenu->menuAction()->setVisible(true);
    SpeedButton5->setEnabled(edit);
    SpeedButton2->setEnabled(!edit);
    m_mdi->setVisible(edit);
    Panel2->setVisible(!edit);
}

bool TMainForm::isBrowseMode() const {
    // isHidden() reflects only the panel's own hide, so the mode reads correctly even before the
    // window is first shown.
    return !Panel2->isHidden();
}

bool TMainForm::editToolBarShown() const {
    return ToolBar2Band->isVisible();
}

void TMainForm::toggleMode() {
    // Browse mode switches to edit mode, and edit mode switches back to browse.
    applyMode(isBrowseMode());
}

// ------------------------------------------------------------- activation

void TMainForm::FormActivate() {
    // Marked before the rebuild, so the queued check in showEvent will not run a second
    // activation.
    m_activatedOnce = true;
    runCommand(this, [this] { rebuildTree(); });
    setBrowseMode();
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // On the first show only, the activation watcher is armed and a check is queued for after the
    // event loop resumes.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_activation->arm();
        // The start-up's open step may have run the first activation already.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_activatedOnce) FormActivate();
            },
            Qt::QueuedConnection);
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Every document window is asked first; one that refuses keeps the
    // program running with all windows as they were.
    for (QMdiSubWindow* w : m_mdi->subWindowList()) {
        // A window that refuses to close ends the loop. Windows already closed stay closed; the
        // program keeps running.
        if (!w->close()) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

// ---------------------------------------------------------------- commands

void TMainForm::SpeedButton16Click() {
    // These handlers forward to the topic tree, the document and link commands, and the bookshelf.
    topics()->SpeedButton16Click();
}

void TMainForm::btbiaodwClick() {
    topics()->locate();
}

void TMainForm::openCurrentDocument() {
    m_documents->BitBtn3Click();
}

void TMainForm::showLinkPaths() {
    m_links->btshowglxxClick();
}

// The bookshelf's handlers, under the names the window has always had.
void TMainForm::TreeView1Click() {
    topics()->TreeView1Click();
}
void TMainForm::SpeedButton18Click() {
    m_shelf->SpeedButton18Click();
}
void TMainForm::DBGrid13CellClick() {
    m_shelf->DBGrid13CellClick();
}
void TMainForm::DBGrid13DblClick() {
    m_shelf->DBGrid13DblClick();
}
void TMainForm::PageControl3Change(int index) {
    m_shelf->PageControl3Change(index);
}
void TMainForm::btshowbzClick() {
    m_shelf->btshowbzClick();
}
void TMainForm::BitBtn4Click() {
    m_shelf->BitBtn4Click();
}

// ------------------------------------------------ annotations and bookmarks

void TMainForm::showStatus(const QString& text) {
    // Writes to the first panel built by MainMenus::buildStatusBar; if that label is missing,
    // nothing is shown.
    if (auto* panel = statusBar()->findChild<QLabel*>("StatusPanel0")) panel->setText(text);
}

bool TMainForm::openDocumentAt(qint64 documentId, int position) {
    // JumpCommand::locate's result decides the case: false means the document is gone, and the
    // window neither opens nor changes its caret.
    if (!JumpCommand(m_data).locate(documentId)) {
        showStatus(tr("该文件已不存在（可能已被删除），无法打开。"));
        return false;
    }
    // Clears any earlier message before the document opens.
    showStatus(QString());
    // Stored before opening, for the document window that is opened next.
    pendingCaret = position;
    openCurrentDocument();
    return true;
}

void TMainForm::attachJumpWindow(TForm3* jumpWindow) {
    m_jump = jumpWindow;
    connect(jumpWindow, &TForm3::chosen, this, [this](const Bookmark& bookmark) {
        // A bookmark chosen while this window is minimised first brings it back maximised and to
        // the front, then opens the document.
        runCommand(this, [this, bookmark] {
            if (isMinimized()) showMaximized();
            raise();
            activateWindow();
            openDocumentAt(bookmark.documentId, bookmark.position);
        });
    });
}

void TMainForm::attachCaptureWindow(Tfrmget* captureWindow) {
    connect(captureWindow, &Tfrmget::closed, this, [this] {
        showMaximized();
        activateWindow();
    });
}

void TMainForm::SpeedButton5Click() {
    // The frame's current window: the jump window may hold the focus just now.
    auto* window = qobject_cast<TMDIChild*>(m_mdi->currentSubWindow());
    if (!window || !m_jump) return;
    const qint64 id = window->captionId();
    curDocWindow = window;
    // The id is kept narrowed to int in the shared state.
    curDocId = int(id);
    if (!JumpCommand(m_data).locate(id)) {
        showStatus(tr("该文件已不存在（可能已被删除），无法设置书签。"));
        return;
    }
    // The bookmark keeps the selected text and where the selection starts; with no selection, the
    // text is empty and the start is the caret.
    const QTextCursor cursor = window->RichEdit1->textCursor();
    const Bookmark bookmark =
        Bookmark::make(bookmarkCount, id, m_data->ADOTmain->asString("name"),
                       cursor.selection().toPlainText(), cursor.selectionStart());
    m_jump->addBookmark(bookmark);
    // Each new bookmark takes the current count as its number, so the numbers run from 0 to
    // bookmarkCount - 1.
    ++bookmarkCount;
}

void TMainForm::stepBookmark(int step) {
    if (!m_jump) return;
    const auto selected = m_jump->selectedBookmark();
    if (!selected) return;
    // Bookmark::neighbour gives the number `step` away from the selected one. With no such number,
    // or when the jump window cannot select it, nothing opens.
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
    // curDocWindow is cleared when no window is active.
    curDocWindow = window;
    if (!window) return;
    auto* editor = window->findChild<QTextEdit*>("RichEdit1");
    if (!editor) return;
    // The dialog starts from the document's default font, and the chosen font is merged into the
    // current character format of the editor.
    const auto chosen = Dialogs::current().chooseFont(this, editor->document()->defaultFont());
    if (!chosen) return;
    QTextCharFormat format;
    format.setFont(*chosen);
    editor->mergeCurrentCharFormat(format);
}

void TMainForm::quickCapture() {
    // Does nothing when frmget is null.
    if (!frmget) return;
    showMinimized();
    // Closing the capture window brings this window back maximised (its
    // closed signal). The activation rebuilds the tree and returns to browse
    // mode; it runs here too, since with no document window open the focus
    // may come back without an activation being seen.
    Dialogs::current().execModal(frmget);
    // This call follows execModal, so the tree is rebuilt and browse mode restored after the
    // capture window closes.
    FormActivate();
}

void TMainForm::showAbout() {
    TAboutBox box(this);
    Dialogs::current().execModal(&box);
}
