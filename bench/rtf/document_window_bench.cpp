// What a user waits for with a long document: the real document window
// opened by the opening routine until it has painted its first page, a key
// typed into it, and the save. The body is generated in the shape rich-edit
// controls write.
//   scrivara-window-bench [MEGABYTES] [RUNS]   (defaults 5 and 3)
#include "BodyGenerator.h"

#include "annotations/JumpWindow.h"
#include "app/MainForm.h"
#include "documents/DocumentCommands.h"
#include "documents/MDIChild.h"
#include "documents/ProgramDirectory.h"
#include "store/ConnectionSettings.h"
#include "store/MastData.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>

namespace {

// Notes the moment a widget first paints.
class FirstPaint : public QObject {
public:
    // Shares the run's clock. at stays -1 until the first paint event and then holds the
    // milliseconds since the clock started; later paints leave it alone.
    QElapsedTimer* clock = nullptr;
    double at = -1;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && at < 0) at = clock->nsecsElapsed() / 1e6;
        // The base filter lets the event through, so the viewport still paints.
        return QObject::eventFilter(watched, event);
    }
};

// One value per run for each timed phase, in milliseconds.
struct Figures {
    QVector<double> open, painted, settled, key, save;
};

// Sorts its copy and prints the minimum, the element at size / 2 as the median (index 2 of 4 runs)
// and the maximum. runs is at least 1, so the list is never empty.
void print(const char* what, QVector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("  %-44s %8.1f / %8.1f / %8.1f ms\n", what, ms.first(), ms[ms.size() / 2],
                ms.last());
}

} // namespace

int main(int argc, char** argv) {
    // A platform chosen by the caller is kept; otherwise it runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double megabytes = argc > 1 ? QByteArray(argv[1]).toDouble() : 5.0;
    // Runs are clamped to at least 1. A megabyte argument that is not a number reads as 0 and
    // gives a body that is only the header.
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    const QByteArray body = bench_body::generate(qsizetype(megabytes * 1024 * 1024));

    QTemporaryDir dir;
    const QString path = dir.filePath(connection_settings::dataSourceName());
    Connection::createLibrary(path, connection_settings::databasePassword());
    {
        // The rows are written inside this scope, so this connection is gone before the data
        // module opens the same file.
        Connection conn;
        conn.open(path, connection_settings::databasePassword());
        conn.exec("INSERT INTO mainfile (id, name, text) VALUES (1, '长文', '')");
        // Filed under a topic, so the save asks nothing.
        conn.exec("INSERT INTO zt (id, name, itno, preid) VALUES (1, '专题', 1, 0)");
        conn.exec("INSERT INTO gl (ztid, fileid, aztid) VALUES (1, 1, 1)");
        Statement rich(conn, "INSERT INTO richfile (fileid, richtext) VALUES (1, ?)");
        rich.bind(1, body);
        rich.step();
    }
    program_directory::set(dir.path());
    TMastData data(path);
    TMainForm form;
    form.attachData(&data);
    TForm3 jump(&form);
    form.attachJumpWindow(&jump);
    data.openStandingDatasets();
    data.openDocumentDatasets();
    form.resize(1200, 800);
    form.show();
    QApplication::processEvents();

    Figures f;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        // The opening time covers reading the body. If the opening routine made no window for
        // document 1, the run exits with 1.
        form.openDocumentAt(1, 0);
        TMDIChild* window = form.documents()->windowOf(1);
        if (!window) return 1;
        f.open << clock.nsecsElapsed() / 1e6;
        FirstPaint paint;
        paint.clock = &clock;
        window->RichEdit1->viewport()->installEventFilter(&paint);
        // Waits up to 60 seconds. If nothing paints by then, this run's painted figure stays -1.
        while (paint.at < 0 && clock.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        f.painted << paint.at;
        // The rest of the body is laid out while the event loop runs.
        QApplication::processEvents();
        f.settled << clock.nsecsElapsed() / 1e6;
        // Removed here so the key and save paints of this run no longer reach the filter.
        window->RichEdit1->viewport()->removeEventFilter(&paint);

        clock.restart();
        QTest::keyClick(window->RichEdit1, Qt::Key_A);
        QApplication::processEvents();
        // Grabbing forces the viewport to render, so the key figure includes repainting after the
        // keystroke.
        window->RichEdit1->viewport()->grab();
        f.key << clock.nsecsElapsed() / 1e6;

        clock.restart();
        // A failed save ends the benchmark with exit status 1.
        if (!form.documents()->save(window)) return 1;
        f.save << clock.nsecsElapsed() / 1e6;

        window->discardOnClose = true;
        window->close();
        QApplication::processEvents();
    }
    std::printf("document window, %.2f MB RTF body, %d runs (min / median / max)\n",
                body.size() / (1024.0 * 1024.0), runs);
    print("opening routine returns (body read)", f.open);
    print("until the editor first paints", f.painted);
    print("until the event loop is idle again", f.settled);
    print("a key typed at the start, until painted", f.key);
    print("save (plain text, RTF, one transaction)", f.save);
    return 0;
}
