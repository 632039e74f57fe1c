#pragma once

#include <QWidget>

class AnnotationPage;
class Dataset;
class DataSource;
class DatasetModel;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeWidgetItem;
class TMainForm;
class TMastData;
class TopicTree;

// The bookshelf that covers the main window in browse mode ("Panel2"): the
// topic tree and the keyword search on the left, the document list with the
// link and annotation pages on the right, and what their clicks do. The
// commands that open and link documents stay with the main window.
class Bookshelf : public QWidget {
    Q_OBJECT
public:
    Bookshelf(TMainForm* form, QWidget* parent);

    // Binds the bookshelf to the data module and wires its clicks.
    void attachData(TMastData* library);

    TopicTree* topics = nullptr;
    QTabWidget* PageControl2 = nullptr;   // "资料书架" and "查 询"
    QLineEdit* Edit4 = nullptr;           // the keyword
    QRadioButton* RadioButton1 = nullptr; // "标题"
    QToolButton* SpeedButton18 = nullptr; // runs the search
    QLabel* Label1 = nullptr;             // the count of listed documents
    QTableView* DBGrid13 = nullptr;       // the document list
    DatasetModel* gridModel = nullptr;
    QTabWidget* PageControl3 = nullptr;  // "关联信息" and "标注信息"
    AnnotationPage* TabSheet6 = nullptr; // "标注信息"

    // Points the document list at one of the two list queries' data sources.
    void bindGrid(DataSource* source);

    // ---- handlers
    void SpeedButton18Click(); // the keyword search
    void DBGrid13CellClick();
    void DBGrid13DblClick();
    void PageControl3Change(int index);
    void btshowbzClick(); // adds the list's current document to the annotation list
    void BitBtn4Click();  // opens the selected annotation at its marker

    // A topic's click lists its documents.
    void listTopicDocuments(QTreeWidgetItem* node);
    void showAnnotations() { btshowbzClick(); }

private:
    void buildSearchTab();
    QWidget* buildListSide(QWidget* parent);
    // The list the grid shows, when it is open and has a selected row.
    Dataset* listWithSelection() const;
    qint64 documentOfClickedRow(Dataset* list);

    TMainForm* m_form;
    TMastData* m_data = nullptr;
    bool m_indexBuildCancelled = false; // the user stopped building the index this run
};
