#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>

// Annotations are passages of a document's text between the markers "/<" and
// ">/". They are plain characters of the text, so finding them is a scan of
// the text as the document window's editor holds it.
namespace annotations {

inline const QString kOpeningMarker = QStringLiteral("/<");
inline const QString kClosingMarker = QStringLiteral(">/");

struct Annotation {
    int number = 0;   // 1, 2, 3 ... in text order
    QString text;     // the characters between the markers, line breaks kept
    int position = 0; // editor position of the opening marker's first character
    bool operator==(const Annotation&) const = default;
};

// The annotations of `text`, in text order. An opening marker with no closing
// marker after it ends the scan. After an annotation the scan goes on one
// character past its closing marker, so an opening marker written directly
// against a closing marker opens nothing.
QVector<Annotation> scan(const QString& text);

// One showing of a document in the annotation list.
struct DocumentEntry {
    QString label; // the title, followed by "[无标注信息]" when the text has no opening marker
    qint64 documentId = 0;
    QVector<Annotation> annotations;
};

// The label of an annotation entry: "注n: text".
QString annotationLabel(const Annotation& annotation);

// What one showing adds for a document: nothing when its text is empty. The
// text is the plain text of the stored rich text read by the same reader the
// document window uses, so positions are the editor's positions.
std::optional<DocumentEntry> describeDocument(const QString& title, qint64 documentId,
                                              const QByteArray& richText);

} // namespace annotations
