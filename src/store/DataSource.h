#pragma once

#include <QObject>
#include <QPointer>

class Dataset;

// Connects a dataset to whatever follows it: views such as the document
// list, and detail datasets that show the rows belonging to its current row.
class DataSource : public QObject {
    Q_OBJECT
public:
    DataSource(Dataset* dataset, const QString& name, QObject* parent = nullptr);

    Dataset* dataset() const;
    void setDataset(Dataset* dataset);

signals:
    void currentChanged(); // the dataset moved to another row
    void dataChanged();    // rows were re-read, posted or deleted
    void stateChanged();   // open, closed, edit, insert, browse
    void datasetChanged(); // the source now shows another dataset

private:
    QPointer<Dataset> m_dataset;
};
