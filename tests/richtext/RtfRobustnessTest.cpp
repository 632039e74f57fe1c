#include "RichTextTestSupport.h"

#include "richtext/RtfWriter.h"

#include <QElapsedTimer>
#include <QPlainTextDocumentLayout>
#include <QRandomGenerator>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace richtext;
using richtext::test::load;

namespace {

// Hostile or broken bodies load without crashing or hanging and keep the text
// that can be recovered.
TEST(RtfRobustness, BrokenInputKeepsRecoverableText) {
    struct Case {
        const char* name;
        QByteArray rtf;
        QString text;
    };
    const Case cases[] = {
        {"missing closing braces", "{\\rtf1 a{\\b b{\\i c", QStringLiteral("abc")},
        {"extra closing braces", "{\\rtf1 a}}}}b", QStringLiteral("a")},
        {"only the header", "{\\rtf1", QString()},
        {"twenty-digit parameters",
         "{\\rtf1\\fs99999999999999999999 a\\u99999999999999999999 b\\uc-99999999999999999999 "
         "\\li-99999999999999999999 c\\cf12345678901234567890 d}",
         QStringLiteral("acd")},
        {"huge bin length", "{\\rtf1 a\\bin99999999999999 bcdef}", QStringLiteral("a")},
        {"negative bin length", "{\\rtf1 a\\bin-5 b}", QStringLiteral("ab")},
        {"backslash at the end", "{\\rtf1 a\\", QStringLiteral("a")},
        {"quote at the end", "{\\rtf1 a\\'", QStringLiteral("a")},
        {"long control word",
         QByteArray("{\\rtf1 a\\") + QByteArray(100000, 'x') + QByteArray("1 b}"),
         QStringLiteral("ab")},
        {"nul bytes", QByteArray("{\\rtf1 a\0b\\'00c}", 16), QStringLiteral("abc")},
        {"references to missing tables", "{\\rtf1\\f7\\cf3\\ls9 a\\par}", QStringLiteral("a")},
    };
    for (const Case& c : cases) {
        auto doc = load(c.rtf);
        EXPECT_EQ(doc->toPlainText(), c.text) << c.name;
    }
}

TEST(RtfRobustness, DeepNestingIsCapped) {
    const int depth = 100000;
    QByteArray rtf = "{\\rtf1 start";
    rtf += QByteArray(depth, '{');
    rtf += "deep";
    rtf += QByteArray(depth, '}');
    rtf += "end}";
    QElapsedTimer timer;
    timer.start();
    const QString text = plainTextOf(rtf);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(text.startsWith(QStringLiteral("start")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("end"))) << "braces are still matched past the cap";

    // Unclosed deep nesting.
    EXPECT_EQ(plainTextOf("{\\rtf1 x" + QByteArray(depth, '{')), QStringLiteral("x"));
}

TEST(RtfRobustness, RandomBytesAfterHeader) {
    QRandomGenerator random(12345);
    for (int round = 0; round < 200; ++round) {
        QByteArray rtf = "{\\rtf1\\ansi\\ansicpg936 ";
        const int length = static_cast<int>(random.bounded(1, 4000));
        // Mostly RTF syntax characters, so the bytes reach deep into the reader.
        static const char alphabet[] = "{}\\'*ubinfcsparlqd0123456789-; \xd6\xd0\x81@";
        for (int i = 0; i < length; ++i) {
            if (random.bounded(4) == 0)
                rtf += static_cast<char>(random.bounded(256));
            else
                rtf += alphabet[random.bounded(static_cast<int>(sizeof alphabet - 1))];
        }
        QTextDocument doc;
        readRtf(rtf, &doc);
        // Whatever was read can be written and read again.
        const QByteArray again = writeRtf(doc);
        auto back = load(again);
        ASSERT_EQ(back->toPlainText().toStdString(), doc.toPlainText().toStdString())
            << rtf.toBase64().toStdString();
    }
}

} // namespace

namespace {

// Inputs the fuzzer found whose loaded text did not survive writing and
// reading: characters the writer cannot store must not be loaded either.
TEST(RtfRobustness, LoadedTextSurvivesWriting) {
    const QByteArray utf16WithObjectCharacter("\xFF\xFE"
                                              "a\0\xFC\xFF"
                                              "b\0",
                                              6);
    const QByteArray inputs[] = {
        "plain a\x02"
        "b\x7F",
        utf16WithObjectCharacter,
        "{\\rtf1 a\\u65532?b\\u127?c\\u2?d}",
        "{\\rtf1\\ansicpg936 \xd6\x7f x}",
    };
    for (const QByteArray& input : inputs) {
        QTextDocument doc;
        readRtf(input, &doc);
        auto back = load(writeRtf(doc));
        EXPECT_EQ(back->toPlainText(), doc.toPlainText()) << input.toHex().toStdString();
        EXPECT_FALSE(doc.toPlainText().contains(QChar::ObjectReplacementCharacter));
    }
}

} // namespace

namespace {

// Counts the layout passes a document asks for while it is loaded.
class CountingLayout : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
    int changes = 0;

protected:
    void documentChanged(int from, int removed, int added) override {
        ++changes;
        QPlainTextDocumentLayout::documentChanged(from, removed, added);
    }
};

// A paragraph of many formatting runs is laid out once, not once per run
// (which made loading it take time in the square of the runs).
TEST(RtfRobustness, ManyRunsInOneParagraphAreLaidOutOnce) {
    int passes[2] = {};
    for (const int runs : {10, 2000}) {
        QByteArray rtf = "{\\rtf1\\pard ";
        for (int i = 0; i < runs; ++i)
            rtf += i % 2 ? "\\b0 def " : "\\b abc ";
        rtf += "\\par x\\par}";
        QTextDocument doc;
        auto* layout = new CountingLayout(&doc);
        doc.setDocumentLayout(layout);
        readRtf(rtf, &doc);
        passes[runs > 10] = layout->changes;
        EXPECT_EQ(doc.blockCount(), 2);
        EXPECT_EQ(doc.firstBlock().text().size(), runs * 4);
    }
    EXPECT_EQ(passes[1], passes[0]);
    EXPECT_LE(passes[1], 5);
}

} // namespace
