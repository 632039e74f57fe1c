#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>

struct sqlite3;
struct sqlite3_stmt;

class Connection;
class Dataset;

// One prepared statement. Values go in and come out as QVariant: integers as
// qint64, text as QString, blobs as QByteArray, NULL as an invalid QVariant.
class Statement {
public:
    Statement(Connection& conn, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const QVariant& value); // 1-based
    bool step();                                       // true while a row is there
    void reset();
    int columnCount() const;
    QString columnName(int i) const;
    QVariant value(int i) const;
    qint64 integer(int i) const;

private:
    Connection& m_conn;
    sqlite3_stmt* m_stmt = nullptr;
};

// The connection to the library file. Opening checks that the file exists, is
// a library, and that the password matches the verifier stored in it; each
// failure raises a StoreError whose message names the file and the fault.
class Connection {
public:
    enum class Mode { ReadWrite, ReadOnly };

    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open(const QString& path, const QString& password, Mode mode = Mode::ReadWrite);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }

    void exec(const QString& sql);
    qint64 lastInsertRowid() const;
    int changes() const;
    bool tableExists(const QString& table);
    // Declared column names and types of a table, in order.
    QVector<QPair<QString, QString>> tableColumns(const QString& table);

    sqlite3* handle() const { return m_db; }
    [[noreturn]] void fail(const QString& what) const;

    // Creates a new library file with every table, the counter row and the
    // password verifier. Refuses to touch an existing file.
    static void createLibrary(const QString& path, const QString& password);

    // A write that must land whole: commits on commit(), rolls back otherwise.
    // The outermost one takes the write lock at once (BEGIN IMMEDIATE), so
    // waiting for another program's write happens before anything is read
    // and the busy timeout applies; inner ones are savepoints. On a roll-back
    // every dataset that posted or deleted inside leaves its edit and reads
    // its rows again, so no snapshot keeps a row the file does not have.
    class Transaction {
    public:
        explicit Transaction(Connection& conn);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        Connection& m_conn;
        int m_depth = 0;
        bool m_done = false;
    };
    bool inTransaction() const { return m_transactionDepth > 0; }
    // Datasets call this before each write, so a roll-back can re-read them.
    void noteWrite(Dataset* dataset);

    // The text shown when another program holds the library locked.
    static QString busyMessage();

private:
    void resynchronise();

    void openRaw(const QString& path, int flags);
    void verifyPassword(const QString& password);

    sqlite3* m_db = nullptr;
    QString m_path;
    int m_transactionDepth = 0;
    QVector<QPointer<QObject>> m_written; // datasets written in the open transaction
    QVector<qsizetype> m_levelStarts;     // where each open level's entries begin
};
