#include "richtext/RtfWriter.h"

#include "richtext/CodePage.h"

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

namespace richtext {

namespace {

// Fallback bytes after \uN are written in this code page, for readers that do
// not understand \u.
constexpr int kCodePage = 936;

// Characters a body never keeps: control characters (tab and line ends are
// written as control words before this is asked) and the placeholder of an
// embedded object, which is not kept either.
bool notCarried(char16_t c) {
    // C0 controls, DEL and U+FFFC are dropped; everything from 0x20 up except these is kept.
    return c < 0x20 || c == 0x7F || c == QChar::ObjectReplacementCharacter;
}

// Character formatting as RTF sees it. Index -1 / 0 means "not set".
struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    // 1 is superscript, -1 is subscript and 0 is neither.
    int vertical = 0;
    int font = -1;
    // Size in RTF half-points (\fs); fg and bg index colors_, where 0 is automatic.
    int halfPoints = 0;
    int fg = 0;
    int bg = 0;
};

// Takes the first non-empty entry of fontFamilies, else the single FontFamily property; an empty
// result leaves CharState::font at -1.
QString familyOf(const QTextCharFormat& format) {
    const QStringList families = format.fontFamilies().toStringList();
    for (const QString& family : families)
        if (!family.isEmpty()) return family;
    return format.property(QTextFormat::FontFamily).toString();
}

// NoBrush and invalid colours become an invalid QColor, which colorIndex maps to 0. Alpha is
// dropped, so colours differing only in alpha share one table entry.
QColor colorOf(const QBrush& brush) {
    if (brush.style() == Qt::NoBrush) return QColor();
    QColor c = brush.color();
    return c.isValid() ? QColor(c.red(), c.green(), c.blue()) : QColor();
}

// The returned values are RTF \levelnfc codes; writeListTable tests for 23 to choose bullet level
// text.
int levelNfc(QTextListFormat::Style style) {
    switch (style) {
    case QTextListFormat::ListDecimal:
        return 0;
    case QTextListFormat::ListUpperRoman:
        return 1;
    case QTextListFormat::ListLowerRoman:
        return 2;
    case QTextListFormat::ListUpperAlpha:
        return 3;
    case QTextListFormat::ListLowerAlpha:
        return 4;
    default:
        return 23; // bullet
    }
}

class Writer {
public:
    explicit Writer(const QTextDocument& doc) : doc_(doc) {}
    QByteArray write();

private:
    void collect();
    int fontIndex(const QString& family);
    int colorIndex(const QColor& color);
    CharState stateOf(const QTextCharFormat& format);

    // Sets delimit_ because a control word ends at the next non-letter, non-digit; literal then
    // inserts a space before a plain character.
    void word(const char* w) {
        out_ += w;
        delimit_ = true;
    }
    void word(const char* w, long long n) {
        out_ += w;
        out_ += QByteArray::number(n);
        delimit_ = true;
    }
    // raw and hexByte output ends unambiguously (\'hh has fixed length), so no separating space is
    // needed after it.
    void raw(const char* s) {
        out_ += s;
        delimit_ = false;
    }
    void literal(char c) {
        if (delimit_) out_ += ' ';
        out_ += c;
        delimit_ = false;
    }
    void hexByte(unsigned char b) {
        static const char digits[] = "0123456789abcdef";
        out_ += "\\'";
        out_ += digits[b >> 4];
        out_ += digits[b & 15];
        delimit_ = false;
    }
    void unicode(char16_t c, const QByteArray& fallback);
    void text(const QString& s);
    void changeTo(const CharState& next);
    void writeFontTable();
    void writeColorTable();
    void writeListTable();
    void writeBlock(const QTextBlock& block);

    const QTextDocument& doc_;
    QByteArray out_;
    bool delimit_ = false;
    int uc_ = 1;

    QStringList fonts_;
    std::vector<QColor> colors_; // index 0 is automatic
    std::vector<QTextList*> lists_;
    // Code-page fallback bytes per character, cached once; an empty entry means encoding failed
    // and '?' is written.
    std::unordered_map<char16_t, QByteArray> fallback_;
    CharState current_;
};

// Linear search; index 0 is the document default font, which \deff0 names.
int Writer::fontIndex(const QString& family) {
    const qsizetype i = fonts_.indexOf(family);
    if (i >= 0) return static_cast<int>(i);
    fonts_.append(family);
    return static_cast<int>(fonts_.size() - 1);
}

// Searches from 1, so the automatic slot never matches a real colour.
int Writer::colorIndex(const QColor& color) {
    if (!color.isValid()) return 0;
    for (size_t i = 1; i < colors_.size(); ++i)
        if (colors_[i] == color) return static_cast<int>(i);
    colors_.push_back(color);
    return static_cast<int>(colors_.size() - 1);
}

// Registers fonts and colours as a side effect, which collect relies on. Weights of DemiBold and
// above count as bold. Sizes are rounded to half-points: 10.5 pt gives \fs21, clamped to 1..3276.
CharState Writer::stateOf(const QTextCharFormat& format) {
    CharState s;
    s.bold = format.fontWeight() >= QFont::DemiBold;
    s.italic = format.fontItalic();
    s.underline = format.fontUnderline();
    s.strike = format.fontStrikeOut();
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        s.vertical = 1;
    else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
        s.vertical = -1;
    const QString family = familyOf(format);
    if (!family.isEmpty()) s.font = fontIndex(family);
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        s.halfPoints =
            std::clamp(static_cast<int>(std::lround(format.fontPointSize() * 2)), 1, 3276);
    s.fg = colorIndex(colorOf(format.foreground()));
    s.bg = colorIndex(colorOf(format.background()));
    return s;
}

// Fonts, colours and lists in order of first use, so the output depends only on
// the document.
void Writer::collect() {
    // The empty QColor that follows fills the automatic slot 0, which \colortbl writes as the
    // leading ';'.
    fonts_.append(doc_.defaultFont().family());
    colors_.emplace_back();
    for (QTextBlock block = doc_.begin(); block.isValid(); block = block.next()) {
        if (QTextList* list = block.textList())
            if (std::find(lists_.begin(), lists_.end(), list) == lists_.end())
                lists_.push_back(list);
        // The result is discarded; the call only fills fonts_ and colors_.
        for (auto it = block.begin(); !it.atEnd(); ++it)
            stateOf(it.fragment().charFormat());
    }
}

void Writer::unicode(char16_t c, const QByteArray& fallback) {
    const int uc = fallback.isEmpty() ? 1 : static_cast<int>(fallback.size());
    if (uc != uc_) {
        word("\\uc", uc);
        uc_ = uc;
    }
    word("\\u", static_cast<short>(c));
    if (fallback.isEmpty()) {
        raw("?");
    } else {
        for (char b : fallback)
            hexByte(static_cast<unsigned char>(b));
    }
}

void Writer::text(const QString& s) {
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\' || c == '{' || c == '}') {
                out_ += '\\';
                out_ += static_cast<char>(c);
                delimit_ = false;
            } else {
                literal(static_cast<char>(c));
            }
            continue;
        }
        switch (c) {
        case '\t':
            word("\\tab");
            continue;
        case QChar::LineSeparator:
        case QChar::ParagraphSeparator:
        case '\n':
            word("\\line");
            continue;
        case 0x00A0:
            raw("\\~");
            continue;
        case 0x2011:
            raw("\\_");
            continue;
        default:
            break;
        }
        if (notCarried(c)) continue;
        // The bounds check keeps a trailing high surrogate from reading past the end.
        if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate()) {
            unicode(c, QByteArray());
            unicode(s[++i].unicode(), QByteArray());
            continue;
        }
        if (QChar::isSurrogate(c)) {
            unicode(QChar::ReplacementCharacter, QByteArray());
            continue;
        }
        auto it = fallback_.find(c);
        if (it == fallback_.end()) {
            QByteArray bytes;
            // A character the code page cannot encode gets empty bytes, so unicode() writes '?'.
            if (!encodeCodePage(kCodePage, QString(QChar(c)), &bytes)) bytes.clear();
            it = fallback_.emplace(c, bytes).first;
        }
        unicode(c, it->second);
    }
}

// Writes only the attributes that differ from current_, which persists across paragraphs because
// \pard does not reset character formatting. For example, going from font 2, \fs24, bold to no
// font, \fs24, bold gives \plain, then \fs24\b.
void Writer::changeTo(const CharState& next) {
    CharState& cur = current_;
    if ((cur.font >= 0 && next.font < 0) || (cur.halfPoints > 0 && next.halfPoints == 0)) {
        // Only \plain takes a font or size back to "not set".
        word("\\plain");
        cur = CharState();
    }
    if (next.font != cur.font) word("\\f", next.font);
    if (next.halfPoints != cur.halfPoints) word("\\fs", next.halfPoints);
    if (next.bold != cur.bold) word(next.bold ? "\\b" : "\\b0");
    if (next.italic != cur.italic) word(next.italic ? "\\i" : "\\i0");
    if (next.underline != cur.underline) word(next.underline ? "\\ul" : "\\ulnone");
    if (next.strike != cur.strike) word(next.strike ? "\\strike" : "\\strike0");
    if (next.vertical != cur.vertical)
        word(next.vertical > 0 ? "\\super" : next.vertical < 0 ? "\\sub" : "\\nosupersub");
    if (next.fg != cur.fg) word("\\cf", next.fg);
    if (next.bg != cur.bg) word("\\highlight", next.bg);
    cur = next;
}

void Writer::writeFontTable() {
    raw("{\\fonttbl");
    for (qsizetype i = 0; i < fonts_.size(); ++i) {
        QString name = fonts_[i];
        name.remove(u';');
        bool ascii = true;
        for (QChar c : name)
            if (c.unicode() >= 0x7F || c.unicode() < 0x20) ascii = false;
        QByteArray bytes;
        const bool local = !ascii && encodeCodePage(kCodePage, name, &bytes);
        // \uc is scoped to the group: what the font name sets ends with it.
        const int uc = uc_;
        raw("{");
        word("\\f", i);
        word("\\fnil");
        word("\\fcharset", local ? charsetForCodePage(kCodePage) : 0);
        if (local) {
            for (char b : bytes) {
                const auto u = static_cast<unsigned char>(b);
                if (u >= 0x80)
                    hexByte(u);
                else
                    text(QString(QChar(u)));
            }
        } else {
            text(name);
        }
        raw(";}");
        uc_ = uc;
    }
    // This Symbol entry gets index fonts_.size(), one past the collected fonts, which is the same
    // index writeBlock uses for the \'b7 bullet.
    if (!lists_.empty()) {
        // For the bullet of readers that show list text themselves.
        raw("{");
        word("\\f", fonts_.size());
        word("\\fnil");
        word("\\fcharset", 2);
        text(QStringLiteral("Symbol"));
        raw(";}");
    }
    raw("}\n");
}

// Entries follow colors_ order, so the \cf and \highlight numbers from colorIndex match table
// positions.
void Writer::writeColorTable() {
    raw("{\\colortbl ;");
    for (size_t i = 1; i < colors_.size(); ++i) {
        word("\\red", colors_[i].red());
        word("\\green", colors_[i].green());
        word("\\blue", colors_[i].blue());
        raw(";");
    }
    raw("}\n");
}

// Each QTextList becomes one RTF list (and one override with the same number);
// all nine levels share the list's numbering style.
void Writer::writeListTable() {
    // List ids are the lists_ position plus 1, the same numbers writeBlock uses for \ls.
    if (lists_.empty()) return;
    raw("{\\*\\listtable");
    for (size_t i = 0; i < lists_.size(); ++i) {
        const int nfc = levelNfc(lists_[i]->format().style());
        const int uc = uc_;
        raw("\n{");
        word("\\list");
        word("\\listtemplateid", static_cast<long long>(i + 1));
        for (int level = 0; level < 9; ++level) {
            raw("{");
            word("\\listlevel");
            word("\\levelnfc", nfc);
            word("\\levelnfcn", nfc);
            word("\\leveljc0");
            word("\\levelfollow0");
            word("\\levelstartat1");
            raw("{");
            word("\\leveltext");
            // The bullet text is a length byte of 1 and U+2022. The numbered text is a length byte
            // of 2, a placeholder for the level's own number, and '.'; \levelnumbers \'01 marks
            // that placeholder's offset.
            if (nfc == 23) {
                hexByte(1);
                unicode(0x2022, QByteArray());
                raw(";}{\\levelnumbers;}");
            } else {
                hexByte(2);
                hexByte(static_cast<unsigned char>(level));
                raw(".;}{\\levelnumbers");
                hexByte(1);
                raw(";}");
            }
            // A hanging indent of 360 twips at 720 plus 360 per level, for example 1800 at level
            // 3; writeBlock writes the same values.
            word("\\fi", -360);
            word("\\li", 720 + 360 * level);
            raw("}");
        }
        raw("{\\listname ;}");
        word("\\listid", static_cast<long long>(i + 1));
        raw("}");
        uc_ = uc;
    }
    // Each override maps \ls N one-to-one onto \listid N.
    raw("}\n{\\*\\listoverridetable");
    for (size_t i = 0; i < lists_.size(); ++i) {
        raw("{");
        word("\\listoverride");
        word("\\listid", static_cast<long long>(i + 1));
        word("\\listoverridecount0");
        word("\\ls", static_cast<long long>(i + 1));
        raw("}");
    }
    raw("}\n");
}

void Writer::writeBlock(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    // \pard clears the previous paragraph's properties, so each block states its own.
    word("\\pard");
    // Some readers forget \uc at paragraph starts; say it again in each one.
    uc_ = 0;
    if (format.hasProperty(QTextFormat::BlockAlignment)) {
        // Alignment is written only when the block sets it; Left and Leading fall through to \ql.
        const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
        if (align & Qt::AlignHCenter)
            word("\\qc");
        else if (align & Qt::AlignJustify)
            word("\\qj");
        else if (align & (Qt::AlignRight | Qt::AlignTrailing))
            word("\\qr");
        else
            word("\\ql");
    }
    QTextList* list = block.textList();
    if (list) {
        // collect added every block's list, so the search always finds it.
        const int index =
            static_cast<int>(std::find(lists_.begin(), lists_.end(), list) - lists_.begin());
        // QTextListFormat indents start at 1; they are clamped onto the nine RTF levels, so indent
        // 3 gives \ilvl2 and \li1440.
        const int level = std::clamp(list->format().indent() - 1, 0, 8);
        word("\\ls", index + 1);
        word("\\ilvl", level);
        word("\\fi", -360);
        word("\\li", 720 + 360 * level);
        const int uc = uc_;
        // \listtext carries the visible marker for readers that ignore the list table.
        raw("{");
        word("\\listtext");
        if (list->format().style() == QTextListFormat::ListDisc ||
            list->format().style() == QTextListFormat::ListCircle ||
            list->format().style() == QTextListFormat::ListSquare) {
            word("\\f", fonts_.size());
            hexByte(0xB7);
        } else {
            text(list->itemText(block));
        }
        word("\\tab");
        raw("}");
        uc_ = uc;
    } else {
        // 15 twips per pixel corresponds to 96 dpi, so 24 px becomes 360 twips. List paragraphs
        // use the list indent instead of these margins.
        const auto twips = [](qreal px) { return std::lround(px * 15); };
        if (format.leftMargin() != 0) word("\\li", twips(format.leftMargin()));
        if (format.rightMargin() != 0) word("\\ri", twips(format.rightMargin()));
        if (format.textIndent() != 0) word("\\fi", twips(format.textIndent()));
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // Image fragments are skipped, along with their placeholder character.
        if (fragment.charFormat().isImageFormat()) continue;
        changeTo(stateOf(fragment.charFormat()));
        text(fragment.text());
    }
    // Every paragraph, the last one too, ends with \par: a final \par closes
    // the last paragraph rather than opening an empty one.
    raw("\\par\n");
}

QByteArray Writer::write() {
    collect();
    raw("{\\rtf1\\ansi");
    word("\\ansicpg", kCodePage);
    word("\\deff0");
    raw("\n");
    writeFontTable();
    writeColorTable();
    writeListTable();
    word("\\viewkind4");
    word("\\uc1");
    uc_ = 1;
    raw("\n");
    for (QTextBlock block = doc_.begin(); block.isValid(); block = block.next())
        writeBlock(block);
    raw("}\n");
    return out_;
}

} // namespace

QByteArray writeRtf(const QTextDocument& doc) {
    Writer writer(doc);
    return writer.write();
}

// Compacts the text in place, with out never ahead of i. Tab and newline are kept, other uncarried
// characters are dropped, surrogate pairs are copied whole and lone surrogates become U+FFFD, as
// text() does.
QString storedPlainText(const QTextDocument& doc) {
    QString text = doc.toPlainText();
    QChar* p = text.data();
    const qsizetype n = text.size();
    qsizetype out = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c != '\t' && c != '\n' && notCarried(c)) continue;
        if (QChar::isHighSurrogate(c) && i + 1 < n && p[i + 1].isLowSurrogate()) {
            p[out++] = p[i++];
            p[out++] = p[i];
            continue;
        }
        p[out++] = QChar::isSurrogate(c) ? QChar(QChar::ReplacementCharacter) : p[i];
    }
    text.truncate(out);
    return text;
}

} // namespace richtext
