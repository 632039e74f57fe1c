// Paths read back from the library name files in the program directory; a
// stored path is not trusted to be one. Only regular files inside the
// folder are opened, without blocking and within a size limit.
#include "documents/MDIChild.h"
#include "documents/ProgramDirectory.h"
#include "pictures/PictureLoader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

// Builds a temporary tree in which lib is the program directory, holding two pictures, a fifo, a
// link to /dev/zero and links pointing outside and inside lib, beside an outside folder with a
// third picture; each test reads stored paths against it.
class StoredPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath("lib/sub"));
        ASSERT_TRUE(QDir(root.path()).mkpath("outside"));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(lib("cover.jpg"), "JPG"));
        ASSERT_TRUE(image.save(lib("sub/inner.jpg"), "JPG"));
        ASSERT_TRUE(image.save(root.filePath("outside/x.jpg"), "JPG"));
        // Opening a fifo for reading waits for a writer that never comes, so this entry tests that
        // a read refuses instead of blocking.
        ASSERT_EQ(::mkfifo(QFile::encodeName(lib("fifo.jpg")).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link("/dev/zero", lib("zero.jpg")));
        ASSERT_TRUE(QFile::link(root.filePath("outside/x.jpg"), lib("link-out.jpg")));
        ASSERT_TRUE(QFile::link(lib("cover.jpg"), lib("link-in.jpg")));
        program_directory::set(lib(""));
    }
    // Resets the program directory so no later test resolves stored paths against this folder,
    // which root removes when the fixture is destroyed.
    void TearDown() override { program_directory::set(QString()); }

    QString lib(const QString& name) const { return root.filePath("lib/" + name); }

    QTemporaryDir root;
};

// Each stored path goes through both storedFile and loadCover and must get the same verdict from
// both; sub/../cover.jpg passes because it resolves inside lib, and link-in.jpg because its target
// does, while link-out.jpg is refused although the link itself sits in lib.
TEST_F(StoredPathTest, OnlyRegularFilesInsideTheFolderAreOpened) {
    const struct {
        const char* stored;
        bool opened;
    } cases[] = {
        {"cover.jpg", true},
        {"sub/inner.jpg", true},
        {"sub/../cover.jpg", true},
        {"link-in.jpg", true},
        {"../outside/x.jpg", false},
        {"../../outside/x.jpg", false},
        {"link-out.jpg", false},
        {"fifo.jpg", false},
        {"zero.jpg", false},
        {"sub", false},
        {"missing.jpg", false},
        {"/dev/zero", false},
        {"", false},
    };
    auto window = std::make_unique<TMDIChild>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto file = program_directory::storedFile(c.stored);
        EXPECT_EQ(file.has_value(), c.opened);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(window->loadCover(c.stored), c.opened);
        // The five-second bound catches a read that waits on the fifo rather than refusing it.
        EXPECT_LT(timer.elapsed(), 5000) << "a stored path must not block";
    }
}

// big.jpg is 4097 bytes, one over the 4096 limit of its case; read again with a limit of 4097 it
// comes back whole, so a file exactly at the limit is accepted.
TEST_F(StoredPathTest, ReadingRefusesWhatIsNotARegularFileOfBoundedSize) {
    QFile big(lib("big.jpg"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(4097)); // sparse: costs no disk
    big.close();
    const struct {
        QString path;
        qint64 limit;
        const char* reason;
    } cases[] = {
        {lib("fifo.jpg"), 1 << 20, "not a regular file"},
        {"/dev/zero", 1 << 20, "not a regular file"},
        {lib("zero.jpg"), 1 << 20, "not a regular file"},
        {lib("sub"), 1 << 20, "not a regular file"},
        {lib("big.jpg"), 4096, "too large"},
        {lib("missing.jpg"), 1 << 20, "cannot open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString error;
        EXPECT_FALSE(pictures::readRegularFile(c.path, c.limit, &error).has_value());
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
    }
    const auto whole = pictures::readRegularFile(lib("big.jpg"), 4097);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), 4097);
    EXPECT_TRUE(pictures::loadPicture(lib("zero.jpg")).isNull());
}

} // namespace
