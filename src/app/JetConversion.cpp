/*
 * Converts an old Jet library in place when the user agrees. The whole run is one call to
 * offerJetConversion. It first finishes any swap an earlier run left half done, then checks the
 * file and asks through Dialogs. Next it has jet::importLibrary write a sibling ".converted" file
 * under a modal progress window, and finally swaps the files with two renames so the old one stays
 * under keptJetPath's name. Every failure goes through fail(), with summary() turning the reader's
 * error kind into the window's words and e.message() added as detail.
 */
#include "app/JetConversion.h"

#include "tools/JetImport.h"
#include "tools/JetReader.h"
#include "ui/CommandRunner.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <memory>

namespace {

// The free functions here have no QObject tr(), so texts are translated under the "JetConversion"
// context.
QString tr(const char* text) {
    return QCoreApplication::translate("JetConversion", text);
}

QString caption() {
    return tr("转换旧资料库");
}

// What went wrong, in the window's words; the reader's own text follows as
// the detail.
QString summary(jet::JetError::Kind kind) {
    using K = jet::JetError::Kind;
    switch (kind) {
    case K::Unreadable:
        return tr("无法读取旧资料库文件。");
    case K::NotJet:
        return tr("该文件不是 Jet（Access）数据库。");
    case K::WrongVersion:
        return tr(
            "该文件不是 Jet 4.0（Access 2000）格式。请先在 Access 中另存为 Access 2000 格式。");
    case K::Damaged:
        return tr("旧资料库文件已损坏或不完整（可能只复制了一部分）。");
    case K::NotALibrary:
        return tr("该文件缺少旧版程序资料库应有的表或字段：它不是旧版程序的资料库，或已损坏。");
    case K::TargetExists:
        return tr("转换用的临时文件名已被占用。");
    case K::Cancelled:
        return tr("转换已取消。");
    case K::NotSound:
        return tr("转换得到的资料库未通过检查：旧资料库中有互相矛盾的记录。");
    case K::WriteFailed:
        return tr("写入新资料库时出错。");
    }
    // Reached only for a kind outside the enumerators; the message then shows just the reader's
    // detail.
    return {};
}

// No parent widget is given, so the box stands on its own with the conversion caption.
void fail(const QString& text) {
    Dialogs::current().message(nullptr, caption(), text, QMessageBox::Critical);
}

} // namespace

QString keptJetPath(const QString& path) {
    return path + QStringLiteral(".jet");
}

// For "/lib/vorn.dat" the names are "/lib/vorn.dat.jet" (kept) and "/lib/vorn.dat.converted" (the
// import's target).
JetOffer offerJetConversion(const QString& path) {
    const QFileInfo info(path);
    const QString file = info.absoluteFilePath();
    const QString kept = keptJetPath(file);
    const QString converted = file + QStringLiteral(".converted");
    // A run that ended between the two renames below left the old file
    // aside and the finished, checked library under its temporary name.
    if (!info.exists() && QFileInfo(kept).isFile() && QFileInfo(converted).isFile())
        QFile::rename(converted, file);
    // A missing path, a directory or a file that does not look like Jet all give NotJet, and
    // nothing is asked.
    if (!QFileInfo(file).isFile() || !jet::looksLikeJetFile(file)) return JetOffer::NotJet;

    const QMessageBox::StandardButton answer = Dialogs::current().question(
        nullptr, caption(),
        tr("资料库文件 %1 是旧版程序的资料库（Microsoft Jet 4.0 / Access 2000 格式），"
           "本程序不能直接打开。\n\n"
           "是否现在把它转换为本程序的资料库？\n"
           "原文件将改名为 %2 保留在原处，不会被删除。\n"
           "选择“否”则退出程序，不改动任何文件。")
            .arg(file, QFileInfo(kept).fileName()),
        QMessageBox::Yes | QMessageBox::No);
    // Any answer but Yes, including closing the box, counts as Declined.
    if (answer != QMessageBox::Yes) return JetOffer::Declined;

    // Checked before anything is written, because QFile::rename does not overwrite an existing
    // file and the first rename below would then fail.
    if (QFileInfo::exists(kept)) {
        fail(tr("无法保留原文件：%1 已经存在。\n请先移走或改名该文件，再启动程序。未改动任何文件。")
                 .arg(kept));
        return JetOffer::Failed;
    }

    // A converted copy left by a run that ended before the renames is made
    // again from the old file, which is still there.
    QFile::remove(converted);
    // Held by unique_ptr so reset() closes the window before any message box or rename, on every
    // path out.
    auto progress = std::make_unique<QProgressDialog>();
    progress->setObjectName(QStringLiteral("JetProgress"));
    progress->setWindowTitle(caption());
    progress->setLabelText(tr("正在转换旧资料库……"));
    progress->setCancelButtonText(tr("取消"));
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setMinimumDuration(0);
    // With no auto-close or auto-reset, reaching the maximum neither hides nor resets the window
    // while later tables still report.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->show();
    // Lets the window paint before the import keeps the event loop busy.
    QApplication::processEvents();

    jet::ImportResult result;
    try {
        BusyCursor busy;
        result = jet::importLibrary(
            file, converted, [&](const QString& table, qint64 done, qint64 total) {
                // The maximum is at least 1 and the value is clamped to it: with total 0 and done
                // 0 the bar shows 0 of 1.
                progress->setMaximum(int(qMax<qint64>(total, 1)));
                progress->setValue(int(qMin(done, qMax<qint64>(total, 1))));
                progress->setLabelText(
                    tr("正在转换旧资料库……\n表 %1：%2 / %3 行").arg(table).arg(done).arg(total));
                QApplication::processEvents();
                // The callback answers false once Cancel was pressed; the catch below reads the
                // same flag.
                return !progress->wasCanceled();
            });
    } catch (const jet::JetError& e) {
        // Read before reset() destroys the dialog. A cancelled run returns Declined with no
        // message, whatever error kind the import threw.
        const bool cancelled = progress->wasCanceled();
        progress.reset();
        if (cancelled) return JetOffer::Declined;
        fail(tr("旧资料库转换失败，未改动任何文件。\n\n%1\n\n详细信息：%2")
                 .arg(summary(e.kind()), e.message()));
        return JetOffer::Failed;
    }
    progress.reset();

    // The old file steps aside, then the new library takes its name.
    if (!QFile::rename(file, kept)) {
        QFile::remove(converted);
        fail(tr("无法把原文件改名为 %1。未改动任何文件。").arg(kept));
        return JetOffer::Failed;
    }
    if (!QFile::rename(converted, file)) {
        // The old file is put back under its own name before the converted copy is removed.
        QFile::rename(kept, file);
        QFile::remove(converted);
        fail(tr("无法把转换后的资料库改名为 %1。未改动任何文件。").arg(file));
        return JetOffer::Failed;
    }

    // Counts come from the rows of the "mainfile" and "zt" tables in the new library; a table that
    // is absent leaves its count at 0.
    qint64 documents = 0, topics = 0;
    for (const jet::TableFigures& f : result.newFigures) {
        if (f.table == QLatin1String("mainfile")) documents = f.rows;
        if (f.table == QLatin1String("zt")) topics = f.rows;
    }
    Dialogs::current().message(nullptr, caption(),
                               tr("转换完成：%1 篇文档，%2 个专题。\n原文件已保留为 %3。")
                                   .arg(documents)
                                   .arg(topics)
                                   .arg(kept),
                               QMessageBox::Information);
    return JetOffer::Converted;
}
