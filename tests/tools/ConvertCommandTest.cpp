/*
 * Tests of richtext::convertFile, which chooses how to read and write each file from its path's
 * extension, without regard to letter case. A fixture gives every test its own temporary folder,
 * with helpers that write and read files there by name. One test takes an RTF body to plain text,
 * to HTML and back to RTF, checking text, weight and alignment at each step. Another checks that
 * each bad input returns false with an error naming the cause.
 */
#include "richtext/Convert.h"
#include "richtext/RtfReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

class Convert : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    // ASSERT_TRUE in a void helper returns only from the helper. A failed open leaves the test
    // running with no file written, and the later convert reports it.
    void write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray read(const QString& name) const {
        QFile file(path(name));
        // EXPECT, not ASSERT, because the helper returns a value; the file name is streamed into
        // the failure message.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }

    // Removed with its contents when the fixture is destroyed, so each test starts from an empty
    // folder.
    QTemporaryDir dir;
};

// Shared source: an escaped code-page run, a bold group and a second paragraph centred by \qc.
// Tests check text, weight and alignment against it.
const QByteArray body = "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 x;}}\\f0 "
                        "\\'d6\\'d0\\'ce\\'c4 {\\b bold}\\par\\qc second\\par}";

TEST_F(Convert, BetweenRtfTextAndHtmlByExtension) {
    // The upper-case extension shows the type is chosen case-insensitively, as out.Html does
    // below.
    write(QStringLiteral("in.RTF"), body);
    QString error;
    ASSERT_TRUE(richtext::convertFile(path("in.RTF"), path("out.txt"), &error))
        << error.toStdString();
    EXPECT_EQ(QString::fromUtf8(read("out.txt")), QStringLiteral("中文 bold\nsecond"));

    ASSERT_TRUE(richtext::convertFile(path("in.RTF"), path("out.Html"), &error));
    QTextDocument html;
    html.setHtml(QString::fromUtf8(read("out.Html")));
    EXPECT_EQ(html.toPlainText(), QStringLiteral("中文 bold\nsecond"));
    // Only the horizontal bits are compared, since an alignment can also carry vertical flags.
    EXPECT_EQ(html.lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);

    // HTML back to RTF keeps text and formats.
    ASSERT_TRUE(richtext::convertFile(path("out.Html"), path("back.rtf"), &error));
    const QByteArray rtf = read("back.rtf");
    EXPECT_TRUE(richtext::looksLikeRtf(rtf));
    QTextDocument doc;
    richtext::readRtf(rtf, &doc);
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("中文 bold\nsecond"));
    QTextCursor cursor(&doc);
    // Characters 3 to 6 are "bold", so position 5 lies inside it and the format before the cursor
    // is bold.
    cursor.setPosition(5);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);

    // Plain text is read as text even when it looks like RTF.
    write(QStringLiteral("note.txt"), "{\\rtf1 not parsed}\n第二行");
    // Its content would pass an RTF check, but the .txt extension decides; the RTF written must
    // hold that literal text.
    ASSERT_TRUE(richtext::convertFile(path("note.txt"), path("note.rtf"), &error));
    EXPECT_EQ(richtext::plainTextOf(read("note.rtf")),
              QStringLiteral("{\\rtf1 not parsed}\n第二行"));
}

TEST_F(Convert, ReportsErrors) {
    write(QStringLiteral("in.rtf"), body);
    struct Case {
        QString in;
        QString out;
        const char* message; // part of the expected message
    };
    const Case cases[] = {
        {path("missing.rtf"), path("out.txt"), "cannot read"},
        {path("in.rtf"), path("out.doc"), "unknown file type"},
        {path("in.pdf"), path("out.txt"), "unknown file type"},
        {path("in.rtf"), path("no/such/folder/out.txt"), "cannot write"},
    };
    for (const Case& c : cases) {
        QString error;
        // The loop goes on after a failing case, so every case's message is reported.
        EXPECT_FALSE(richtext::convertFile(c.in, c.out, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << error.toStdString();
    }
    // An unknown output type is refused before anything is written.
    EXPECT_FALSE(QFile::exists(path("out.doc")));
}

} // namespace
