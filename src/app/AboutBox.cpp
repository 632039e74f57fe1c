/*
 * Builds the about dialog: a sunken panel holding a label with a bookshelf picture painted at run
 * time, and a default "返回" button that accepts the dialog. A fixed-size layout constraint and
 * adjustSize settle the dialog at its content size, and then it is centred on the primary screen.
 */
#include "app/AboutBox.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A quiet picture of a bookshelf, drawn rather than shipped.
QPixmap shelfPicture() {
    // The gradient below fills every pixel, so the pixmap's uninitialised content never shows.
    QPixmap pm(300, 180);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 180);
    sky.setColorAt(0, QColor(0xf7, 0xf1, 0xe1));
    sky.setColorAt(1, QColor(0xe6, 0xd8, 0xb8));
    p.fillRect(pm.rect(), sky);
    const QColor wood(0x8b, 0x5e, 0x34);
    for (int shelf = 0; shelf < 2; ++shelf) {
        // Shelf boards lie at y = 80 and y = 160, each 8 px thick, and the books stand upward from
        // that line.
        const int base = 80 + shelf * 80;
        p.fillRect(QRect(20, base, 260, 8), wood);
        int x = 30;
        // The second shelf starts its counter at 7, so its sizes and colours do not repeat the
        // first shelf's. Widths run from 12 to 25 px and heights from 40 to 63 px. For example, i
        // = 1 gives w = 19 and h = 53 in the second colour.
        int i = shelf * 7;
        // The loop ends once the next spine would start at x ≥ 260. Each spine advances x by its
        // width plus a 2 px gap.
        while (x < 260) {
            const int w = 12 + (i * 7) % 14;
            const int h = 40 + (i * 13) % 24;
            const QColor spines[] = {QColor(0x2b, 0x4a, 0x6f), QColor(0x9c, 0x3d, 0x2e),
                                     QColor(0x3f, 0x7a, 0x4f), QColor(0xc9, 0x9a, 0x3b),
                                     QColor(0x5d, 0x4a, 0x7a)};
            p.setPen(QPen(QColor(0, 0, 0, 60), 1));
            p.setBrush(spines[i % 5]);
            p.drawRect(QRect(x, base - h, w, h));
            // A translucent band 8 px below each spine's top, inset 2 px on both sides.
            p.fillRect(QRect(x + 2, base - h + 8, w - 4, 3), QColor(255, 255, 255, 120));
            x += w + 2;
            ++i;
        }
    }
    p.setPen(QColor(0x4a, 0x3a, 0x28));
    QFont f("DejaVu Serif");
    f.setPixelSize(20);
    f.setItalic(true);
    p.setFont(f);
    p.drawText(QRect(0, 4, 300, 30), Qt::AlignCenter, "Scrivara");
    return pm;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle(tr("关于作者"));
    auto* layout = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(2);
    auto* panelLayout = new QVBoxLayout(panel);
    auto* picture = new QLabel(panel);
    picture->setObjectName("ProgramIcon");
    picture->setPixmap(shelfPicture());
    panelLayout->addWidget(picture);
    layout->addWidget(panel);
    auto* ok = new QPushButton(tr("返回"), this);
    ok->setObjectName("OKButton");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    // With SetFixedSize the dialog's size follows its layout's size hint and the user cannot
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    // Sizing happens before the move, so rect() below already has the final size used for
    // centring.
    adjustSize();
    // The top-left is set to the screen centre minus the dialog's own centre. Without a primary
    // screen the dialog keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
