// What a user waits for on the bookshelf of a large library, through the
// real main window: the tree rebuild button with its widget items (against
// the walk alone and one plain statement computing every topic's counts, run
// in the same process, interleaved), a click on the busiest topic until the
// list has painted its rows, a return to the bookshelf when nothing changed,
// and resident memory after start and at the end.
//   scrivara-bookshelf-bench PATH [RUNS]   (default 7 runs)
// Needs a window system; without QT_QPA_PLATFORM it uses the offscreen one.
#include "annotations/JumpWindow.h"
#include "app/MainForm.h"
#include "documents/ProgramDirectory.h"
#include "store/Connection.h"
#include "store/MastData.h"
#include "topics/TopicTree.h"
#include "topics/TopicWalk.h"
#include "ui/DatasetModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

qint64 statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ')[0].toLongLong();
    return -1;
}

// Notes when a widget paints next.
class PaintWatch : public QObject {
public:
    QElapsedTimer* clock = nullptr;
    double at = -1;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && at < 0) at = clock->nsecsElapsed() / 1e6;
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop until `widget` has painted; ms on `clock`, or -1.
double untilPainted(QWidget* widget, QElapsedTimer& clock) {
    PaintWatch watch;
    watch.clock = &clock;
    widget->installEventFilter(&watch);
    while (watch.at < 0 && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    widget->removeEventFilter(&watch);
    return watch.at;
}

// CPU time of this thread: on a busy machine it shows the work done, where
// the wall clock also counts the time other processes had the cores.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(QVector<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

void print(const char* what, QVector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("  %-52s %8.1f / %8.1f / %8.1f ms\n", what, ms.first(), ms[ms.size() / 2],
                ms.last());
}

qint64 scalar(Connection& conn, const QString& sql) {
    Statement s(conn, sql);
    return s.step() ? s.integer(0) : -1;
}

QTreeWidgetItem* nodeOf(QTreeWidget* tree, qint64 topicId) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (TopicTree::topicIdOf(*it) == topicId) return *it;
    return nullptr;
}

// Brings the node into view and says where a click on its text lands.
QPoint showNode(QTreeWidget* tree, QTreeWidgetItem* node) {
    for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
    tree->scrollToItem(node);
    QApplication::processEvents();
    const QRect r = tree->visualItemRect(node);
    return QPoint(r.left() + 30, r.center().y());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: scrivara-bookshelf-bench PATH [RUNS]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 7;
    program_directory::set(QFileInfo(path).absolutePath());
    const qint64 rssBefore = statusKb("VmRSS:");

    // Start-up as the program does it, with the window on the whole screen.
    QElapsedTimer clock;
    clock.start();
    TMainForm form;
    TMastData data(path);
    form.attachData(&data);
    TForm3 jump(&form);
    form.attachJumpWindow(&jump);
    data.openStandingDatasets();
    data.openDocumentDatasets();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        form.setGeometry(screen->availableGeometry());
    QTreeWidget* tree = form.TreeView1();
    // The first activation rebuilds the tree; then it paints with its topics.
    PaintWatch firstPaint;
    firstPaint.clock = &clock;
    tree->viewport()->installEventFilter(&firstPaint);
    form.showMaximized();
    while (!(form.activatedOnce() && firstPaint.at >= 0) && clock.elapsed() < 60000) {
        if (!form.activatedOnce()) firstPaint.at = -1;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    tree->viewport()->removeEventFilter(&firstPaint);
    const double startMs = firstPaint.at;
    QApplication::processEvents();
    const qint64 rssStarted = statusKb("VmRSS:");
    const qint64 hwmStarted = statusKb("VmHWM:");
    int nodes = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        ++nodes;

    Connection& conn = data.connection();
    // Nothing the tree shows changes, but the library has changed, so the
    // rebuild cannot be skipped.
    auto touch = [&conn] {
        Statement s(conn, QStringLiteral("UPDATE temp SET num = num"));
        s.step();
    };
    QVector<double> handler, painted, walkOnly, plain, paintedCpu, walkCpu, plainCpu;
    int mismatch = 0;
    for (int run = 0; run < runs; ++run) {
        touch();
        double cpu = cpuMs();
        clock.restart();
        form.topics()->SpeedButton16->click();
        handler << clock.nsecsElapsed() / 1e6;
        tree->viewport()->update();
        painted << untilPainted(tree->viewport(), clock);
        paintedCpu << cpuMs() - cpu;
        int n = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            ++n;
        if (n != nodes) ++mismatch;

        touch();
        cpu = cpuMs();
        clock.restart();
        topic_walk::walk(data, [](const topic_walk::Topic&) {});
        walkOnly << clock.nsecsElapsed() / 1e6;
        walkCpu << cpuMs() - cpu;

        cpu = cpuMs();
        clock.restart();
        Statement counts(conn,
                         QStringLiteral("SELECT zt.id, zt.name, zt.preid, "
                                        "(SELECT count(*) FROM gl WHERE gl.ztid = zt.id), "
                                        "(SELECT count(*) FROM zt AS c WHERE c.preid = zt.id) "
                                        "FROM zt ORDER BY zt.itno, zt.rowid"));
        while (counts.step()) {
        }
        plain << clock.nsecsElapsed() / 1e6;
        plainCpu << cpuMs() - cpu;
    }
    // The tree as the user left it: rebuild once more through the button.
    touch();
    form.topics()->SpeedButton16->click();
    QApplication::processEvents();

    // Returning to the bookshelf when nothing changed: the activation's rebuild is skipped.
    QVector<double> activation;
    for (int run = 0; run < runs; ++run) {
        clock.restart();
        form.FormActivate();
        tree->viewport()->update();
        activation << untilPainted(tree->viewport(), clock);
    }

    // Clicks on the busiest topic, each after a click on the second busiest,
    // so every click lists afresh.
    QVector<qint64> busiest;
    {
        Statement s(conn,
                    QStringLiteral("SELECT ztid, count(*) AS n FROM gl WHERE ztid IN "
                                   "(SELECT id FROM zt) GROUP BY ztid ORDER BY n DESC LIMIT 2"));
        while (s.step())
            busiest << s.integer(0);
    }
    if (busiest.size() < 2) {
        std::fprintf(stderr, "the library has fewer than two topics with links\n");
        return 1;
    }
    const qint64 hotLinks =
        scalar(conn, QStringLiteral("SELECT count(*) FROM gl WHERE ztid = %1").arg(busiest[0]));
    QVector<double> clickHandled, clickPainted, rawQuery, clickCpu, rawCpu;
    QWidget* list = form.DBGrid13->viewport();
    for (int run = 0; run <= runs; ++run) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          showNode(tree, nodeOf(tree, busiest[1])));
        clock.restart();
        untilPainted(list, clock);
        const QPoint hot = showNode(tree, nodeOf(tree, busiest[0]));
        // The click (press and release) runs the list query; QTest delivers
        // it at once.
        double cpu = cpuMs();
        clock.restart();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, hot);
        const double handled = clock.nsecsElapsed() / 1e6;
        const double shown = untilPainted(list, clock);
        const double shownCpu = cpuMs() - cpu;
        if (form.gridModel->rowCount() != hotLinks) ++mismatch;
        // The first pair is a warm-up (the look-up's index is built then).
        if (run == 0) {
            std::printf("  first click on the busiest topic: %.1f ms handled, %.1f ms painted\n",
                        handled, shown);
            continue;
        }
        clickHandled << handled;
        clickPainted << shown;
        clickCpu << shownCpu;

        cpu = cpuMs();
        clock.restart();
        Statement raw(conn, QStringLiteral("SELECT gl.*, mainfile.name FROM gl LEFT JOIN mainfile "
                                           "ON mainfile.id = gl.fileid WHERE gl.ztid = %1")
                                .arg(busiest[0]));
        int n = 0;
        while (raw.step())
            ++n;
        rawQuery << clock.nsecsElapsed() / 1e6;
        rawCpu << cpuMs() - cpu;
        if (n != hotLinks) ++mismatch;
    }

    // A document of the busiest topic opened and closed again.
    const qint64 doc = scalar(
        conn, QStringLiteral("SELECT fileid FROM gl WHERE ztid = %1 LIMIT 1").arg(busiest[0]));
    clock.restart();
    const bool opened = form.openDocumentAt(doc, 0);
    QApplication::processEvents();
    const double openMs = clock.nsecsElapsed() / 1e6;
    const qint64 rssEnd = statusKb("VmRSS:");
    const qint64 hwmEnd = statusKb("VmHWM:");

    std::printf("bookshelf of %s, %d runs (min / median / max), platform %s\n", qPrintable(path),
                runs, qPrintable(QGuiApplication::platformName()));
    std::printf("  start (datasets open, first activation, tree painted): %.0f ms, %d nodes\n",
                startMs, nodes);
    print("rebuild button: handler returns", handler);
    print("rebuild button: until the tree has painted", painted);
    print("the walk alone (two statements, level tables)", walkOnly);
    print("one plain statement of every topic's counts", plain);
    std::printf("  %-52s %8.2f x / %8.2f x\n", "rebuild painted / plain statement (medians)",
                median(painted) / median(plain), median(handler) / median(plain));
    print("  the same in CPU time: rebuild until painted", paintedCpu);
    print("  the walk alone", walkCpu);
    print("  the plain statement", plainCpu);
    std::printf("  %-52s %8.2f x\n", "  rebuild / plain statement (CPU medians)",
                median(paintedCpu) / median(plainCpu));
    print("activation when nothing changed, until painted", activation);
    std::printf("  busiest topic: id %lld, %lld links\n", busiest[0], hotLinks);
    print("click on it: handler returns", clickHandled);
    print("click on it: until the list has painted", clickPainted);
    print("the raw join of its rows and titles", rawQuery);
    std::printf("  %-52s %8.2f x\n", "click painted / raw join (medians)",
                median(clickPainted) / median(rawQuery));
    print("  the same in CPU time: click until painted", clickCpu);
    print("  the raw join", rawCpu);
    std::printf("  a document of it opened: %s, %.0f ms\n", opened ? "yes" : "NO", openMs);
    std::printf("  resident: %.1f MB before opening, %.1f MB after start (peak %.1f MB),"
                " %.1f MB at the end, peak %.1f MB\n",
                rssBefore / 1024.0, rssStarted / 1024.0, hwmStarted / 1024.0, rssEnd / 1024.0,
                hwmEnd / 1024.0);
    if (mismatch)
        std::printf("  MISMATCHES: %d (node or row counts differ from the file)\n", mismatch);
    return mismatch || !opened ? 1 : 0;
}
