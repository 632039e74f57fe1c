#include "app/StartupWorker.h"

MYTH::MYTH(QObject* uiObject, std::function<void()> openStep, QObject* parent)
    : QThread(parent), m_uiObject(uiObject), m_openStep(std::move(openStep)) {
    setObjectName("MYOPEN");
}

void MYTH::run() {
    // Runs on the user-interface thread when its event loop first services
    // queued calls; this thread blocks until then.
    QMetaObject::invokeMethod(m_uiObject, m_openStep, Qt::BlockingQueuedConnection);
}
