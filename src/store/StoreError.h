#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the material store. Its message is meant for the
// user: it says what is wrong in plain words and is shown as it stands.
class StoreError : public std::runtime_error {
public:
    enum class Kind {
        FileMissing,
        NotADatabase,
        WrongPassword,
        MissingTable,
        MissingColumn,
        IncompatibleColumn,
        TooLong,
        InvalidOperation,
        Engine,
        // Another program holds the library's write lock beyond the wait.
        Busy,
        // The row a write meant is no longer in the file (another program
        // deleted it), or the write touched another number of rows.
        RowGone,
    };

    StoreError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};
