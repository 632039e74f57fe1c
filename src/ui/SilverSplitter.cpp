/*
 * Replaces each splitter handle with one that fills its whole rectangle with a flat silver grey
 * instead of the style's drawing.
 */
#include "ui/SilverSplitter.h"

#include <QPainter>

namespace {

class SilverHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(192, 192, 192));
    }
};

} // namespace

QSplitterHandle* SilverSplitter::createHandle() {
    return new SilverHandle(orientation(), this);
}
