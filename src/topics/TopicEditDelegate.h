#pragma once

#include <QStyledItemDelegate>

class TopicTree;

// In-place editing of a topic's name: the edit starts with the stored name
// (not the node text with its counts), an accepted edit is handed to the
// tree's handler, which decides whether the node may show the new text, and
// Escape is reported as a cancel.
class TopicEditDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TopicEditDelegate(TopicTree* tree);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    TopicTree* m_tree;
};
