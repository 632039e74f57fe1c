#include "ui/ToolButtons.h"

#include <QToolBar>
#include <QToolButton>

QToolButton* addToolButton(QToolBar* bar, const char* name, const QIcon& icon, const QString& text,
                           const QString& tip) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    if (icon.isNull()) {
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else {
        b->setIcon(icon);
    }
    b->setToolTip(tip.isEmpty() ? text : tip);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}
