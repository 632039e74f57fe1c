/*
 * Holds an in-memory snapshot of the rows of one table, one query or a key-chosen set of rows,
 * with a current position, an optional integer filter, master-detail following and an edit buffer.
 * open() checks the declared fields against the schema and the file, then loadRows() reads the
 * rows; memo columns and key-chosen rows stay in the file, marked in each row's unloaded bitmask,
 * and cell() reads them on demand. Positions index a view: either all rows, or the sorted row
 * indices that the filter's per-column index gives. A detail only marks itself stale when its
 * master moves and reads its rows when next looked at. Edits go to m_buffer, and post() writes
 * them through writeRow(), first noting the write with the Connection so a rolled-back transaction
 * re-reads this dataset, then puts the row back in order.
 */
#include "store/Dataset.h"

#include "store/Connection.h"
#include "store/DataSource.h"
#include "store/SearchIndex.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>

namespace {

// Only integer types count; bool and double do not.
bool isIntegerLike(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Sort key of the order field: an empty value sorts first, as the engine does.
qint64 orderKey(const QVariant& v) {
    return v.isValid() && !v.isNull() ? v.toLongLong() : std::numeric_limits<qint64>::min();
}

} // namespace

Dataset::Dataset(Connection& conn, const QString& name, QObject* parent)
    : QObject(parent), m_conn(conn) {
    setObjectName(name);
}

Dataset::~Dataset() = default;

void Dataset::invalid(const QString& message) const {
    // A fault of the program rather than of the user's data; the words
    // after the colon are for whoever reports it.
    throw StoreError(StoreError::Kind::InvalidOperation,
                     tr("程序内部错误（%1）：%2").arg(objectName(), message));
}

// ------------------------------------------------------------------ set-up

void Dataset::setTableName(const QString& table) {
    // An empty name leaves the dataset without a table; any other name must be in the schema or
    // this throws.
    m_table = table;
    m_schema = table.isEmpty() ? nullptr : schema::table(table);
    if (!table.isEmpty() && !m_schema) invalid(tr("unknown table %1").arg(table));
}

void Dataset::setOrderField(const QString& field) {
    m_orderField = field;
}

void Dataset::setFieldNames(const QStringList& fields) {
    m_declared = fields;
}

// Replaces any earlier master. The three signals only mark the detail stale through onMasterMoved;
// dataChanged forces it even when the key is unchanged, because the master's rows were re-read or
// written. Joining the master's m_details lets the master post this detail's pending row.
void Dataset::setMaster(DataSource* master, const QString& masterField,
                        const QString& detailField) {
    if (m_masterSource) disconnect(m_masterSource, nullptr, this, nullptr);
    m_masterSource = master;
    m_masterField = masterField;
    m_detailField = detailField;
    if (!master) return;
    connect(master, &DataSource::currentChanged, this, [this] { onMasterMoved(false); });
    connect(master, &DataSource::dataChanged, this, [this] { onMasterMoved(true); });
    connect(master, &DataSource::stateChanged, this, [this] { onMasterMoved(false); });
    if (Dataset* m = master->dataset()) m->m_details.append(this);
}

void Dataset::addLookupField(const QString& name, Dataset* source, const QString& sourceKey,
                             const QString& resultField, const QString& keyField) {
    m_lookups.append({name, source, sourceKey, resultField, keyField});
}

// ------------------------------------------------------------ field access

int Dataset::fieldIndex(const QString& field) const {
    // open() stores every field name lower-cased, so look-ups ignore case.
    return m_fieldIndex.value(field.toLower(), -1);
}

int Dataset::requireField(const QString& field) const {
    const int i = fieldIndex(field);
    if (i < 0) {
        // A closed dataset has no fields at all, so the message says that instead of naming the
        // field.
        if (m_state == State::Inactive) invalid(tr("the dataset is closed"));
        invalid(tr("field \"%1\" not found").arg(field));
    }
    return i;
}

// Fills every unloaded non-memo column of the row with a single query, so the first cell() of a
// key-chosen row loads the whole row, not one column at a time. A row that is no longer in the
// file keeps empty values but is marked loaded, so it is not queried again.
void Dataset::loadShortColumns(Row& row) {
    QStringList names;
    QVector<int> columns;
    for (int c = 0; c < m_columns.size(); ++c)
        if ((row.unloaded & (quint64(1) << c)) && m_columns[c] && !m_columns[c]->isMemo()) {
            names << m_fieldNames[c];
            columns << c;
        }
    if (columns.isEmpty()) return;
    Statement st(m_conn, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?")
                             .arg(names.join(", "), m_rowsFromTable ? m_sourceTable : m_table));
    st.bind(1, row.rowid);
    const bool found = st.step();
    for (int i = 0; i < columns.size(); ++i) {
        if (found) row.values[columns[i]] = st.value(i);
        row.unloaded &= ~(quint64(1) << columns[i]);
    }
}

// Non-memo columns are loaded once and kept in the row. Memo columns are read from the file on
// every call and never stored, and memo text is turned into UTF-8 bytes, so callers always get
// memo contents as QByteArray.
QVariant Dataset::cell(int rowIndex, int column) {
    Row& row = m_rows[rowIndex];
    if ((row.unloaded & (quint64(1) << column)) && m_columns[column] &&
        !m_columns[column]->isMemo()) {
        loadShortColumns(row);
        return row.values[column];
    }
    if (row.unloaded & (quint64(1) << column)) {
        const QString table = m_rowsFromTable ? m_sourceTable : m_table;
        Statement st(
            m_conn,
            QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(m_fieldNames[column], table));
        st.bind(1, row.rowid);
        QVariant v = st.step() ? st.value(0) : QVariant();
        const schema::Column* c = m_columns[column];
        if (c && c->type == schema::ColumnType::Memo && v.typeId() == QMetaType::QString)
            v = v.toString().toUtf8();
        // Keep memo columns of large datasets out of memory: they are read
        // again when asked for again.
        return v;
    }
    return row.values[column];
}

QVariant Dataset::value(const QString& field) {
    const int column = requireField(field);
    // While editing or inserting, the buffer answers, so a caller sees its own pending values.
    if (m_state == State::Edit || m_state == State::Insert) return m_buffer.values[column];
    const int position = currentPosition();
    // With no current row (closed or empty view) the result is an invalid QVariant.
    if (position < 0) return QVariant();
    return cell(rowAt(position), column);
}

qint64 Dataset::asInteger(const QString& field) {
    const QVariant v = value(field);
    return v.isValid() && !v.isNull() ? v.toLongLong() : 0;
}

QString Dataset::asString(const QString& field) {
    const QVariant v = value(field);
    // Bytes, as memo contents come, are decoded as UTF-8.
    if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

QByteArray Dataset::asBytes(const QString& field) {
    const QVariant v = value(field);
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    return v.isValid() && !v.isNull() ? v.toString().toUtf8() : QByteArray();
}

bool Dataset::isNull(const QString& field) {
    const QVariant v = value(field);
    return !v.isValid() || v.isNull();
}

void Dataset::setValue(const QString& field, const QVariant& value) {
    const int column = requireField(field);
    if (m_state != State::Edit && m_state != State::Insert)
        invalid(tr("the dataset is not in edit or insert mode"));
    // Look-up fields are the last m_lookups.size() fields, appended in open(); with 5 stored
    // fields and 2 look-ups, columns 5 and 6 are refused here.
    if (column >= m_fieldNames.size() - m_lookups.size())
        invalid(tr("field \"%1\" is computed and cannot be changed").arg(field));
    QVariant v = value;
    if (const schema::Column* c = m_columns[column]) {
        if (c->type == schema::ColumnType::AutoIncrement)
            invalid(tr("field \"%1\" is numbered by the database").arg(field));
        // Integer columns take numbers or trimmed number text: " 42 " becomes 42, while "4x"
        // throws.
        if (c->isInteger() && v.isValid() && !v.isNull()) {
            bool ok = true;
            const qint64 n = v.typeId() == QMetaType::QString
                                 ? v.toString().trimmed().toLongLong(&ok)
                                 : v.toLongLong(&ok);
            if (!ok)
                invalid(
                    tr("\"%1\" is not a whole number for field \"%2\"").arg(v.toString(), field));
            v = n;
        } else if (c->type == schema::ColumnType::Memo && v.typeId() == QMetaType::QString) {
            v = v.toString().toUtf8();
        } else if (c->type != schema::ColumnType::Memo && v.typeId() == QMetaType::QByteArray) {
            v = QString::fromUtf8(v.toByteArray());
        }
    }
    m_buffer.values[column] = v;
    m_buffer.unloaded &= ~(quint64(1) << column);
    // writeRow writes only columns marked in m_changed, so untouched fields keep what the file
    // has.
    m_changed |= quint64(1) << column;
    m_modified = true;
}

// ----------------------------------------------------------- reading rows

QString Dataset::selectSql(QStringList* columns, bool* fromTable) const {
    *fromTable = false;
    if (!isQuery()) {
        *fromTable = true;
        return m_table;
    }
    if (const Where* where = currentWhere()) {
        *fromTable = true;
        return where->table;
    }
    // "select * from <table> ..." is read like a table, so memo columns can
    // stay in the file until asked for; any other statement is run as is.
    static const QRegularExpression star(
        QStringLiteral("^\\s*select\\s+\\*\\s+from\\s+(\\w+)\\b(.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // For "select * from mainfile where preid = 3" the table captured is mainfile; readRows keeps
    // the rest of the statement and replaces only the star.
    const auto m = star.match(sqlText());
    if (m.hasMatch() && schema::table(m.captured(1))) {
        *fromTable = true;
        Q_UNUSED(columns);
        return m.captured(1);
    }
    return {};
}

QVector<Dataset::Row> Dataset::readRows(std::optional<QVariant> detailKey) {
    QVector<Row> rows;
    // A detail whose master key is null or missing reads no rows.
    if (detailKey && (!detailKey->isValid() || detailKey->isNull())) return rows;

    QStringList columnsUnused;
    bool fromTable = false;
    const QString table = selectSql(&columnsUnused, &fromTable);
    // Rows chosen by key are not queried here. Each row gets its rowid and its auto-increment
    // column set to that rowid, and every other schema column is marked unloaded, so the rows keep
    // the order the keys were given and cell() reads values on demand.
    if (m_keys && fromTable) {
        const int stored = m_fieldNames.size() - m_lookups.size();
        rows.reserve(m_keys->size());
        for (qint64 key : std::as_const(*m_keys)) {
            Row row;
            row.rowid = key;
            row.values.resize(m_fieldNames.size());
            for (int i = 0; i < stored; ++i) {
                const schema::Column* c = m_columns[i];
                if (c && c->type == schema::ColumnType::AutoIncrement)
                    row.values[i] = key;
                else if (c)
                    row.unloaded |= quint64(1) << i;
            }
            rows.append(std::move(row));
        }
        return rows;
    }

    QString sql;
    QVariantList bindings;
    if (fromTable) {
        const schema::Table* t = schema::table(table);
        QStringList cols;
        for (int i = 0; i < m_fieldNames.size() - m_lookups.size(); ++i) {
            const schema::Column* c = m_columns[i];
            // Memo columns are selected as NULL to keep their contents out of the snapshot while
            // the result columns still line up with the fields.
            cols << (c && c->isMemo() ? QStringLiteral("NULL") : m_fieldNames[i]);
        }
        if (const Where* chosen = currentWhere()) {
            // openWhere's value is bound as a parameter instead of being read from the number in
            // its statement text.
            sql = QStringLiteral("SELECT rowid, %1 FROM %2 WHERE %3 = ? ORDER BY rowid")
                      .arg(cols.join(", "), t->name, chosen->field);
            bindings << chosen->value;
        } else if (isQuery()) {
            static const QRegularExpression star(QStringLiteral("^\\s*select\\s+\\*"),
                                                 QRegularExpression::CaseInsensitiveOption);
            QString text = sqlText();
            // Only the leading select * is replaced, by rowid and the dataset's own column list,
            // so the query's where and order clauses stay as written.
            text.replace(star, QStringLiteral("SELECT rowid, ") + cols.join(", "));
            sql = text;
        } else {
            sql = QStringLiteral("SELECT rowid, %1 FROM %2").arg(cols.join(", "), t->name);
            QStringList where;
            if (detailKey) {
                where << QStringLiteral("%1 = ?").arg(m_detailField);
                bindings << *detailKey;
            }
            // The filter is applied in the query, so a filtered table reads only matching rows;
            // the view then filters again through an index that holds only those rows.
            if (m_filtered && m_filterColumn >= 0) {
                where << QStringLiteral("%1 = ?").arg(m_fieldNames[m_filterColumn]);
                bindings << m_filterValue;
            }
            if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(" AND ");
            // rowid breaks ties, so rows with equal order values come in a fixed order, the same
            // (order value, rowid) pair that placeRow sorts by.
            if (!m_orderField.isEmpty())
                sql += QStringLiteral(" ORDER BY %1, rowid").arg(m_orderField);
            else
                sql += QStringLiteral(" ORDER BY rowid");
        }
    } else {
        sql = sqlText();
    }

    Statement st(m_conn, sql);
    for (int i = 0; i < bindings.size(); ++i)
        st.bind(i + 1, bindings[i]);
    const int stored = m_fieldNames.size() - m_lookups.size();
    // A table read has rowid as result column 0, so field i is column i + 1; a free query has no
    // rowid, and its rows are numbered 1, 2, 3 in read order instead.
    const int offset = fromTable ? 1 : 0;
    qint64 ordinal = 0;
    while (st.step()) {
        Row row;
        row.rowid = fromTable ? st.integer(0) : ++ordinal;
        row.values.resize(m_fieldNames.size());
        for (int i = 0; i < stored; ++i) {
            const schema::Column* c = m_columns[i];
            // Memo values came back as NULL; marking them unloaded makes cell() read them from the
            // file.
            if (fromTable && c && c->isMemo()) {
                row.unloaded |= quint64(1) << i;
                continue;
            }
            row.values[i] = st.value(i + offset);
        }
        rows.append(std::move(row));
    }
    // Look-up fields are computed for every row without moving their source.
    for (int l = 0; l < m_lookups.size(); ++l) {
        const Lookup& lookup = m_lookups[l];
        const int column = stored + l;
        const int key = fieldIndex(lookup.keyField);
        // A look-up whose source is closed fails the whole read, and with it open() or refresh().
        if (!lookup.source || !lookup.source->isActive())
            invalid(tr("look-up field \"%1\" needs %2 to be open")
                        .arg(lookup.name, lookup.source ? lookup.source->objectName() : "?"));
        for (Row& row : rows) {
            const QVariant k = row.values[key];
            // A row with a null key keeps an empty look-up value.
            if (k.isValid() && !k.isNull())
                row.values[column] =
                    lookup.source->lookup(lookup.sourceKey, k.toLongLong(), lookup.resultField);
        }
    }
    return rows;
}

// A detail reads the rows for its master's current key. The key is remembered so onMasterMoved can
// tell whether the master really moved. Reading clears the stale flags and the stored count, and
// the index and view are rebuilt when next used.
void Dataset::loadRows() {
    m_rows = readRows(m_masterSource ? std::optional<QVariant>(masterKey()) : std::nullopt);
    m_loadedKey = m_masterSource ? masterKey() : QVariant();
    m_detailStale = false;
    m_reloadPending = false;
    m_staleCount.reset();
    invalidateRows();
}

// Rows that are pending are read on first use and the position returns to the first row; every
// method that needs rows gets here through ensureView.
void Dataset::ensureRows() {
    if (m_detailStale || m_reloadPending) {
        loadRows();
        setPosition(0);
        m_bof = true;
    }
}

// Indexes hold row indices, so any change to m_rows makes them wrong.
void Dataset::invalidateRows() {
    m_index.clear();
    m_viewDirty = true;
}

// Built on demand, one per column. Each non-null value maps to the row indices holding it; values
// 0, 3, 0 in rows 0 to 2 give {0: [0, 2], 3: [1]}. Indices are appended in row order, so each list
// is ascending, which lookup() and locate() rely on when searching m_view. Building reads every
// row's cell and loads unloaded columns on the way.
const QHash<qint64, QVector<int>>& Dataset::indexOn(int column) {
    auto it = m_index.find(column);
    if (it == m_index.end()) {
        QHash<qint64, QVector<int>> index;
        for (int i = 0; i < m_rows.size(); ++i) {
            const QVariant v = cell(i, column);
            if (v.isValid() && !v.isNull()) index[v.toLongLong()].append(i);
        }
        it = m_index.insert(column, std::move(index));
    }
    return *it;
}

void Dataset::ensureView() {
    ensureRows();
    if (!m_viewDirty) return;
    m_viewDirty = false;
    // With no filter in force, positions are row indices. Otherwise the view is the filter value's
    // index entry, ascending, and a value no row holds gives an empty view.
    if (!m_filtered || m_filterColumn < 0) {
        m_viewAll = true;
        m_view.clear();
        return;
    }
    m_viewAll = false;
    m_view = indexOn(m_filterColumn).value(m_filterValue);
}

int Dataset::viewSize() {
    ensureView();
    return m_viewAll ? int(m_rows.size()) : int(m_view.size());
}

int Dataset::rowAt(int position) {
    ensureView();
    return m_viewAll ? position : m_view[position];
}

// Reads the master's current key, from its buffer while it edits or inserts, so rows inserted
// under a new master row get the master's pending key. A closed master, an unknown field or no
// current row gives an invalid key, which readRows turns into no rows.
QVariant Dataset::masterKey() const {
    Dataset* master = m_masterSource ? m_masterSource->dataset() : nullptr;
    if (!master || !master->isActive()) return QVariant();
    const int column = master->fieldIndex(m_masterField);
    if (column < 0) return QVariant();
    if (master->m_state == State::Edit || master->m_state == State::Insert)
        return master->m_buffer.values[column];
    Dataset* m = const_cast<Dataset*>(master);
    const int position = m->currentPosition();
    if (position < 0) return QVariant();
    return m->m_rows[m->rowAt(position)].values[column];
}

// force comes from the master's dataChanged: its rows were re-read or written, so the detail reads
// again even when the key is the same.
void Dataset::onMasterMoved(bool force) {
    if (m_state == State::Inactive) return;
    Dataset* master = m_masterSource ? m_masterSource->dataset() : nullptr;
    // A master whose rows are about to be read again has no row to compare
    // with yet; the detail simply follows it when next looked at.
    const bool masterPending = master && (master->m_reloadPending || master->m_detailStale);
    // The same key with nothing pending means the detail already shows the right rows.
    if (!force && !m_detailStale && !masterPending && masterKey() == m_loadedKey) return;
    // The post() or cancel() that ends the edit calls onMasterMoved again and catches up then.
    if (m_state == State::Edit || m_state == State::Insert) return; // keep a pending change
    // This only marks the detail stale; ensureRows reads the rows when they are next needed, and
    // recordCount counts them in the file meanwhile.
    m_detailStale = true;
    m_staleCount.reset();
    m_viewDirty = true;
    // The rows of the new master row start at their first row, even when the
    // detail had been walked to its end before.
    m_pos = -1;
    m_eof = false;
    m_bof = true;
    emit scrolled();
}

// ------------------------------------------------------- open and close

void Dataset::open() {
    // Opening an open dataset does nothing; otherwise the field list is rebuilt from scratch.
    if (isActive()) return;
    m_fieldNames.clear();
    m_columns.clear();
    m_fieldIndex.clear();
    m_sourceTable.clear();

    bool fromTable = false;
    QStringList unused;
    const QString table = selectSql(&unused, &fromTable);
    m_rowsFromTable = fromTable;
    if (fromTable) {
        m_sourceTable = table;
        if (!m_conn.tableExists(table))
            throw StoreError(StoreError::Kind::MissingTable,
                             tr("资料库中没有表 \"%1\"（%2 需要它）。").arg(table, objectName()));
        // Each wanted field must exist both in the schema and in the file, matched
        // case-insensitively, and the file's declared type must suit the schema: integers need a
        // type containing INT; memos need BLOB, TEXT or no type; other columns need TEXT, CHAR or
        // CLOB. A schema integer column declared VARCHAR in the file fails with
        // IncompatibleColumn.
        const auto present = m_conn.tableColumns(table);
        const schema::Table* t = schema::table(table);
        QStringList wanted = m_declared;
        // Declared names that are look-ups are not table columns; they are appended after the
        // stored fields below.
        wanted.removeIf([this](const QString& f) {
            for (const Lookup& l : m_lookups)
                if (l.name.compare(f, Qt::CaseInsensitive) == 0) return true;
            return false;
        });
        // With no declared fields, every schema column of the table is used, in schema order.
        if (wanted.isEmpty())
            for (const schema::Column& c : t->columns)
                wanted << c.name;
        for (const QString& f : wanted) {
            const schema::Column* c = t->column(f);
            auto found = std::find_if(present.begin(), present.end(), [&](const auto& p) {
                return p.first.compare(f, Qt::CaseInsensitive) == 0;
            });
            if (!c || found == present.end())
                throw StoreError(
                    StoreError::Kind::MissingColumn,
                    tr("表 \"%1\" 没有列 \"%2\"（%3 需要它）。").arg(table, f, objectName()));
            const QString type = found->second.toUpper();
            const bool ok =
                c->isInteger() ? type.contains("INT")
                : c->type == schema::ColumnType::Memo
                    ? (type.contains("BLOB") || type.contains("TEXT") || type.isEmpty())
                    : (type.contains("TEXT") || type.contains("CHAR") || type.contains("CLOB"));
            if (!ok)
                throw StoreError(StoreError::Kind::IncompatibleColumn,
                                 tr("表 \"%2\" 的列 \"%1\" 的类型是 %3，不合要求（%4 需要它）。")
                                     .arg(f, table, found->second, objectName()));
            // The schema's spelling of the name is kept, not the spelling declared.
            m_fieldNames << c->name;
            m_columns << c;
        }
    } else {
        // A free query is prepared but not stepped, only to learn its column names; its columns
        // have no schema entry, so they cannot be edited or loaded later.
        Statement st(m_conn, sqlText());
        for (int i = 0; i < st.columnCount(); ++i) {
            m_fieldNames << st.columnName(i);
            m_columns << nullptr;
        }
    }
    // Look-ups always come after the stored fields; setValue, readRows and placeRow count on that
    // order.
    for (const Lookup& l : m_lookups) {
        m_fieldNames << l.name;
        m_columns << nullptr;
    }
    for (int i = 0; i < m_fieldNames.size(); ++i)
        m_fieldIndex.insert(m_fieldNames[i].toLower(), i);
    // A declared field that neither the table nor a look-up supplies is refused, such as one that
    // a free query does not select.
    for (const QString& f : m_declared)
        if (!m_fieldIndex.contains(f.toLower()))
            throw StoreError(StoreError::Kind::MissingColumn,
                             tr("%1 没有字段 \"%2\"。").arg(objectName(), f));
    m_orderColumn = m_orderField.isEmpty() ? -1 : fieldIndex(m_orderField);
    if (!m_orderField.isEmpty() && m_orderColumn < 0)
        invalid(tr("order field \"%1\" not found").arg(m_orderField));
    // Rows of a detail follow the master from here on. The filter's field is
    // checked now that the fields are known; a bad filter that is switched
    // off does no harm until it is switched on.
    m_state = State::Browse;
    try {
        resolveFilter();
    } catch (const StoreError&) {
        m_filterColumn = -1;
        if (m_filtered) {
            m_state = State::Inactive;
            throw;
        }
    }
    try {
        // A detail reads nothing now; it follows the master when first looked at.
        if (m_masterSource) {
            m_detailStale = true;
            m_viewDirty = true;
        } else {
            loadRows();
        }
    } catch (...) {
        m_state = State::Inactive;
        throw;
    }
    // setPosition clears bof, so it is set again: a freshly opened dataset stands on its first row
    // with bof true.
    setPosition(0);
    m_bof = true;
    emit stateChanged();
    emit rowsChanged();
    emit scrolled();
}

// Closing first clears m_keys, then the keys are set for open()'s readRows. They stay for each
// refresh until close() or a failed open clears them.
void Dataset::openRows(const QVector<qint64>& rowids) {
    if (isActive()) close();
    bool fromTable = false;
    QStringList unused;
    selectSql(&unused, &fromTable);
    if (!isQuery() || !fromTable)
        invalid(tr("rows can be chosen by key only in a query over one table"));
    m_keys = rowids;
    try {
        open();
    } catch (...) {
        m_keys.reset();
        throw;
    }
}

// Writes the statement text and remembers its parts. currentWhere() trusts them only while the SQL
// text is still exactly that text, so other SQL set later drops the choice. openWhere("mainfile",
// "preid", 12) reads the mainfile rows with preid 12.
void Dataset::openWhere(const QString& table, const QString& field, qint64 value) {
    if (!isQuery()) invalid(tr("rows can be chosen by a field only in a query"));
    const schema::Table* t = schema::table(table);
    const schema::Column* c = t ? t->column(field) : nullptr;
    if (!c || !c->isInteger())
        invalid(tr("\"%1\" is not an integer field of a table").arg(table + '.' + field));
    if (isActive()) close();
    const QString text =
        QStringLiteral("select * from %1 where %2 = %3").arg(t->name, c->name).arg(value);
    m_sql = QStringList{text};
    m_where = Where{t->name, c->name, text, value};
    open();
}

const Dataset::Where* Dataset::currentWhere() const {
    return m_where && m_where->text == sqlText() ? &*m_where : nullptr;
}

void Dataset::close() {
    // The key choice is cleared even on a closed dataset, so a later open() reads every row again.
    m_keys.reset();
    if (!isActive()) return;
    m_state = State::Inactive;
    m_rows.clear();
    // squeeze returns the snapshot's memory, not just its rows.
    m_rows.squeeze();
    m_index.clear();
    m_view.clear();
    m_viewDirty = true;
    m_detailStale = false;
    m_reloadPending = false;
    m_staleCount.reset();
    m_pos = -1;
    m_eof = m_bof = true;
    m_modified = false;
    emit stateChanged();
    emit rowsChanged();
    emit scrolled();
}

// Posts or drops any pending edit, re-reads every row, then returns to the same row by rowid. If
// that row is gone, it goes to the old position clamped to the new size: position 9 in a list that
// shrank to 4 rows becomes 3.
void Dataset::refresh() {
    if (!isActive()) invalid(tr("the dataset is closed"));
    checkBrowseMode();
    // Bookmark 0 stands for no current row.
    const Bookmark mark = currentPosition() >= 0 ? bookmark() : 0;
    const int oldPosition = m_pos;
    loadRows();
    if (!gotoBookmark(mark)) setPosition(std::min(std::max(oldPosition, 0), viewSize() - 1));
    emit rowsChanged();
    emit scrolled();
}

// Re-reads only the current row from the file and returns whether it is still shown. A row that
// has vanished is dropped, and the position stays where it was, clamped.
bool Dataset::refreshRow() {
    if (!isActive()) invalid(tr("the dataset is closed"));
    checkBrowseMode();
    const int position = currentPosition();
    if (position < 0) return false;
    if (!m_rowsFromTable) invalid(tr("the rows of this query cannot be read again one by one"));
    const int rowIndex = rowAt(position);
    const qint64 rowid = m_rows[rowIndex].rowid;
    const int stored = m_fieldNames.size() - m_lookups.size();
    QStringList cols;
    for (int i = 0; i < stored; ++i)
        cols << (m_columns[i] && m_columns[i]->isMemo() ? QStringLiteral("NULL") : m_fieldNames[i]);
    Statement st(
        m_conn,
        QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(cols.join(", "), m_sourceTable));
    st.bind(1, rowid);
    bool shown = false;
    if (st.step()) {
        Row row;
        row.rowid = rowid;
        row.values.resize(m_fieldNames.size());
        for (int i = 0; i < stored; ++i)
            row.values[i] = st.value(i);
        // With an unchanged order value the row goes back to its old index, wherever placeRow
        // would sort it; with a changed one it moves to where its new value belongs.
        const bool sameOrder =
            m_orderColumn < 0 ||
            orderKey(row.values[m_orderColumn]) == orderKey(m_rows[rowIndex].values[m_orderColumn]);
        if (sameOrder) {
            // In place, so the rows keep their order; placeRow fills in the
            // memo and look-up columns as for a posted row.
            m_rows.removeAt(rowIndex);
            const int at = placeRow(std::move(row));
            if (at != rowIndex) m_rows.move(at, rowIndex);
        } else {
            m_rows.removeAt(rowIndex);
            placeRow(std::move(row));
        }
        invalidateRows();
        const int n = viewSize();
        // The re-read row may now fall outside the filter, in which case it is not shown.
        for (int p = 0; p < n && !shown; ++p)
            if (m_rows[rowAt(p)].rowid == rowid) {
                setPosition(p);
                shown = true;
            }
    } else {
        m_rows.removeAt(rowIndex);
        invalidateRows();
    }
    if (!shown) {
        const int n = viewSize();
        setPosition(std::min(position, n - 1));
        if (n == 0) m_eof = m_bof = true;
    }
    emit rowsChanged();
    emit scrolled();
    return shown;
}

void Dataset::execSql() {
    // Runs the query text as a command and reads no rows.
    if (sqlText().trimmed().isEmpty()) invalid(tr("no statement to run"));
    m_conn.exec(sqlText());
}

// ------------------------------------------------------------------ filter

namespace {

// The filters the program sets compare one integer field with a whole
// number, bare or in single quotes: "preid=0", "preid = 12", "id = '7'".
bool parseFilter(const QString& expression, QString* field, qint64* value) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\w+)\\s*=\\s*(?:'\\s*(-?\\d+)\\s*'|(-?\\d+))\\s*$"));
    const auto m = form.match(expression);
    if (!m.hasMatch()) return false;
    bool ok = false;
    *value = (m.captured(2).isEmpty() ? m.captured(3) : m.captured(2)).toLongLong(&ok);
    *field = m.captured(1);
    return ok;
}

} // namespace

// The expression is always parsed, but its field is checked only on an active dataset, since a
// closed one has no fields.
int Dataset::filterColumnFor(const QString& expression, qint64* value) const {
    QString field;
    if (!parseFilter(expression, &field, value))
        invalid(tr("the filter \"%1\" is not understood; a filter compares an integer field "
                   "with a whole number, as in \"preid = 12\"")
                    .arg(expression));
    if (!isActive()) return -1; // the field is checked when the dataset opens
    const int column = fieldIndex(field);
    if (column < 0 || !m_columns[column] || !m_columns[column]->isInteger())
        invalid(tr("the filter \"%1\" names no integer field of the dataset").arg(expression));
    return column;
}

void Dataset::resolveFilter() {
    m_filterColumn = -1;
    m_filterValue = 0;
    // Blank filter text means no filter column, so the view shows every row.
    if (m_filterText.trimmed().isEmpty()) return;
    m_filterColumn = filterColumnFor(m_filterText, &m_filterValue);
}

void Dataset::reloadForFilter() {
    // A new filter reads the rows again, so it shows what other datasets
    // wrote meanwhile; with the filter on, only the matching rows are read
    // (through the field's index).
    if (m_masterSource) {
        // A detail re-reads through the stale flag and any other dataset through m_reloadPending;
        // either way the rows are read on next use.
        m_detailStale = true;
        m_staleCount.reset();
    } else {
        m_reloadPending = true;
    }
    m_viewDirty = true;
    setPosition(0);
    m_bof = true;
    emit rowsChanged();
    emit scrolled();
}

// The new text is parsed before anything changes, so a bad expression throws and the old filter
// stays. A pending edit is posted before the rows change under it; with the filter off the text is
// only stored.
void Dataset::setFilter(const QString& expression) {
    int column = -1;
    qint64 value = 0;
    if (!expression.trimmed().isEmpty()) column = filterColumnFor(expression, &value);
    if (isActive() && m_filtered) checkBrowseMode();
    m_filterText = expression;
    m_filterColumn = column;
    m_filterValue = value;
    if (isActive() && m_filtered) reloadForFilter();
}

// Turning the filter on posts any pending edit and reads the rows again; setting the same state
// again does nothing.
void Dataset::setFiltered(bool on) {
    if (m_filtered == on) return;
    if (isActive()) {
        if (on) resolveFilter(); // a bad filter fails here and stays off
        checkBrowseMode();
    }
    m_filtered = on;
    if (isActive()) reloadForFilter();
}

// -------------------------------------------------------------- navigation

void Dataset::setPosition(int position) {
    // Only the position is set here; the rows are counted when first needed,
    // so a detail whose master moves many times is read only when looked at.
    m_pos = position;
    m_eof = false;
    m_bof = false;
}

// Clamps m_pos into the view and returns -1 only when closed or empty: m_pos 7 in a 5-row view
// becomes 4, and the -1 left by onMasterMoved becomes 0.
int Dataset::currentPosition() {
    if (m_state == State::Inactive) return -1;
    const int n = viewSize();
    if (n == 0) return -1;
    if (m_pos < 0) m_pos = 0;
    if (m_pos >= n) m_pos = n - 1;
    return m_pos;
}

void Dataset::emitScrolled() {
    emit scrolled();
}

// Leaves edit or insert: a modified buffer is posted and an untouched one is dropped. Navigation
// and refresh call this first, so moving off a row saves it.
void Dataset::checkBrowseMode() {
    if (m_state == State::Edit || m_state == State::Insert) {
        if (m_modified)
            post();
        else
            cancel();
    }
}

void Dataset::first() {
    if (!isActive()) invalid(tr("the dataset is closed"));
    checkBrowseMode();
    setPosition(0);
    m_bof = true;
    // An empty view is at eof and bof together.
    m_eof = viewSize() == 0;
    emitScrolled();
}

void Dataset::last() {
    if (!isActive()) invalid(tr("the dataset is closed"));
    checkBrowseMode();
    setPosition(std::max(viewSize() - 1, 0));
    m_eof = true;
    m_bof = viewSize() == 0;
    emitScrolled();
}

// On the last row, next only sets eof and emits nothing.
void Dataset::next() {
    if (!isActive()) invalid(tr("the dataset is closed"));
    checkBrowseMode();
    const int position = currentPosition();
    if (position >= 0 && position + 1 < viewSize()) {
        m_pos = position + 1;
        m_eof = m_bof = false;
        emitScrolled();
    } else {
        m_eof = true;
    }
}

void Dataset::prior() {
    if (!isActive()) invalid(tr("the dataset is closed"));
    checkBrowseMode();
    const int position = currentPosition();
    if (position > 0) {
        m_pos = position - 1;
        m_eof = m_bof = false;
        emitScrolled();
    } else {
        m_bof = true;
    }
}

bool Dataset::eof() {
    if (!isActive()) return true;
    // A dataset inserting a row is never at eof or bof, so a loop over it does not stop while the
    // new row is pending.
    if (m_state == State::Insert) return false;
    return m_eof || viewSize() == 0;
}

bool Dataset::bof() {
    if (!isActive()) return true;
    if (m_state == State::Insert) return false;
    return m_bof || viewSize() == 0;
}

// A stale detail without a filter counts its rows with a count query instead of reading them, and
// keeps the count until the rows are read or the master moves. With a filter in force the rows are
// read, so the count follows the filter.
int Dataset::recordCount() {
    if (!isActive()) return 0;
    if (m_detailStale && !(m_filtered && m_filterColumn >= 0)) {
        // A detail that has not read its rows yet counts them in the file.
        if (!m_staleCount) {
            const QVariant key = masterKey();
            if (!key.isValid() || key.isNull()) {
                m_staleCount = 0;
            } else {
                Statement st(m_conn, QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?")
                                         .arg(m_table, m_detailField));
                st.bind(1, key);
                m_staleCount = st.step() ? int(st.integer(0)) : 0;
            }
        }
        return *m_staleCount;
    }
    return viewSize();
}

void Dataset::moveTo(int position) {
    if (!isActive()) invalid(tr("the dataset is closed"));
    checkBrowseMode();
    const int n = viewSize();
    // A position outside the view is ignored, and nothing is emitted.
    if (position < 0 || position >= n) return;
    setPosition(position);
    emitScrolled();
}

// Reads any position without moving to it; a position outside the view gives an invalid QVariant.
QVariant Dataset::valueAt(int position, const QString& field) {
    const int column = requireField(field);
    if (position < 0 || position >= viewSize()) return QVariant();
    return cell(rowAt(position), column);
}

// Finds, through the key column's index, the first row in row order whose key equals key and which
// is in the view. Other datasets call this to fill their look-up fields.
QVariant Dataset::lookup(const QString& keyField, qint64 key, const QString& resultField) {
    const int keyColumn = requireField(keyField);
    const int resultColumn = requireField(resultField);
    ensureView();
    const QVector<int> candidates = indexOn(keyColumn).value(key);
    for (int rowIndex : candidates) {
        // m_view is ascending, so membership is a binary search.
        if (m_viewAll || std::binary_search(m_view.begin(), m_view.end(), rowIndex))
            return cell(rowIndex, resultColumn);
    }
    return QVariant();
}

Dataset::Bookmark Dataset::bookmark() {
    const int position = currentPosition();
    return position < 0 ? 0 : m_rows[rowAt(position)].rowid;
}

// Searches the view in order and leaves the position unchanged when the row is not in it.
bool Dataset::gotoBookmark(Bookmark mark) {
    if (!isActive()) return false;
    checkBrowseMode();
    const int n = viewSize();
    for (int p = 0; p < n; ++p) {
        if (m_rows[rowAt(p)].rowid == mark) {
            setPosition(p);
            emitScrolled();
            return true;
        }
    }
    return false;
}

// Fields are separated by semicolons, as in "preid;name" with two values. Each value is compared
// as an integer when the column holds integers and as text otherwise, and null matches only null.
bool Dataset::locate(const QString& keyFields, const QVariantList& values) {
    if (!isActive()) invalid(tr("the dataset is closed"));
    checkBrowseMode();
    const QStringList names = keyFields.split(';', Qt::SkipEmptyParts);
    if (names.isEmpty() || names.size() != values.size())
        invalid(tr("locate needs one value for each of the fields \"%1\"").arg(keyFields));
    QVector<int> columns;
    QVariantList wanted;
    for (int i = 0; i < names.size(); ++i) {
        const int c = requireField(names[i].trimmed());
        columns << c;
        QVariant v = values[i];
        // Query columns have no schema entry, so their kind is guessed from the first row's value.
        const bool integerColumn =
            m_columns[c] ? m_columns[c]->isInteger()
                         : isIntegerLike(m_rows.isEmpty() ? QVariant() : m_rows[0].values[c]);
        if (integerColumn && v.isValid() && !v.isNull()) {
            bool ok = false;
            const qint64 n = v.typeId() == QMetaType::QString
                                 ? v.toString().trimmed().toLongLong(&ok)
                                 : v.toLongLong(&ok);
            // Locating "abc" in an integer column returns false at once.
            if (!ok) return false; // text that is no number matches no integer
            v = n;
        }
        wanted << v;
    }
    auto matches = [&](int rowIndex) {
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant have = cell(rowIndex, columns[i]);
            const QVariant& want = wanted[i];
            const bool haveNull = !have.isValid() || have.isNull();
            const bool wantNull = !want.isValid() || want.isNull();
            if (haveNull || wantNull) {
                if (haveNull != wantNull) return false;
                continue;
            }
            if (isIntegerLike(want)) {
                if (have.toLongLong() != want.toLongLong()) return false;
            } else if (have.toString() != want.toString()) {
                return false;
            }
        }
        return true;
    };
    ensureView();
    const int n = viewSize();
    // When the first field is an integer schema column, only the rows its index lists are tried,
    // in row order; the position is the row index itself, or its place in the ascending view.
    if (isIntegerLike(wanted[0]) && m_columns[columns[0]]) {
        // The index gives the candidates in row order, which is view order.
        for (int rowIndex : indexOn(columns[0]).value(wanted[0].toLongLong())) {
            int p = rowIndex;
            if (!m_viewAll) {
                auto it = std::lower_bound(m_view.begin(), m_view.end(), rowIndex);
                if (it == m_view.end() || *it != rowIndex) continue;
                p = int(it - m_view.begin());
            }
            if (matches(rowIndex)) {
                setPosition(p);
                emitScrolled();
                return true;
            }
        }
        return false;
    }
    for (int p = 0; p < n; ++p) {
        if (matches(rowAt(p))) {
            setPosition(p);
            emitScrolled();
            return true;
        }
    }
    return false;
}

// ----------------------------------------------------------------- editing

void Dataset::startInsert(bool atEnd) {
    Q_UNUSED(atEnd); // rows take their place by the order field when posted
    if (!isActive()) invalid(tr("the dataset is closed"));
    if (!m_rowsFromTable) invalid(tr("the rows of this query cannot be changed"));
    checkBrowseMode();
    ensureRows();
    m_conn.noteWrite(this);
    m_buffer = Row{};
    m_buffer.values.resize(m_fieldNames.size());
    m_changed = 0;
    m_modified = false;
    m_state = State::Insert;
    // A detail's new row takes the master's current key and marks it changed, so writeRow stores
    // it.
    if (m_masterSource) {
        const int c = fieldIndex(m_detailField);
        if (c >= 0) {
            m_buffer.values[c] = masterKey();
            m_changed |= quint64(1) << c;
        }
    }
    emit stateChanged();
    // The new-record callback can fill defaults; if it throws, the insert is cancelled and the
    // error passes on.
    if (m_newRecord) {
        try {
            m_newRecord(*this);
        } catch (...) {
            cancel();
            throw;
        }
    }
}

void Dataset::insert() {
    startInsert(false);
}

void Dataset::append() {
    startInsert(true);
}

void Dataset::edit() {
    if (!isActive()) invalid(tr("the dataset is closed"));
    // Editing while already editing does nothing; with no current row, edit starts an insert
    // instead.
    if (m_state == State::Edit || m_state == State::Insert) return;
    if (currentPosition() < 0) {
        startInsert(true);
        return;
    }
    if (!m_rowsFromTable) invalid(tr("the rows of this query cannot be changed"));
    m_conn.noteWrite(this);
    const int rowIndex = rowAt(currentPosition());
    // The buffer is a full copy of the row, with unloaded columns, memos included, read from the
    // file, so posting it needs no further reads.
    m_buffer = m_rows[rowIndex];
    for (int c = 0; c < m_fieldNames.size(); ++c)
        if (m_buffer.unloaded & (quint64(1) << c)) m_buffer.values[c] = cell(rowIndex, c);
    m_buffer.unloaded = 0;
    m_editBookmark = m_buffer.rowid;
    m_changed = 0;
    m_modified = false;
    m_state = State::Edit;
    emit stateChanged();
}

// Only the buffer is dropped; the snapshot was never changed while editing, so there is nothing
// else to undo.
void Dataset::cancel() {
    if (m_state != State::Edit && m_state != State::Insert) return;
    m_state = State::Browse;
    m_buffer = Row{};
    m_changed = 0;
    m_modified = false;
    emit stateChanged();
    emit scrolled();
    if (m_masterSource) onMasterMoved(false); // the master may have moved meanwhile
}

// A 12-character value, as schema::characterCount counts it, in a text column of width 10 throws
// TooLong before anything is written.
void Dataset::checkWidths() const {
    for (int c = 0; c < m_fieldNames.size(); ++c) {
        const schema::Column* col = m_columns[c];
        if (!col || col->type != schema::ColumnType::Text) continue;
        const QVariant& v = m_buffer.values[c];
        if (!v.isValid() || v.isNull()) continue;
        const int length = schema::characterCount(v.toString());
        if (length > col->width)
            throw StoreError(StoreError::Kind::TooLong,
                             tr("表 \"%2\" 的列 \"%1\" 最多只能存 %4 个字符，这里有 %3 个字符。"
                                "此次未保存任何内容。")
                                 .arg(col->name, m_sourceTable)
                                 .arg(length)
                                 .arg(col->width));
    }
}

// Only writes to the mainfile table, matched case-insensitively, keep the search index in step.
bool Dataset::writesDocuments() const {
    return m_sourceTable.compare(QLatin1String("mainfile"), Qt::CaseInsensitive) == 0;
}

// Only changed, stored, non-auto-increment columns are written. An edit with none writes nothing,
// while an insert with none still inserts a row of defaults.
void Dataset::writeRow() {
    const int stored = m_fieldNames.size() - m_lookups.size();
    QStringList names;
    QVariantList values;
    for (int c = 0; c < stored; ++c) {
        const schema::Column* col = m_columns[c];
        if (!col || col->type == schema::ColumnType::AutoIncrement) continue;
        if (!(m_changed & (quint64(1) << c))) continue;
        names << col->name;
        values << m_buffer.values[c];
    }
    if (m_state != State::Insert && names.isEmpty()) return;
    // A document's title and body and their search index land together.
    std::optional<search_index::Savepoint> savepoint;
    std::optional<search_index::DocumentChange> indexChange;
    if (writesDocuments()) {
        // The index change is told the row's id (0 for an insert, which has none yet) and whether
        // this write touches the name and text columns.
        savepoint.emplace(m_conn);
        indexChange.emplace(m_conn, m_state == State::Insert ? 0 : m_buffer.rowid,
                            names.contains(QLatin1String("name")),
                            names.contains(QLatin1String("text")));
    }
    if (m_state == State::Insert) {
        QString sql = names.isEmpty()
                          ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_sourceTable)
                          : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(m_sourceTable, names.join(", "),
                                     QStringList(names.size(), QStringLiteral("?")).join(", "));
        Statement st(m_conn, sql);
        for (int i = 0; i < values.size(); ++i)
            st.bind(i + 1, values[i]);
        st.step();
        // The new rowid goes into the buffer and into every auto-increment column, so the posted
        // row carries its id.
        m_buffer.rowid = m_conn.lastInsertRowid();
        for (int c = 0; c < stored; ++c)
            if (m_columns[c] && m_columns[c]->type == schema::ColumnType::AutoIncrement)
                m_buffer.values[c] = m_buffer.rowid;
    } else if (!names.isEmpty()) {
        QStringList sets;
        for (const QString& n : names)
            sets << n + QStringLiteral(" = ?");
        Statement st(
            m_conn,
            QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(m_sourceTable, sets.join(", ")));
        int i = 1;
        for (const QVariant& v : values)
            st.bind(i++, v);
        st.bind(i, m_buffer.rowid);
        st.step();
        // No row changed means the row was deleted elsewhere. rowGone always throws, so the loop
        // ends at the first matching snapshot row, and the call with -1 is reached only when the
        // snapshot no longer holds the row.
        if (m_conn.changes() != 1) {
            for (int r = 0; r < m_rows.size(); ++r)
                if (m_rows[r].rowid == m_buffer.rowid) rowGone(r);
            rowGone(-1);
        }
    }
    // Only the written values reach the index; an edit of the title alone passes no text. The
    // savepoint is released only after the index is updated, so an exception before it skips the
    // release.
    if (savepoint) {
        QString name, text;
        const QString *namePtr = nullptr, *textPtr = nullptr;
        for (int i = 0; i < names.size(); ++i) {
            if (names[i] == QLatin1String("name")) {
                name = values[i].toString();
                namePtr = &name;
            } else if (names[i] == QLatin1String("text")) {
                text = values[i].toString();
                textPtr = &text;
            }
        }
        indexChange->written(m_buffer.rowid, namePtr, textPtr);
        savepoint->release();
    }
}

void Dataset::rowGone(int rowIndex) {
    // The row is not in the file any more: the pending change has nowhere to
    // go, and the snapshot lets the row go too, so that the next command does
    // not meet it again.
    if (m_state == State::Edit || m_state == State::Insert) cancel();
    if (rowIndex >= 0 && rowIndex < m_rows.size()) {
        const int position = m_pos;
        m_rows.removeAt(rowIndex);
        invalidateRows();
        const int n = viewSize();
        setPosition(std::min(std::max(position, 0), n - 1));
        if (n == 0) m_eof = m_bof = true;
        emit rowsChanged();
        emit scrolled();
    }
    // Thrown whether or not the row was still in the snapshot.
    throw StoreError(StoreError::Kind::RowGone,
                     tr("要修改的记录已不在资料库中（可能已被另一个程序删除）。此次操作未执行。"));
}

// Inserts the row after every row whose (order value, rowid) pair is not greater; without an order
// field it goes at the end. With order values 1, 3, 3 and rowids 5, 2, 9, a new row (3, 7) goes at
// index 2, between rowids 2 and 9. Returns that index.
int Dataset::placeRow(Row row) {
    // Memo columns go back to the file; they are read again when asked for.
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns[c] && m_columns[c]->isMemo()) {
            row.values[c] = QVariant();
            row.unloaded |= quint64(1) << c;
        }
    // Look-up values are worked out again from the row's current key.
    for (int c = 0; c < m_lookups.size(); ++c) {
        const Lookup& l = m_lookups[c];
        const int column = m_fieldNames.size() - m_lookups.size() + c;
        const QVariant k = row.values[fieldIndex(l.keyField)];
        row.values[column] = (l.source && l.source->isActive() && k.isValid() && !k.isNull())
                                 ? l.source->lookup(l.sourceKey, k.toLongLong(), l.resultField)
                                 : QVariant();
    }
    int at = int(m_rows.size());
    if (m_orderColumn >= 0) {
        const qint64 key = orderKey(row.values[m_orderColumn]);
        const qint64 rowid = row.rowid;
        at = int(std::upper_bound(m_rows.begin(), m_rows.end(), 0,
                                  [&](int, const Row& r) {
                                      const qint64 k = orderKey(r.values[m_orderColumn]);
                                      return key < k || (key == k && rowid < r.rowid);
                                  }) -
                 m_rows.begin());
    }
    m_rows.insert(at, std::move(row));
    invalidateRows();
    return at;
}

// Checks this buffer and, recursively, every detail that is editing or inserting.
void Dataset::checkPendingWidths() const {
    checkWidths();
    for (const QPointer<Dataset>& d : m_details)
        if (d && (d->m_state == State::Edit || d->m_state == State::Insert))
            d->checkPendingWidths();
}

void Dataset::post() {
    if (m_state != State::Edit && m_state != State::Insert) return;
    // Every row this post writes is checked before the first is written, so
    // a value that does not fit leaves the file as it was.
    checkPendingWidths();
    m_conn.noteWrite(this);
    // A master posts the pending rows of its details first.
    for (const QPointer<Dataset>& d : std::as_const(m_details))
        if (d && (d->m_state == State::Edit || d->m_state == State::Insert)) d->post();
    writeRow();

    // For an edit the old copy is removed by rowid and the new one placed by its order value; the
    // position then follows the row, or is clamped if the filter now hides it.
    Row row = m_buffer;
    if (m_state == State::Edit) {
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].rowid == row.rowid) {
                m_rows.removeAt(i);
                break;
            }
    }
    const qint64 rowid = row.rowid;
    placeRow(std::move(row));
    m_state = State::Browse;
    m_buffer = Row{};
    m_changed = 0;
    m_modified = false;
    ensureView();
    const int n = viewSize();
    bool placed = false;
    for (int p = 0; p < n; ++p)
        if (m_rows[rowAt(p)].rowid == rowid) {
            setPosition(p);
            placed = true;
            break;
        }
    if (!placed) setPosition(std::max(0, std::min(m_pos, n - 1)));
    emit stateChanged();
    emit rowsChanged();
    emit scrolled();
    // A detail row kept pending while its master moved on was written for
    // the old master row; now show the rows of the master's current row.
    if (m_masterSource) onMasterMoved(false);
}

// While inserting, remove only drops the new row; an edit is cancelled first, then the current row
// is deleted from the file by rowid.
void Dataset::remove() {
    if (!isActive()) invalid(tr("the dataset is closed"));
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit) cancel();
    const int position = currentPosition();
    if (position < 0) invalid(tr("there is no row to delete"));
    if (!m_rowsFromTable) invalid(tr("the rows of this query cannot be changed"));
    const int rowIndex = rowAt(position);
    m_conn.noteWrite(this);
    int changed = 0;
    {
        std::optional<search_index::Savepoint> savepoint;
        std::optional<search_index::DocumentChange> indexChange;
        if (writesDocuments()) {
            savepoint.emplace(m_conn);
            indexChange.emplace(m_conn, m_rows[rowIndex].rowid, true, true);
        }
        Statement st(m_conn, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(m_sourceTable));
        st.bind(1, m_rows[rowIndex].rowid);
        st.step();
        // Counted before the index is touched: its own writes count too.
        changed = m_conn.changes();
        // The index change and the release happen only when exactly one row went; otherwise
        // rowGone throws after the block.
        if (savepoint && changed == 1) {
            indexChange->removed();
            savepoint->release();
        }
    }
    if (changed != 1) rowGone(rowIndex);
    m_rows.removeAt(rowIndex);
    invalidateRows();
    const int n = viewSize();
    // The position stays where it was, clamped, so the next row moves up into it: deleting the
    // last of 3 rows leaves position 1.
    setPosition(std::min(position, n - 1));
    if (n == 0) m_eof = m_bof = true;
    emit rowsChanged();
    emit scrolled();
}
