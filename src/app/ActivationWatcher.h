#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Tells when a main window is activated: the focus comes to one of its own
// controls from another window of the program (a document window inside the
// frame, or a window that has just closed). A message box closing is no
// activation, and nothing counts before arm() (the window's first showing).
class ActivationWatcher : public QObject {
    Q_OBJECT
public:
    explicit ActivationWatcher(QWidget* window);

    void arm() { m_armed = true; }

signals:
    // A click into the window is reported at once, so the window acts before
    // the click itself is handled; focus coming back from a closing window is
    // reported once the event that closed it is done.
    void activated();

private:
    void focusChanged(QWidget* now);
    // One of the window's own controls, not one inside a document window.
    bool belongsToWindow(QWidget* w) const;

    QWidget* m_window;
    QPointer<QWidget> m_lastFocusWindow;
    bool m_armed = false;
};
