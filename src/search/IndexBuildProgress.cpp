#include "search/IndexBuildProgress.h"

#include "store/SearchIndex.h"
#include "ui/CommandRunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>

bool buildIndexWithProgress(QWidget* parent, Connection& conn) {
    bool done = false;
    runCommand(parent, [&] {
        search_index::startBuild(conn, false);
        search_index::Progress p = search_index::progress(conn);
        QProgressDialog dialog(
            QObject::tr("正在建立检索索引，以后的查询会快得多。可随时取消，下次查询时接着建立。"),
            QObject::tr("取消"), 0, 1000, parent);
        dialog.setObjectName("IndexProgress");
        dialog.setWindowTitle(QObject::tr("建立检索索引"));
        // Modal for every window: the window is answered while a block's
        // writes are still open, and a cancel rolls them back, so no other
        // window may write meanwhile.
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setMinimumDuration(0);
        auto show = [&] {
            dialog.setValue(p.total > 0 ? int(p.done * 1000 / p.total) : 0);
            dialog.setLabelText(
                QObject::tr("正在建立检索索引：%1 / %2 篇。可随时取消，下次查询时接着建立。")
                    .arg(p.done)
                    .arg(p.total));
        };
        show();
        // The window is answered between documents, so "取消" takes effect at
        // once: the block under way is dropped, the blocks before it stay.
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        auto cancelled = [&] {
            if (sinceEvents.elapsed() >= 50) {
                QApplication::processEvents();
                sinceEvents.restart();
            }
            return dialog.wasCanceled();
        };
        while (!p.complete && !dialog.wasCanceled()) {
            p = search_index::buildStep(conn, 1, cancelled);
            show();
            QApplication::processEvents();
        }
        done = p.complete;
    });
    return done;
}
