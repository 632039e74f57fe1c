#include "capture/CaptureWindow.h"

#include "capture/CaptureCommand.h"
#include "richtext/RtfWriter.h"
#include "store/MastData.h"
#include "topics/SelectNodeWindow.h"
#include "ui/CommandRunner.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/ToolButtons.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

Tfrmget* frmget = nullptr;

Tfrmget::Tfrmget(TMastData* dataModule, Tfrmselectnode* selector, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint),
      m_data(dataModule), m_selector(selector) {
    setObjectName("frmget");
    setWindowTitle(tr("简易收集窗"));
    setModal(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Left: the title strip on top, the body below.
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    auto* titleStrip = new QWidget(this);
    titleStrip->setObjectName("Panel1");
    titleStrip->setFixedHeight(24);
    // The title box keeps its own width, which may be wider than the strip
    // (the size buttons set it); the strip simply cuts it off.
    Edit1 = new QLineEdit(titleStrip);
    Edit1->setObjectName("Edit1");
    Edit1->setFont(fonts::songti(15));
    Edit1->setGeometry(0, 0, 329, 24);
    left->addWidget(titleStrip);

    Memo1 = new QTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setAcceptRichText(true); // pasted text keeps its formatting
    Memo1->setFont(fonts::songti(16));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    left->addWidget(Memo1, 1);
    layout->addLayout(left, 1);

    RichEdit2 = new QTextEdit(this);
    RichEdit2->setObjectName("RichEdit2");
    RichEdit2->hide();

    // Right: the size buttons, "收集" and the transparency slider.
    auto* panel = new QWidget(this);
    panel->setObjectName("Panel2");
    panel->setFixedWidth(79);
    auto* right = new QVBoxLayout(panel);
    right->setContentsMargins(4, 4, 4, 4);
    auto* sizes = new QHBoxLayout;
    SpeedButton1 =
        makeToolButton(panel, "SpeedButton1", icons::largeWindow(), QString(), tr("大窗口"));
    SpeedButton2 =
        makeToolButton(panel, "SpeedButton2", icons::smallWindow(), QString(), tr("小窗口"));
    sizes->addWidget(SpeedButton1);
    sizes->addWidget(SpeedButton2);
    right->addLayout(sizes);
    BitBtn4 = new QPushButton(tr("收集"), panel);
    BitBtn4->setObjectName("BitBtn4");
    BitBtn4->setAutoDefault(false);
    right->addWidget(BitBtn4);
    TrackBar1 = new QSlider(Qt::Vertical, panel);
    TrackBar1->setObjectName("TrackBar1");
    TrackBar1->setRange(1, 10);
    TrackBar1->setInvertedAppearance(true); // 1 (opaque) at the top
    TrackBar1->setInvertedControls(true);   // so the up arrow moves it up
    TrackBar1->setPageStep(1);
    TrackBar1->setTickPosition(QSlider::TicksRight);
    TrackBar1->setValue(1);
    TrackBar1->setToolTip(tr("透明度"));
    right->addWidget(TrackBar1, 1, Qt::AlignHCenter);
    layout->addWidget(panel);

    buildMenus();

    connect(BitBtn4, &QPushButton::clicked, this, &Tfrmget::BitBtn4Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &Tfrmget::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &Tfrmget::SpeedButton2Click);
    connect(TrackBar1, &QSlider::valueChanged, this, &Tfrmget::TrackBar1Change);

    resize(291, 190);
    frmget = this;
}

void Tfrmget::buildMenus() {
    auto item = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    N1 = item(PopupMenu1, "N1", tr("复制"));
    N2 = item(PopupMenu1, "N2", tr("粘贴"));
    PopupMenu1->addSeparator();
    N8 = item(PopupMenu1, "N8", tr("清空"));
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName("PopupMenu2");
    N3 = item(PopupMenu2, "N3", tr("复制"));
    N4 = item(PopupMenu2, "N4", tr("粘贴"));
    PopupMenu2->addSeparator();
    N6 = item(PopupMenu2, "N6", tr("清空"));

    connect(N1, &QAction::triggered, this, &Tfrmget::N1Click);
    connect(N2, &QAction::triggered, this, &Tfrmget::N2Click);
    connect(N8, &QAction::triggered, this, &Tfrmget::N8Click);
    connect(N3, &QAction::triggered, this, &Tfrmget::N3Click);
    connect(N4, &QAction::triggered, this, &Tfrmget::N4Click);
    connect(N6, &QAction::triggered, this, &Tfrmget::N6Click);

    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(Memo1->mapToGlobal(at)); });
    Edit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Edit1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu2->popup(Edit1->mapToGlobal(at)); });
}

void Tfrmget::BitBtn4Click() {
    if (CaptureCommand::isBlankTitle(Edit1->text())) {
        Dialogs::current().message(this, QCoreApplication::applicationName(),
                                   tr("标题未填写，请填写后再操作。"));
        return;
    }
    const std::optional<TopicChoice> topic = m_selector->choose();
    if (!topic) return; // cancelled: nothing written, the texts stay

    // The body's RTF goes straight from the editor to the record, so a
    // capture leaves whatever the user had on the clipboard alone.
    const CaptureText text{Edit1->text(), richtext::storedPlainText(*Memo1->document()),
                           richtext::writeRtf(*Memo1->document())};
    if (!runCommand(this, [&] { CaptureCommand(m_data).run(text, *topic); }))
        return; // nothing was stored; keep what the user typed

    Edit1->clear();
    Memo1->clear();
    RichEdit2->clear();
}

void Tfrmget::FormActivate() {
    if (!(windowFlags() & Qt::WindowStaysOnTopHint)) {
        // Changing the flags hides the window; show it again where it was.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        show();
    }
    raise();
}

void Tfrmget::FormClose() {
    // The capture added links; the document's link list reads them again.
    runCommand(this, [this] {
        m_data->ADOTgl2->close();
        m_data->ADOTgl2->open();
    });
    emit closed();
}

void Tfrmget::setOuterSize(int width, int height, int titleWidth) {
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(QSize(width, height) - frame);
    Edit1->resize(titleWidth, Edit1->height());
}

void Tfrmget::SpeedButton1Click() {
    setOuterSize(700, 360, 610);
}

void Tfrmget::SpeedButton2Click() {
    setOuterSize(280, 220, 190);
}

void Tfrmget::TrackBar1Change() {
    // One step down the slider takes 10 off the opacity: 255 at the top,
    // 165 at the bottom.
    m_blend = ((9 - 10 * TrackBar1->value()) % 256 + 256) % 256;
    setWindowOpacity(m_blend / 255.0);
}

void Tfrmget::N1Click() {
    Memo1->copy();
}
void Tfrmget::N2Click() {
    Memo1->paste();
}
void Tfrmget::N8Click() {
    Memo1->clear();
}
void Tfrmget::N3Click() {
    Edit1->copy();
}
void Tfrmget::N4Click() {
    Edit1->paste();
}
void Tfrmget::N6Click() {
    Edit1->clear();
}

void Tfrmget::done(int result) {
    // Closing hides the window and keeps it, with its texts, size and
    // transparency, for the next opening.
    QDialog::done(result);
    if (m_open && !isVisible()) {
        m_open = false;
        FormClose();
    }
}

void Tfrmget::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_open = true;
}

void Tfrmget::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}
