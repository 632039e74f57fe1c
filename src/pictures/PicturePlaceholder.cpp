/*
 * Draws the placeholder cover with QPainter onto a new image. The card is filled and given a
 * one-pixel border. Then come the book outline, spine, title plate, two text lines and ribbon, all
 * sized from the book width so the drawing scales with the card.
 */
#include "pictures/PicturePlaceholder.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pictures {

QImage placeholderCover(QSize size) {
    if (size.isEmpty()) return {};
    // Each side is capped at 4096 pixels to bound the allocation.
    size = size.boundedTo(QSize(4096, 4096));

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xEE, 0xEA, 0xE2));

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The half-pixel inset lands the one-pixel pen on whole pixels inside the image.
    const QRectF card = QRectF(image.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(0xC4, 0xBC, 0xAF), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(card);

    // A closed book, standing upright, centred and about half as wide as the card.
    const double w = size.width(), h = size.height();
    // The smaller of the two limits wins; for the default 174×228 that is min(80.04, 79.8) = 79.8,
    // so the book is 103.74 tall.
    const double bookW = std::min(w * 0.46, h * 0.35);
    const double bookH = bookW * 1.3;
    const QRectF book(w / 2 - bookW / 2, h / 2 - bookH / 2, bookW, bookH);
    // The stroke scales with the book but is never thinner than one pixel, about 2 for the default
    // size.
    const double line = std::max(1.0, bookW / 40);
    painter.setPen(
        QPen(QColor(0xA8, 0x9F, 0x91), line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));

    const double spine = bookW * 0.16;
    const double radius = bookW * 0.05;
    painter.drawRoundedRect(book, radius, radius);
    painter.drawLine(QPointF(book.left() + spine, book.top()),
                     QPointF(book.left() + spine, book.bottom()));
    // Title plate and two lines of "text" on the front cover.
    const double front = book.left() + spine;
    const double frontW = book.right() - front;
    const QRectF plate(front + frontW * 0.2, book.top() + bookH * 0.18, frontW * 0.6, bookH * 0.2);
    painter.drawRect(plate);
    for (double y : {0.52, 0.62}) {
        painter.drawLine(QPointF(front + frontW * 0.25, book.top() + bookH * y),
                         QPointF(front + frontW * 0.75, book.top() + bookH * y));
    }
    // A bookmark ribbon hanging out at the bottom.
    QPainterPath ribbon;
    // The ribbon is drawn in outline only, since the brush stays NoBrush from the card border.
    const double rx = front + frontW * 0.72;
    ribbon.moveTo(rx, book.bottom());
    ribbon.lineTo(rx, book.bottom() + bookH * 0.1);
    ribbon.lineTo(rx + bookW * 0.05, book.bottom() + bookH * 0.07);
    ribbon.lineTo(rx + bookW * 0.1, book.bottom() + bookH * 0.1);
    ribbon.lineTo(rx + bookW * 0.1, book.bottom());
    painter.drawPath(ribbon);
    // Ending the painter before returning finishes all drawing on the image.
    painter.end();
    return image;
}

} // namespace pictures
