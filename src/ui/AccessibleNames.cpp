/*
 * Installs one application-wide event filter that, on each widget's Polish or Show event, writes
 * the widget's object name into its accessible description; a tool button uses its default
 * action's name when that name is not empty.
 */
#include "ui/AccessibleNames.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QToolButton>
#include <QWidget>

void AccessibleNames::install() {
    // The static pointer makes later calls do nothing, so the filter is installed once, owned by
    // qApp.
    static AccessibleNames* filter = nullptr;
    if (!filter) {
        filter = new AccessibleNames(qApp);
        qApp->installEventFilter(filter);
    }
}

bool AccessibleNames::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish || event->type() == QEvent::Show) {
        if (auto* w = qobject_cast<QWidget*>(watched)) {
            QString name = w->objectName();
            if (auto* button = qobject_cast<QToolButton*>(w)) {
                if (button->defaultAction() && !button->defaultAction()->objectName().isEmpty())
                    name = button->defaultAction()->objectName();
            }
            // Empty names are skipped, and an unchanged description is not set again when the
            // widget is shown again.
            if (!name.isEmpty() && w->accessibleDescription() != name)
                w->setAccessibleDescription(name);
        }
    }
    // The event is never consumed; normal handling continues.
    return QObject::eventFilter(watched, event);
}
