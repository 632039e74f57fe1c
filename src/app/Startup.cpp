#include "app/Startup.h"

#include "app/MainForm.h"
#include "app/StartupBackup.h"
#include "app/StartupWorker.h"
#include "capture/CaptureWindow.h"
#include "store/ConnectionSettings.h"
#include "store/MastData.h"
#include "store/StoreError.h"
#include "topics/SelectNodeWindow.h"
#include "ui/AccessibleNames.h"
#include "ui/CommandRunner.h"
#include "ui/Dialogs.h"
#include "ui/Icons.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <cstdio>
#include <memory>

void reportStartupFailure(const QString& path, const QString& fault) {
    const QString message =
        QCoreApplication::translate("Startup", "The library %1 cannot be used.\n%2")
            .arg(path, fault);
    std::fprintf(stderr, "scrivara: %s\n", message.toLocal8Bit().constData());
    Dialogs::current().message(nullptr, QStringLiteral("Scrivara"),
                               message + QStringLiteral("\n\n") +
                                   QCoreApplication::translate("Startup", "Scrivara will close."),
                               QMessageBox::Critical);
}

int runScrivara(QApplication& app, const QString& programDir) {
    // 1. The application and its title.
    QCoreApplication::setApplicationName(QStringLiteral("Scrivara"));
    AccessibleNames::install();
    icons::installFontSubstitutes();
    app.setFont([] {
        QFont f = QApplication::font();
        f.setFamilies({QStringLiteral("Noto Sans CJK SC"), f.family()});
        return f;
    }());

    // 2. The main window, hidden until the datasets are open.
    auto mainForm = std::make_unique<TMainForm>();

    // 3. The data module; creating it opens the connection.
    std::unique_ptr<TMastData> data;
    const QString path = QDir(programDir).filePath(connection_settings::dataSourceName());
    try {
        data = std::make_unique<TMastData>(path);
    } catch (const StoreError& e) {
        reportStartupFailure(path, e.message());
        return 1;
    }
    mainForm->attachData(data.get());
    DailyBackup backup(path);

    // 4. The secondary windows, hidden until a command shows them.
    auto selectNode = std::make_unique<Tfrmselectnode>(data.get(), mainForm.get());
    auto capture = std::make_unique<Tfrmget>(data.get(), selectNode.get());
    QObject::connect(capture.get(), &Tfrmget::closed, mainForm.get(), [&mainForm] {
        mainForm->showMaximized();
        mainForm->activateWindow();
    });

    // 5. The start-up worker waits for the event loop to run the open step.
    bool openStepFailed = false;
    bool abandoned = false;
    MYTH worker(qApp, [&] {
        if (abandoned) return;
        // Reading every document's row takes a moment on a large library.
        BusyCursor busy;
        try {
            data->openDocumentDatasets();
        } catch (const StoreError& e) {
            openStepFailed = true;
            reportStartupFailure(path, e.message());
            mainForm->close();
        }
    });
    worker.start(QThread::HighestPriority);

    // 6. The standing datasets, in their fixed order.
    try {
        data->openStandingDatasets();
    } catch (const StoreError& e) {
        // The worker is still waiting for its call; let it run and finish
        // before leaving, without showing anything.
        abandoned = true;
        QObject::connect(&worker, &QThread::finished, &app, &QCoreApplication::quit);
        reportStartupFailure(path, e.message());
        if (!worker.isFinished()) app.exec();
        worker.wait();
        return 1;
    }

    // 7. Show the window and run.
    // Without a window manager nothing maximises the window, so it is also
    // given the whole screen first.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        mainForm->setGeometry(screen->availableGeometry());
    mainForm->showMaximized();
    const int status = app.exec();
    worker.wait();
    capture.reset();
    selectNode.reset();
    mainForm.reset();
    data.reset();
    return openStepFailed ? 1 : status;
}
