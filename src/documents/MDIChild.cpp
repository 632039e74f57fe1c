/*
 * Builds one document window and governs its closing. The frame's client area holds a splitter: on
 * the left the title line above a stack of three text widgets, on the right a side panel with the
 * keyword highlight, the attachment path and the cover picture. The body's context menu is added
 * last. A window counts as modified when its title field or its body is. On close the window first
 * locates its document through DocumentCommand. It then asks about unsaved changes and saves
 * through saveHandler, which whoever opens the window must set.
 */
#include "documents/MDIChild.h"

#include "documents/CaptionId.h"
#include "documents/DocumentCommand.h"
#include "documents/ProgramDirectory.h"
#include "pictures/PictureLoader.h"
#include "pictures/PicturePlaceholder.h"
#include "ui/CommandRunner.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/SilverSplitter.h"
#include "ui/ToolButtons.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedLayout>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The client area's designed size. The splitter's first split derives from it: 832 - 184 - 7 = 641
// pixels for the text panel and 184 for the side panel.
constexpr QSize kClientSize{832, 413};
constexpr int kSidePanelWidth = 184;
constexpr int kSplitterWidth = 7;
constexpr int kTitleStripHeight = 33;
constexpr QSize kPictureSize{174, 228};

// The client widget asks for the window's size at creation; the user may
// resize it freely afterwards.
class ClientArea : public QWidget {
public:
    using QWidget::QWidget;
    // Answers with the designed size whatever the children would ask for, so the window's first
    // size starts from 832 by 413.
    QSize sizeHint() const override { return kClientSize; }
};

// Only the Base role changes, the colour that line edits and text edits fill their text area with;
// the window background is untouched.
void setBackground(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colour);
    w->setPalette(p);
}

} // namespace

TMDIChild::TMDIChild(TMastData* library, QWidget* parent) : QMdiSubWindow(parent), m_data(library) {
    // An accepted close deletes the window, so no pointer to it may be kept past its close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(icons::newDocument());
    const QFont f = fonts::songti(15);
    setFont(f);

    auto* client = new ClientArea(this);
    client->setObjectName(QStringLiteral("client"));
    // The frame's font does not reach the widget it frames: the client area
    // takes it itself, and through it every field and the body.
    client->setFont(f);
    auto* clientLayout = new QHBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);

    Splitter1 = new SilverSplitter(Qt::Horizontal, client);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(kSplitterWidth);
    Splitter1->setChildrenCollapsible(false);
    clientLayout->addWidget(Splitter1);

    buildTextArea();
    buildSidePanel();
    // The menu attaches to RichEdit1, so it must be built after the text area.
    buildPopupMenu();
    // The document's default font is separate from the widget's font; text that carries no font of
    // its own is shown in this one.
    RichEdit1->document()->setDefaultFont(f);

    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Panel2);
    // Only the text panel grows or shrinks with the window; the side panel keeps its width.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // This split is provisional, because the frame's size is not known yet; showEvent sets it
    // again on the first show.
    Splitter1->setSizes({kClientSize.width() - kSidePanelWidth - kSplitterWidth, kSidePanelWidth});

    setWidget(client);
    resize(sizeHint());
}

void TMDIChild::showEvent(QShowEvent* event) {
    QMdiSubWindow::showEvent(event);
    // Runs only on the first show, so a window the user resized or restored keeps its size.
    if (m_sized) return;
    m_sized = true;
    // The frame and title bar are known only now: size the window so that
    // its client area has the size it was designed for.
    if (layout()) layout()->activate();
    // The window grows by what the frame takes. For example, a client of 816 by 380 makes the
    // window 16 pixels wider and 33 taller. A maximized window keeps the size its area gives it.
    if (!isMaximized()) resize(size() + (kClientSize - widget()->size()));
    Splitter1->setSizes({kClientSize.width() - kSidePanelWidth - kSplitterWidth, kSidePanelWidth});
}

TMDIChild::~TMDIChild() = default;

void TMDIChild::buildTextArea() {
    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* strip = new QWidget(Panel1);
    strip->setObjectName(QStringLiteral("TitleStrip"));
    strip->setFixedHeight(kTitleStripHeight);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(2, 2, 2, 2);
    Edit1 = new QLineEdit(strip);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    stripLayout->addWidget(Edit1);
    layout->addWidget(strip);

    // The editor, the highlight view and the rich-text store share one
    // place; only the editor or the view is ever in front.
    auto* stackHolder = new QWidget(Panel1);
    // Stack order: 0 is the editor, 1 the highlight view and 2 the rich-text store.
    m_textStack = new QStackedLayout(stackHolder);
    m_textStack->setContentsMargins(0, 0, 0, 0);

    RichEdit1 = new QTextEdit(stackHolder);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setAcceptRichText(true);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The selection stays visible while another control has the focus.
    QPalette p = RichEdit1->palette();
    // Copies the active highlight colours into the inactive group, which is what keeps the
    // selection visible without the focus.
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    RichEdit1->setPalette(p);

    RichEdit3 = new QTextEdit(stackHolder);
    RichEdit3->setObjectName(QStringLiteral("RichEdit3"));
    // Read-only but selectable, so text in the highlight view can be copied but not changed.
    RichEdit3->setReadOnly(true);
    RichEdit3->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setBackground(RichEdit3, icons::cream());

    RichEdit2 = new QTextEdit(stackHolder);
    RichEdit2->setObjectName(QStringLiteral("RichEdit2"));
    RichEdit2->setAcceptRichText(true);

    m_textStack->addWidget(RichEdit1);
    m_textStack->addWidget(RichEdit3);
    m_textStack->addWidget(RichEdit2);
    m_textStack->setCurrentWidget(RichEdit1);
    layout->addWidget(stackHolder, 1);
}

void TMDIChild::buildSidePanel() {
    Panel2 = new QWidget;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* layout = new QVBoxLayout(Panel2);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* keywordRow = new QHBoxLayout;
    Edit2 = new QLineEdit(tr("关键词反显"), Panel2);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    setBackground(Edit2, icons::cream());
    SpeedButton3 = makeToolButton(Panel2, QStringLiteral("SpeedButton3"), icons::highlight(),
                                  QString(), tr("关键词反显"));
    // Checkable, so the button stays down while the highlight is on; each click flips its state.
    SpeedButton3->setCheckable(true);
    keywordRow->addWidget(Edit2, 1);
    keywordRow->addWidget(SpeedButton3);
    layout->addLayout(keywordRow);

    auto* attachRow = new QHBoxLayout;
    auto* attachLabel = new QLabel(tr("附件"), Panel2);
    attachLabel->setObjectName(QStringLiteral("Label1"));
    SpeedButton1 = makeToolButton(Panel2, QStringLiteral("SpeedButton1"), icons::attach(),
                                  QString(), tr("选择附件"));
    SpeedButton2 =
        makeToolButton(Panel2, QStringLiteral("SpeedButton2"), QIcon(), tr("打开"), tr("打开附件"));
    // Stays disabled until the opener finds a stored attachment path.
    SpeedButton2->setEnabled(false);
    attachRow->addWidget(attachLabel);
    attachRow->addWidget(SpeedButton1);
    attachRow->addWidget(SpeedButton2);
    attachRow->addStretch(1);
    layout->addLayout(attachRow);

    // Read-only: the path changes only through the attachment button.
    Edit3 = new QPlainTextEdit(Panel2);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setReadOnly(true);
    Edit3->setFixedHeight(56);
    layout->addWidget(Edit3);

    auto* coverRow = new QHBoxLayout;
    auto* coverLabel = new QLabel(tr("封面"), Panel2);
    coverLabel->setObjectName(QStringLiteral("Label2"));
    SpeedButton4 = makeToolButton(Panel2, QStringLiteral("SpeedButton4"), icons::picture(),
                                  QString(), tr("选择封面图像"));
    SpeedButton5 = makeToolButton(Panel2, QStringLiteral("SpeedButton5"), QIcon(), tr("去除图像"));
    coverRow->addWidget(coverLabel);
    coverRow->addWidget(SpeedButton4);
    coverRow->addWidget(SpeedButton5);
    coverRow->addStretch(1);
    layout->addLayout(coverRow);

    Image1 = new QLabel(Panel2);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(kPictureSize);
    Image1->setScaledContents(true);
    // The placeholder stays until loadCover succeeds; a failed load leaves the current picture as
    // it is.
    Image1->setPixmap(QPixmap::fromImage(pictures::placeholderCover(kPictureSize)));
    layout->addWidget(Image1, 0, Qt::AlignHCenter);

    // Hidden; it holds the cover path that a save sends as othersourceb.
    Edit5 = new QLineEdit(Panel2);
    Edit5->setObjectName(QStringLiteral("Edit5"));
    Edit5->setReadOnly(true);
    Edit5->hide();
    layout->addStretch(1);

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { SpeedButton5Click(); });
}

void TMDIChild::buildPopupMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Each action gets an object name and calls its member handler through a pointer to member.
    auto add = [this](const char* name, const QString& text, void (TMDIChild::*handler)()) {
        QAction* a = PopupMenu1->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    N1 = add("N1", tr("插入前标号"), &TMDIChild::N1Click);
    N2 = add("N2", tr("插入后标号"), &TMDIChild::N2Click);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N3"));
    N4 = add("N4", tr("  黑 色"), &TMDIChild::N4Click);
    N5 = add("N5", tr("  红 色"), &TMDIChild::N5Click);
    N6 = add("N6", tr("  蓝 色"), &TMDIChild::N6Click);
    N7 = add("N7", tr("  绿 色"), &TMDIChild::N7Click);

    // Replaces the editor's standard menu. The request gives a position in viewport coordinates,
    // hence the mapping from the viewport.
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RichEdit1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1->popup(RichEdit1->viewport()->mapToGlobal(pos));
    });
}

// ---------------------------------------------------------------- state

qint64 TMDIChild::captionId() const {
    // -1 when the caption has no digits before "《".
    return caption_id::idOf(windowTitle());
}

bool TMDIChild::isModified() const {
    // The attachment and cover paths do not count, because they are stored as soon as they are
    // chosen.
    return Edit1->isModified() || RichEdit1->document()->isModified();
}

void TMDIChild::clearModified() {
    Edit1->setModified(false);
    RichEdit1->document()->setModified(false);
}

// False when the path resolves to no stored file or the picture cannot be read; the shown picture
// is left unchanged then.
bool TMDIChild::loadCover(const QString& relativePath) {
    const std::optional<QString> file = program_directory::storedFile(relativePath);
    if (!file) return false;
    const QImage image = pictures::loadPicture(*file);
    if (image.isNull()) return false;
    Image1->setPixmap(QPixmap::fromImage(image));
    return true;
}

bool TMDIChild::locateDocument() {
    // Also when the caption holds no id: the locate stores a pending change
    // of the dataset all the same.
    return DocumentCommand(m_data).locate(captionId());
}

// ---------------------------------------------------------------- closing

void TMDIChild::closeEvent(QCloseEvent* event) {
    // A refused close leaves the window open with its contents.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
}

bool TMDIChild::FormCloseQuery() {
    // The locate runs on every close and leaves the dataset on this window's
    // row. A pending change of the dataset that cannot be stored is dropped
    // by it, so that the next close is not refused again.
    if (!runCommand(this, [this] { locateDocument(); })) return false;
    // deleteActive sets discardOnClose after removing the row, so a deleted document is closed
    // without a save question.
    if (discardOnClose || !isModified()) return true;

    // The title comes from the field rather than the caption, so an edited, unsaved title is the
    // one the question shows.
    const QString title = Edit1->text();
    const QMessageBox::StandardButton answer =
        Dialogs::current().question(this, title, tr("是否保存对 ") + title + tr(" 修改？"),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    switch (answer) {
    case QMessageBox::Yes:
        // Without a handler nothing could be saved, so the close is refused rather than losing the
        // edits.
        if (!saveHandler) {
            qWarning("TMDIChild: no save operation is wired to the document window");
            return false;
        }
        // The close goes ahead only when runCommand reports success; a failed save keeps the
        // window open and modified.
        return runCommand(this, [this] { saveHandler(this); });
    case QMessageBox::No:
        return true;
    // Cancel, or a dialog closed without an answer, keeps the window open.
    default:
        return false;
    }
}
