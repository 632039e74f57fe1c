// Start-up of the real program on a real X server. A window asked to show is
// put on screen by the X server a moment later, and whatever is painted
// before then is lost; the tree must still be painted before the document
// rows are read, which on a large library takes seconds.

#include "store/StoreFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Reads lines from a process's channel until `until` has been seen or the
// time is up.
QByteArrayList readUntil(QProcess& process, const QByteArray& until, int milliseconds) {
    QByteArrayList lines;
    QByteArray pending;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        process.waitForReadyRead(100);
        pending += process.readAll();
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            lines << pending.left(nl);
            pending.remove(0, nl + 1);
            if (lines.last().contains(until)) return lines;
        }
        if (process.state() == QProcess::NotRunning) break;
    }
    return lines;
}

} // namespace

class StartupOnScreenTest : public StoreFixture {};

TEST_F(StartupOnScreenTest, TheTreeIsPaintedBeforeTheDocumentRowsAreRead) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is missing";
    makeLibrary();
    addTopic("历史", 0, 1);
    data.reset();
    // The program opens the library beside itself.
    const QString program = dir.filePath("scrivara");
    ASSERT_TRUE(QFile::copy(SCRIVARA_PROGRAM, program));
    QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess xserver;
    xserver.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    const QByteArrayList display = readUntil(xserver, "", 10000);
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";

    QProcess scrivara;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", ":" + QString::fromLatin1(display.first().trimmed()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("SCRIVARA_TIMING", "1");
    scrivara.setProcessEnvironment(env);
    scrivara.setProcessChannelMode(QProcess::SeparateChannels);
    scrivara.setReadChannel(QProcess::StandardError);
    scrivara.start(program, {});
    QByteArrayList steps;
    for (const QByteArray& line : readUntil(scrivara, "documents-read", 60000))
        if (line.startsWith("scrivara-timing ")) steps << line.split(' ').value(1);
    scrivara.kill();
    scrivara.waitForFinished();
    xserver.terminate();
    xserver.waitForFinished();

    EXPECT_EQ(steps.join(' ').toStdString(), "main tree-painted documents-read");
}
