#include "app/Startup.h"

#include "annotations/JumpWindow.h"
#include "app/JetConversion.h"
#include "app/MainForm.h"
#include "app/StartupBackup.h"
#include "app/StartupWorker.h"
#include "capture/CaptureWindow.h"
#include "store/ConnectionSettings.h"
#include "store/MastData.h"
#include "store/StoreError.h"
#include "topics/SelectNodeWindow.h"
#include "topics/TopicWalk.h"
#include "ui/AccessibleNames.h"
#include "ui/CommandRunner.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Translations.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

// The icon's resource lives in a static library, whose registration the
// linker would drop unless something refers to it.
static void initIconResource() {
    Q_INIT_RESOURCE(scrivara);
}

// With SCRIVARA_TIMING set, start-up says on standard error when it reaches
// each step, on the system's monotonic clock in ms (the start-up benchmark
// compares that with the moment it started the process), and the CPU time
// the program has used so far.
static void timingMark(const char* step) {
    static const bool on = qEnvironmentVariableIsSet("SCRIVARA_TIMING");
    if (!on) return;
    timespec now{}, cpu{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "scrivara-timing %s %.3f %.3f\n", step,
                 now.tv_sec * 1e3 + now.tv_nsec / 1e6, cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6);
}

namespace {
// Marks the topic tree's first paint with its topics.
struct TreePaintMark : QObject {
    QTreeWidget* tree;
    explicit TreePaintMark(QTreeWidget* t) : QObject(t), tree(t) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && tree->topLevelItemCount() > 0) {
            timingMark("tree-painted");
            watched->removeEventFilter(this);
        }
        return false;
    }
};
} // namespace

void reportStartupFailure(const QString& path, const QString& fault) {
    const QString message =
        QCoreApplication::translate("Startup", "资料库 %1 无法使用。\n%2").arg(path, fault);
    std::fprintf(stderr, "scrivara: %s\n", message.toLocal8Bit().constData());
    Dialogs::current().message(nullptr, QStringLiteral("Scrivara"),
                               message + QStringLiteral("\n\n") +
                                   QCoreApplication::translate("Startup", "程序即将关闭。"),
                               QMessageBox::Critical);
}

// Paints the window as soon as the window system has put it on screen. A
// window asked to show is not on screen until the window system says so,
// and painting it before then does nothing: the event loop runs (user input
// held back) until it is, two seconds at most.
static void paintOnceOnScreen(QWidget* window) {
    QElapsedTimer waited;
    waited.start();
    QTimer tick; // wakes the loop up to look at the clock
    tick.start(10);
    while (window->windowHandle() && !window->windowHandle()->isExposed() &&
           waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                        QEventLoop::ExcludeUserInputEvents);
    window->repaint();
}

int runScrivara(QApplication& app, const QString& programDir) {
    timingMark("main");
    // 1. The application and its title.
    QCoreApplication::setApplicationName(QStringLiteral("Scrivara"));
    installChineseTranslations();
    // The icon of every window, and the desktop entry the windows belong to.
    initIconResource();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/scrivara.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("scrivara"));
    AccessibleNames::install();
    fonts::installSubstitutes();
    app.setFont([] {
        QFont f = QApplication::font();
        f.setFamilies({QStringLiteral("Noto Sans CJK SC"), f.family()});
        return f;
    }());

    // A library of the old program is offered for conversion first.
    const QString path = QDir(programDir).filePath(connection_settings::dataSourceName());
    switch (offerJetConversion(path)) {
    case JetOffer::Declined:
        return 0;
    case JetOffer::Failed:
        return 1;
    case JetOffer::NotJet:
    case JetOffer::Converted:
        break;
    }
    // The first rebuild counts every link; on a library that is not in the
    // system's cache, reading the link index meanwhile saves it the wait.
    const topic_walk::LinkIndexWarmer warmLinks(path);

    // 2. The main window, hidden until the datasets are open.
    auto mainForm = std::make_unique<TMainForm>();
    if (qEnvironmentVariableIsSet("SCRIVARA_TIMING"))
        mainForm->TreeView1()->viewport()->installEventFilter(
            new TreePaintMark(mainForm->TreeView1()));

    // 3. The data module; creating it opens the connection.
    std::unique_ptr<TMastData> data;
    for (;;) {
        try {
            data = std::make_unique<TMastData>(path);
            break;
        } catch (const StoreError& e) {
            // A library another program holds locked can be waited for.
            if (e.kind() == StoreError::Kind::Busy) {
                if (Dialogs::current().question(
                        nullptr, QStringLiteral("Scrivara"),
                        e.message() + QStringLiteral("\n\n") +
                            QCoreApplication::translate(
                                "Startup",
                                "请关闭正在使用该资料库的程序后选『重试』，或选『取消』退出。"),
                        QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry)
                    continue;
                std::fprintf(stderr, "scrivara: %s\n", e.message().toLocal8Bit().constData());
                return 1;
            }
            reportStartupFailure(path, e.message());
            return 1;
        }
    }
    mainForm->attachData(data.get());
    // Today's copy of the library is started once the window is usable: on a
    // large library its reading would otherwise slow the start-up down.
    std::optional<DailyBackup> backup;

    // 4. The secondary windows, hidden until a command shows them.
    auto jump = std::make_unique<TForm3>(mainForm.get());
    mainForm->attachJumpWindow(jump.get());
    auto selectNode = std::make_unique<Tfrmselectnode>(data.get(), mainForm.get());
    auto capture = std::make_unique<Tfrmget>(data.get(), selectNode.get());
    mainForm->attachCaptureWindow(capture.get());

    // 5. The start-up worker waits for the event loop to run the open step.
    bool openStepFailed = false;
    bool abandoned = false;
    MYTH worker(qApp, [&] {
        if (abandoned) return;
        // The window with its tree is painted before every document's row is
        // read, which takes a moment on a large library; the list shows the
        // busy cursor meanwhile.
        if (mainForm->isVisible() && !mainForm->activatedOnce()) {
            mainForm->FormActivate();
            paintOnceOnScreen(mainForm.get());
        }
        const QCursor listCursor = mainForm->DBGrid13->cursor();
        mainForm->DBGrid13->setCursor(Qt::BusyCursor);
        struct RestoreCursor {
            QWidget* list;
            QCursor cursor;
            ~RestoreCursor() { list->setCursor(cursor); }
        } restore{mainForm->DBGrid13, listCursor};
        try {
            data->openDocumentDatasets();
            timingMark("documents-read");
        } catch (const StoreError& e) {
            openStepFailed = true;
            reportStartupFailure(path, e.message());
            mainForm->close();
        }
        backup.emplace(path);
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
    jump.reset();
    mainForm.reset();
    data.reset();
    return openStepFailed ? 1 : status;
}
