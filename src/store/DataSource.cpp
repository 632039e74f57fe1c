/*
 * Passes a dataset's scrolled, rowsChanged and stateChanged signals on as currentChanged,
 * dataChanged and stateChanged, so views and details connect once to the source and keep working
 * when it switches datasets.
 */
#include "store/DataSource.h"

#include "store/Dataset.h"

DataSource::DataSource(Dataset* dataset, const QString& name, QObject* parent) : QObject(parent) {
    setObjectName(name);
    setDataset(dataset);
}

void DataSource::setDataset(Dataset* dataset) {
    // Setting the same dataset again emits nothing; the old dataset is disconnected first, so two
    // datasets never feed the same source.
    if (m_dataset == dataset) return;
    if (m_dataset) disconnect(m_dataset, nullptr, this, nullptr);
    m_dataset = dataset;
    if (m_dataset) {
        connect(m_dataset, &Dataset::scrolled, this, &DataSource::currentChanged);
        connect(m_dataset, &Dataset::rowsChanged, this, &DataSource::dataChanged);
        connect(m_dataset, &Dataset::stateChanged, this, &DataSource::stateChanged);
    }
    emit datasetChanged();
}

Dataset* DataSource::dataset() const {
    return m_dataset;
}
