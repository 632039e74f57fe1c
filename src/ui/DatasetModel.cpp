/*
 * Presents a data source's current dataset as a flat table. Each column names a dataset field and
 * a title, the row count is cached at each reset, and cells are read from the dataset on demand.
 * Any data, state or dataset change of the source resets the whole model.
 */
#include "ui/DatasetModel.h"

#include "store/DataSource.h"
#include "store/Dataset.h"

DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent) {}

void DatasetModel::setColumns(const QVector<Column>& columns) {
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

void DatasetModel::setDataSource(DataSource* source) {
    // Drops every connection from the old source first, so a replaced source no longer triggers
    // resets.
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        connect(m_source, &DataSource::dataChanged, this, &DatasetModel::reload);
        connect(m_source, &DataSource::stateChanged, this, &DatasetModel::reload);
        connect(m_source, &DataSource::datasetChanged, this, &DatasetModel::reload);
    }
    reload();
}

void DatasetModel::reload() {
    beginResetModel();
    Dataset* d = m_source ? m_source->dataset() : nullptr;
    // The count is cached here; no source, no dataset or an inactive dataset gives zero rows.
    m_rows = d && d->isActive() ? d->recordCount() : 0;
    endResetModel();
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    Dataset* d = m_source ? m_source->dataset() : nullptr;
    if (!d || !d->isActive()) return {};
    const QString& field = m_columns[index.column()].field;
    // A column naming a field the dataset lacks shows an empty cell.
    if (!d->hasField(field)) return {};
    const QVariant v = d->valueAt(index.row(), field);
    // Null values become an empty QVariant, so the view shows nothing for them.
    return v.isNull() ? QVariant() : v;
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_columns.size())
        return m_columns[section].title;
    // Every horizontal header is centred, including sections past the last column.
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return QAbstractTableModel::headerData(section, orientation, role);
}
