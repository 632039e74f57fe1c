#pragma once

#include "store/DataSource.h"
#include <QAbstractTableModel>
#include <QPointer>
#include <QVector>

// Shows the rows of whatever dataset a data source points at, one column per
// listed field, without moving the dataset's current row. A field the
// dataset does not have shows empty cells.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString field;
        QString title;
    };

    explicit DatasetModel(QObject* parent = nullptr);

    void setColumns(const QVector<Column>& columns);
    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void reload();

    QPointer<DataSource> m_source;
    QVector<Column> m_columns;
    int m_rows = 0;
};
