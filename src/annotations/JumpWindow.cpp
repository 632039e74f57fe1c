/*
 * Builds the jump window as two caption buttons over a single-selection list, where each item
 * keeps a bookmark's number, document id and position in its data roles and the bookmark's label
 * as its text. addBookmark stores those fields and selects the new row, and selectedBookmark reads
 * them back from the first selected item. The "选定" button and a double click both go through
 * SpeedButton1Click, which hides the window before emitting chosen. The first instance built
 * registers itself in Form3.
 */
#include "annotations/JumpWindow.h"

#include "ui/Fonts.h"
#include "ui/ToolButtons.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Set by the first TForm3 constructed; later instances leave it alone, and only the registered
// instance resets it to null when destroyed.
TForm3* Form3 = nullptr;

namespace {

// The roles start at Qt::UserRole so they never clash with the display text, which holds the
// label; one item is enough to rebuild a whole Bookmark.
enum Role { NumberRole = Qt::UserRole, DocumentRole, PositionRole };

// The two buttons share the window's width.
QToolButton* captionButton(QWidget* parent, const char* name, const QString& caption) {
    QToolButton* b = makeToolButton(parent, name, QIcon(), caption, QString(), ButtonLook::Raised);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

} // namespace

TForm3::TForm3(QWidget* parent)
    // A tool window: window managers give it a close box and nothing else.
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(tr("跳转选择窗"));
    resize(271, 375);
    setFont(fonts::songti(15));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto* buttons = new QHBoxLayout;
    SpeedButton1 = captionButton(this, "SpeedButton1", tr("选定"));
    SpeedButton2 = captionButton(this, "SpeedButton2", tr("返回"));
    buttons->addWidget(SpeedButton1);
    buttons->addWidget(SpeedButton2);
    layout->addLayout(buttons);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setWordWrap(true);
    layout->addWidget(ListBox1, 1);

    connect(SpeedButton1, &QToolButton::clicked, this, &TForm3::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm3::SpeedButton2Click);
    // A double click runs the same handler as "选定", so it also needs a selected item and also
    // hides the window.
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TForm3::SpeedButton1Click);
    // Keeps an already registered window in place when another is built.
    if (!Form3) Form3 = this;
}

TForm3::~TForm3() {
    if (Form3 == this) Form3 = nullptr;
}

void TForm3::addBookmark(const Bookmark& bookmark) {
    auto* item = new QListWidgetItem(bookmark.label, ListBox1);
    item->setData(NumberRole, bookmark.number);
    item->setData(DocumentRole, bookmark.documentId);
    item->setData(PositionRole, bookmark.position);
    // The appended item is always the last row: the third bookmark gets index 2. ClearAndSelect
    // drops the previous selection.
    selectIndex(ListBox1->count() - 1);
}

std::optional<Bookmark> TForm3::selectedBookmark() const {
    const auto selected = ListBox1->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    const QListWidgetItem* item = selected.first();
    // The brace order must follow Bookmark's member order. A missing role converts to 0.
    return Bookmark{item->data(NumberRole).toInt(), item->data(DocumentRole).toLongLong(),
                    item->data(PositionRole).toInt(), item->text()};
}

bool TForm3::selectIndex(int index) {
    // item() gives null for any index outside 0..count()-1, negative ones and an empty list
    // included.
    QListWidgetItem* item = ListBox1->item(index);
    if (!item) return false;
    ListBox1->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    ListBox1->scrollToItem(item);
    return true;
}

int TForm3::count() const {
    return ListBox1->count();
}

void TForm3::SpeedButton1Click() {
    const std::optional<Bookmark> bookmark = selectedBookmark();
    if (!bookmark) return;
    // Hiding comes first, so slots connected to chosen run with the window already hidden.
    hide();
    emit chosen(*bookmark);
}

void TForm3::SpeedButton2Click() {
    hide();
}
