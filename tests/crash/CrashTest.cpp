// Each writing command runs in a child process that is killed with SIGKILL
// at one write, sync, truncation or deletion of the library's files; after
// every kill the library must check as sound (once its journal is rolled
// back, as opening it does), reopen in the program, and hold either all of
// the command or none of it.
//
// CI runs every point of the small libraries and a spread of the points of
// the large ones. SCRIVARA_CRASH_ALL=1 kills at every point (over 1,000):
//   SCRIVARA_CRASH_ALL=1 build-test/bin/test_crash --gtest_filter='Crash*'
#include "WritingCommands.h"
#include "store/LibraryCheck.h"
#include "store/MastData.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

struct Variant {
    QString command;
    int bodyBytes;
};

void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.command.toStdString() << "/" << v.bodyBytes;
}

// Kill points tried per variant in CI; all of them when there are fewer.
constexpr int kSampledPoints = 20;

struct DriverRun {
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
    QString out, err;
};

// killAt > 0: killed before that point; < 0: right after point -killAt.
DriverRun driver(const Variant& v, const QString& library, int killAt = 0) {
    QStringList args{v.command, library, QString::number(v.bodyBytes)};
    if (killAt > 0) args << "kill" << QString::number(killAt);
    if (killAt < 0) args << "killafter" << QString::number(-killAt);
    QProcess p;
    p.start(QStringLiteral(SCRIVARA_CRASH_DRIVER), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitStatus(), p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

QList<int> killPoints(int total) {
    QList<int> points;
    if (total <= kSampledPoints || qEnvironmentVariableIntValue("SCRIVARA_CRASH_ALL")) {
        for (int i = 1; i <= total; ++i)
            points << i;
        points << -total;
        return points;
    }
    // The first and last few (journal header, commit) and an even spread.
    for (int i = 0; i < kSampledPoints; ++i) {
        const int p = 1 + int(qint64(i) * (total - 1) / (kSampledPoints - 1));
        if (points.isEmpty() || points.last() != p) points << p;
    }
    for (int p : {2, 3, total - 2, total - 1})
        if (p >= 1 && !points.contains(p)) points << p;
    std::sort(points.begin(), points.end());
    points << -total; // right after the last point: the commit is final
    return points;
}

class CrashTest : public ::testing::TestWithParam<Variant> {};

TEST_P(CrashTest, EveryKillLeavesAllOrNothing) {
    const Variant v = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pristine = dir.filePath("seed.dat");
    writing_commands::seedLibrary(pristine, v.bodyBytes);
    const QByteArray before = writing_commands::contents(pristine);

    const QString clean = dir.filePath("clean.dat");
    ASSERT_TRUE(QFile::copy(pristine, clean));
    const DriverRun counted = driver(v, clean);
    ASSERT_EQ(counted.exitCode, 0) << counted.err.toStdString();
    const int total = counted.out.trimmed().toInt();
    ASSERT_GT(total, 0);
    const QByteArray after = writing_commands::contents(clean);
    ASSERT_NE(after, before);

    int none = 0, all = 0, recovered = 0;
    const QList<int> points = killPoints(total);
    for (int at : points) {
        SCOPED_TRACE(QStringLiteral("killed %1 point %2 of %3")
                         .arg(at > 0 ? "before" : "after")
                         .arg(std::abs(at))
                         .arg(total)
                         .toStdString());
        const QString file = dir.filePath(QStringLiteral("kill-%1.dat").arg(at));
        ASSERT_TRUE(QFile::copy(pristine, file));
        const DriverRun killed = driver(v, file, at);
        ASSERT_EQ(killed.status, QProcess::CrashExit) << killed.out.toStdString();

        const LibraryReport report = inspectLibrary(file);
        ASSERT_TRUE(report.verdict == LibraryReport::Verdict::Sound ||
                    report.verdict == LibraryReport::Verdict::NeedsRecovery)
            << report.verdictText().toStdString() << ": "
            << report.findings.join('\n').toStdString();
        if (report.verdict == LibraryReport::Verdict::NeedsRecovery) {
            ++recovered;
            EXPECT_TRUE(report.findings.contains("Once rolled back, the library is sound."))
                << report.findings.join('\n').toStdString();
        }

        const QByteArray now = writing_commands::contents(file); // rolls back, as opening does
        const bool isBefore = now == before, isAfter = now == after;
        EXPECT_TRUE(isBefore || isAfter ||
                    (v.command == "topic-add" && writing_commands::isCounterStepOnly(before, now)))
            << "part of the command stayed:\n"
            << now.left(2000).toStdString();
        none += isBefore;
        all += isAfter;
        EXPECT_TRUE(inspectLibrary(file).isSound());
        TMastData reopened(file);
        EXPECT_NO_THROW(reopened.openStandingDatasets());
        EXPECT_NO_THROW(reopened.openDocumentDatasets());
        QFile::remove(file);
    }
    std::printf("%s/%d: %lld kills of %d points: %d left nothing, %d left all, %d rolled back "
                "at the next open\n",
                qPrintable(v.command), v.bodyBytes, static_cast<long long>(points.size()), total,
                none, all, recovered);
    EXPECT_GT(none, 0);
    EXPECT_GT(all, 0) << "a kill after the last point (the journal's deletion) keeps the commit";
}

std::vector<Variant> variants() {
    std::vector<Variant> out;
    for (const QString& command : writing_commands::names())
        for (int bytes : {300, 200000})
            out.push_back({command, bytes});
    return out;
}

std::string variantName(const ::testing::TestParamInfo<Variant>& info) {
    QString name = info.param.command + QStringLiteral("_") + QString::number(info.param.bodyBytes);
    return name.replace('-', '_').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Commands, CrashTest, ::testing::ValuesIn(variants()), variantName);

} // namespace
