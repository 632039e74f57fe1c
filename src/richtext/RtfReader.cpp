/*
 * Reads RTF bytes into a QTextDocument in a single forward pass that keeps a stack of group
 * states, each holding character and paragraph properties and the destination that receives text.
 * run sorts bytes into braces, control words or symbols, and literal text; 8-bit bytes and \'hh
 * escapes collect in bytes_ and are decoded by code page only when something else intervenes, so a
 * double-byte character split across escapes joins up. Decoded text goes to sinkText, which routes
 * it to the font table, the colour table or the document. Document text gathers in run_ while its
 * character properties stay equal, and each paragraph end flushes the run and sets the block and
 * list format from tables read earlier. readRtf wraps the parse in one edit block with undo off,
 * and sends input not starting with {\rtf to readPlainText.
 */
#include "richtext/RtfReader.h"

#include "richtext/CodePage.h"

#include <QColor>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace richtext {

namespace {

// Groups nested deeper than this are skipped (their braces are still counted),
// so hostile input cannot make the state stack grow without bound.
constexpr int kMaxDepth = 1000;
// Longest control word we keep; longer ones are consumed and ignored.
constexpr int kMaxWordLength = 32;
// Numeric parameters are clamped to this range.
constexpr long long kMaxParam = 2147483647LL;

// Where text in the current group goes; a group inherits its parent's destination, and a
// destination word changes it for that group only, since closeGroup pops it.
enum class Dest : unsigned char {
    Text,          // document text
    Skip,          // a destination whose contents we ignore
    FontTable,     // \fonttbl
    ColorTable,    // \colortbl
    ListTable,     // \listtable
    OverrideTable, // \listoverridetable
    Pn,            // {\*\pn ...}: old-style paragraph numbering properties
};

// None means the paragraph is not in a list; every other kind maps to a Qt list style through
// listStyle.
enum class ListKind : unsigned char {
    None,
    Bullet,
    Decimal,
    LowerAlpha,
    UpperAlpha,
    LowerRoman,
    UpperRoman,
};

// Compared as a whole by documentText: any field that differs from the current run's, even an
// unused font index, starts a new run.
struct CharProps {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    signed char vertical = 0; // 1 superscript, -1 subscript
    int font = -1;            // index into the font table, -1 when none chosen
    int halfPoints = 0;       // 0 when no size chosen
    int fg = 0;               // colour table index, 0 = automatic
    int bg = 0;
    bool operator==(const CharProps&) const = default;
};

// Twips are 1/1440 inch. A nonzero ls takes precedence over the pn fields in resolveList.
struct ParaProps {
    int align = -1; // -1 unset, else Qt alignment flag
    int leftTwips = 0;
    int rightTwips = 0;
    int firstTwips = 0;
    ListKind pnKind = ListKind::None; // from {\*\pn ...}
    int pnLevel = 0;
    int ls = 0; // word-processor list reference (\lsN), 0 = none
    int ilvl = 0;
};

struct State {
    CharProps chr;
    ParaProps para;
    Dest dest = Dest::Text;
    int uc = 1;
    bool dbch = false; // \dbch: East Asian text follows, \ab and \ai apply to it
};

// charset stays -1 when the entry has no \fcharset, which makes currentCodePage use the document
// code page for that font.
struct FontEntry {
    QString name;
    int charset = -1;
};

// Each control word the parser acts on; several spellings share one value through the keywords
// table, so every underline style reads as Ul, \hich as Loch, \sect as Page and \row as Par.
enum class Kw {
    Unknown,
    SkipDest,
    // document
    Rtf,
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCpg,
    Uc,
    U,
    Bin,
    FontTbl,
    ColorTbl,
    ListTable,
    ListOverrideTable,
    F,
    FCharset,
    Red,
    Green,
    Blue,
    // lists
    Pn,
    PnLvlBlt,
    PnLvlBody,
    PnLvl,
    PnDec,
    PnLcLtr,
    PnUcLtr,
    PnLcRm,
    PnUcRm,
    Ls,
    Ilvl,
    List,
    ListLevel,
    LevelNfc,
    ListId,
    // character formatting
    Plain,
    B,
    I,
    Ab,
    Ai,
    Dbch,
    Loch,
    Ul,
    UlNone,
    Strike,
    V,
    Super,
    Sub,
    NoSuperSub,
    Fs,
    Cf,
    Cb,
    // paragraph formatting
    Pard,
    Ql,
    Qc,
    Qr,
    Qj,
    Li,
    Ri,
    Fi,
    // breaks and special characters
    Par,
    Page,
    Line,
    Tab,
    Cell,
    Emdash,
    Endash,
    Bullet,
    Lquote,
    Rquote,
    Ldblquote,
    Rdblquote,
    Emspace,
    Enspace,
    Qmspace,
    Zwj,
    Zwnj,
    LtrMark,
    RtlMark,
};

// Built once on first use. The keys view string literals, so they live as long as the table. Words
// absent from it become Kw::Unknown and are ignored, unless \* came right before them, which makes
// their group skipped.
const std::unordered_map<std::string_view, Kw>& keywords() {
    static const std::unordered_map<std::string_view, Kw> table = [] {
        std::unordered_map<std::string_view, Kw> t = {
            {"rtf", Kw::Rtf},
            {"ansi", Kw::Ansi},
            {"mac", Kw::Mac},
            {"pc", Kw::Pc},
            {"pca", Kw::Pca},
            {"ansicpg", Kw::AnsiCpg},
            {"uc", Kw::Uc},
            {"u", Kw::U},
            {"bin", Kw::Bin},
            {"fonttbl", Kw::FontTbl},
            {"colortbl", Kw::ColorTbl},
            {"listtable", Kw::ListTable},
            {"listoverridetable", Kw::ListOverrideTable},
            {"f", Kw::F},
            {"fcharset", Kw::FCharset},
            {"red", Kw::Red},
            {"green", Kw::Green},
            {"blue", Kw::Blue},
            {"pn", Kw::Pn},
            {"pnlvlblt", Kw::PnLvlBlt},
            {"pnlvlbody", Kw::PnLvlBody},
            {"pnlvl", Kw::PnLvl},
            {"pndec", Kw::PnDec},
            {"pnlcltr", Kw::PnLcLtr},
            {"pnucltr", Kw::PnUcLtr},
            {"pnlcrm", Kw::PnLcRm},
            {"pnucrm", Kw::PnUcRm},
            {"ls", Kw::Ls},
            {"ilvl", Kw::Ilvl},
            {"list", Kw::List},
            {"listlevel", Kw::ListLevel},
            {"levelnfc", Kw::LevelNfc},
            {"levelnfcn", Kw::LevelNfc},
            {"listid", Kw::ListId},
            {"plain", Kw::Plain},
            {"b", Kw::B},
            {"i", Kw::I},
            {"ab", Kw::Ab},
            {"ai", Kw::Ai},
            {"dbch", Kw::Dbch},
            {"loch", Kw::Loch},
            {"hich", Kw::Loch},
            {"ul", Kw::Ul},
            {"uld", Kw::Ul},
            {"uldash", Kw::Ul},
            {"uldashd", Kw::Ul},
            {"uldashdd", Kw::Ul},
            {"uldb", Kw::Ul},
            {"ulhwave", Kw::Ul},
            {"ulldash", Kw::Ul},
            {"ulth", Kw::Ul},
            {"ulthd", Kw::Ul},
            {"ulthdash", Kw::Ul},
            {"ulw", Kw::Ul},
            {"ulwave", Kw::Ul},
            {"ulnone", Kw::UlNone},
            {"strike", Kw::Strike},
            {"striked", Kw::Strike},
            {"v", Kw::V},
            {"super", Kw::Super},
            {"sub", Kw::Sub},
            {"nosupersub", Kw::NoSuperSub},
            {"fs", Kw::Fs},
            {"cf", Kw::Cf},
            {"cb", Kw::Cb},
            {"highlight", Kw::Cb},
            {"chcbpat", Kw::Cb},
            {"pard", Kw::Pard},
            {"ql", Kw::Ql},
            {"qc", Kw::Qc},
            {"qr", Kw::Qr},
            {"qj", Kw::Qj},
            {"qd", Kw::Qj},
            {"li", Kw::Li},
            {"lin", Kw::Li},
            {"ri", Kw::Ri},
            {"rin", Kw::Ri},
            {"fi", Kw::Fi},
            {"par", Kw::Par},
            {"row", Kw::Par},
            {"nestrow", Kw::Par},
            {"page", Kw::Page},
            {"sect", Kw::Page},
            {"line", Kw::Line},
            {"tab", Kw::Tab},
            {"cell", Kw::Cell},
            {"nestcell", Kw::Cell},
            {"emdash", Kw::Emdash},
            {"endash", Kw::Endash},
            {"bullet", Kw::Bullet},
            {"lquote", Kw::Lquote},
            {"rquote", Kw::Rquote},
            {"ldblquote", Kw::Ldblquote},
            {"rdblquote", Kw::Rdblquote},
            {"emspace", Kw::Emspace},
            {"enspace", Kw::Enspace},
            {"qmspace", Kw::Qmspace},
            {"zwj", Kw::Zwj},
            {"zwnj", Kw::Zwnj},
            {"ltrmark", Kw::LtrMark},
            {"rtlmark", Kw::RtlMark},
        };
        // Destinations whose contents are never document text.
        for (std::string_view d : {"author",
                                   "annotation",
                                   "atnauthor",
                                   "atndate",
                                   "atnid",
                                   "atnparent",
                                   "atnref",
                                   "atntime",
                                   "atrfend",
                                   "atrfstart",
                                   "background",
                                   "bkmkend",
                                   "bkmkstart",
                                   "buptim",
                                   "category",
                                   "colorschememapping",
                                   "comment",
                                   "company",
                                   "creatim",
                                   "datafield",
                                   "datastore",
                                   "defchp",
                                   "defpap",
                                   "do",
                                   "doccomm",
                                   "docvar",
                                   "dptxbxtext",
                                   "falt",
                                   "fchars",
                                   "ffdeftext",
                                   "ffentrymcr",
                                   "ffexitmcr",
                                   "ffformat",
                                   "ffhelptext",
                                   "ffl",
                                   "ffname",
                                   "ffstattext",
                                   "file",
                                   "filetbl",
                                   "fldinst",
                                   "fontemb",
                                   "fontfile",
                                   "footer",
                                   "footerf",
                                   "footerl",
                                   "footerr",
                                   "footnote",
                                   "formfield",
                                   "ftncn",
                                   "ftnsep",
                                   "ftnsepc",
                                   "aftncn",
                                   "aftnsep",
                                   "aftnsepc",
                                   "generator",
                                   "gridtbl",
                                   "header",
                                   "headerf",
                                   "headerl",
                                   "headerr",
                                   "hlinkbase",
                                   "info",
                                   "keywords",
                                   "latentstyles",
                                   "lchars",
                                   "levelnumbers",
                                   "leveltext",
                                   "lfolevel",
                                   "linkval",
                                   "listname",
                                   "listpicture",
                                   "listtext",
                                   "manager",
                                   "mmathPr",
                                   "nesttableprops",
                                   "nextfile",
                                   "nonesttables",
                                   "nonshppict",
                                   "objalias",
                                   "objclass",
                                   "objdata",
                                   "object",
                                   "objname",
                                   "objsect",
                                   "objtime",
                                   "oldcprops",
                                   "oldpprops",
                                   "oldsprops",
                                   "oldtprops",
                                   "operator",
                                   "panose",
                                   "password",
                                   "passwordhash",
                                   "pgdsctbl",
                                   "pict",
                                   "pnseclvl",
                                   "pntext",
                                   "pntxta",
                                   "pntxtb",
                                   "printim",
                                   "private",
                                   "propname",
                                   "protusertbl",
                                   "pxe",
                                   "revtbl",
                                   "revtim",
                                   "rsidtbl",
                                   "rxe",
                                   "shp",
                                   "shpgrp",
                                   "shpinst",
                                   "shppict",
                                   "shprslt",
                                   "shptxt",
                                   "sn",
                                   "sp",
                                   "stylesheet",
                                   "subject",
                                   "sv",
                                   "tc",
                                   "template",
                                   "themedata",
                                   "title",
                                   "txe",
                                   "userprops",
                                   "wgrffmtfilter",
                                   "windowcaption",
                                   "writereservation",
                                   "writereservhash",
                                   "xe",
                                   "xform",
                                   "xmlattrname",
                                   "xmlattrvalue",
                                   "xmlclose",
                                   "xmlname",
                                   "xmlnstbl",
                                   "xmlopen",
                                   "ud",
                                   "htmltag",
                                   "mhtmltag"})
            t.emplace(d, Kw::SkipDest);
        return t;
    }();
    return table;
}

// Bullet, and any kind not named here, maps to a filled disc.
QTextListFormat::Style listStyle(ListKind kind) {
    switch (kind) {
    case ListKind::Decimal:
        return QTextListFormat::ListDecimal;
    case ListKind::LowerAlpha:
        return QTextListFormat::ListLowerAlpha;
    case ListKind::UpperAlpha:
        return QTextListFormat::ListUpperAlpha;
    case ListKind::LowerRoman:
        return QTextListFormat::ListLowerRoman;
    case ListKind::UpperRoman:
        return QTextListFormat::ListUpperRoman;
    default:
        return QTextListFormat::ListDisc;
    }
}

// \levelnfc values to list kinds.
ListKind kindForNfc(int nfc) {
    // Values 0 to 4 are the numbered styles; every other value becomes Bullet, so number formats
    // with no Qt style show as bullets.
    switch (nfc) {
    case 0:
        return ListKind::Decimal;
    case 1:
        return ListKind::UpperRoman;
    case 2:
        return ListKind::LowerRoman;
    case 3:
        return ListKind::UpperAlpha;
    case 4:
        return ListKind::LowerAlpha;
    default:
        return ListKind::Bullet;
    }
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only called after isHex accepted c, so any byte that is not a digit or a lower-case letter here
// is A to F.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// ASCII only, whatever the locale; a control word ends at the first byte outside a-z and A-Z.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Keeps document text to what a body can store: no control characters but tab
// (and '\n' in plain text, where it separates paragraphs), no object
// replacement character without its object, no paragraph
// separator inside a paragraph, no unpaired surrogates.
void sanitize(QString* text, bool keepNewlines) {
    // Filters in place with a read index i and a write index out that never passes it, then
    // truncates; e.g. "a", U+0001, "b" becomes "ab".
    QChar* p = text->data();
    const qsizetype n = text->size();
    qsizetype out = 0;
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = p[i];
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && !(keepNewlines && u == '\n')) || u == 0x7F ||
            u == QChar::ObjectReplacementCharacter)
            continue;
        // A paragraph separator inside an inserted run would split the block; in plain text it
        // becomes '\n', in RTF runs a line separator.
        if (u == QChar::ParagraphSeparator) {
            c = keepNewlines ? QChar(u'\n') : QChar(QChar::LineSeparator);
        } else if (c.isHighSurrogate()) {
            // A valid pair is copied both halves at once, moving i past the low half; a lone high
            // or low half becomes U+FFFD.
            if (i + 1 < n && p[i + 1].isLowSurrogate()) {
                p[out++] = c;
                c = p[++i];
            } else {
                c = QChar::ReplacementCharacter;
            }
        } else if (c.isLowSurrogate()) {
            c = QChar::ReplacementCharacter;
        }
        p[out++] = c;
    }
    text->truncate(out);
}

// Holds all parse state for one document; made per readRtf call and run once. data_ points into
// the caller's QByteArray, which must outlive the parser.
class Parser {
public:
    Parser(const QByteArray& bytes, QTextDocument* doc)
        : data_(bytes.constData()), size_(bytes.size()), cursor_(doc) {}

    void run(qsizetype start);

private:
    State& top() { return states_.back(); }
    // True inside groups beyond kMaxDepth or in an ignored destination. Needs states_ to be
    // non-empty, which run ensures by calling it only after the first group opened.
    bool skipping() const { return overflow_ > 0 || states_.back().dest == Dest::Skip; }

    void openGroup();
    void closeGroup();
    void parseControl();
    void parseText();
    void skipRaw();
    void controlWord(std::string_view word, bool hasParam, int param);
    void controlSymbol(char c);

    int currentCodePage() const;
    void emitByte(char b);
    void emitChar(char16_t c);
    void flushBytes();
    void sinkText(QStringView text);
    void documentText(QStringView text);

    void endParagraph();
    void startPendingParagraph();
    void flushRun();
    void applyBlockFormat(const ParaProps& para);
    ListKind resolveList(const ParaProps& para, int* level) const;
    QTextCharFormat charFormat(const CharProps& props) const;

    const char* data_;
    qsizetype size_;
    qsizetype pos_ = 0;
    bool done_ = false;

    std::vector<State> states_;
    int overflow_ = 0;         // groups opened beyond kMaxDepth
    int skipChars_ = 0;        // fallback characters still to skip after \u
    bool starPending_ = false; // saw \* and no control word since

    int ansiCodePage_ = 1252;
    std::unordered_map<int, FontEntry> fonts_;
    // Index from the last \fN inside the font table, -1 before any; fontName_ gathers that entry's
    // name until its ';'.
    int fontInTable_ = -1;
    QString fontName_;
    // Colour table entries in order; charFormat never uses index 0, which stands for automatic
    // colour.
    std::vector<QColor> colors_;
    // -1 marks a component not given yet for the entry being read.
    int red_ = -1, green_ = -1, blue_ = -1;

    // \listtable: list id -> kind of each level; \listoverridetable: \ls -> list id.
    std::unordered_map<int, std::vector<ListKind>> lists_;
    // Levels of the \list being read, at most nine; listId_ and inList_ say which list they belong
    // to. overrideListId_ is the last \listid seen in the override table, given to the next \ls.
    std::vector<ListKind> listLevels_;
    int listId_ = 0;
    bool inList_ = false;
    std::unordered_map<int, int> overrides_;
    int overrideListId_ = 0;

    CodePageDecoder decoder_;
    QByteArray bytes_; // \'hh and 8-bit bytes waiting to be decoded together
    // Code page the pending bytes were gathered under; a change of page flushes them first, so
    // each batch decodes with one page.
    int bytesCodePage_ = 1252;

    QTextCursor cursor_;
    // Text not yet inserted, all of it in runProps_; flushRun inserts it with one format.
    QString run_;
    CharProps runProps_;
    // Set after a paragraph end: the new block is inserted only when more text or another
    // paragraph end follows, so a final \par adds no empty paragraph.
    bool pendingParagraph_ = false;
    // By level, the lists that consecutive list paragraphs join, with the \ls
    // number they came from (-1 for {\*\pn ...} numbering).
    struct OpenList {
        QTextList* list = nullptr;
        int key = -1;
    };
    std::vector<OpenList> openLists_;
};

void Parser::run(qsizetype start) {
    pos_ = start;
    states_.reserve(64);
    // Braces are handled before the skip check, so nesting stays counted inside skipped groups,
    // and skipRaw stops at every brace.
    while (pos_ < size_ && !done_) {
        const char c = data_[pos_];
        if (c == '{') {
            ++pos_;
            openGroup();
        } else if (c == '}') {
            ++pos_;
            closeGroup();
        } else if (states_.empty()) {
            ++pos_; // text before the first group; only possible for odd input
        } else if (skipping()) {
            skipRaw();
        } else if (c == '\\') {
            parseControl();
        } else {
            parseText();
        }
    }
    // Input with no group at all still needs a state for top() below.
    if (states_.empty()) states_.emplace_back();
    // Pending bytes go into the last run and the run into the document before the block format,
    // because applyBlockFormat formats the block the cursor is in.
    flushBytes();
    flushRun();
    // A \par right before the end closes the last paragraph rather than
    // starting an empty one, as rich-edit controls and word processors read it.
    if (!pendingParagraph_) applyBlockFormat(top().para);
}

void Parser::openGroup() {
    flushBytes();
    skipChars_ = 0;
    starPending_ = false;
    if (states_.empty()) {
        states_.emplace_back();
        return;
    }
    // Beyond kMaxDepth only a counter moves, so skipping() stays true until those groups close and
    // their contents are dropped.
    if (overflow_ > 0 || static_cast<int>(states_.size()) >= kMaxDepth) {
        ++overflow_;
        return;
    }
    states_.push_back(states_.back());
}

void Parser::closeGroup() {
    flushBytes();
    skipChars_ = 0;
    starPending_ = false;
    if (overflow_ > 0) {
        --overflow_;
        return;
    }
    if (states_.empty()) return;
    const State closed = states_.back();
    // Uses the closing group's destination, so a font entry in its own group with no ';', as {\f0
    // Arial}, still gets its name.
    if (closed.dest == Dest::FontTable && fontInTable_ >= 0 && !fontName_.trimmed().isEmpty()) {
        // A font entry without its closing ';'.
        fonts_[fontInTable_].name = fontName_.trimmed();
        fontName_.clear();
    }
    // Closing the outermost group stops run, so bytes after the document are ignored; its state
    // stays on the stack for the final formatting.
    if (states_.size() == 1) {
        done_ = true; // the document group is closed; anything after it is not RTF
        return;
    }
    states_.pop_back();
    // Properties set inside a {\*\pn} group would be lost on pop, so they are copied to the
    // parent, where the paragraph uses them. The check on the parent skips the copy when a nested
    // group inside the pn group closes.
    if (closed.dest == Dest::Pn && top().dest != Dest::Pn) {
        top().para.pnKind = closed.para.pnKind;
        top().para.pnLevel = closed.para.pnLevel;
    }
    // Likewise, when the outermost list-table group closes, the list still being read is stored
    // under its id.
    if (closed.dest == Dest::ListTable && top().dest != Dest::ListTable && inList_) {
        lists_[listId_] = listLevels_;
        inList_ = false;
    }
}

// Inside a skipped destination only braces and \bin matter.
void Parser::skipRaw() {
    // Moves two bytes past any other backslash, so an escaped brace such as \{ is not taken as a
    // group boundary.
    while (pos_ < size_) {
        const char c = data_[pos_];
        if (c == '{' || c == '}') return;
        if (c != '\\') {
            ++pos_;
            continue;
        }
        // \bin has to be parsed even here because its binary bytes may contain braces; the letter
        // check keeps longer words such as \binary from matching.
        if (pos_ + 4 < size_ && data_[pos_ + 1] == 'b' && data_[pos_ + 2] == 'i' &&
            data_[pos_ + 3] == 'n' && !isLetter(data_[pos_ + 4])) {
            parseControl();
            continue;
        }
        pos_ += 2; // a control symbol or the first letter of a word: both harmless
    }
}

void Parser::parseControl() {
    ++pos_; // the backslash
    // A lone backslash at the very end of the input is dropped.
    if (pos_ >= size_) return;
    const char c = data_[pos_];
    if (!isLetter(c)) {
        ++pos_;
        controlSymbol(c);
        return;
    }
    const qsizetype wordStart = pos_;
    while (pos_ < size_ && isLetter(data_[pos_]))
        ++pos_;
    const qsizetype wordLength = pos_ - wordStart;
    bool negative = false;
    bool hasParam = false;
    long long value = 0;
    // A '-' counts as a sign only when a digit follows; otherwise it stays in the input and is
    // read as text.
    if (pos_ < size_ && data_[pos_] == '-' && pos_ + 1 < size_ && data_[pos_ + 1] >= '0' &&
        data_[pos_ + 1] <= '9') {
        negative = true;
        ++pos_;
    }
    while (pos_ < size_ && data_[pos_] >= '0' && data_[pos_] <= '9') {
        hasParam = true;
        // Digits stop adding once the value passes kMaxParam but are still consumed; e.g.
        // \fs99999999999 reads as 2147483647, which Fs then clamps to 3276.
        if (value <= kMaxParam) value = value * 10 + (data_[pos_] - '0');
        ++pos_;
    }
    if (value > kMaxParam) value = kMaxParam;
    if (negative) value = -value;
    // Only one space is consumed, so in "\b  x" the second space is text.
    if (pos_ < size_ && data_[pos_] == ' ') ++pos_; // the delimiter belongs to the control word
    // An over-long word becomes an empty view, which matches no keyword and so is Unknown.
    const std::string_view word = wordLength > kMaxWordLength
                                      ? std::string_view()
                                      : std::string_view(data_ + wordStart, wordLength);
    controlWord(word, hasParam, static_cast<int>(value));
}

void Parser::controlSymbol(char c) {
    // Up to two hex digits are consumed even while skipping, so they are never read as text; with
    // only one digit, as in \'4g, no byte is emitted.
    if (c == '\'') {
        int value = 0;
        int digits = 0;
        while (digits < 2 && pos_ < size_ && isHex(data_[pos_])) {
            value = value * 16 + hexValue(data_[pos_]);
            ++pos_;
            ++digits;
        }
        if (skipping()) return;
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        if (digits == 2) emitByte(static_cast<char>(value));
        return;
    }
    if (skipping()) return;
    if (skipChars_ > 0) {
        --skipChars_;
        return;
    }
    switch (c) {
    case '\\':
    case '{':
    case '}':
        // Escaped backslash and braces go through the byte buffer, so they stay in order with
        // pending 8-bit bytes.
        emitByte(c);
        break;
    case '~':
        emitChar(0x00A0);
        break;
    case '_':
        emitChar(0x2011);
        break;
    case '*':
        flushBytes();
        starPending_ = true;
        break;
    case '\r':
    // A backslash before a raw line end acts as \par, but only in body text.
    case '\n':
        flushBytes();
        if (top().dest == Dest::Text) endParagraph();
        break;
    case '\t':
        emitChar('\t');
        break;
    default: // \- (optional hyphen), \| \: and unknown symbols
        break;
    }
}

void Parser::controlWord(std::string_view word, bool hasParam, int param) {
    const auto& table = keywords();
    const auto it = table.find(word);
    const Kw kw = it == table.end() ? Kw::Unknown : it->second;

    // \bin is handled before the skip checks because its length must be jumped over in every
    // destination; e.g. \bin5 moves five bytes, at most to the end of the input, and the whole
    // block counts as one fallback character.
    if (kw == Kw::Bin) {
        flushBytes();
        const qsizetype length = hasParam && param > 0 ? param : 0;
        pos_ += std::min(length, size_ - pos_);
        if (skipChars_ > 0) --skipChars_;
        return;
    }
    if (skipping()) return;
    if (skipChars_ > 0) {
        --skipChars_;
        return;
    }
    // Bytes are decoded before this word can change the font or code page they were gathered
    // under.
    flushBytes();

    State& s = top();
    const bool starred = starPending_;
    starPending_ = false;
    // A word with no parameter or a nonzero one turns a toggle on; \b0 turns it off.
    const bool on = !hasParam || param != 0;

    // Words that open a destination.
    switch (kw) {
    // Destination words act whether or not \* came before them.
    case Kw::SkipDest:
        s.dest = Dest::Skip;
        return;
    case Kw::FontTbl:
        s.dest = Dest::FontTable;
        return;
    case Kw::ColorTbl:
        s.dest = Dest::ColorTable;
        colors_.clear();
        red_ = green_ = blue_ = -1;
        return;
    case Kw::ListTable:
        s.dest = Dest::ListTable;
        return;
    case Kw::ListOverrideTable:
        s.dest = Dest::OverrideTable;
        return;
    case Kw::Pn:
        // \pn starts numbering only in body text and is ignored elsewhere; it presets a bullet at
        // level 0 that later \pn words refine.
        if (s.dest == Dest::Text) {
            s.dest = Dest::Pn;
            s.para.pnKind = ListKind::Bullet;
            s.para.pnLevel = 0;
        }
        return;
    default:
        break;
    }
    if (starred && kw == Kw::Unknown) {
        s.dest = Dest::Skip; // an ignorable destination we do not know
        return;
    }

    switch (s.dest) {
    case Dest::FontTable:
        if (kw == Kw::F) {
            fontInTable_ = param;
            fontName_.clear();
        } else if (kw == Kw::FCharset && fontInTable_ >= 0) {
            fonts_[fontInTable_].charset = param;
        }
        if (kw != Kw::U && kw != Kw::Uc) return;
        break; // \u in a font name is read like text
    case Dest::ColorTable:
        // Components are only stored here; the ';' seen in sinkText completes the entry.
        if (kw == Kw::Red)
            red_ = std::clamp(param, 0, 255);
        else if (kw == Kw::Green)
            green_ = std::clamp(param, 0, 255);
        else if (kw == Kw::Blue)
            blue_ = std::clamp(param, 0, 255);
        return;
    case Dest::ListTable:
        if (kw == Kw::List) {
            // A new \list first stores the one read before it under its id so far; listId_ then
            // restarts at 0.
            if (inList_) lists_[listId_] = listLevels_;
            inList_ = true;
            listLevels_.clear();
            listId_ = 0;
        } else if (kw == Kw::ListLevel) {
            // At most nine levels are kept, matching the 0 to 8 clamp on \ilvl; each starts as
            // Decimal until its \levelnfc says otherwise.
            if (listLevels_.size() < 9) listLevels_.push_back(ListKind::Decimal);
        } else if (kw == Kw::LevelNfc && !listLevels_.empty()) {
            listLevels_.back() = kindForNfc(param);
        } else if (kw == Kw::ListId && inList_) {
            listId_ = param;
            // The levels are stored as soon as the id is seen and again when the list ends, so
            // levels read after \listid are not lost.
            lists_[listId_] = listLevels_;
        }
        return;
    case Dest::OverrideTable:
        // An override gives a list id and then its \ls number; the map sends that \ls to the list.
        if (kw == Kw::ListId)
            overrideListId_ = param;
        else if (kw == Kw::Ls)
            overrides_[param] = overrideListId_;
        return;
    case Dest::Pn:
        switch (kw) {
        case Kw::PnLvlBlt:
            s.para.pnKind = ListKind::Bullet;
            break;
        case Kw::PnLvlBody:
        case Kw::PnDec:
            s.para.pnKind = ListKind::Decimal;
            break;
        case Kw::PnLvl:
            // \pnlvlN counts from 1: \pnlvl1 gives level 0 and \pnlvl12 is held at 8. A bullet
            // preset by \pn turns into Decimal once a numbered level is named.
            s.para.pnLevel = std::clamp(param - 1, 0, 8);
            if (s.para.pnKind == ListKind::Bullet) s.para.pnKind = ListKind::Decimal;
            break;
        case Kw::PnLcLtr:
            s.para.pnKind = ListKind::LowerAlpha;
            break;
        case Kw::PnUcLtr:
            s.para.pnKind = ListKind::UpperAlpha;
            break;
        case Kw::PnLcRm:
            s.para.pnKind = ListKind::LowerRoman;
            break;
        case Kw::PnUcRm:
            s.para.pnKind = ListKind::UpperRoman;
            break;
        default:
            break;
        }
        return;
    case Dest::Text:
    case Dest::Skip:
        break;
    }

    CharProps& chr = s.chr;
    ParaProps& para = s.para;
    switch (kw) {
    case Kw::Ansi:
        ansiCodePage_ = 1252;
        break;
    case Kw::Mac:
        ansiCodePage_ = 10000;
        break;
    case Kw::Pc:
        ansiCodePage_ = 437;
        break;
    case Kw::Pca:
        ansiCodePage_ = 850;
        break;
    case Kw::AnsiCpg:
        // \ansicpg0 or a bare \ansicpg leaves the code page as it was.
        if (param > 0) ansiCodePage_ = param;
        break;
    case Kw::Uc:
        s.uc = std::clamp(hasParam ? param : 1, 0, 16);
        break;
    case Kw::U: {
        int code = param;
        if (code < 0) code += 65536;
        if (code > 0 && code <= 0xFFFF) emitChar(static_cast<char16_t>(code));
        skipChars_ = s.uc;
        break;
    }
    case Kw::F:
        chr.font = param;
        break;
    case Kw::Ls:
        para.ls = param;
        break;
    case Kw::Ilvl:
        para.ilvl = std::clamp(param, 0, 8);
        break;
    case Kw::Plain:
        chr = CharProps();
        break;
    case Kw::B:
        chr.bold = on;
        break;
    case Kw::I:
        chr.italic = on;
        break;
    case Kw::Ab: // associated formats: word processors write them for East Asian runs
        if (s.dbch) chr.bold = on;
        break;
    case Kw::Ai:
        if (s.dbch) chr.italic = on;
        break;
    case Kw::Dbch:
        s.dbch = true;
        break;
    case Kw::Loch:
        s.dbch = false;
        break;
    case Kw::Ul:
        chr.underline = on;
        break;
    case Kw::UlNone:
        chr.underline = false;
        break;
    case Kw::Strike:
        chr.strike = on;
        break;
    case Kw::V:
        chr.hidden = on;
        break;
    case Kw::Super:
        chr.vertical = 1;
        break;
    case Kw::Sub:
        chr.vertical = -1;
        break;
    case Kw::NoSuperSub:
        chr.vertical = 0;
        break;
    case Kw::Fs:
        // A bare \fs means 24 half-points, 12 pt; the upper clamp keeps sizes at most 1638 pt.
        chr.halfPoints = hasParam ? std::clamp(param, 0, 3276) : 24;
        break;
    case Kw::Cf:
        // A negative index becomes 0, automatic colour.
        chr.fg = std::max(param, 0);
        break;
    case Kw::Cb:
        chr.bg = std::max(param, 0);
        break;
    case Kw::Pard:
        para = ParaProps();
        break;
    case Kw::Ql:
        para.align = Qt::AlignLeft;
        break;
    case Kw::Qc:
        para.align = Qt::AlignHCenter;
        break;
    case Kw::Qr:
        para.align = Qt::AlignRight;
        break;
    case Kw::Qj:
        para.align = Qt::AlignJustify;
        break;
    case Kw::Li:
        // 31680 twips is 22 inches either way.
        para.leftTwips = std::clamp(param, -31680, 31680);
        break;
    case Kw::Ri:
        para.rightTwips = std::clamp(param, -31680, 31680);
        break;
    case Kw::Fi:
        para.firstTwips = std::clamp(param, -31680, 31680);
        break;
    case Kw::Par:
        endParagraph();
        break;
    case Kw::Page:
        // A page or section break right after a paragraph end adds nothing; in
        // the middle of a paragraph it ends the paragraph.
        if (!pendingParagraph_) endParagraph();
        break;
    case Kw::Line:
        emitChar(QChar::LineSeparator);
        break;
    case Kw::Tab:
    // There are no tables here: each cell end becomes a tab and each row end a paragraph end.
    case Kw::Cell:
        emitChar('\t');
        break;
    case Kw::Emdash:
        emitChar(0x2014);
        break;
    case Kw::Endash:
        emitChar(0x2013);
        break;
    case Kw::Bullet:
        emitChar(0x2022);
        break;
    case Kw::Lquote:
        emitChar(0x2018);
        break;
    case Kw::Rquote:
        emitChar(0x2019);
        break;
    case Kw::Ldblquote:
        emitChar(0x201C);
        break;
    case Kw::Rdblquote:
        emitChar(0x201D);
        break;
    case Kw::Emspace:
        emitChar(0x2003);
        break;
    case Kw::Enspace:
        emitChar(0x2002);
        break;
    case Kw::Qmspace:
        emitChar(0x2005);
        break;
    case Kw::Zwj:
        emitChar(0x200D);
        break;
    case Kw::Zwnj:
        emitChar(0x200C);
        break;
    case Kw::LtrMark:
        emitChar(0x200E);
        break;
    case Kw::RtlMark:
        emitChar(0x200F);
        break;
    default:
        break;
    }
}

// A run of literal bytes.
void Parser::parseText() {
    // Stops at a brace or backslash and leaves it for run.
    while (pos_ < size_) {
        const char c = data_[pos_];
        if (c == '{' || c == '}' || c == '\\') return;
        // Literal text after \* means no control word followed it, so the marker lapses.
        if (starPending_) {
            starPending_ = false;
        }
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20) { // line ends and control characters are not text in RTF
            ++pos_;
            if (c == '\t') {
                if (skipChars_ > 0)
                    --skipChars_;
                else
                    emitChar('\t');
            }
            continue;
        }
        if (skipChars_ > 0) {
            --skipChars_;
            ++pos_;
            continue;
        }
        // Take the longest stretch of plain characters in one go.
        qsizetype end = pos_;
        bool ascii = true;
        while (end < size_) {
            const auto b = static_cast<unsigned char>(data_[end]);
            if (b == '{' || b == '}' || b == '\\' || b < 0x20) break;
            if (b >= 0x80) ascii = false;
            ++end;
        }
        // Pure ASCII with nothing pending is taken as Latin-1 directly, without the decoder.
        if (ascii && bytes_.isEmpty()) {
            sinkText(QString::fromLatin1(data_ + pos_, end - pos_));
        } else {
            // 8-bit text, or ASCII that may be the trail byte of a pending
            // double-byte character: decode together with the pending bytes.
            const int cp = currentCodePage();
            if (!bytes_.isEmpty() && cp != bytesCodePage_) flushBytes();
            bytesCodePage_ = cp;
            bytes_.append(data_ + pos_, end - pos_);
        }
        pos_ = end;
    }
}

int Parser::currentCodePage() const {
    // Inside the font table the entry being read supplies the charset, so its name decodes in its
    // own code page; in body text the current \f does, and other destinations use the document
    // page. A font with no charset, an unknown index, or a charset that names no code page falls
    // back to the \ansicpg page.
    const State& s = states_.back();
    int font = -1;
    if (s.dest == Dest::FontTable)
        font = fontInTable_;
    else if (s.dest == Dest::Text)
        font = s.chr.font;
    if (font >= 0) {
        const auto it = fonts_.find(font);
        if (it != fonts_.end() && it->second.charset >= 0) {
            const int cp = codePageForCharset(it->second.charset);
            if (cp != 0) return cp;
        }
    }
    return ansiCodePage_;
}

void Parser::emitByte(char b) {
    // The same batching as in parseText: a change of code page first decodes what was gathered
    // under the old one.
    const int cp = currentCodePage();
    if (!bytes_.isEmpty() && cp != bytesCodePage_) flushBytes();
    bytesCodePage_ = cp;
    bytes_.append(b);
}

void Parser::emitChar(char16_t c) {
    // Pending bytes go first, so text order is kept.
    flushBytes();
    const QChar ch(c);
    sinkText(QStringView(&ch, 1));
}

void Parser::flushBytes() {
    if (bytes_.isEmpty()) return;
    // Decoding the batch as one lets a lead byte from one \'hh join the trail byte from the next.
    const QString text = decoder_.decode(bytesCodePage_, bytes_);
    bytes_.clear();
    sinkText(text);
}

void Parser::sinkText(QStringView text) {
    // Text in skipped, list, override or pn destinations is dropped.
    switch (top().dest) {
    case Dest::Text:
        documentText(text);
        break;
    case Dest::FontTable:
        for (QChar c : text) {
            // ';' ends a font entry; names are capped at 256 characters and trimmed when stored.
            if (c == u';') {
                if (fontInTable_ >= 0) fonts_[fontInTable_].name = fontName_.trimmed();
                fontName_.clear();
            } else if (fontName_.size() < 256) {
                fontName_.append(c);
            }
        }
        break;
    case Dest::ColorTable:
        for (QChar c : text) {
            // Each ';' closes one colour entry. An entry with no component, as the leading ';' of
            // a colour table, is an invalid QColor that charFormat treats as automatic; in other
            // entries a missing component reads as 0.
            if (c != u';') continue;
            if (red_ < 0 && green_ < 0 && blue_ < 0)
                colors_.emplace_back(); // automatic
            else
                colors_.emplace_back(std::max(red_, 0), std::max(green_, 0), std::max(blue_, 0));
            red_ = green_ = blue_ = -1;
        }
        break;
    default:
        break;
    }
}

void Parser::documentText(QStringView text) {
    const CharProps& props = top().chr;
    // Hidden (\v) text is dropped entirely. A paragraph held back by endParagraph opens before the
    // first visible character.
    if (props.hidden || text.isEmpty()) return;
    if (pendingParagraph_) startPendingParagraph();
    if (!(props == runProps_)) {
        flushRun();
        runProps_ = props;
    }
    run_.append(text);
}

void Parser::endParagraph() {
    // Two paragraph ends in a row first open the held-back block, so \par\par leaves one empty
    // paragraph between. The format goes to the block just finished, from the paragraph properties
    // current at the \par.
    if (pendingParagraph_) startPendingParagraph();
    flushRun();
    applyBlockFormat(top().para);
    pendingParagraph_ = true;
}

void Parser::startPendingParagraph() {
    pendingParagraph_ = false;
    // The new block starts with empty formats; its real block format is set when it ends.
    cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
}

void Parser::flushRun() {
    if (run_.isEmpty()) return;
    // Sanitizing can empty the run, e.g. one made only of control characters, and then nothing is
    // inserted.
    sanitize(&run_, false);
    if (!run_.isEmpty()) cursor_.insertText(run_, charFormat(runProps_));
    run_.clear();
}

QTextCharFormat Parser::charFormat(const CharProps& props) const {
    // Only properties that are set are written, so the rest keep the document defaults; \fs24
    // gives 12 pt.
    QTextCharFormat f;
    if (props.bold) f.setFontWeight(QFont::Bold);
    if (props.italic) f.setFontItalic(true);
    if (props.underline) f.setFontUnderline(true);
    if (props.strike) f.setFontStrikeOut(true);
    if (props.vertical != 0)
        f.setVerticalAlignment(props.vertical > 0 ? QTextCharFormat::AlignSuperScript
                                                  : QTextCharFormat::AlignSubScript);
    if (props.font >= 0) {
        const auto it = fonts_.find(props.font);
        if (it != fonts_.end() && !it->second.name.isEmpty())
            f.setFontFamilies(QStringList{it->second.name});
    }
    if (props.halfPoints > 0) f.setFontPointSize(props.halfPoints / 2.0);
    const auto color = [this](int index) {
        // Index 0 and out-of-range indexes give an invalid colour, which leaves that colour unset.
        return index > 0 && index < static_cast<int>(colors_.size()) ? colors_[index] : QColor();
    };
    if (const QColor fg = color(props.fg); fg.isValid()) f.setForeground(fg);
    if (const QColor bg = color(props.bg); bg.isValid()) f.setBackground(bg);
    return f;
}

ListKind Parser::resolveList(const ParaProps& para, int* level) const {
    // \ls wins over \pn: the level is \ilvl, and the kind comes through the override to that level
    // of the list table; any missing link gives a bullet. E.g. \ls2\ilvl1, with \ls2 overridden to
    // list 7 whose levels are Decimal and LowerAlpha, gives LowerAlpha at level 1.
    if (para.ls > 0) {
        *level = para.ilvl;
        const auto o = overrides_.find(para.ls);
        if (o != overrides_.end()) {
            const auto l = lists_.find(o->second);
            if (l != lists_.end() && para.ilvl < static_cast<int>(l->second.size()))
                return l->second[para.ilvl];
        }
        return ListKind::Bullet;
    }
    *level = para.pnLevel;
    return para.pnKind;
}

void Parser::applyBlockFormat(const ParaProps& para) {
    QTextBlockFormat format;
    if (para.align >= 0) format.setAlignment(Qt::Alignment(para.align));
    int level = 0;
    const ListKind kind = resolveList(para, &level);
    // List paragraphs take their indent from the list, so margins and first-line indent apply only
    // outside lists; e.g. \li720 gives a left margin of 48.
    if (kind == ListKind::None) {
        // Indents in pixels at 96 dpi (15 twips per pixel).
        if (para.leftTwips != 0) format.setLeftMargin(para.leftTwips / 15.0);
        if (para.rightTwips != 0) format.setRightMargin(para.rightTwips / 15.0);
        if (para.firstTwips != 0) format.setTextIndent(para.firstTwips / 15.0);
    }
    cursor_.setBlockFormat(format);
    if (kind == ListKind::None) {
        // A non-list paragraph ends every open list, so a later item starts a new list and its
        // numbering restarts.
        openLists_.clear();
        return;
    }
    const QTextListFormat::Style style = listStyle(kind);
    // Cutting back to this level ends deeper lists when an item returns to a shallower level;
    // growing adds empty entries for levels not seen yet.
    if (static_cast<int>(openLists_.size()) > level + 1) openLists_.resize(level + 1);
    if (static_cast<int>(openLists_.size()) < level + 1) openLists_.resize(level + 1);
    OpenList& open = openLists_[level];
    const int key = para.ls > 0 ? para.ls : -1;
    // An item joins the open list at its level only when that list came from the same \ls, or both
    // from \pn, and has the same style; otherwise the block starts a new list, indented one step
    // per level.
    if (open.list && open.key == key && open.list->format().style() == style) {
        open.list->add(cursor_.block());
    } else {
        QTextListFormat listFormat;
        listFormat.setStyle(style);
        listFormat.setIndent(level + 1);
        open.list = cursor_.createList(listFormat);
        open.key = key;
    }
}

} // namespace

bool looksLikeRtf(const QByteArray& bytes) {
    // Skips a UTF-8 byte order mark and leading ASCII whitespace, then requires the literal {\rtf,
    // so "  {\rtf1" passes and "{\rt" does not.
    qsizetype i = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' ||
                                bytes[i] == '\n' || bytes[i] == '\f' || bytes[i] == '\v'))
        ++i;
    return QByteArrayView(bytes).sliced(i).startsWith("{\\rtf");
}

void readPlainText(const QByteArray& bytes, QTextDocument* doc) {
    QString text;
    // A UTF-16 byte order mark in either byte order selects UTF-16; otherwise the bytes are tried
    // as UTF-8 and, if any sequence is invalid, decoded whole with code page 936.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        text = QStringDecoder(QStringConverter::Utf16).decode(bytes);
    } else {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            text = decodeCodePage(936, bytes);
        else if (text.startsWith(QChar::ByteOrderMark))
            text.remove(0, 1);
    }
    // CRLF first, then lone CR, so "a\r\nb\rc" becomes three lines, not four.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    sanitize(&text, true);
    doc->setPlainText(text);
}

bool readRtf(const QByteArray& bytes, QTextDocument* doc) {
    // Returns false when the bytes were read as plain text instead.
    if (!looksLikeRtf(bytes)) {
        readPlainText(bytes, doc);
        return false;
    }
    // Undo is off during the load so the inserted text leaves no undo history; the previous
    // setting comes back afterwards.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    {
        // One edit block around the whole load: outside one, every insertion
        // lays out its paragraph again to place the cursor, which made a
        // paragraph of many formatting runs take time in the square of them.
        QTextCursor block(doc);
        block.beginEditBlock();
        Parser parser(bytes, doc);
        // looksLikeRtf guaranteed a '{', so the parse starts there, past any byte order mark or
        // whitespace.
        parser.run(bytes.indexOf('{'));
        block.endEditBlock();
    }
    doc->setUndoRedoEnabled(undo);
    return true;
}

QString plainTextOf(const QByteArray& bytes) {
    // Input that is not RTF comes back as its decoded plain text through readRtf's fallback.
    QTextDocument doc;
    readRtf(bytes, &doc);
    return doc.toPlainText();
}

} // namespace richtext
