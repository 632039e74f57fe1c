#include "RichTextTestSupport.h"

#include "richtext/RtfWriter.h"

#include <QTextCursor>

#include <functional>

#include <gtest/gtest.h>

using namespace richtext;
using richtext::test::describe;
using richtext::test::load;

namespace {

// Builds a format from a default one inside a single expression, so each insertText call can carry
// its own format.
QTextCharFormat charFormat(const std::function<void(QTextCharFormat&)>& set) {
    QTextCharFormat f;
    set(f);
    return f;
}

// build receives a cursor at the start of an empty document and fills the document through it.
struct RoundTripCase {
    const char* name;
    std::function<void(QTextCursor&)> build;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Writing a document and reading it back gives the same text, paragraph
// formats and character formats.
TEST_P(RoundTrip, KeepsTextAndFormats) {
    QTextDocument doc;
    QTextCursor cursor(&doc);
    GetParam().build(cursor);
    const QByteArray rtf = writeRtf(doc);
    auto back = load(rtf);
    EXPECT_EQ(describe(*back).toStdString(), describe(doc).toStdString()) << rtf.toStdString();
    EXPECT_EQ(back->toPlainText(), doc.toPlainText());
    // The paragraph count is checked on its own, so a lost or added empty paragraph is reported as
    // exactly that.
    EXPECT_EQ(back->blockCount(), doc.blockCount());
    // Plain 7-bit output, and the same bytes every time.
    for (char c : rtf)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_EQ(writeRtf(doc), rtf);
    // Writing the reloaded document must give the same bytes, so nothing the reader adds or drops
    // changes the next save.
    EXPECT_EQ(writeRtf(*back), rtf);
}

// Replaces the current block's format with one that holds only the alignment, then types the text
// into that block.
void insertAligned(QTextCursor& c, Qt::Alignment align, const QString& text) {
    QTextBlockFormat f;
    f.setAlignment(align);
    c.setBlockFormat(f);
    c.insertText(text);
}

INSTANTIATE_TEST_SUITE_P(
    Rtf, RoundTrip,
    ::testing::Values(
        RoundTripCase{"EmptyDocument", [](QTextCursor&) {}},
        RoundTripCase{"TrailingEmptyParagraph",
                      [](QTextCursor& c) {
                          c.insertText(QStringLiteral("a"));
                          // The break leaves an empty last paragraph that must survive. The reader
                          // table shows "a\par\par" reading back as exactly "a" plus an empty
                          // paragraph.
                          c.insertBlock();
                      }},
        RoundTripCase{"OnlyEmptyParagraphs",
                      [](QTextCursor& c) {
                          // Two breaks in an empty document give three empty paragraphs.
                          c.insertBlock();
                          c.insertBlock();
                      }},
        RoundTripCase{"CharacterFormats",
                      [](QTextCursor& c) {
                          c.insertText(QStringLiteral("plain "));
                          c.insertText(QStringLiteral("bold "),
                                       charFormat([](auto& f) { f.setFontWeight(QFont::Bold); }));
                          c.insertText(QStringLiteral("italic "),
                                       charFormat([](auto& f) { f.setFontItalic(true); }));
                          c.insertText(QStringLiteral("under "),
                                       charFormat([](auto& f) { f.setFontUnderline(true); }));
                          c.insertText(QStringLiteral("strike "),
                                       charFormat([](auto& f) { f.setFontStrikeOut(true); }));
                          // One run with all four toggles set at once.
                          c.insertText(QStringLiteral("all"), charFormat([](auto& f) {
                                           f.setFontWeight(QFont::Bold);
                                           f.setFontItalic(true);
                                           f.setFontUnderline(true);
                                           f.setFontStrikeOut(true);
                                       }));
                          c.insertText(QStringLiteral(" plain again"));
                      }},
        RoundTripCase{
            "FontsSizesAndColours",
            [](QTextCursor& c) {
                c.insertText(QStringLiteral("宋体小 "), charFormat([](auto& f) {
                                 f.setFontFamilies({QStringLiteral("宋体")});
                                 f.setFontPointSize(9);
                             }));
                c.insertText(QStringLiteral("Arial big red "), charFormat([](auto& f) {
                                 f.setFontFamilies({QStringLiteral("Arial")});
                                 // A fractional size. The reader table shows \fs28 reading as 14
                                 // points, so a half-point size such as 20.5 must come back
                                 // exactly.
                                 f.setFontPointSize(20.5);
                                 f.setForeground(QColor(200, 10, 20));
                             }));
                c.insertText(QStringLiteral("back to default "));
                // Background and foreground on one run, so both colours must come back on that
                // same run.
                c.insertText(QStringLiteral("highlighted"), charFormat([](auto& f) {
                                 f.setBackground(QColor(Qt::yellow));
                                 f.setForeground(QColor(200, 10, 20));
                             }));
                c.insertText(QStringLiteral(" sized only"),
                             charFormat([](auto& f) { f.setFontPointSize(14); }));
                c.insertText(QStringLiteral(" font only"), charFormat([](auto& f) {
                                 // A family name with braces, a backslash, spaces, and Thai and
                                 // Chinese letters, all of which must be escaped in the written
                                 // font entry and read back unchanged.
                                 f.setFontFamilies({QStringLiteral("Noto {Sans}\\ ไทย宋")});
                             }));
                c.insertText(QStringLiteral("x"), charFormat([](auto& f) {
                                 f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
                             }));
            }},
        RoundTripCase{"Alignments",
                      [](QTextCursor& c) {
                          insertAligned(c, Qt::AlignLeft, QStringLiteral("left"));
                          c.insertBlock();
                          insertAligned(c, Qt::AlignHCenter, QStringLiteral("centre"));
                          c.insertBlock();
                          insertAligned(c, Qt::AlignRight, QStringLiteral("right"));
                          c.insertBlock();
                          insertAligned(c, Qt::AlignJustify, QStringLiteral("justify"));
                          // An empty block format is passed because insertBlock() with no argument
                          // copies the current block's format, which would make this paragraph
                          // justified as well. Here it gets no alignment at all.
                          c.insertBlock(QTextBlockFormat());
                          c.insertText(QStringLiteral("unset"));
                      }},
        RoundTripCase{"Bullets",
                      [](QTextCursor& c) {
                          c.insertText(QStringLiteral("before"));
                          c.insertBlock();
                          c.createList(QTextListFormat::ListDisc);
                          c.insertText(QStringLiteral("第一"));
                          c.insertBlock();
                          c.insertText(QStringLiteral("second"));
                          // The empty block format leaves the list, so "between" is an ordinary
                          // paragraph.
                          c.insertBlock(QTextBlockFormat());
                          c.insertText(QStringLiteral("between"));
                          c.insertBlock();
                          // A new list after a plain paragraph, not a continuation of the first
                          // one.
                          c.createList(QTextListFormat::ListDisc);
                          c.insertText(QStringLiteral("new list"));
                          c.insertBlock();
                          QTextListFormat nested;
                          nested.setStyle(QTextListFormat::ListDecimal);
                          nested.setIndent(2);
                          // A decimal list at indent 2, described as "list4.2", whose paragraph
                          // follows the bullet item directly.
                          c.createList(nested);
                          c.insertText(QStringLiteral("nested number"));
                      }},
        RoundTripCase{"ChineseAndOtherScripts",
                      [](QTextCursor& c) {
                          c.insertText(QStringLiteral("中文：汉字，標點。"));
                          c.insertBlock();
                          // Half-width katakana, Latin with diacritics, Cyrillic, Thai, an emoji,
                          // a character outside the BMP, and the euro sign. ก, as
                          // WritesUnicodeWithCodePageFallback shows, has no GBK form and gets only
                          // a '?' fallback.
                          c.insertText(QStringLiteral("ﾃｽﾄ é ą Ж ก \U0001F600 \U00020000 €"));
                          c.insertBlock();
                          // Non-breaking space, non-breaking hyphen, soft hyphen, em dash and left
                          // double quote. RTF has its own control form for each, and each must
                          // come back as the same character.
                          c.insertText(QStringLiteral("\u00A0\u2011\u00AD\u2014\u201C"));
                      }},
        RoundTripCase{"EscapesTabsAndLineBreaks", [](QTextCursor& c) {
                          c.insertText(QStringLiteral("{braces} \\back\\slash\tcol2"));
                          // A line separator inside the paragraph, which the reader's \line turns
                          // back into U+2028.
                          c.insertText(QString(QChar::LineSeparator) + QStringLiteral("next "));
                          c.insertText(QStringLiteral("line\t"));
                          c.insertBlock();
                          // Leading, trailing and doubled spaces must survive, even though a
                          // single space after an RTF control word is only a delimiter.
                          c.insertText(QStringLiteral("  two spaces  "));
                      }}));

TEST(RtfWriter, WritesUnicodeWithCodePageFallback) {
    QTextDocument doc;
    // Text covering both cases: characters that code page 936 can encode and characters it cannot.
    doc.setPlainText(QStringLiteral("中a\U0001F600ก"));
    const QByteArray rtf = writeRtf(doc);
    // The header names code page 936, the code page the fallback bytes are written in.
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg936\\deff0")) << rtf.toStdString();
    // 中 in GBK is d6 d0: two fallback bytes, so \uc2.
    EXPECT_TRUE(rtf.contains("\\uc2\\u20013\\'d6\\'d0a")) << rtf.toStdString();
    // Not in GBK: one '?' each; outside the BMP as a surrogate pair.
    EXPECT_TRUE(rtf.contains("\\uc1\\u-10179?\\u-8704?\\u3585?")) << rtf.toStdString();
}

TEST(RtfWriter, ListsAreReadableWithoutListSupport) {
    QTextDocument doc;
    QTextCursor c(&doc);
    c.createList(QTextListFormat::ListDecimal);
    c.insertText(QStringLiteral("one"));
    c.insertBlock();
    c.insertText(QStringLiteral("two"));
    const QByteArray rtf = writeRtf(doc);
    // The visible number "2." is written as text in \listtext, so a reader that ignores list
    // definitions still shows it. The reader's WordProcessorList case reads \listtext without
    // adding it to the paragraph.
    EXPECT_TRUE(rtf.contains("{\\listtext 2.\\tab}two")) << rtf.toStdString();
}

} // namespace

namespace {

// The body's two stored copies, mainfile.text and the RTF, must give the same
// text whatever characters the editor held: control characters included.
TEST(RtfWriter, StoredPlainTextAgreesWithTheRtf) {
    // Every UTF-16 code unit except 0 and the surrogate range, gathered in one string.
    QString every;
    for (char16_t c = 1; c < 0xD800; ++c)
        every += QChar(c);
    // char16_t is unsigned, so ++ after 0xFFFF wraps to 0 and ends the loop once U+FFFF has been
    // added.
    for (char16_t c = 0xE000; c != 0; ++c)
        every += QChar(c);
    // NUL, C0 controls including an escape sequence, CR, vertical tab, form feed, lone surrogates,
    // the object replacement character, line and paragraph separators, and NEL.
    const QString cases[] = {
        QStringLiteral("a") + QChar(0) + QStringLiteral("b\x01\x07\x1b[31mc\x7f"),
        QStringLiteral("tab\tline\nnext\rcr\x0b\x0c"),
        QString(QChar(0xD800)) + QStringLiteral("lone") + QChar(0xDC00) + QStringLiteral("😀"),
        QString(QChar(QChar::ObjectReplacementCharacter)) + QChar(QChar::LineSeparator) +
            QChar(QChar::ParagraphSeparator) + QChar(0x00A0) + QChar(0x2011) + QChar(0x0085),
        every,
    };
    for (const QString& typed : cases) {
        QTextDocument doc;
        QTextCursor(&doc).insertText(typed);
        const QString stored = storedPlainText(doc);
        // The RTF written from the document, read back as plain text, must equal the stored plain
        // text exactly. Only the first 40 typed characters label a failure.
        EXPECT_EQ(plainTextOf(writeRtf(doc)), stored) << typed.left(40).toStdString();
        // NUL must not appear in the stored text, whatever was typed.
        EXPECT_FALSE(stored.contains(QChar(0)));
    }
}

} // namespace
