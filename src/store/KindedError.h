#pragma once

#include <QString>
#include <stdexcept>

// An error whose message is meant for the user, said in plain words and shown
// as it stands, with a kind that lets a caller tell the faults apart.
template <typename KindType> class KindedError : public std::runtime_error {
public:
    using Kind = KindType;

    KindedError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};
