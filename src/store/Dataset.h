#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

#include "store/Schema.h"

class Connection;
class DataSource;

// A named set of rows over one table or one query, with a current row.
//
// A dataset holds its own snapshot: rows written through another dataset show
// up here only after open, refresh, a new filter or (for a detail) a move of
// the master. Large memo columns are read from the file when first asked for,
// so a dataset over every document does not hold every body in memory.
class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using NewRecordHandler = std::function<void(Dataset&)>;
    using Bookmark = qint64;

    Dataset(Connection& conn, const QString& name, QObject* parent = nullptr);
    ~Dataset() override;

    // ---- set-up
    void setTableName(const QString& table); // empty for a query dataset
    QString tableName() const { return m_table; }
    bool isQuery() const { return m_table.isEmpty(); }
    void setOrderField(const QString& field);
    QString orderField() const { return m_orderField; }
    // The fields the dataset offers; opening fails when one is missing. For
    // a query with no declared fields, every column of the result is a field.
    void setFieldNames(const QStringList& fields);
    void setMaster(DataSource* master, const QString& masterField, const QString& detailField);
    DataSource* masterSource() const { return m_masterSource; }
    QString masterField() const { return m_masterField; }
    QString detailField() const { return m_detailField; }
    void setNewRecordHandler(NewRecordHandler handler) { m_newRecord = std::move(handler); }
    // A field whose value is `resultField` of the row of `source` whose
    // `sourceKey` equals this row's `keyField`; computed when rows are read.
    void addLookupField(const QString& name, Dataset* source, const QString& sourceKey,
                        const QString& resultField, const QString& keyField);

    // ---- the statement of a query dataset
    QStringList& sql() { return m_sql; }
    QString sqlText() const { return m_sql.join('\n'); }
    void execSql(); // runs the statement for its effect

    // ---- open and close
    void open();
    // Opens a query over the rows of its statement's table whose keys are
    // `rowids`, in that order: the rows of a search the statement describes
    // but the keyword index answered. Each row's fields are read from the
    // file when first looked at, so a list of every document opens at once.
    void openRows(const QVector<qint64>& rowids);
    // Opens a query over the rows of `table` whose integer `field` holds
    // `value`, in file order. The value is bound, never written into a
    // statement; the statement text becomes the plain SELECT that names the
    // same rows, so a list can show it and a refresh reads the same rows.
    void openWhere(const QString& table, const QString& field, qint64 value);
    void close();
    bool isActive() const { return m_state != State::Inactive; }
    void setActive(bool active) { active ? open() : close(); }
    void refresh();
    // Reads the current row again from the file. False when the row is no
    // longer there (another program deleted it); it then leaves the snapshot
    // too and the dataset moves to the next row.
    bool refreshRow();

    // ---- filter: "field=N", "field = N" or "field = 'N'" on an integer field
    void setFilter(const QString& expression);
    QString filter() const { return m_filterText; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }

    // ---- navigation
    void first();
    void last();
    void next();
    void prior();
    bool eof();
    bool bof();
    int recordCount();
    bool isEmpty() { return recordCount() == 0; }
    Bookmark bookmark();
    bool gotoBookmark(Bookmark mark);
    bool locate(const QString& keyFields, const QVariantList& values);

    // ---- row positions, for views that show every row without moving
    int currentPosition();     // -1 when there is no row
    void moveTo(int position); // 0-based position among the shown rows
    QVariant valueAt(int position, const QString& field);
    // Looks a value up without moving: `resultField` of the first shown row
    // whose integer `keyField` equals `key`.
    QVariant lookup(const QString& keyField, qint64 key, const QString& resultField);

    // ---- editing
    void insert();
    void append();
    void edit();
    void post();
    void cancel();
    void remove();
    State state() const { return m_state; }
    bool isModified() const { return m_modified; }

    // ---- fields of the current row (or of the row being edited)
    bool hasField(const QString& field) const { return fieldIndex(field) >= 0; }
    QStringList fieldNames() const { return m_fieldNames; }
    QVariant value(const QString& field);
    qint64 asInteger(const QString& field); // empty reads as 0
    QString asString(const QString& field);
    QByteArray asBytes(const QString& field); // memo as bytes
    bool isNull(const QString& field);
    void setValue(const QString& field, const QVariant& value);

signals:
    void scrolled();     // the current row changed
    void rowsChanged();  // rows re-read, posted or deleted
    void stateChanged(); // opened, closed, edit, insert, browse

private:
    struct Row {
        qint64 rowid = 0;
        QVector<QVariant> values;
        quint64 unloaded = 0; // memo columns not read yet, one bit per field
    };
    struct Lookup {
        QString name;
        QPointer<Dataset> source;
        QString sourceKey, resultField, keyField;
    };

    int fieldIndex(const QString& field) const;
    int requireField(const QString& field) const;
    void loadRows();
    QVector<Row> readRows(std::optional<QVariant> detailKey);
    QString selectSql(QStringList* columns, bool* fromTable) const;
    void ensureRows();
    void ensureView();
    int viewSize();
    int rowAt(int position);
    void invalidateRows();
    const QHash<qint64, QVector<int>>& indexOn(int column);
    QVariant cell(int rowIndex, int column);
    void loadShortColumns(Row& row);
    QVariant masterKey() const;
    void onMasterMoved(bool force);
    void checkBrowseMode();
    int filterColumnFor(const QString& expression, qint64* value) const;
    void resolveFilter();
    void reloadForFilter();
    void startInsert(bool atEnd);
    void checkWidths() const;
    void checkPendingWidths() const;
    bool writesDocuments() const;
    void writeRow();
    [[noreturn]] void rowGone(int rowIndex);
    int placeRow(Row row);
    void setPosition(int position);
    void emitScrolled();
    [[noreturn]] void invalid(const QString& message) const;

    Connection& m_conn;
    QString m_table;
    const schema::Table* m_schema = nullptr;
    QString m_orderField;
    QStringList m_declared;
    QStringList m_sql;

    QPointer<DataSource> m_masterSource;
    QString m_masterField, m_detailField;
    QVector<QPointer<Dataset>> m_details;
    NewRecordHandler m_newRecord;
    QVector<Lookup> m_lookups;

    // The shape of the rows now held.
    QStringList m_fieldNames;
    QVector<const schema::Column*> m_columns; // null for computed or unknown columns
    QHash<QString, int> m_fieldIndex;         // lower-case name -> index
    bool m_rowsFromTable = false;             // memo columns can be read by rowid
    QString m_sourceTable;                    // the table a query reads

    std::optional<QVector<qint64>> m_keys; // rows chosen by openRows
    // The selection openWhere made, valid while the statement is its text.
    struct Where {
        QString table, field, text;
        qint64 value = 0;
    };
    std::optional<Where> m_where;
    const Where* currentWhere() const;
    State m_state = State::Inactive;
    QVector<Row> m_rows; // sorted by the order field, then by file order
    int m_orderColumn = -1;
    QHash<int, QHash<qint64, QVector<int>>> m_index;

    // Detail datasets read their rows when first needed after the master moved.
    bool m_detailStale = false;
    // A new filter reads the rows again, but only when they are next needed:
    // the tree switches filters many times without looking at the rows.
    bool m_reloadPending = false;
    QVariant m_loadedKey;
    std::optional<int> m_staleCount;

    QString m_filterText;
    bool m_filtered = false;
    int m_filterColumn = -1;
    qint64 m_filterValue = 0;
    bool m_viewDirty = true;
    bool m_viewAll = true;
    QVector<int> m_view;

    int m_pos = -1;
    bool m_eof = true, m_bof = true;

    Row m_buffer;
    quint64 m_changed = 0;
    bool m_modified = false;
    Bookmark m_editBookmark = 0;
};
