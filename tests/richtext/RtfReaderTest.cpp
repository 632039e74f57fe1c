/*
 * Tests the RTF reader. A table of small RTF bodies is loaded and each result is compared, through
 * describe, with an expected string. Separate tests check list grouping, the replacement of
 * earlier contents, the plain-text fallback for non-RTF bytes, agreement between plainTextOf and
 * what an editor shows, and fixture files written by other programs. Every case goes through
 * readRtf, directly or through load, so any change in how it decodes code pages, skips
 * destinations or builds lists shows up here.
 */
#include "RichTextTestSupport.h"

#include <QFile>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace richtext;
using richtext::test::describe;
using richtext::test::load;

namespace {

// One table row. The name labels the case in test output, and the RTF is held as raw bytes so that
// hex escapes and raw 8-bit bytes reach the reader unchanged.
struct ReadCase {
    const char* name;
    QByteArray rtf;
    QString expected; // as richtext::test::describe writes it
};

// Googletest finds this through argument-dependent lookup, so a failing row is reported by its
// name instead of by a dump of its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTable, GivesTextAndFormats) {
    const ReadCase& c = GetParam();
    auto doc = load(c.rtf);
    // Both sides are converted to std::string so that a mismatch prints as readable text.
    EXPECT_EQ(describe(*doc).toStdString(), c.expected.toStdString());
}

const QString zhong = QStringLiteral("中");

INSTANTIATE_TEST_SUITE_P(
    Rtf, ReadTable,
    ::testing::Values(
        // Code pages.
        ReadCase{"RichEditChinese",
                 "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{\\f0\\fnil"
                 "\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\n{\\*\\generator Riched20 10.0.19041}"
                 "\\viewkind4\\uc1 \n\\pard\\lang2052\\f0\\fs18 \\'d6\\'d0\\'ce\\'c4 abc\\par\n}",
                 QStringLiteral("[f=宋体,pt=9]中文 abc")},
        ReadCase{"AnsiCodePageWithoutFont", "{\\rtf1\\ansi\\ansicpg936 \\'d6\\'d0\\'ce\\'c4}",
                 QStringLiteral("中文")},
        ReadCase{"GbkTrailByteWrittenAsAscii", "{\\rtf1\\ansi\\ansicpg936 \\'81@x}",
                 QStringLiteral("丂x")},
        ReadCase{"FontCharsetBeatsAnsiCodePage",
                 "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset238 "
                 "CE;}{\\f2\\fcharset204 Cyr;}{\\f3\\fcharset136 Big;}{\\f4\\fcharset128 J;}}"
                 "\\f0 \\'e9\\f1 \\'b9\\f2 \\'c0\\f3 \\'a4\\'a4\\f4 \\'82\\'a0}",
                 QStringLiteral("[f=Arial]é[f=CE]ą[f=Cyr]А[f=Big]中[f=J]あ")},
        ReadCase{"RawEightBitBytes", "{\\rtf1\\ansi\\ansicpg936 \xd6\xd0\xce\xc4}",
                 QStringLiteral("中文")},
        ReadCase{"CutOffDoubleByteIsMarked", "{\\rtf1\\ansi\\ansicpg936 a\\'d6\\par b}",
                 QStringLiteral("a\uFFFD\nb")},
        ReadCase{"BadHexEscapesAreDropped", "{\\rtf1 a\\'zzb\\'4}", QStringLiteral("azzb")},
        // Unicode.
        ReadCase{"UnicodeSkipsFallbackEscapes", "{\\rtf1\\uc2 a\\u20013\\'d6\\'d0b}",
                 QStringLiteral("a中b")},
        ReadCase{"UnicodeSkipsFallbackText", "{\\rtf1\\uc1 \\u20013?b\\u20013 ?c}",
                 QStringLiteral("中b中c")},
        ReadCase{"UnicodeSkipCountsControlWord", "{\\rtf1\\uc1 \\u20013\\bullet b}",
                 QStringLiteral("中b")},
        ReadCase{"UnicodeSkipStopsAtGroup", "{\\rtf1\\uc3 \\u20013{}ab}", QStringLiteral("中ab")},
        ReadCase{"UnicodeNoFallback", "{\\rtf1\\uc0 \\u20013\\u25991 x}", QStringLiteral("中文x")},
        ReadCase{"UnicodeNegative", "{\\rtf1 \\u-3913?}", QString(QChar(0xF0B7))},
        ReadCase{"UnicodeSurrogatePair", "{\\rtf1 \\u-10179?\\u-8704?}",
                 QStringLiteral("\U0001F600")},
        ReadCase{"UnicodeLoneSurrogate", "{\\rtf1 a\\u-10179?b}", QStringLiteral("a\uFFFDb")},
        ReadCase{"UcIsScopedToGroup", "{\\rtf1\\uc1 {\\uc2 \\u20013\\'d6\\'d0}\\u20013?}",
                 QStringLiteral("中中")},
        // Character formats.
        ReadCase{"Toggles",
                 "{\\rtf1 a\\b b\\b0 c\\i d\\i0\\ul e\\ulnone\\ul f\\ul0 g\\strike h\\strike0 "
                 "i\\uldb j\\ul0\\super k\\nosupersub\\sub l}",
                 QStringLiteral("a[b]b[]c[i]d[u]ef[]g[s]h[]i[u]j[sup]k[sub]l")},
        ReadCase{"PlainResets", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs28\\b\\i x\\plain y}",
                 QStringLiteral("[b,i,f=Arial,pt=14]x[]y")},
        ReadCase{"GroupRestoresFormat", "{\\rtf1 a{\\b b{\\i c}d}e}",
                 QStringLiteral("a[b]b[b,i]c[b]d[]e")},
        ReadCase{"Colors",
                 "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                 "\\cf1 r\\cf0 a\\cf2\\highlight1 x\\cb0\\highlight0 y\\chcbpat2 z\\cf9 q}",
                 QStringLiteral("[fg=#ff0000]r[]a[fg=#0000ff,bg=#ff0000]x[fg=#0000ff]y"
                                "[fg=#0000ff,bg=#0000ff]z[bg=#0000ff]q")},
        ReadCase{"HiddenText", "{\\rtf1 a\\v hidden\\v0 b}", QStringLiteral("ab")},
        // Paragraphs.
        ReadCase{"Alignment",
                 "{\\rtf1\\pard\\qc c\\par\\qr r\\par\\pard\\qj j\\par\\ql l\\par\\pard n\\par}",
                 QStringLiteral("<center>c\n<right>r\n<justify>j\n<left>l\nn")},
        ReadCase{"Indents", "{\\rtf1\\pard\\li300\\fi-150 x\\par}",
                 QStringLiteral("<li=20,fi=-10>x")},
        ReadCase{"FinalParClosesLastParagraph", "{\\rtf1 a\\par}", QStringLiteral("a")},
        ReadCase{"TrailingEmptyParagraph", "{\\rtf1 a\\par\\par}", QStringLiteral("a\n")},
        ReadCase{"NoFinalPar", "{\\rtf1 a\\par b}", QStringLiteral("a\nb")},
        ReadCase{"PageAndSectionBreaks", "{\\rtf1 a\\page b\\par\\page c\\sect}",
                 QStringLiteral("a\nb\nc")},
        ReadCase{"BackslashNewlineIsPar", "{\\rtf1 a\\\nb}", QStringLiteral("a\nb")},
        ReadCase{"LineTabAndRawLineEnds", "{\\rtf1 a\\line b\\tab c\r\nd}",
                 QStringLiteral("a\u2028b\tcd")},
        ReadCase{"TableCellsAndRows",
                 "{\\rtf1\\trowd\\cellx100\\cellx200 \\intbl a\\cell b\\cell\\row c}",
                 QStringLiteral("a\tb\t\nc")},
        // Escapes and special characters.
        ReadCase{"Escapes", "{\\rtf1 \\{x\\}\\\\ a\\~b\\-c\\_d}",
                 QStringLiteral("{x}\\ a\u00A0bc\u2011d")},
        ReadCase{"SpecialCharacters",
                 "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}",
                 QStringLiteral("\u2014\u2013\u2022\u2018\u2019\u201C\u201D")},
        // Destinations.
        ReadCase{"SkippedDestinations",
                 "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}"
                 "{\\*\\generator G;}{\\*\\themedata 0102}{\\*\\colorschememapping 3c3f}"
                 "{\\header H}{\\footer F}a{\\footnote N}b{\\*\\unknownthing U{\\x}}c"
                 "{\\pict\\wmetafile8 0102\\bin4 }}}}}d{\\object{\\*\\objdata 01}{\\result R}}e}",
                 QStringLiteral("abcde")},
        ReadCase{"FieldKeepsResult",
                 "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"http://x\"}}{\\fldrslt{\\ul "
                 "link}}} now}",
                 QStringLiteral("see [u]link[] now")},
        ReadCase{"BinSkipsRawBytes", "{\\rtf1 a\\bin3 {}\\c}", QStringLiteral("ac")},
        ReadCase{"TextAfterDocumentIgnored", "{\\rtf1 a}b}c", QStringLiteral("a")},
        // Lists.
        ReadCase{
            "RichEditBullets",
            "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}"
            "{\\f1\\fnil\\fcharset2 Symbol;}}\\viewkind4\\uc1\\pard\\f0\\fs18 intro\\par\n"
            "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}"
            "\\fi-200\\li200 one\\par\n{\\pntext\\f1\\'B7\\tab}two\\par\n\\pard after\\par\n}",
            QStringLiteral("[f=宋体,pt=9]intro\n<list1.1>[f=宋体,pt=9]one\n"
                           "<list1.1>[f=宋体,pt=9]two\n[f=宋体,pt=9]after")},
        ReadCase{"RichEditNumbers",
                 "{\\rtf1\\pard{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pnindent0\\pnstart1\\pndec"
                 "{\\pntxta.}}one\\par{\\pntext 2.\\tab}two\\par}",
                 QStringLiteral("<list4.1>one\n<list4.1>two")},
        ReadCase{"WordProcessorList",
                 "{\\rtf1{\\*\\listtable{\\list\\listtemplateid5{\\listlevel\\levelnfc23"
                 "{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}}{\\listlevel\\levelnfc0"
                 "{\\leveltext\\'02\\'01.;}{\\levelnumbers\\'01;}}{\\listname ;}\\listid7}}"
                 "{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls3}}"
                 "\\pard\\ls3{\\listtext\\pard\\plain \\'b7\\tab}a\\par"
                 "\\pard\\ls3\\ilvl1{\\listtext 1.\\tab}b\\par\\pard\\ls3{\\listtext \\'b7\\tab}c"
                 "\\par\\pard d}",
                 QStringLiteral("<list1.1>a\n<list4.2>b\n<list1.1>c\nd")}));

TEST(RtfReader, ConsecutiveListParagraphsShareOneList) {
    // The first paragraph turns a bulleted list on. b stays in that list because \par keeps
    // paragraph properties, \pard ends the list for c, and d starts its own list, so the document
    // ends up with two list objects.
    auto doc = load("{\\rtf1{\\*\\pn\\pnlvlblt}\\pard{\\*\\pn\\pnlvlblt}a\\par b\\par\\pard c\\par"
                    "{\\*\\pn\\pnlvlblt}d}");
    // Four blocks, so the final "d" forms a paragraph even without a closing \par.
    ASSERT_EQ(doc->blockCount(), 4);
    QTextList* first = doc->findBlockByNumber(0).textList();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(doc->findBlockByNumber(1).textList(), first);
    EXPECT_EQ(doc->findBlockByNumber(2).textList(), nullptr);
    QTextList* second = doc->findBlockByNumber(3).textList();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(first->count(), 2); // the bullet text is not part of the paragraph text
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("a\nb\nc\nd"));
}

// readRtf clears whatever the document held before it loads, so a document can be reused for
// another body.
TEST(RtfReader, ReplacesEarlierContents) {
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("old text"));
    readRtf("{\\rtf1 new}", &doc);
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("new"));
}

// For bytes that are not RTF, readRtf returns false but still fills the document with their text,
// and plainTextOf gives that same text. The cases cover empty input, CR and CRLF line ends turned
// into '\n', a UTF-8 byte order mark that is dropped while the braces stay literal, bytes that are
// not UTF-8 read in code page 936, and a header that comes close to RTF without being RTF.
TEST(RtfReader, NonRtfIsPlainText) {
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"", QString()},
        {"hello\r\nworld\rthree", QStringLiteral("hello\nworld\nthree")},
        {"\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87 {\\b x}", QStringLiteral("中文 {\\b x}")},
        {"\xD6\xD0\xCE\xC4", QStringLiteral("中文")}, // not UTF-8: code page 936
        {"{\\rt not rtf", QStringLiteral("{\\rt not rtf")},
    };
    for (const Case& c : cases) {
        QTextDocument doc;
        EXPECT_FALSE(readRtf(c.bytes, &doc));
        EXPECT_EQ(doc.toPlainText(), c.text) << c.bytes.toStdString();
        EXPECT_EQ(plainTextOf(c.bytes), c.text);
    }
    // looksLikeRtf accepts leading whitespace or a UTF-8 byte order mark before "{\rtf". Any other
    // character in front makes the bytes plain text.
    EXPECT_TRUE(looksLikeRtf(" \r\n\t{\\rtf1 x}"));
    EXPECT_TRUE(looksLikeRtf("\xEF\xBB\xBF{\\rtf1 x}"));
    EXPECT_FALSE(looksLikeRtf("x{\\rtf1 x}"));
}

// Annotation and bookmark positions are computed on plainTextOf and used in the
// editor, so both must see the same characters at the same positions.
TEST(RtfReader, PlainTextMatchesEditor) {
    // The bodies mix the characters most likely to differ between the two views: a non-breaking
    // space, tabs, a line break, a list with its bullet text, a surrogate pair, a field, special
    // character words, trailing empty paragraphs and a body that is not RTF.
    const QByteArray bodies[] = {
        "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 x;}}\\f0 \\'d6\\'d0\\~\\'ce\\'c4"
        "\\tab x\\line y\\par{\\*\\pn\\pnlvlblt}{\\pntext\\'b7\\tab}item\\par\\u-10179?\\u-8704? "
        "z\\par\\par}",
        "{\\rtf1 {\\field{\\*\\fldinst x}{\\fldrslt y}}\\emdash\\_\\-\\par}",
        "plain\r\ntext\xC2\xA0nbsp",
    };
    for (const QByteArray& body : bodies) {
        QTextEdit edit;
        // The document is parented to the edit, so it is destroyed along with it. It is filled
        // before setDocument so that the edit shows the loaded content.
        auto* doc = new QTextDocument(&edit);
        readRtf(body, doc);
        edit.setDocument(doc);
        const QString text = plainTextOf(body);
        EXPECT_EQ(text, edit.toPlainText());
        // characterCount includes the final paragraph separator, so "a\nb" has 4 characters
        // against a text length of 3.
        EXPECT_EQ(text.size(), doc->characterCount() - 1);
        // Position for position: every character the editor's cursor passes.
        QTextCursor cursor(doc);
        for (int i = 0; i < text.size(); ++i) {
            // Surrogate halves are skipped, because a one-unit selection would split a pair and
            // could not match a single character of the text.
            if (text[i].isSurrogate()) continue;
            cursor.setPosition(i);
            cursor.setPosition(i + 1, QTextCursor::KeepAnchor);
            QString selected = cursor.selectedText();
            // selectedText writes paragraph breaks as U+2029 and keeps U+2028 and non-breaking
            // spaces, while the plain text, like the editor's toPlainText, has '\n' and ' ' in
            // those places. These replacements bring both into one form.
            selected.replace(QChar::ParagraphSeparator, u'\n');
            selected.replace(QChar::LineSeparator, u'\n');
            selected.replace(QChar::Nbsp, u' ');
            EXPECT_EQ(selected, QString(text[i])) << "position " << i;
        }
    }
}

} // namespace

namespace {

// Reads a file from the directory that SCRIVARA_FIXTURES names. A missing file records a failure
// and returns no bytes, so the test that uses it then fails on content instead of stopping.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(SCRIVARA_FIXTURES "/richtext/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Bodies written by other programs: a word processor (styles, associated East
// Asian formats, list table) and a converter (\u with '?' fallbacks).
TEST(RtfReader, ReadsWordProcessorOutput) {
    // The expected string shows the list paragraphs as disc lists at indent 1 with their left
    // alignment kept, and the East Asian text in the same runs as the Latin text.
    auto doc = load(fixture("libreoffice.rtf"));
    EXPECT_EQ(describe(*doc).toStdString(),
              QStringLiteral("<left>Latin text 中文文本 [b]bold 粗体[] [i]italic 斜体[] "
                             "[fg=#ff0000]red 红色[] [u]underline\n"
                             "<left,list1.1>first item 第一项\n"
                             "<left,list1.1>second item 第二项\n"
                             "<center>centred 居中")
                  .toStdString());
}

TEST(RtfReader, ReadsConverterOutput) {
    auto doc = load(fixture("pandoc.rtf"));
    // The converter's bullets are ordinary text, a U+2022 and a tab at the start of each item, not
    // list paragraphs.
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("Latin text 中文文本 bold 粗体 italic 斜体\n"
                                                 "\u2022\tfirst item 第一项\n"
                                                 "\u2022\tsecond item 第二项\n"
                                                 "last paragraph 最后"));
    const QTextBlock first = doc->begin();
    QTextCursor cursor(doc.get());
    // The +1 puts the cursor after the character, because QTextCursor::charFormat reports the
    // format of the character before the position.
    cursor.setPosition(first.position() + first.text().indexOf(QStringLiteral("粗")) + 1);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(first.position() + first.text().indexOf(QStringLiteral("斜")) + 1);
    EXPECT_TRUE(cursor.charFormat().fontItalic());
    EXPECT_EQ(cursor.charFormat().fontFamilies().toStringList(),
              QStringList{QStringLiteral("Helvetica")});
}

} // namespace
