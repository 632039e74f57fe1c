// Each writing command runs with one write, sync, truncation or deletion of
// the library's files failing with an I/O error, as a full or failing disk
// does, at every point in turn. A command either completes or reports the
// failure; when it reports one, the file holds none of it, and quick
// capture's datasets show what the file holds.
#include "FaultVfs.h"
#include "WritingCommands.h"
#include "store/LibraryCheck.h"
#include "store/MastData.h"
#include "store/StoreError.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// The document ids a dataset holds, and those the file holds.
QList<qint64> datasetIds(Dataset* d) {
    QList<qint64> ids;
    for (int i = 0; i < d->recordCount(); ++i)
        ids << d->valueAt(i, "id").toLongLong();
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<qint64> fileIds(Connection& conn, const QString& sql) {
    QList<qint64> ids;
    Statement st(conn, sql);
    while (st.step())
        ids << st.integer(0);
    return ids;
}

std::vector<std::string> commandNames() {
    std::vector<std::string> out;
    for (const QString& name : writing_commands::names())
        out.push_back(name.toStdString());
    return out;
}

class IoErrorTest : public ::testing::TestWithParam<std::string> {};

TEST_P(IoErrorTest, AFailedOperationLeavesNothingOfTheCommand) {
    const QString command = QString::fromStdString(GetParam());
    const int bodyBytes = 300;
    fault_vfs::install();
    fault_vfs::arm(fault_vfs::Action::Count);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pristine = dir.filePath("seed.dat");
    writing_commands::seedLibrary(pristine, bodyBytes);
    const QByteArray before = writing_commands::contents(pristine);

    int total = 0;
    QByteArray after;
    {
        const QString clean = dir.filePath("clean.dat");
        ASSERT_TRUE(QFile::copy(pristine, clean));
        TMastData data(clean);
        fault_vfs::arm(fault_vfs::Action::Count);
        writing_commands::run(data, command, bodyBytes);
        total = fault_vfs::points();
        fault_vfs::arm(fault_vfs::Action::Count);
        after = writing_commands::contents(clean);
    }
    ASSERT_GT(total, 0);

    int refused = 0;
    for (int at = 1; at <= total; ++at) {
        SCOPED_TRACE(QStringLiteral("failed at point %1 of %2").arg(at).arg(total).toStdString());
        const QString file = dir.filePath(QStringLiteral("fail-%1.dat").arg(at));
        ASSERT_TRUE(QFile::copy(pristine, file));
        TMastData data(file);
        bool reported = false;
        fault_vfs::arm(fault_vfs::Action::Fail, at);
        try {
            writing_commands::run(data, command, bodyBytes);
        } catch (const StoreError&) {
            reported = true;
        }
        const bool failedOnce = fault_vfs::failed();
        fault_vfs::arm(fault_vfs::Action::Count);
        EXPECT_TRUE(failedOnce);
        const QByteArray now = writing_commands::contents(file);
        if (reported) {
            ++refused;
            EXPECT_TRUE(now == before || (command == "topic-add" &&
                                          writing_commands::isCounterStepOnly(before, now)))
                << "a reported failure kept part of the command:\n"
                << now.left(1500).toStdString();
        } else {
            EXPECT_EQ(now, after) << "reported success, but the file does not hold the command";
        }
        if (command == "capture") {
            // The capture re-reads its datasets after a failure.
            EXPECT_EQ(datasetIds(data.ADOTmain),
                      fileIds(data.connection(), "SELECT id FROM mainfile ORDER BY id"));
        }
        // The connection goes on working after the failure.
        EXPECT_NO_THROW(data.ADOTmain->refresh());
        EXPECT_TRUE(inspectLibrary(file).isSound());
    }
    std::printf("%s: %d failed operations, %d reported, %d absorbed by the engine\n",
                qPrintable(command), total, refused, total - refused);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, IoErrorTest, ::testing::ValuesIn(commandNames()),
                         [](const auto& test) {
                             std::string name = test.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
