/*
 * Helpers shared by the rich text tests. load reads RTF bytes into a new QTextDocument, and
 * describe flattens a document into one string of text and format markers, so a whole result can
 * be checked against a single expected string. describe walks the blocks and their fragments and
 * asks describeBlock and describeChar for a comma-joined list of the formats each one sets.
 */
#pragma once

#include "richtext/RtfReader.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <memory>
#include <string>

namespace richtext::test {

// Returns the document whatever readRtf reports, so a test that checks only content can ignore
// whether the input was taken as RTF.
inline std::unique_ptr<QTextDocument> load(const QByteArray& rtf) {
    auto doc = std::make_unique<QTextDocument>();
    readRtf(rtf, doc.get());
    return doc;
}

// Every weight from DemiBold up prints as "b". Size and colours print only when explicitly set, so
// a format with no point size and NoBrush colours adds nothing. An empty result means a plain run.
inline QString describeChar(const QTextCharFormat& f) {
    QStringList a;
    if (f.fontWeight() >= QFont::DemiBold) a << QStringLiteral("b");
    if (f.fontItalic()) a << QStringLiteral("i");
    if (f.fontUnderline()) a << QStringLiteral("u");
    if (f.fontStrikeOut()) a << QStringLiteral("s");
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) a << QStringLiteral("sup");
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) a << QStringLiteral("sub");
    const QStringList families = f.fontFamilies().toStringList();
    if (!families.isEmpty()) a << QStringLiteral("f=") + families.join(u'|');
    if (f.hasProperty(QTextFormat::FontPointSize))
        a << QStringLiteral("pt=") + QString::number(f.fontPointSize());
    if (f.foreground().style() != Qt::NoBrush)
        a << QStringLiteral("fg=") + f.foreground().color().name();
    if (f.background().style() != Qt::NoBrush)
        a << QStringLiteral("bg=") + f.background().color().name();
    return a.join(u',');
}

inline QString describeBlock(const QTextBlock& block) {
    QStringList a;
    const QTextBlockFormat bf = block.blockFormat();
    // Alignment is written only when the block format holds the property, so a paragraph with no
    // alignment gets no marker, as with "n" in the reader's Alignment case. The vertical bits are
    // masked off before the comparison.
    if (bf.hasProperty(QTextFormat::BlockAlignment)) {
        const Qt::Alignment al = bf.alignment() & Qt::AlignHorizontal_Mask;
        a << (al & Qt::AlignHCenter   ? QStringLiteral("center")
              : al & Qt::AlignJustify ? QStringLiteral("justify")
              : al & Qt::AlignRight   ? QStringLiteral("right")
                                      : QStringLiteral("left"));
    }
    if (QTextList* list = block.textList()) {
        // Qt's list styles are negative, so negating them gives 1 for ListDisc and 4 for
        // ListDecimal; "list4.2" is a decimal list at indent 2.
        const int style = -static_cast<int>(list->format().style());
        a << QStringLiteral("list%1.%2").arg(style).arg(list->format().indent());
    }
    if (bf.leftMargin() != 0) a << QStringLiteral("li=") + QString::number(bf.leftMargin());
    if (bf.textIndent() != 0) a << QStringLiteral("fi=") + QString::number(bf.textIndent());
    return a.join(u',');
}

// The document as text with formats: paragraphs separated by '\n', each
// starting with "<block formats>" when it has any, runs with formats written as
// "[formats]text" and a plain run after a formatted one as "[]text".
inline QString describe(const QTextDocument& doc) {
    QStringList blocks;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QString s;
        const QString bf = describeBlock(block);
        if (!bf.isEmpty()) s += u'<' + bf + u'>';
        bool formatted = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString cf = describeChar(it.fragment().charFormat());
            // A bracket opens every formatted run and also the first plain run after one, so
            // plain, bold, plain fragments give "a[b]b[]c".
            if (!cf.isEmpty() || formatted) s += u'[' + cf + u']';
            formatted = !cf.isEmpty();
            s += it.fragment().text();
        }
        blocks << s;
    }
    return blocks.join(u'\n');
}

} // namespace richtext::test
