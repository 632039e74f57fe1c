#pragma once

#include <QThread>
#include <functional>

// Hands the opening of the two large document datasets to the user-interface
// thread once its event loop runs, waits until that has happened and ends.
// It never touches a dataset itself.
class MYTH : public QThread {
    Q_OBJECT
public:
    MYTH(QObject* uiObject, std::function<void()> openStep, QObject* parent = nullptr);

protected:
    void run() override;

private:
    QObject* m_uiObject;
    std::function<void()> m_openStep;
};
