#pragma once

#include <QMainWindow>
#include <QPointer>

class ActivationWatcher;
class AnnotationPage;
class Bookshelf;
class DatasetModel;
struct Bookmark;
class TForm3;
class Tfrmget;
class DocumentCommands;
class LinkCommands;
class EditCommands;
class MainMenus;
class QAction;
class QLabel;
class QLineEdit;
class QRadioButton;
class QMdiArea;
class QMenu;
class QScrollArea;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class QTreeWidget;
class TMastData;
class TopicTree;

// The main window: an MDI frame whose client area is covered by the bookshelf
// panel in browse mode and shows the document windows in edit mode. The
// bookshelf (tree, list and their clicks), the tool bars and menus, and the
// activation watcher are built in their own classes; the window ties them to
// the commands. The public widget fields are the ones those classes build.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Binds the window to the data module once it exists.
    void attachData(TMastData* data);
    TMastData* data() const { return m_data; }

    // ---- state shared by the commands
    QString listSql;      // statement that last filled the document list
    int pendingCaret = 0; // caret position for the next opened document
    QPointer<QWidget> curDocWindow;
    int curDocId = 0;
    int bookmarkCount = 0;

    // ---- modes
    // Edit mode shows the document windows, the edit tool bar and the edit
    // menus; browse mode shows the bookshelf.
    void applyMode(bool edit);
    void setEditMode() { applyMode(true); }
    void setBrowseMode() { applyMode(false); }
    bool isBrowseMode() const;
    bool editToolBarShown() const;
    void toggleMode(); // "显示"

    // ---- handlers
    void FormActivate();
    // True once the first activation has rebuilt the tree.
    bool activatedOnce() const { return m_activatedOnce; }
    void SpeedButton16Click();
    void TreeView1Click();
    void btbiaodwClick();
    void SpeedButton18Click(); // the keyword search
    void fontCommand();        // "字" and "选择字体"
    void quickCapture();       // "快录"
    void showAbout();

    void DBGrid13CellClick();
    void DBGrid13DblClick();
    void PageControl3Change(int index);

    // ---- readable names for the handlers above and the commands'
    void rebuildTree() { SpeedButton16Click(); }
    void locateTopic() { btbiaodwClick(); }
    void openCurrentDocument(); // the document ADOTmain stands on, in its window
    void showLinkPaths();       // the current document's topics on "关联信息"
    void showAnnotations() { btshowbzClick(); }

    // ---- annotations and bookmarks
    void btshowbzClick();      // adds the list's current document to the annotation list
    void BitBtn4Click();       // opens the selected annotation at its marker
    void SpeedButton5Click();  // "M": bookmarks the active window's selection
    void SpeedButton11Click(); // "<"
    void SpeedButton10Click(); // ">"
    void SpeedButton4Click();  // "JUMP": shows the jump window
    void attachJumpWindow(TForm3* jumpWindow);
    // Closing the capture window brings this window back maximised.
    void attachCaptureWindow(Tfrmget* captureWindow);
    TForm3* jumpWindow() const { return m_jump; }
    // Opens (or brings forward) the document's window with the caret at
    // `position`. False, with a word in the status bar, when the document
    // no longer exists.
    bool openDocumentAt(qint64 documentId, int position);
    void showStatus(const QString& text);

    TopicTree* topics() const;
    Bookshelf* bookshelf() const { return m_shelf; }
    DocumentCommands* documents() const { return m_documents; }
    LinkCommands* links() const { return m_links; }
    QTreeWidget* TreeView1() const;
    QMdiArea* mdiArea() const { return m_mdi; }
    // Built by the bookshelf.
    QTableView* DBGrid13 = nullptr;
    DatasetModel* gridModel = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit4 = nullptr;           // the keyword
    QRadioButton* RadioButton1 = nullptr; // "标题"
    QToolButton* SpeedButton18 = nullptr; // runs the search
    QWidget* Panel2 = nullptr;            // the bookshelf itself
    QTabWidget* PageControl2 = nullptr;
    QTabWidget* PageControl3 = nullptr;
    AnnotationPage* TabSheet6 = nullptr; // "标注信息"
    // Built by the menu and tool-bar builder.
    QToolBar* ToolBar4 = nullptr;
    QToolBar* ToolBar2 = nullptr;
    QScrollArea* ToolBar2Scroller = nullptr;
    QAction* ToolBar2Band = nullptr; // shows or hides the scroller in the band
    QMenu* browseFileMenu = nullptr;
    QMenu* editFileMenu = nullptr;
    QMenu* editMenu = nullptr;
    QMenu* formatMenu = nullptr;
    QMenu* windowMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QToolButton* SpeedButton1 = nullptr; // "显示"
    QToolButton* SpeedButton2 = nullptr; // "取消" (unlink)
    QToolButton* SpeedButton5 = nullptr; // "M"
    EditCommands* editCommands = nullptr;
    class FindCommands* findCommands = nullptr; // Ctrl+F and F3

    // Points the document list at one of the two list queries' data sources.
    void bindGrid(class DataSource* source);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void wireWindowCommands();
    void wireDocumentCommands();
    void stepBookmark(int step);

    TMastData* m_data = nullptr;
    Bookshelf* m_shelf = nullptr;
    MainMenus* m_menus = nullptr;
    ActivationWatcher* m_activation = nullptr;
    DocumentCommands* m_documents = nullptr;
    LinkCommands* m_links = nullptr;
    QMdiArea* m_mdi = nullptr;
    TForm3* m_jump = nullptr;
    bool m_shownOnce = false;
    bool m_activatedOnce = false;
};

extern TMainForm* MainForm;
