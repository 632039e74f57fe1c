#pragma once

#include <QIcon>
#include <QString>

class QToolBar;
class QToolButton;

// A flat tool button added to `bar`, named for tools and tests. It never takes
// the keyboard focus, so pressing it leaves the focus where the user works.
// With an icon it shows the icon and `tip`; otherwise it shows `text`.
QToolButton* addToolButton(QToolBar* bar, const char* name, const QIcon& icon, const QString& text,
                           const QString& tip);
