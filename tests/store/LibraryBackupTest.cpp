// Daily copies of the library: made through the online backup, one a day,
// the newest seven kept, a failure reported and never fatal.
#include "store/LibraryBackup.h"
#include "store/StoreFixture.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Each test gets a fresh library in its own temporary folder from StoreFixture, and the data
// module is open over it.
class LibraryBackupTest : public StoreFixture {};

// The copy holds only committed rows and is named by its date. A second call on the same day makes
// nothing and reports nothing, the next day makes a new copy, and no ".part" file is left behind.
TEST_F(LibraryBackupTest, MakesOneConsistentCopyADay) {
    makeLibrary();
    // This topic is committed before the open write starts, so it is the one row the copy must
    // contain.
    const qint64 topic = addTopic("历史", 0, 1);
    const QDate today(2026, 12, 12);

    // The copy is taken while the program's own connection has a write open:
    // the copy holds what was committed, nothing of the open write.
    exec("BEGIN; INSERT INTO zt (name, itno, preid) VALUES ('未提交', 2, 0)");
    // The backup runs while the fixture's connection is inside the BEGIN, with the inserted row
    // not yet committed.
    const auto first = library_backup::backupIfDue(libraryPath(), today);
    // Rolling back only after the copy keeps the uncommitted row out of the library as well.
    exec("ROLLBACK");
    ASSERT_TRUE(first.made) << first.failure.toStdString();
    // The name is the library file's name, ".bak-" and the date as yyyymmdd, so 2026-12-12 gives
    // 20261212.
    EXPECT_EQ(QFileInfo(first.file).fileName(), "vorn.dat.bak-20261212");
    {
        // The copy opens with the library's password. The block closes it before the later backups
        // run.
        Connection copy;
        copy.open(first.file, connection_settings::databasePassword());
        // A count of 1 shows the uncommitted insert is absent from the copy.
        EXPECT_EQ(store_test::scalar(copy, "SELECT count(*) FROM zt"), 1);
        EXPECT_EQ(store_test::scalar(copy, "SELECT id FROM zt WHERE name = '历史'"), topic);
    }

    // When a copy for the day already exists, made is false and failure is empty, which is how
    // "not due" differs from a failure.
    const auto again = library_backup::backupIfDue(libraryPath(), today);
    EXPECT_FALSE(again.made);
    EXPECT_TRUE(again.failure.isEmpty());
    EXPECT_TRUE(library_backup::backupIfDue(libraryPath(), today.addDays(1)).made);
    EXPECT_FALSE(QFile::exists(library_backup::dailyName(libraryPath(), today) + ".part"));
}

// Eight older copies, days -1 to -8, plus today's make nine. With seven kept, days -7 and -8 must
// go.
TEST_F(LibraryBackupTest, KeepsTheNewestSevenAndNothingElseIsTouched) {
    makeLibrary();
    const QDate today(2026, 12, 12);
    for (int i = 1; i <= 8; ++i)
        store_test::writeFileBytes(library_backup::dailyName(libraryPath(), today.addDays(-i)),
                                   "old copy");
    // These names look like daily copies but are not: a non-date, a month 13, another library's
    // name and an extra suffix. Pruning must leave all of them.
    const QStringList others = {"vorn.dat.bak-notadate", "vorn.dat.bak-20261399",
                                "other.dat.bak-20200101", "vorn.dat.bak-20200101.txt"};
    for (const QString& name : others)
        store_test::writeFileBytes(dir.filePath(name), "keep me");

    ASSERT_TRUE(library_backup::backupIfDue(libraryPath(), today).made);
    const QStringList kept = library_backup::dailyCopies(libraryPath());
    ASSERT_EQ(kept.size(), library_backup::kKeptCopies);
    // dailyCopies lists newest first: today, then days -1 to -6, seven in all.
    EXPECT_EQ(kept.first(), library_backup::dailyName(libraryPath(), today));
    EXPECT_EQ(kept.last(), library_backup::dailyName(libraryPath(), today.addDays(-6)));
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name.toStdString();
}

TEST_F(LibraryBackupTest, AFailedCopyIsReportedAndLeavesNoHalfFile) {
    makeLibrary();
    addTopic("历史", 0, 1);
    const QDate today(2026, 12, 12);
    const QString target = library_backup::dailyName(libraryPath(), today);
    // A non-empty folder occupies the path where the copy is built, so the backup cannot write its
    // copy there.
    ASSERT_TRUE(QDir().mkpath(target + ".part/blocked")); // where the copy is built
    // The library's bytes are kept to prove that a failed backup leaves the source unchanged.
    const QByteArray before = store_test::fileBytes(libraryPath());

    const auto outcome = library_backup::backupIfDue(libraryPath(), today);
    EXPECT_FALSE(outcome.made);
    EXPECT_FALSE(outcome.failure.isEmpty());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(store_test::fileBytes(libraryPath()), before);
    // The library still reads through the program's connection, with its one topic.
    EXPECT_EQ(scalar("SELECT count(*) FROM zt"), 1);
}

TEST_F(LibraryBackupTest, ACancelledCopyLeavesNothingBehind) {
    makeLibrary();
    // The flag is set before the call, so the backup is cancelled. A cancel counts as a failure
    // and carries a message.
    const std::atomic<bool> cancel{true};
    const QDate today(2026, 12, 12);
    const auto outcome = library_backup::backupIfDue(libraryPath(), today, &cancel);
    EXPECT_FALSE(outcome.made);
    EXPECT_FALSE(outcome.failure.isEmpty());
    const QString target = library_backup::dailyName(libraryPath(), today);
    EXPECT_FALSE(QFile::exists(target));
    // Neither the finished copy nor its ".part" file remains.
    EXPECT_FALSE(QFile::exists(target + ".part"));
}

} // namespace
