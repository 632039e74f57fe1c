#include "app/ActivationWatcher.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QMessageBox>

ActivationWatcher::ActivationWatcher(QWidget* window) : QObject(window), m_window(window) {
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { focusChanged(now); });
}

bool ActivationWatcher::belongsToWindow(QWidget* w) const {
    if (!w || w->window() != m_window) return false;
    for (QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<QMdiSubWindow*>(p)) return false;
    return true;
}

void ActivationWatcher::focusChanged(QWidget* now) {
    if (!now) return;
    // The window the focus is in: a document window inside the frame, or a
    // top-level window (the main window, a dialog, a message box).
    QWidget* owner = now->window();
    for (QWidget* p = now; p && p != owner; p = p->parentWidget()) {
        if (qobject_cast<QMdiSubWindow*>(p)) {
            owner = p;
            break;
        }
    }
    const bool own = belongsToWindow(now);
    QWidget* previous = m_lastFocusWindow;
    const bool fromMessageBox = previous && qobject_cast<QMessageBox*>(previous);
    m_lastFocusWindow = own ? m_window : owner;
    if (!own || !previous || previous == m_window || fromMessageBox || !m_armed) return;
    if (QApplication::mouseButtons() != Qt::NoButton) {
        // A click into the window: act before the click itself is handled, so
        // it acts on what the activation rebuilt.
        emit activated();
    } else {
        // Focus coming back from a closing window: the command that showed
        // that window finishes first (it may rely on where the selection
        // window left the level tables).
        QMetaObject::invokeMethod(this, &ActivationWatcher::activated, Qt::QueuedConnection);
    }
}
