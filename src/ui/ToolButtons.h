#pragma once

#include <QIcon>
#include <QString>

class QToolBar;
class QToolButton;
class QWidget;

// The one way tool buttons are made, named for tools and tests. With an icon
// the button shows the icon and `tip`; otherwise it shows `text` (and `text`
// is the tip when no tip is given).
enum class ButtonLook {
    Flat,   // raised only under the pointer, as on a tool bar
    Raised, // always drawn as a button
};
QToolButton* makeToolButton(QWidget* parent, const QString& name, const QIcon& icon,
                            const QString& text, const QString& tip = QString(),
                            ButtonLook look = ButtonLook::Flat);

// A flat tool button added to `bar`. It never takes the keyboard focus, so
// pressing it leaves the focus where the user works.
QToolButton* addToolButton(QToolBar* bar, const QString& name, const QIcon& icon,
                           const QString& text, const QString& tip);
