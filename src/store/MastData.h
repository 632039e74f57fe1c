#pragma once

#include <QObject>
#include <QString>

#include "store/Connection.h"
#include "store/DataSource.h"
#include "store/Dataset.h"

// The data module: the connection to the library and every standing dataset
// the windows read and write through. There is one for the life of the
// program; creating it opens the connection.
class TMastData : public QObject {
    Q_OBJECT
public:
    explicit TMastData(const QString& databasePath, QObject* parent = nullptr);
    ~TMastData() override;

    // The datasets opened by the start-up routine, in their fixed order.
    void openStandingDatasets();
    // The two large document datasets, opened once the event loop runs.
    void openDocumentDatasets();

    Connection& connection() { return m_conn; }

    Dataset* ADOTmain;
    Dataset* ADOTfile;
    Dataset* ADOTable1;
    Dataset* ADOTable2;
    Dataset* ADOTable3;
    Dataset* ADOTable4;
    Dataset* ADOTable5;
    Dataset* ADOTable6;
    Dataset* ADOTable7;
    Dataset* ADOTable8;
    Dataset* ADOTgl2;
    Dataset* ADOTzt;
    Dataset* ADOTtemp;
    Dataset* ADOQuery1;
    Dataset* ADOQuery2;
    Dataset* ADOQgldelete;

    DataSource* DSADOTmain;
    DataSource* DSADOTfile;
    DataSource* DataSource1;
    DataSource* DataSource2;
    DataSource* DataSource3;
    DataSource* DataSource4;
    DataSource* DataSource5;
    DataSource* DataSource6;
    DataSource* DataSource7;
    DataSource* DataSource8;
    DataSource* DSADOTgl2;
    DataSource* DSADOTzt;
    DataSource* DSADOQuery1;
    DataSource* DSADOQuery2;
    DataSource* DSADOQgldelete;

    // Whichever of ADOQuery1 and ADOQuery2 the document list shows; the link
    // and unlink commands read the selected rows through it.
    Dataset* adoquery = nullptr;

    // Level table (1..4) and level link table (1..4) by level.
    Dataset* levelTable(int level) const;
    Dataset* levelLinkTable(int level) const;

    // New-row handlers of the level tables: each hands out the next ordering
    // number from the counter in temp.
    void ADOTable123NewRecord(Dataset& dataset);
    void ADOTable2NewRecord(Dataset& dataset);
    void ADOTable3NewRecord(Dataset& dataset);
    void ADOTable4NewRecord(Dataset& dataset);

private:
    Dataset* makeDataset(const QString& name, const QString& table, const QStringList& fields,
                         const QString& order = QString());
    void takeOrderingNumber(Dataset& dataset);

    Connection m_conn;
};

// The single data module of the running program.
extern TMastData* MastData;
