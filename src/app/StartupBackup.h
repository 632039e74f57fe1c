#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

// Makes today's copy of the library beside it when one is due, keeping the
// last seven, on a thread of its own so that a large library never holds up
// the start-up. A copy that cannot be made is said once, in a message box,
// and the program goes on. Destroying it stops a copy still running (the
// half-made copy is removed) and waits for the thread.
class DailyBackup : public QObject {
    Q_OBJECT
public:
    explicit DailyBackup(const QString& libraryPath);
    ~DailyBackup() override;

signals:
    // On the user-interface thread, once the copy is made or has failed.
    void finished(bool made, const QString& failure);

private:
    void report(bool made, const QString& file, const QString& failure);

    std::atomic<bool> m_cancel{false};
    std::unique_ptr<QThread> m_thread;
};
