/*
 * Finds annotations in plain text and builds the list entry for one showing. describeDocument
 * turns the stored rich text into plain text and returns nothing when that text is empty.
 * Otherwise it scans the text, or tags the title when no opening marker exists.
 */
#include "annotations/AnnotationScan.h"

#include "richtext/RtfReader.h"

namespace annotations {

QVector<Annotation> scan(const QString& text) {
    QVector<Annotation> found;
    qsizetype open = text.indexOf(kOpeningMarker);
    int number = 1;
    while (open >= 0) {
        const qsizetype close = text.indexOf(kClosingMarker, open);
        if (close < 0) break;
        const qsizetype start = open + kOpeningMarker.size();
        // Worked case "a/<x>/b": open 1, close 4, start 3, text "x", position 1, and resume 7
        // equals the size, so the next search finds nothing.
        found.append({number++, text.mid(start, close - start), int(open)});
        // One past the end of the closing marker, not directly after it.
        const qsizetype resume = close + 3;
        // When the closing marker ends the text, resume is size + 1 and the scan stops without
        // searching.
        open = resume <= text.size() ? text.indexOf(kOpeningMarker, resume) : -1;
    }
    return found;
}

QString annotationLabel(const Annotation& annotation) {
    return QStringLiteral("注") + QString::number(annotation.number) + QStringLiteral(": ") +
           annotation.text;
}

std::optional<DocumentEntry> describeDocument(const QString& title, qint64 documentId,
                                              const QByteArray& richText) {
    const QString text = richtext::plainTextOf(richText);
    if (text.isEmpty()) return std::nullopt;
    DocumentEntry entry;
    entry.documentId = documentId;
    entry.label = title;
    if (!text.contains(kOpeningMarker))
        entry.label += QStringLiteral("[无标注信息]");
    else
        entry.annotations = scan(text);
    return entry;
}

} // namespace annotations
