// The marker scan and what one showing of a document adds to the list.

#include "annotations/AnnotationScan.h"
#include "annotations/Bookmark.h"

#include <gtest/gtest.h>

using annotations::Annotation;

namespace {

// One table row: a description printed on failure, the text to scan, and the annotations scan()
// must return, in order.
struct ScanCase {
    const char* what;
    QString text;
    QVector<Annotation> expected;
};

} // namespace

TEST(AnnotationScanTest, FindsAnnotationsAsTheMarkerRuleSays) {
    // Each expected Annotation is its number from 1, the text between markers, and the offset of
    // its opening "/<": in "x/<a>/y/<b>/z" the first marker starts at 1 and the second at 7 (x,
    // the five characters "/<a>/", then y).
    const ScanCase cases[] = {
        {"two annotations", "x/<a>/y/<b>/z", {{1, "a", 1}, {2, "b", 7}}},
        {"no nesting: the first closing marker ends the outer one",
         "/<a/<b>/c>/",
         {{1, "a/<b", 0}}},
        {"an empty annotation, and the scan goes on after it",
         "/<>/ and /<then>/",
         {{1, "", 0}, {2, "then", 9}}},
        {"an opening marker against a closing marker is skipped", "/<a>//<b>/", {{1, "a", 0}}},
        {"one character between them is enough", "/<a>/ /<b>/", {{1, "a", 0}, {2, "b", 6}}},
        {"an unclosed marker ends the scan", "/<a>/ /<b", {{1, "a", 0}}},
        {"an opening marker alone opens nothing", "/<a", {}},
        {"no marker", "plain words", {}},
        {"a closing marker before any opening one is text", ">/ /<a>/", {{1, "a", 3}}},
        {"line breaks are kept", "甲/<一\n二>/乙", {{1, "一\n二", 1}}},
        {"markers at the very end", "ab/<>/", {{1, "", 2}}},
    };
    // Streaming c.what into the expectation names the failing row in the report.
    for (const ScanCase& c : cases)
        EXPECT_EQ(annotations::scan(c.text), c.expected) << c.what;
}

TEST(AnnotationScanTest, ADocumentEntryNamesItsAnnotationsOrSaysThereAreNone) {
    // Raw RTF with \par inside the second annotation; the expected second label shows the
    // paragraph break reaching the label as a newline.
    const QByteArray marked = "{\\rtf1\\ansi x/<a>/y/<b\\par c>/z}";
    const auto entry = annotations::describeDocument("题目", 12, marked);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->label, "题目");
    EXPECT_EQ(entry->documentId, 12);
    ASSERT_EQ(entry->annotations.size(), 2);
    EXPECT_EQ(annotations::annotationLabel(entry->annotations[0]), "注1: a");
    EXPECT_EQ(annotations::annotationLabel(entry->annotations[1]), "注2: b\nc");

    // A body with text but no markers still yields an entry: the title with a suffix appended, and
    // no annotation children.
    const auto none = annotations::describeDocument("题目", 12, "{\\rtf1 no markers\\par}");
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->label, "题目[无标注信息]");
    EXPECT_TRUE(none->annotations.isEmpty());

    // An opening marker without its closing one: the title alone, no entries.
    const auto unclosed = annotations::describeDocument("题目", 12, "{\\rtf1 /<open}");
    ASSERT_TRUE(unclosed.has_value());
    EXPECT_EQ(unclosed->label, "题目");
    EXPECT_TRUE(unclosed->annotations.isEmpty());

    // An empty body and an RTF body with no text give no entry at all, unlike a body with text but
    // no markers.
    EXPECT_FALSE(annotations::describeDocument("题目", 12, QByteArray()).has_value());
    EXPECT_FALSE(annotations::describeDocument("题目", 12, "{\\rtf1 }").has_value());
}

TEST(BookmarkTest, LabelsAndNeighbours) {
    // make takes number, document id, title, selected text and position; the label is the number,
    // the bracketed title, a space and the selection, so an empty selection leaves a trailing
    // space.
    EXPECT_EQ(Bookmark::make(0, 5, "标题", "", 3).label, "0《标题》 ");
    const Bookmark b = Bookmark::make(11, 5, "标题", "选中的话", 40);
    EXPECT_EQ(b.label, "11《标题》 选中的话");
    EXPECT_EQ(b.position, 40);
    EXPECT_EQ(b.documentId, 5);

    // neighbour(index, step, count) gives index+step only while it stays within 0..count-1: with
    // count 3, 0-1 and 2+1 fall outside and give nullopt.
    EXPECT_EQ(Bookmark::neighbour(0, -1, 3), std::nullopt);
    EXPECT_EQ(Bookmark::neighbour(2, +1, 3), std::nullopt);
    EXPECT_EQ(Bookmark::neighbour(1, -1, 3), 0);
    EXPECT_EQ(Bookmark::neighbour(1, +1, 3), 2);
}
