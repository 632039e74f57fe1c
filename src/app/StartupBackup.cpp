#include "app/StartupBackup.h"

#include "store/LibraryBackup.h"
#include "ui/CommandRunner.h"
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QDate>
#include <cstdio>

void makeDailyBackup(const QString& libraryPath) {
    library_backup::Outcome outcome;
    {
        BusyCursor busy; // a large library takes a moment to copy
        outcome = library_backup::backupIfDue(libraryPath, QDate::currentDate());
    }
    if (outcome.failure.isEmpty()) return;
    const QString message =
        QCoreApplication::translate("Startup", "今天的自动备份未能完成（%1）。\n%2\n\n"
                                               "资料库照常打开，没有任何改动；下次启动时会再试。")
            .arg(outcome.file, outcome.failure);
    std::fprintf(stderr, "scrivara: %s\n", message.toLocal8Bit().constData());
    Dialogs::current().message(nullptr, QStringLiteral("Scrivara"), message, QMessageBox::Warning);
}
