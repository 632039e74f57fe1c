#include "ui/Icons.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <functional>

namespace icons {

namespace {

const QColor kInk(0x2b, 0x4a, 0x6f);
const QColor kAccent(0x3f, 0x8f, 0x4f);
const QColor kWarn(0xc0, 0x39, 0x2b);
const QColor kPaper(0xfb, 0xf8, 0xee);

QIcon draw(const std::function<void(QPainter&)>& paint) {
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        paint(p);
        icon.addPixmap(pm);
    }
    return icon;
}

void page(QPainter& p, QRectF r = QRectF(7, 3, 18, 24)) {
    p.setPen(QPen(kInk, 2));
    p.setBrush(kPaper);
    p.drawRoundedRect(r, 2, 2);
}

void plus(QPainter& p, QPointF c, QColor color = kAccent) {
    p.setPen(QPen(color, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-5, 0), c + QPointF(5, 0));
    p.drawLine(c + QPointF(0, -5), c + QPointF(0, 5));
}

void letter(QPainter& p, const QString& text, QFont::Weight weight, bool italic = false) {
    QFont f("DejaVu Serif");
    f.setPixelSize(24);
    f.setWeight(weight);
    f.setItalic(italic);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRectF(0, 0, 32, 28), Qt::AlignCenter, text);
}

void arrow(QPainter& p, bool up) {
    p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (up) {
        p.drawLine(QPointF(16, 27), QPointF(16, 6));
        p.drawPolyline(QPolygonF({QPointF(8, 14), QPointF(16, 6), QPointF(24, 14)}));
    } else {
        p.drawLine(QPointF(16, 5), QPointF(16, 26));
        p.drawPolyline(QPolygonF({QPointF(8, 18), QPointF(16, 26), QPointF(24, 18)}));
    }
}

void windows(QPainter& p, const QVector<QRectF>& rects) {
    for (const QRectF& r : rects) {
        p.setPen(QPen(kInk, 2));
        p.setBrush(kPaper);
        p.drawRect(r);
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 4), kInk);
    }
}

} // namespace

QIcon addTopic() {
    return draw([](QPainter& p) {
        p.setPen(QPen(kInk, 2));
        p.setBrush(QColor(0xe8, 0xc8, 0x6a));
        p.drawRoundedRect(QRectF(3, 9, 20, 15), 2, 2);
        plus(p, QPointF(24, 9));
    });
}

QIcon addSubtopic() {
    return draw([](QPainter& p) {
        p.setPen(QPen(kInk, 2));
        p.drawLine(QPointF(6, 4), QPointF(6, 20));
        p.drawLine(QPointF(6, 20), QPointF(13, 20));
        p.setBrush(QColor(0xe8, 0xc8, 0x6a));
        p.drawRoundedRect(QRectF(13, 14, 14, 12), 2, 2);
        plus(p, QPointF(22, 7));
    });
}

QIcon deleteTopic() {
    return draw([](QPainter& p) {
        p.setPen(QPen(kInk, 2));
        p.setBrush(QColor(0xe8, 0xc8, 0x6a));
        p.drawRoundedRect(QRectF(3, 9, 20, 15), 2, 2);
        p.setPen(QPen(kWarn, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 4), QPointF(29, 14));
        p.drawLine(QPointF(29, 4), QPointF(19, 14));
    });
}

QIcon renameTopic() {
    return draw([](QPainter& p) {
        p.setPen(QPen(kInk, 2));
        p.setBrush(kPaper);
        p.drawRect(QRectF(3, 10, 22, 12));
        p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(15, 25), QPointF(28, 6));
    });
}

QIcon moveUp() {
    return draw([](QPainter& p) { arrow(p, true); });
}
QIcon moveDown() {
    return draw([](QPainter& p) { arrow(p, false); });
}

QIcon rebuildTree() {
    return draw([](QPainter& p) {
        p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 290 * 16);
        p.setBrush(kInk);
        p.drawPolygon(QPolygonF({QPointF(20, 3), QPointF(27, 8), QPointF(19, 11)}));
    });
}

QIcon topicPicture(bool open) {
    return draw([open](QPainter& p) {
        p.setPen(QPen(QColor(0x8a, 0x6d, 0x1c), 2));
        p.setBrush(open ? QColor(0xf6, 0xdc, 0x7e) : QColor(0xe8, 0xc0, 0x50));
        QPainterPath path;
        path.moveTo(3, 8);
        path.lineTo(12, 8);
        path.lineTo(15, 11);
        path.lineTo(29, 11);
        path.lineTo(29, 26);
        path.lineTo(3, 26);
        path.closeSubpath();
        p.drawPath(path);
        if (open) {
            p.setBrush(QColor(0xfb, 0xec, 0xa8));
            p.drawPolygon(
                QPolygonF({QPointF(7, 15), QPointF(31, 15), QPointF(27, 26), QPointF(3, 26)}));
        }
    });
}

QIcon newDocument() {
    return draw([](QPainter& p) {
        page(p);
        plus(p, QPointF(23, 22));
    });
}

QIcon saveDocument() {
    return draw([](QPainter& p) {
        p.setPen(QPen(kInk, 2));
        p.setBrush(QColor(0x4a, 0x74, 0xa8));
        p.drawRoundedRect(QRectF(4, 4, 24, 24), 3, 3);
        p.setBrush(kPaper);
        p.drawRect(QRectF(9, 4, 14, 9));
        p.drawRect(QRectF(8, 18, 16, 10));
    });
}

QIcon deleteDocument() {
    return draw([](QPainter& p) {
        page(p);
        p.setPen(QPen(kWarn, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(18, 16), QPointF(28, 26));
        p.drawLine(QPointF(28, 16), QPointF(18, 26));
    });
}

QIcon undo() {
    return draw([](QPainter& p) {
        p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(8, 8, 18, 16), 90 * 16, -200 * 16);
        p.setBrush(kInk);
        p.drawPolygon(QPolygonF({QPointF(4, 10), QPointF(13, 4), QPointF(13, 15)}));
    });
}

QIcon cut() {
    return draw([](QPainter& p) {
        p.setPen(QPen(kInk, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(5, 20, 8, 8));
        p.drawEllipse(QRectF(19, 20, 8, 8));
        p.drawLine(QPointF(11, 21), QPointF(22, 3));
        p.drawLine(QPointF(21, 21), QPointF(10, 3));
    });
}

QIcon copy() {
    return draw([](QPainter& p) {
        page(p, QRectF(4, 3, 15, 19));
        page(p, QRectF(13, 10, 15, 19));
    });
}

QIcon paste() {
    return draw([](QPainter& p) {
        p.setPen(QPen(kInk, 2));
        p.setBrush(QColor(0xc9, 0x9a, 0x5b));
        p.drawRoundedRect(QRectF(4, 5, 20, 24), 2, 2);
        p.setBrush(kInk);
        p.drawRect(QRectF(10, 3, 8, 5));
        page(p, QRectF(13, 12, 15, 17));
    });
}

QIcon bold() {
    return draw([](QPainter& p) { letter(p, "B", QFont::Black); });
}
QIcon italic() {
    return draw([](QPainter& p) { letter(p, "I", QFont::Bold, true); });
}

QIcon underline() {
    return draw([](QPainter& p) {
        letter(p, "U", QFont::Bold);
        p.setPen(QPen(kInk, 2.5));
        p.drawLine(QPointF(7, 29), QPointF(25, 29));
    });
}

QIcon strikeout() {
    return draw([](QPainter& p) {
        letter(p, "S", QFont::Bold);
        p.setPen(QPen(kWarn, 2.5));
        p.drawLine(QPointF(5, 15), QPointF(27, 15));
    });
}

QIcon cascade() {
    return draw([](QPainter& p) {
        windows(p, {QRectF(3, 3, 16, 12), QRectF(8, 9, 16, 12), QRectF(13, 15, 16, 12)});
    });
}

QIcon tileHorizontal() {
    return draw([](QPainter& p) { windows(p, {QRectF(4, 3, 24, 11), QRectF(4, 18, 24, 11)}); });
}

QIcon tileVertical() {
    return draw([](QPainter& p) { windows(p, {QRectF(3, 4, 11, 24), QRectF(18, 4, 11, 24)}); });
}

QIcon attach() {
    return draw([](QPainter& p) {
        p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(20, 8);
        path.lineTo(20, 22);
        path.arcTo(QRectF(11, 17, 9, 10), 0, -180);
        path.lineTo(11, 6);
        path.arcTo(QRectF(11, 2, 6, 8), 180, -180);
        path.lineTo(17, 20);
        p.drawPath(path);
    });
}

QIcon picture() {
    return draw([](QPainter& p) {
        p.setPen(QPen(kInk, 2));
        p.setBrush(QColor(0xdd, 0xee, 0xf8));
        p.drawRect(QRectF(3, 6, 26, 20));
        p.setBrush(kAccent);
        p.drawPolygon(QPolygonF(
            {QPointF(4, 25), QPointF(13, 14), QPointF(20, 22), QPointF(24, 18), QPointF(28, 25)}));
        p.setBrush(QColor(0xf0, 0xc0, 0x30));
        p.drawEllipse(QRectF(20, 9, 5, 5));
    });
}

QIcon highlight() {
    return draw([](QPainter& p) {
        p.fillRect(QRectF(3, 18, 26, 9), QColor(0xff, 0xee, 0x55));
        letter(p, "A", QFont::Bold);
    });
}

QColor cream() {
    return QColor(0xff, 0xfb, 0xf0);
}

QString songtiFamily() {
    return QStringLiteral("宋体");
}

void installFontSubstitutes() {
    const QStringList families = QFontDatabase::families();
    QStringList cjk;
    for (const char* candidate : {"Noto Serif CJK SC", "Noto Sans CJK SC", "WenQuanYi Zen Hei",
                                  "AR PL UMing CN", "Droid Sans Fallback"})
        if (families.contains(QString::fromLatin1(candidate)))
            cjk << QString::fromLatin1(candidate);
    if (cjk.isEmpty()) return;
    for (const QString& name : {QStringLiteral("宋体"), QStringLiteral("SimSun")})
        QFont::insertSubstitutions(name, cjk);
}

} // namespace icons
