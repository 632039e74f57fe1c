#pragma once

#include "annotations/AnnotationScan.h"

#include <QWidget>
#include <optional>

class QPushButton;
class QTreeWidget;

// The page "标注信息" below the document list: every showing of a document
// adds an entry for it, with its annotations under it. Entries are never
// removed while the program runs.
class AnnotationPage : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationPage(QWidget* parent = nullptr);

    QTreeWidget* TreeView4 = nullptr;
    QPushButton* btshowbz = nullptr; // hidden: shows the current document
    QPushButton* BitBtn4 = nullptr;  // hidden: opens the selected entry

    void addShowing(const annotations::DocumentEntry& entry);

    // Where the selected entry points: an annotation's document and marker
    // position, or a document entry's document at its start.
    struct Target {
        qint64 documentId = 0;
        int position = 0;
    };
    std::optional<Target> selectedTarget() const;

signals:
    void showRequested();
    void openRequested();
};
