/*
 * Builds the program's one data module: opens the library connection, then creates every dataset
 * on it, each with a data source, and ties detail datasets to their masters by key fields. Each of
 * the four level datasets reads zt ordered by itno and drives a link dataset over gl that follows
 * it by ztid; only level 1 is filtered here. New rows in the level datasets take their itno from
 * the one-row counter in temp through takeOrderingNumber. The constructor only builds;
 * openStandingDatasets and openDocumentDatasets open the datasets later, and the global MastData
 * points at the module until it is destroyed.
 */
#include "store/MastData.h"

#include "store/ConnectionSettings.h"

// Set last in the constructor. The destructor clears it only while it still points at the module
// being destroyed.
TMastData* MastData = nullptr;

namespace {
// Shared by the four level datasets and ADOTzt, so every topic dataset sees the same columns.
const QStringList kTopicFields{"id", "name", "itno", "preid"};
// Shared by ADOTmain and ADOQuery2, so the document list shows the same columns whichever of the
// two it uses.
const QStringList kDocumentFields{"name", "text", "times", "id", "othersource", "othersourceb"};
} // namespace

// Every dataset shares the module's one connection and has the module as its parent, which is how
// the destructor finds them. An empty order is passed on as given.
Dataset* TMastData::makeDataset(const QString& name, const QString& table,
                                const QStringList& fields, const QString& order) {
    auto* d = new Dataset(m_conn, name, this);
    d->setTableName(table);
    d->setFieldNames(fields);
    d->setOrderField(order);
    return d;
}

TMastData::TMastData(const QString& databasePath, QObject* parent) : QObject(parent) {
    setObjectName("MastData");
    // The connection must be open before any dataset is made, because makeDataset hands m_conn to
    // each one.
    m_conn.open(databasePath, connection_settings::databasePassword());
    // The tree's counts read the whole link index (about 12 MB for a million
    // links) on every rebuild; a 2 MB page cache would read it from the file
    // each time. 16 MB is held at most, and only when the library is that big.
    m_conn.exec(QStringLiteral("PRAGMA cache_size = -16384"));

    ADOTmain = makeDataset("ADOTmain", "mainfile", kDocumentFields);
    DSADOTmain = new DataSource(ADOTmain, "DSADOTmain", this);
    ADOTfile = makeDataset("ADOTfile", "richfile", {"fileid", "richtext", "id"}, "fileid");
    // Rich text follows the current document: ADOTfile's rows are those whose fileid equals
    // ADOTmain's current id.
    ADOTfile->setMaster(DSADOTmain, "id", "fileid");
    DSADOTfile = new DataSource(ADOTfile, "DSADOTfile", this);

    // Arrays of member addresses, so that one loop can assign all four levels.
    Dataset** levels[] = {&ADOTable1, &ADOTable2, &ADOTable3, &ADOTable4};
    DataSource** levelSources[] = {&DataSource1, &DataSource2, &DataSource3, &DataSource4};
    Dataset** links[] = {&ADOTable5, &ADOTable6, &ADOTable7, &ADOTable8};
    DataSource** linkSources[] = {&DataSource5, &DataSource6, &DataSource7, &DataSource8};
    QStringList linkFields{"id", "ztid", "fileid", "aztid"};
    // linkFields grows by one path column per level. Level 1 sees id, ztid, fileid and aztid;
    // level 2 adds bztid; level 3 adds cztid; level 4 adds dztid. Level n's link dataset therefore
    // reads path columns down to its own level.
    const char* pathFields[] = {nullptr, "bztid", "cztid", "dztid"};
    for (int i = 0; i < 4; ++i) {
        *levels[i] =
            makeDataset(QStringLiteral("ADOTable%1").arg(i + 1), "zt", kTopicFields, "itno");
        *levelSources[i] =
            new DataSource(*levels[i], QStringLiteral("DataSource%1").arg(i + 1), this);
        if (pathFields[i]) linkFields << pathFields[i];
        *links[i] = makeDataset(QStringLiteral("ADOTable%1").arg(i + 5), "gl", linkFields, "ztid");
        (*links[i])->setMaster(*levelSources[i], "id", "ztid");
        *linkSources[i] =
            new DataSource(*links[i], QStringLiteral("DataSource%1").arg(i + 5), this);
    }
    // Only top-level topics (preid 0) reach level 1. No filter is set here on levels 2 to 4.
    ADOTable1->setFilter("preid=0");
    ADOTable1->setFiltered(true);
    // Level 1's handler also writes preid 0, so a row added there meets the preid=0 filter.
    ADOTable1->setNewRecordHandler([this](Dataset& d) { ADOTable123NewRecord(d); });
    ADOTable2->setNewRecordHandler([this](Dataset& d) { ADOTable2NewRecord(d); });
    ADOTable3->setNewRecordHandler([this](Dataset& d) { ADOTable3NewRecord(d); });
    ADOTable4->setNewRecordHandler([this](Dataset& d) { ADOTable4NewRecord(d); });

    // ADOTgl2 reads every path column of gl and follows the current document, not a topic.
    ADOTgl2 = makeDataset("ADOTgl2", "gl",
                          {"id", "ztid", "fileid", "aztid", "bztid", "cztid", "dztid"}, "fileid");
    ADOTgl2->setMaster(DSADOTmain, "id", "fileid");
    DSADOTgl2 = new DataSource(ADOTgl2, "DSADOTgl2", this);
    ADOTzt = makeDataset("ADOTzt", "zt", kTopicFields);
    DSADOTzt = new DataSource(ADOTzt, "DSADOTzt", this);
    ADOTtemp = makeDataset("ADOTtemp", "temp", {"num"});

    // ADOQuery1 and ADOQuery2 have no table: their rows come from the SQL given to them.
    // ADOQuery1's name field is a lookup into ADOTmain.
    ADOQuery1 = makeDataset("ADOQuery1", QString(), {"id", "ztid", "fileid", "name"});
    ADOQuery1->addLookupField("name", ADOTmain, "id", "name", "fileid");
    ADOQuery1->sql() << "select * from gl";
    DSADOQuery1 = new DataSource(ADOQuery1, "DSADOQuery1", this);
    ADOQuery2 = makeDataset("ADOQuery2", QString(), kDocumentFields);
    ADOQuery2->sql() << "Select * from mainfile";
    DSADOQuery2 = new DataSource(ADOQuery2, "DSADOQuery2", this);
    ADOQgldelete = makeDataset("ADOQgldelete", QString(), {});
    DSADOQgldelete = new DataSource(ADOQgldelete, "DSADOQgldelete", this);

    // Published only after every dataset and source exists.
    MastData = this;
}

TMastData::~TMastData() {
    if (MastData == this) MastData = nullptr;
    // Blocks each child dataset's signals before QObject deletes the children, so the datasets
    // being destroyed signal nothing.
    for (Dataset* d : findChildren<Dataset*>())
        d->blockSignals(true);
}

// Opens the datasets in this order. ADOTmain, ADOTfile and the query datasets are not opened here.
void TMastData::openStandingDatasets() {
    for (Dataset* d : {ADOTable1, ADOTable2, ADOTable3, ADOTable4, ADOTable5, ADOTable6, ADOTable7,
                       ADOTable8, ADOTgl2, ADOTzt, ADOTtemp})
        d->open();
}

void TMastData::openDocumentDatasets() {
    ADOTmain->open();
    ADOTfile->open();
}

// Any level outside 1..4 gives nullptr, which callers must check. levelLinkTable below follows the
// same rule.
Dataset* TMastData::levelTable(int level) const {
    switch (level) {
    case 1:
        return ADOTable1;
    case 2:
        return ADOTable2;
    case 3:
        return ADOTable3;
    case 4:
        return ADOTable4;
    default:
        return nullptr;
    }
}

Dataset* TMastData::levelLinkTable(int level) const {
    switch (level) {
    case 1:
        return ADOTable5;
    case 2:
        return ADOTable6;
    case 3:
        return ADOTable7;
    case 4:
        return ADOTable8;
    default:
        return nullptr;
    }
}

void TMastData::takeOrderingNumber(Dataset& dataset) {
    // The number is used up even when the new topic is abandoned later: the
    // counter is posted here, on its own. It is read again under the write
    // lock, so two programs on one library never hand out the same number.
    Connection::Transaction transaction(m_conn);
    // Rereads the counter row from the file once the write lock is held, but only when the dataset
    // has a current row (a position of 0 or more).
    if (ADOTtemp->currentPosition() >= 0) ADOTtemp->refreshRow();
    const qint64 n = ADOTtemp->asInteger("num");
    ADOTtemp->edit();
    ADOTtemp->setValue("num", n + 1);
    ADOTtemp->post();
    transaction.commit();
    // For example, with num at 41 the new topic gets itno 41 and the counter is left at 42.
    dataset.setValue("itno", n);
}

void TMastData::ADOTable123NewRecord(Dataset& dataset) {
    takeOrderingNumber(dataset);
    dataset.setValue("preid", 0);
}

// Levels 2 to 4 only take a number; preid is left for the caller to set.
void TMastData::ADOTable2NewRecord(Dataset& dataset) {
    takeOrderingNumber(dataset);
}
void TMastData::ADOTable3NewRecord(Dataset& dataset) {
    takeOrderingNumber(dataset);
}
void TMastData::ADOTable4NewRecord(Dataset& dataset) {
    takeOrderingNumber(dataset);
}
