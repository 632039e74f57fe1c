/*
 * Reads Jet 4.0 tables one row at a time, taking each value from the raw row bytes on the page
 * that libmdb has loaded. JetFile checks the header, version and size before it hands the file to
 * libmdb, and it keeps the page count that bounds every memo pointer. JetFile::table reads a table
 * definition and passes it to a JetTable, which owns and frees it from then on. A JetTable is used
 * by calling select once and then next until it returns false. next cracks the current row into
 * fields, and readValue and readMemo turn each selected field into a QVariant. Any fault throws
 * JetError.
 */
#include "tools/JetReader.h"

#include "bytes/LittleEndian.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <mdbtools.h>

namespace jet {

namespace {

using bytes::u32;

constexpr int kPageSize = 4096;
// Keeps the low 13 bits of a row offset; the bits above them are flags, not part of the position.
constexpr int kOffsetMask = 0x1fff;
// A memo field starts with 12 bytes: a length word carrying two flag bits, then a page-and-row
// pointer, then four more bytes.
constexpr int kMemoHeader = 12;
constexpr quint32 kMemoInline = 0x80000000u;
constexpr quint32 kMemoSinglePage = 0x40000000u;
constexpr quint32 kMemoFlags = 0xc0000000u;

QString tr(const char* text) {
    return QCoreApplication::translate("JetReader", text);
}

QString typeName(int type) {
    switch (type) {
    case MDB_BOOL:
        return QStringLiteral("Yes/No");
    case MDB_BYTE:
        return QStringLiteral("Byte");
    case MDB_INT:
        return QStringLiteral("Integer");
    case MDB_LONGINT:
        return QStringLiteral("Long Integer");
    case MDB_TEXT:
        return QStringLiteral("Text");
    case MDB_MEMO:
        return QStringLiteral("Memo");
    case MDB_DATETIME:
        return QStringLiteral("Date/Time");
    case MDB_OLE:
        return QStringLiteral("OLE Object");
    default:
        return QStringLiteral("type %1").arg(type);
    }
}

} // namespace

// In compressed form each 0x00 byte toggles the width. For example FF FE 41 42 00 3A 04 gives 'A'
// and 'B' as one byte each, then the 0x00 switches to two bytes, so 3A 04 becomes U+043A.
// Compression is on at the start.
QString decodeText(const QByteArray& raw) {
    const auto* p = reinterpret_cast<const unsigned char*>(raw.constData());
    const qsizetype n = raw.size();
    QString out;
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        out.reserve(n);
        bool compressed = true;
        for (qsizetype i = 2; i < n;) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                out.append(QChar(p[i]));
                ++i;
            } else if (i + 1 < n) {
                out.append(QChar(char16_t(bytes::u16(p + i))));
                i += 2;
            } else {
                break; // an odd byte at the end carries no character
            }
        }
        return out;
    }
    // Without the mark, the bytes are UCS-2 pairs; a 5-byte value gives 2 characters and its last
    // byte is dropped.
    out.resize(n / 2);
    for (qsizetype i = 0; i + 1 < n; i += 2)
        out[i / 2] = QChar(char16_t(bytes::u16(p + i)));
    return out;
}

bool looksLikeJetFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(0x20);
    // Needs all 32 bytes, the four-byte start and one of the two 15-character signatures; it does
    // not check the version byte or the size.
    return head.size() == 0x20 && head.mid(0, 4) == QByteArray("\x00\x01\x00\x00", 4) &&
           (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB");
}

// ------------------------------------------------------------------ JetFile

struct JetFile::Handle {
    MdbHandle* mdb = nullptr;
    ~Handle() {
        if (mdb) mdb_close(mdb);
    }
};

// Checks run from cheapest to most specific, so the user gets the most exact reason: existence,
// readability, Jet or ACE signature, the Jet 4 version byte, then a whole number of pages.
JetFile::JetFile(const QString& path) : m_handle(std::make_unique<Handle>()) {
    const QFileInfo info(path);
    m_path = info.absoluteFilePath();
    if (!info.exists())
        throw JetError(JetError::Kind::Unreadable, tr("%1 does not exist.").arg(m_path));
    QFile f(m_path);
    if (!info.isFile() || !f.open(QIODevice::ReadOnly))
        throw JetError(JetError::Kind::Unreadable, tr("%1 cannot be read.").arg(m_path));
    const QByteArray head = f.read(0x20);
    f.close();
    // libmdb opens almost anything and then fails (or reads garbage) later,
    // so the header is looked at first.
    if (head.size() < 0x20 || head.mid(0, 4) != QByteArray("\x00\x01\x00\x00", 4) ||
        (head.mid(4, 15) != "Standard Jet DB" && head.mid(4, 15) != "Standard ACE DB"))
        throw JetError(JetError::Kind::NotJet,
                       tr("%1 is not a Jet (Access) database file.").arg(m_path));
    if (head.mid(4, 15) == "Standard ACE DB")
        throw JetError(JetError::Kind::WrongVersion,
                       tr("%1 is an Access 2007 or later (ACE) database, not a Jet 4.0 file; "
                          "save it in Access 2000 format first.")
                           .arg(m_path));
    const int version = static_cast<unsigned char>(head.at(0x14));
    if (version != MDB_VER_JET4)
        throw JetError(JetError::Kind::WrongVersion,
                       tr("%1 is a Jet 3 (Access 97) database, not a Jet 4.0 file; save it in "
                          "Access 2000 format first.")
                           .arg(m_path));
    // At least two pages, and a size that divides exactly: 81920 bytes passes as 20 pages, and
    // 81921 is refused.
    if (info.size() < 2 * kPageSize || info.size() % kPageSize != 0)
        throw JetError(JetError::Kind::Damaged,
                       tr("%1 is damaged or truncated: its size (%2 bytes) is not a whole "
                          "number of 4096-byte pages.")
                           .arg(m_path)
                           .arg(info.size()));
    // readMemo uses this count to reject page numbers beyond the file and to cap how long a chain
    // can run.
    m_pages = info.size() / kPageSize;

    m_handle->mdb = mdb_open(QFile::encodeName(m_path).constData(), MDB_NOFLAGS);
    if (!m_handle->mdb)
        throw JetError(JetError::Kind::NotJet,
                       tr("%1 cannot be opened as a Jet database.").arg(m_path));
    // Without the catalog, neither tableNames nor table could find anything, so a file whose
    // catalog cannot be read is refused here.
    if (!mdb_read_catalog(m_handle->mdb, MDB_TABLE))
        throw JetError(
            JetError::Kind::Damaged,
            tr("%1 is damaged or truncated: its list of tables cannot be read.").arg(m_path));
}

JetFile::~JetFile() = default;

QStringList JetFile::tableNames() const {
    QStringList out;
    MdbHandle* mdb = m_handle->mdb;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        // System tables are skipped, so only the user's tables are listed, in catalog order.
        if (e->object_type == MDB_TABLE && !mdb_is_system_table(e))
            out << QString::fromUtf8(e->object_name);
    }
    return out;
}

std::unique_ptr<JetTable> JetFile::table(const QString& name) {
    MdbHandle* mdb = m_handle->mdb;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (e->object_type != MDB_TABLE || mdb_is_system_table(e)) continue;
        // The first user table whose name matches, ignoring letter case, is used.
        if (QString::fromUtf8(e->object_name).compare(name, Qt::CaseInsensitive) != 0) continue;
        MdbTableDef* def = mdb_read_table(e);
        // A definition whose columns cannot be read is freed here, because no JetTable exists yet
        // to own it.
        if (!def || !mdb_read_columns(def)) {
            if (def) mdb_free_tabledef(def);
            throw JetError(JetError::Kind::Damaged,
                           tr("%1 is damaged or truncated: the definition of table \"%2\" "
                              "cannot be read.")
                               .arg(m_path, name));
        }
        // From here the JetTable's Def owns the definition and frees it when the table is
        // destroyed.
        return std::unique_ptr<JetTable>(new JetTable(*this, def, name));
    }
    throw JetError(
        JetError::Kind::NotALibrary,
        tr("%1 has no table \"%2\": it is not a library of the old program, or it is damaged.")
            .arg(m_path, name));
}

// ----------------------------------------------------------------- JetTable

struct JetTable::Def {
    MdbTableDef* def = nullptr;
    ~Def() {
        if (def) mdb_free_tabledef(def);
    }
};

JetTable::JetTable(JetFile& file, void* def, const QString& name)
    : m_file(file), m_def(std::make_unique<Def>()), m_name(name) {
    m_def->def = static_cast<MdbTableDef*>(def);
    MdbTableDef* t = m_def->def;
    // Names and types are indexed by libmdb column number, the same numbers that cracked fields
    // carry in colnum.
    for (unsigned i = 0; i < t->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
        m_columnNames << QString::fromUtf8(col->name);
        m_types << col->col_type;
    }
    // Puts the cursor before the first row, so the first next returns row one.
    mdb_rewind_table(t);
}

JetTable::~JetTable() = default;

qint64 JetTable::declaredRows() const {
    return m_def->def->num_rows;
}

// m_rowsRead counts only rows that were read whole, so the row in the message is the one being
// read, counted from 1.
void JetTable::damaged(const QString& what) const {
    throw JetError(JetError::Kind::Damaged, tr("%1 is damaged: %2 (table \"%3\", row %4).")
                                                .arg(m_file.path(), what, m_name)
                                                .arg(m_rowsRead + 1));
}

void JetTable::select(const QVector<QPair<QString, Kind>>& columns) {
    m_selected.clear();
    for (const auto& [name, kind] : columns) {
        int at = -1;
        // The first column whose name matches, ignoring letter case, is used; a name listed twice
        // returns the same column twice.
        for (int i = 0; i < m_columnNames.size() && at < 0; ++i)
            if (m_columnNames[i].compare(name, Qt::CaseInsensitive) == 0) at = i;
        if (at < 0)
            throw JetError(JetError::Kind::NotALibrary,
                           tr("%1: table \"%2\" has no column \"%3\"; it is not a library of the "
                              "old program.")
                               .arg(m_file.path(), m_name, name));
        const int type = m_types[at];
        // Integer accepts Byte, Integer and Long Integer, since readValue widens all three to
        // qint64. Text accepts Text and Memo.
        const bool fits = kind == Kind::Integer
                              ? (type == MDB_LONGINT || type == MDB_INT || type == MDB_BYTE)
                              : (type == MDB_TEXT || type == MDB_MEMO);
        if (!fits)
            throw JetError(
                JetError::Kind::NotALibrary,
                tr("%1: column \"%2\" of table \"%3\" is of type %4, which does not "
                   "fit (expected %5).")
                    .arg(m_file.path(), name, m_name, typeName(type),
                         kind == Kind::Integer ? tr("a whole number") : tr("Text or Memo")));
        m_selected << at;
    }
}

bool JetTable::next(QVariantList& values) {
    MdbTableDef* t = m_def->def;
    MdbHandle* mdb = t->entry->mdb;
    // After the last row, this returns false without clearing values or counting a row.
    if (!mdb_fetch_row(t)) return false;

    // mdb_fetch_row leaves the row's page in pg_buf and steps past the row;
    // the row is cracked again here to get at its raw fields.
    int start = 0;
    size_t size = 0;
    // cur_row has already moved one past the row just fetched, so cur_row - 1 is that row; a
    // cur_row of 0 means no row was fetched.
    if (t->cur_row == 0 || mdb_find_row(mdb, int(t->cur_row) - 1, &start, &size) != 0)
        damaged(tr("a row cannot be found on its page"));
    start &= kOffsetMask;
    // The masked start plus the size must stay inside the 4096-byte page, so that every later read
    // through pg_buf stays in bounds.
    if (size == 0 || start + size > size_t(kPageSize)) damaged(tr("a row lies outside its page"));
    // MDB_MAX_COLS slots, so that mdb_crack_row has room for every column a row can hold.
    std::vector<MdbField> fields(MDB_MAX_COLS);
    const int cracked = mdb_crack_row(t, start, size, fields.data());
    if (cracked < int(t->num_cols)) damaged(tr("a row cannot be taken apart into its columns"));

    std::vector<const MdbField*> byColumn(t->num_cols, nullptr);
    // Fields are looked up by their own column number, not by position, and a colnum outside the
    // table is ignored.
    for (unsigned i = 0; i < t->num_cols; ++i)
        if (fields[i].colnum >= 0 && unsigned(fields[i].colnum) < t->num_cols)
            byColumn[fields[i].colnum] = &fields[i];

    values.clear();
    for (int column : m_selected) {
        // A selected column with no cracked field makes the whole row damaged, not NULL.
        if (!byColumn[column]) damaged(tr("column \"%1\" is missing").arg(m_columnNames[column]));
        values << readValue(column, byColumn[column]);
    }
    ++m_rowsRead;
    return true;
}

QVariant JetTable::readValue(int column, const void* f) {
    const auto* field = static_cast<const MdbField*>(f);
    // NULL is decided only by the null flag, so a zero-length text or memo comes back as an empty
    // string instead.
    if (field->is_null) return QVariant();
    MdbHandle* mdb = m_def->def->entry->mdb;
    const int start = field->start;
    const int size = field->siz;
    // The same page bounds check as for the row, done per field before any byte is read.
    if (start < 0 || size < 0 || start + size > kPageSize)
        damaged(tr("column \"%1\" lies outside its page").arg(m_columnNames[column]));
    const unsigned char* p = mdb->pg_buf + start;
    switch (m_types[column]) {
    case MDB_BYTE:
        // Too-short integer fields break out of the switch, and so do types not listed, and both
        // reach damaged below.
        if (size < 1) break;
        return QVariant(qint64(p[0]));
    case MDB_INT:
        if (size < 2) break;
        // Integer and Long Integer are sign-extended, so the bytes FF FF read as -1; Byte stays in
        // 0..255.
        return QVariant(qint64(bytes::s16(p)));
    case MDB_LONGINT:
        if (size < 4) break;
        return QVariant(qint64(bytes::s32(p)));
    case MDB_TEXT:
        return QVariant(decodeText(QByteArray(reinterpret_cast<const char*>(p), qsizetype(size))));
    case MDB_MEMO:
        return QVariant(decodeText(readMemo(m_columnNames[column], start, size)));
    }
    damaged(tr("column \"%1\" is too short for its type").arg(m_columnNames[column]));
}

QByteArray JetTable::readMemo(const QString& column, int start, int size) {
    MdbHandle* mdb = m_def->def->entry->mdb;
    // Below the 12-byte header, neither the length nor the pointer can be read.
    if (size < kMemoHeader) damaged(tr("memo column \"%1\" has no header").arg(column));
    const quint32 head = u32(mdb->pg_buf + start);
    const quint32 length = head & ~kMemoFlags;
    // The pointer's high bits are the page and its low 8 bits are the row: 0x00000A03 means page
    // 10, row 3.
    quint32 pgRow = u32(mdb->pg_buf + start + 4);
    // A length of 0 gives an empty value whatever the flags say, so that it is decoded as an empty
    // string rather than as NULL.
    if (length == 0) return QByteArray("");

    if (head & kMemoInline) {
        // The size is known to be at least 12 here, so the subtraction cannot go negative.
        if (quint32(size - kMemoHeader) < length)
            damaged(tr("memo column \"%1\" is shorter than it says").arg(column));
        return QByteArray(reinterpret_cast<const char*>(mdb->pg_buf + start + kMemoHeader),
                          qsizetype(length));
    }

    // The value lives in rows of other pages: one row, or a chain of rows
    // each starting with the page and row of the next.
    const bool single = head & kMemoSinglePage;
    // Both flags set at once is neither inline nor single-page, and is refused. One flag alone
    // says which of the two forms below applies.
    if ((head & kMemoFlags) == kMemoFlags)
        damaged(tr("memo column \"%1\" is unreadable").arg(column));
    QByteArray out;
    qint64 hops = 0;
    while (true) {
        // Each hop visits one row, so a chain that loops back on itself stops after as many hops
        // as the file has pages.
        if (pgRow >> 8 >= quint32(m_file.m_pages) || ++hops > m_file.m_pages)
            damaged(tr("memo column \"%1\" points outside the file").arg(column));
        void* buf = nullptr;
        int off = 0;
        size_t len = 0;
        if (mdb_find_pg_row(mdb, int(pgRow), &buf, &off, &len) != 0)
            damaged(tr("memo column \"%1\" points to a page that cannot be read").arg(column));
        off &= kOffsetMask;
        if (off + len > size_t(kPageSize))
            damaged(tr("memo column \"%1\" points to a damaged row").arg(column));
        const auto* row = static_cast<const unsigned char*>(buf) + off;
        if (single) {
            // A single-page value is the first `length` bytes of that row; any bytes after them
            // are ignored.
            if (len < length) damaged(tr("memo column \"%1\" is shorter than it says").arg(column));
            return QByteArray(reinterpret_cast<const char*>(row), qsizetype(length));
        }
        // Each link starts with the 4-byte pointer to the next link, so a row of 4 bytes or less
        // carries no data.
        if (len <= 4) damaged(tr("memo column \"%1\" has an empty link in its chain").arg(column));
        const quint32 nextRow = u32(row);
        const qsizetype piece = qsizetype(len - 4);
        // For example, a 5000-byte memo in rows of 4004 and 1004 bytes gives pieces of 4000 and
        // 1000, and the chain ends where the next pointer is 0.
        if (out.size() + piece > qsizetype(length))
            damaged(tr("memo column \"%1\" is longer than it says").arg(column));
        out.append(reinterpret_cast<const char*>(row + 4), piece);
        if (nextRow == 0) break;
        pgRow = nextRow;
    }
    // A chain that ends before `length` bytes have been gathered is refused, just as one that runs
    // past it.
    if (out.size() != qsizetype(length))
        damaged(tr("memo column \"%1\" is shorter than it says").arg(column));
    return out;
}

} // namespace jet
