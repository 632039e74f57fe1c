#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

struct sqlite3;
struct sqlite3_stmt;

class Connection;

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
    class Transaction {
    public:
        explicit Transaction(Connection& conn);
        ~Transaction();
        void commit();

    private:
        Connection& m_conn;
        bool m_done = false;
    };

private:
    void openRaw(const QString& path, int flags);
    void verifyPassword(const QString& password);

    sqlite3* m_db = nullptr;
    QString m_path;
    int m_transactionDepth = 0;
};
