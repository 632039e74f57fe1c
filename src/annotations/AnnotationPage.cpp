/*
 * Builds the annotation list page: a one-column tree and two hidden buttons. Each showing adds a
 * top-level item with one child per annotation, and every item stores a document id and a position
 * in custom data roles; selectedTarget reads them back from the selection. The show button emits
 * showRequested, and the open button or a double-click on any item emits openRequested.
 */
#include "annotations/AnnotationPage.h"

#include "ui/Fonts.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Starting at Qt::UserRole keeps these clear of the display and tooltip roles; PositionRole is
// UserRole + 1.
enum Role { DocumentRole = Qt::UserRole, PositionRole };

// The buttons are never shown, so they are reached only by their names and click signals.
QPushButton* hiddenButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->hide();
    return b;
}

} // namespace

AnnotationPage::AnnotationPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheet6"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TreeView4 = new QTreeWidget(this);
    TreeView4->setObjectName(QStringLiteral("TreeView4"));
    TreeView4->setHeaderHidden(true);
    TreeView4->setColumnCount(1);
    TreeView4->setWordWrap(true);
    TreeView4->setUniformRowHeights(false);
    TreeView4->setSelectionMode(QAbstractItemView::SingleSelection);
    // Double-click is left to the openRequested connection below, not to expanding or collapsing.
    TreeView4->setExpandsOnDoubleClick(false);
    TreeView4->setFont(fonts::songti(15));
    layout->addWidget(TreeView4);
    btshowbz = hiddenButton(this, "btshowbz", tr("btshowbz显示标注"));
    BitBtn4 = hiddenButton(this, "BitBtn4", tr("BitBtn4打开标注"));

    connect(btshowbz, &QPushButton::clicked, this, &AnnotationPage::showRequested);
    connect(BitBtn4, &QPushButton::clicked, this, &AnnotationPage::openRequested);
    connect(TreeView4, &QTreeWidget::itemDoubleClicked, this, &AnnotationPage::openRequested);
}

void AnnotationPage::addShowing(const annotations::DocumentEntry& entry) {
    auto* document = new QTreeWidgetItem(TreeView4, {entry.label});
    document->setData(0, DocumentRole, entry.documentId);
    // Position 0 sends a document entry to the start of its text.
    document->setData(0, PositionRole, 0);
    for (const annotations::Annotation& a : entry.annotations) {
        auto* item = new QTreeWidgetItem(document, {annotations::annotationLabel(a)});
        item->setData(0, DocumentRole, entry.documentId);
        item->setData(0, PositionRole, a.position);
        item->setToolTip(0, a.text);
    }
    document->setExpanded(true);
    // Entries pile up over the run, so the newest one is scrolled into view.
    TreeView4->scrollToItem(document);
}

std::optional<AnnotationPage::Target> AnnotationPage::selectedTarget() const {
    const auto selected = TreeView4->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    const QTreeWidgetItem* item = selected.first();
    // With single selection, the first selected item is the only one; the id is read back as
    // qint64.
    return Target{item->data(0, DocumentRole).toLongLong(), item->data(0, PositionRole).toInt()};
}
