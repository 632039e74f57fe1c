/*
 * Opens a QLineEdit for a topic node, filled from NameRole, and routes the start of an edit, its
 * acceptance and Escape to the tree's TopicEditing handlers.
 */
#include "topics/TopicEditDelegate.h"

#include "topics/TopicEditing.h"
#include "topics/TopicTree.h"

#include <QLineEdit>
#include <QTreeWidgetItem>

TopicEditDelegate::TopicEditDelegate(TopicTree* tree) : QStyledItemDelegate(tree), m_tree(tree) {
    // RevertModelCache is the hint that Escape sends. A committed edit closes with another hint
    // and is not treated as a cancel.
    connect(this, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                if (hint == QAbstractItemDelegate::RevertModelCache)
                    m_tree->editing()->TreeView1EditCancelled();
            });
}

QWidget* TopicEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    // Called before the editor exists: the handler locates the tree on the node and disables the
    // edit buttons while the edit lasts.
    m_tree->editing()->TreeView1Editing();
    auto* editor = new QLineEdit(parent);
    // TopicTree::openEditor finds the open editor by this name, and commitOpenEditor commits it.
    editor->setObjectName("TreeView1Editor");
    editor->setFont(option.font);
    Q_UNUSED(index);
    return editor;
}

void TopicEditDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* line = static_cast<QLineEdit*>(editor);
    line->setText(index.data(TopicTree::NameRole).toString());
    // Everything is selected, so typing replaces the whole name.
    line->selectAll();
}

void TopicEditDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
    const QString text = static_cast<QLineEdit*>(editor)->text();
    // Refused text leaves both roles untouched, so the node keeps its old text and name.
    if (!m_tree->editing()->TreeView1Edited(text)) return;
    model->setData(index, text, Qt::DisplayRole);
    model->setData(index, text, TopicTree::NameRole);
}
