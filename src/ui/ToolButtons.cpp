/*
 * makeToolButton names and configures a single button; addToolButton builds one that way, takes
 * its focus away and places it on a tool bar.
 */
#include "ui/ToolButtons.h"

#include <QToolBar>
#include <QToolButton>

QToolButton* makeToolButton(QWidget* parent, const QString& name, const QIcon& icon,
                            const QString& text, const QString& tip, ButtonLook look) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    // With an icon the text is never set on the button, so `text` then only serves as the fallback
    // tip.
    if (icon.isNull()) {
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else {
        b->setIcon(icon);
    }
    b->setToolTip(tip.isEmpty() ? text : tip);
    b->setAutoRaise(look == ButtonLook::Flat);
    return b;
}

QToolButton* addToolButton(QToolBar* bar, const QString& name, const QIcon& icon,
                           const QString& text, const QString& tip) {
    QToolButton* b = makeToolButton(bar, name, icon, text, tip);
    b->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(b);
    return b;
}
