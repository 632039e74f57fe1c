#pragma once

#include <QMainWindow>
#include <QPointer>

class AnnotationPage;
class DatasetModel;
struct Bookmark;
class TForm3;
class DocumentCommands;
class LinkCommands;
class EditCommands;
class QAction;
class QLabel;
class QLineEdit;
class QRadioButton;
class QMdiArea;
class QMenu;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class QTreeWidget;
class TMastData;
class TopicTree;

// The main window: an MDI frame whose client area is covered by the bookshelf
// panel in browse mode and shows the document windows in edit mode.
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
    void setEditMode();
    void setBrowseMode();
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
    void fontCommand();
    void quickCapture(); // "快录"
    void showAbout();

    void DBGrid13CellClick();
    void DBGrid13DblClick();
    void PageControl3Change(int index);

    // ---- annotations and bookmarks
    void btshowbzClick();      // adds the list's current document to the annotation list
    void BitBtn4Click();       // opens the selected annotation at its marker
    void SpeedButton5Click();  // "M": bookmarks the active window's selection
    void SpeedButton11Click(); // "<"
    void SpeedButton10Click(); // ">"
    void SpeedButton4Click();  // "JUMP": shows the jump window
    void attachJumpWindow(TForm3* jumpWindow);
    TForm3* jumpWindow() const { return m_jump; }
    // Opens (or brings forward) the document's window with the caret at
    // `position`. False, with a word in the status bar, when the document
    // no longer exists.
    bool openDocumentAt(qint64 documentId, int position);
    void showStatus(const QString& text);

    TopicTree* topics() const { return m_topics; }
    DocumentCommands* documents() const { return m_documents; }
    LinkCommands* links() const { return m_links; }
    QTreeWidget* TreeView1() const;
    QMdiArea* mdiArea() const { return m_mdi; }
    QTableView* DBGrid13 = nullptr;
    DatasetModel* gridModel = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit4 = nullptr;           // the keyword
    QRadioButton* RadioButton1 = nullptr; // "标题"
    QToolButton* SpeedButton18 = nullptr; // runs the search
    QWidget* Panel2 = nullptr;
    QTabWidget* PageControl2 = nullptr;
    QTabWidget* PageControl3 = nullptr;
    AnnotationPage* TabSheet6 = nullptr; // "标注信息"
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
    void buildToolBars();
    void buildMenus();
    void buildBookshelf();
    void buildStatusBar();
    void fillWindowMenu();
    void watchActivation();
    bool belongsToMainWindow(QWidget* w) const;
    // The list the grid shows, when it is open and has a selected row.
    class Dataset* listWithSelection() const;
    qint64 documentOfClickedRow(class Dataset* list);
    void stepBookmark(int step);
    // A topic's click lists its documents.
    void listTopicDocuments(class QTreeWidgetItem* node);

    TMastData* m_data = nullptr;
    TopicTree* m_topics = nullptr;
    DocumentCommands* m_documents = nullptr;
    LinkCommands* m_links = nullptr;
    QMdiArea* m_mdi = nullptr;
    TForm3* m_jump = nullptr;
    QList<QAction*> m_windowActions;
    QAction* m_windowListSeparator = nullptr;
    bool m_shownOnce = false;
    bool m_activatedOnce = false;
    bool m_indexBuildCancelled = false; // the user stopped building the index this run
    QPointer<QWidget> m_lastFocusWindow;
};

extern TMainForm* MainForm;
