/*
 * Returns the fixed values the connection uses and computes password verifiers. passwordDigest
 * hashes the salt and the UTF-8 password, then hashes the result with the salt appended, 20,000
 * rounds of SHA-256 in all, and returns lower-case hex. newSalt draws 16 bytes from the system
 * generator and returns them as 32 hex characters.
 */
#include "store/ConnectionSettings.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace connection_settings {

QString dataSourceName() {
    return QStringLiteral("vorn.dat");
}

QString databasePassword() {
    return QStringLiteral("pmz4r");
}

int busyTimeoutMs() {
    return 5000;
}

QString infoTable() {
    return QStringLiteral("scrivara_info");
}

QString formatMarker() {
    return QStringLiteral("scrivara-library-1");
}

QByteArray passwordDigest(const QString& password, const QByteArray& salt) {
    QByteArray digest = salt + password.toUtf8();
    for (int i = 0; i < 20000; ++i)
        digest = QCryptographicHash::hash(digest + salt, QCryptographicHash::Sha256);
    return digest.toHex();
}

QByteArray newSalt() {
    QByteArray salt(16, Qt::Uninitialized);
    for (char& c : salt)
        c = char(QRandomGenerator::system()->bounded(256));
    return salt.toHex();
}

} // namespace connection_settings
