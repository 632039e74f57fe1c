#pragma once

#include <QByteArray>
#include <QString>

// Where the connection to vorn.dat is described: the file's bare name, the
// database password and the sharing mode. Nothing else in the program spells
// these out.
namespace connection_settings {

// The library file, looked up in the program directory.
QString dataSourceName();

// The database password the connection presents.
QString databasePassword();

// Other processes may open the file at the same time (the engine locks
// per transaction); a writer waits this long for a lock before giving up.
int busyTimeoutMs();

// The table that carries the password verifier and the format marker.
QString infoTable();
QString formatMarker();

// A salted, stretched digest of a password. The file keeps the salt and the
// digest, never the password.
QByteArray passwordDigest(const QString& password, const QByteArray& salt);
QByteArray newSalt();

} // namespace connection_settings
