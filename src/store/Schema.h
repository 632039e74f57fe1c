#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The five tables of vorn.dat, their columns and width limits. The same
// definitions create a new library, check an existing one and tell the
// datasets how wide a text column may be.
namespace schema {

enum class ColumnType {
    AutoIncrement, // 32-bit key the engine assigns on insert
    Integer,       // 32-bit signed; NULL reads as 0
    Text,          // Unicode text of at most `width` characters
    UnicodeMemo,   // unbounded Unicode text
    Memo,          // unbounded 8-bit text, kept as bytes
};

struct Column {
    QString name;
    ColumnType type;
    int width = 0; // characters, for Text only

    bool isMemo() const { return type == ColumnType::UnicodeMemo || type == ColumnType::Memo; }
    bool isInteger() const {
        return type == ColumnType::Integer || type == ColumnType::AutoIncrement;
    }
};

struct Table {
    QString name;
    QVector<Column> columns;

    const Column* column(const QString& name) const;
    bool hasAutoIncrement() const;
};

const QVector<Table>& tables();
const Table* table(const QString& name);

// Statements that create the tables, their indexes and the counter row.
QStringList createStatements();

// Number of characters as the width limits count them (code points).
int characterCount(const QString& text);

} // namespace schema
