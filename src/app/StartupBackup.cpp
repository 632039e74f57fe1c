/*
 * Runs the daily library backup on a low-priority thread started by the constructor, and hands the
 * outcome back to this object's thread through a queued call to report. The cancel flag is shared
 * with backupIfDue, which receives its address. The destructor sets that flag and then waits for
 * the thread, so the worker's use of this ends before the object is destroyed.
 */
#include "app/StartupBackup.h"

#include "store/LibraryBackup.h"
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QDate>
#include <cstdio>

DailyBackup::DailyBackup(const QString& libraryPath) {
    const QDate today = QDate::currentDate();
    m_thread.reset(QThread::create([this, libraryPath, today] {
        const library_backup::Outcome outcome =
            library_backup::backupIfDue(libraryPath, today, &m_cancel);
        if (m_cancel) return; // the program is closing: nothing to say
        // Delivered on the user-interface thread; dropped if this is gone.
        QMetaObject::invokeMethod(
            this, [this, outcome] { report(outcome.made, outcome.file, outcome.failure); },
            Qt::QueuedConnection);
    }));
    m_thread->start(QThread::LowPriority);
}

DailyBackup::~DailyBackup() {
    m_cancel = true;
    m_thread->wait();
}

// A warning is shown only when the failure text is non-empty; finished is emitted in every case.
void DailyBackup::report(bool made, const QString& file, const QString& failure) {
    if (!failure.isEmpty()) {
        const QString message = QCoreApplication::translate(
                                    "Startup", "今天的自动备份未能完成（%1）。\n%2\n\n"
                                               "资料库照常打开，没有任何改动；下次启动时会再试。")
                                    .arg(file, failure);
        std::fprintf(stderr, "scrivara: %s\n", message.toLocal8Bit().constData());
        Dialogs::current().message(nullptr, QStringLiteral("Scrivara"), message,
                                   QMessageBox::Warning);
    }
    emit finished(made, failure);
}
