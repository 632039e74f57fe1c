/*
 * Wraps the SQLite C API for the library file. Statement prepares, binds, steps and reads one
 * statement, and sends every engine failure to its Connection's fail(), which turns it into a
 * StoreError: Busy when the file is locked, Engine otherwise. open() first opens and probes the
 * file in openRaw, then checks the info table's format marker and password digest in
 * verifyPassword, closing the handle before any of them throws. createLibrary builds a new file
 * under a temporary name. Transaction nests BEGIN IMMEDIATE and savepoints and shares the depth
 * and the written-dataset list with noteWrite and resynchronise, so a roll-back at a level
 * re-reads every dataset noted since that level began.
 */
#include "store/Connection.h"

#include "store/ConnectionSettings.h"
#include "store/DataSource.h"
#include "store/Dataset.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

// Connection is not a QObject, so this free helper supplies tr() under the "Connection" context
// for both the file's free code and its members.
QString tr(const char* text) {
    return QCoreApplication::translate("Connection", text);
}

} // namespace

// ---------------------------------------------------------------- Statement

Statement::Statement(Connection& conn, const QString& sql) : m_conn(conn) {
    // The length is given in bytes, so the engine reads exactly the converted text; on failure
    // fail() throws, so a statement that did not prepare is never stepped.
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(conn.handle(), utf8.constData(), int(utf8.size()), &m_stmt, nullptr) !=
        SQLITE_OK)
        conn.fail(sql);
}

// Finalizing releases the prepared statement; the engine treats a null handle as a no-op.
Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement& Statement::bind(int index, const QVariant& value) {
    int rc = SQLITE_OK;
    // An invalid or null QVariant binds SQL NULL, the same form value() gives back for NULL.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        // Integer and bool types bind as 64-bit integers (true as 1) and QByteArray binds as a
        // blob; every other type, double included, binds as its string form in UTF-8.
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes the engine copy the bytes, which it must do because the local
            // array dies at the end of this case.
            rc = sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray utf8 = value.toString().toUtf8();
            rc = sqlite3_bind_text64(m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        }
    }
    // A bind the engine refuses, such as an index past the statement's parameter count, throws
    // here with a generic description.
    if (rc != SQLITE_OK) m_conn.fail(tr("binding a value"));
    return *this;
}

// Returns true for each row and false once the statement is done; any other code throws through
// fail() with the statement's own SQL as context, so a lock is reported as Busy.
bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    m_conn.fail(QString::fromUtf8(sqlite3_sql(m_stmt)));
}

// Resetting readies the statement to run again, and clearing the bindings makes any parameter that
// is not bound again NULL.
void Statement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int i) const {
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

QVariant Statement::value(int i) const {
    // Converts by the value's storage type in the current row, not by the declared column type, so
    // a number stored in a TEXT column still comes out as an integer.
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_TEXT:
        return QVariant(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i)),
                              sqlite3_column_bytes(m_stmt, i)));
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(m_stmt, i);
        return QVariant(
            QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(m_stmt, i)));
    }
    default:
        return QVariant();
    }
}

// Reads the column as an integer whatever its type; the engine gives 0 for NULL.
qint64 Statement::integer(int i) const {
    return sqlite3_column_int64(m_stmt, i);
}

// --------------------------------------------------------------- Connection

Connection::~Connection() {
    close();
}

QString Connection::busyMessage() {
    return tr("另一个程序正在使用资料库，等待后仍未能写入。此次操作未执行，请稍后再试。");
}

// Extended result codes are on (openRaw), so the low byte gives the primary code;
// SQLITE_BUSY_SNAPSHOT and SQLITE_LOCKED_SHAREDCACHE therefore also count as Busy.
void Connection::fail(const QString& what) const {
    if (m_db) {
        const int code = sqlite3_errcode(m_db) & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw StoreError(StoreError::Kind::Busy, busyMessage());
    }
    // With a path the message names the file and the engine's text, with what in brackets after
    // it; without a path, what takes the file's place.
    const QString engine = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : tr("没有连接");
    throw StoreError(StoreError::Kind::Engine,
                     tr("资料库 %1 出错：%2").arg(m_path.isEmpty() ? what : m_path, engine) +
                         (m_path.isEmpty() ? QString() : QStringLiteral("（%1）").arg(what)));
}

// Closes any open handle first, so reopening never leaves one behind, and checks existence and
// readability before the engine sees the path, so these faults get FileMissing messages instead of
// an engine error.
void Connection::openRaw(const QString& path, int flags) {
    close();
    const QFileInfo info(path);
    if (!info.exists())
        throw StoreError(StoreError::Kind::FileMissing,
                         tr("资料库文件 %1 不存在。").arg(info.absoluteFilePath()));
    if (!info.isFile() || !info.isReadable())
        throw StoreError(StoreError::Kind::FileMissing,
                         tr("资料库文件 %1 无法读取。").arg(info.absoluteFilePath()));
    m_path = info.absoluteFilePath();
    // The engine can hand back a handle even when opening fails, which is why its message is read
    // and the handle closed before throwing.
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, flags, nullptr) !=
        SQLITE_OK) {
        const QString engine = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError(StoreError::Kind::NotADatabase,
                         tr("资料库文件 %1 无法打开：%2").arg(m_path, engine));
    }
    // A writer waits up to busyTimeoutMs for another process's lock before the engine returns
    // busy.
    sqlite3_busy_timeout(m_db, connection_settings::busyTimeoutMs());
    // From here on codes are extended, which is why fail() and the probe below mask them with
    // 0xff.
    sqlite3_extended_result_codes(m_db, 1);
    // Reading the schema is the first thing that touches the file's content;
    // a file that is not a database fails here.
    sqlite3_stmt* probe = nullptr;
    const int rc =
        sqlite3_prepare_v2(m_db, "SELECT count(*) FROM sqlite_master", -1, &probe, nullptr);
    // A failed prepare passes its own code through, so one check covers both prepare and step.
    const int stepped = rc == SQLITE_OK ? sqlite3_step(probe) : rc;
    sqlite3_finalize(probe);
    if (stepped != SQLITE_ROW) {
        // The message and code are read before close(), which drops the handle they come from.
        const QString engine = QString::fromUtf8(sqlite3_errmsg(m_db));
        const int code = sqlite3_errcode(m_db) & 0xff;
        close();
        // Another program holding the file locked is no fault of the file.
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw StoreError(StoreError::Kind::Busy,
                             tr("资料库文件 %1 正被另一个程序锁定，等待后仍无法读取。")
                                 .arg(info.absoluteFilePath()));
        throw StoreError(
            StoreError::Kind::NotADatabase,
            tr("文件 %1 不是 Scrivara 资料库（%2）。").arg(info.absoluteFilePath(), engine));
    }
}

// Each failure below closes the handle before throwing, so a failed open leaves isOpen() false.
void Connection::verifyPassword(const QString& password) {
    const QString table = connection_settings::infoTable();
    if (!tableExists(table)) {
        const QString p = m_path;
        close();
        throw StoreError(
            StoreError::Kind::NotADatabase,
            tr("文件 %1 是数据库，但不是 Scrivara 资料库：其中没有表 %2。").arg(p, table));
    }
    QByteArray salt, digest;
    QString format;
    {
        // Reads every row of the info table; unknown keys are ignored, and a key that appears
        // twice keeps the value read last.
        Statement st(*this, QStringLiteral("SELECT key, value FROM %1").arg(table));
        while (st.step()) {
            const QString key = st.value(0).toString();
            if (key == "salt")
                salt = st.value(1).toString().toLatin1();
            else if (key == "password")
                digest = st.value(1).toString().toLatin1();
            else if (key == "format")
                format = st.value(1).toString();
        }
    }
    // A missing format row leaves format empty and fails here as an unknown format.
    if (format != connection_settings::formatMarker()) {
        const QString p = m_path;
        close();
        throw StoreError(StoreError::Kind::NotADatabase,
                         tr("文件 %1 不是 Scrivara 资料库（未知格式 \"%2\"）。").arg(p, format));
    }
    // Both sides are hex text from passwordDigest; a missing password row leaves the stored digest
    // empty and counts as a wrong password.
    if (digest.isEmpty() || connection_settings::passwordDigest(password, salt) != digest) {
        const QString p = m_path;
        close();
        throw StoreError(StoreError::Kind::WrongPassword, tr("资料库文件 %1 的密码不对。").arg(p));
    }
}

void Connection::open(const QString& path, const QString& password, Mode mode) {
    // Neither mode includes SQLITE_OPEN_CREATE, and openRaw requires the file to exist; the
    // read-only flag makes the engine refuse every write.
    const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    openRaw(path, flags);
    verifyPassword(password);
}

void Connection::close() {
    // close_v2 puts off the real close until every remaining statement is finalized, so a
    // Statement still alive does not stop the connection from closing.
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void Connection::exec(const QString& sql) {
    char* err = nullptr;
    // Runs one or more statements separated by semicolons; the engine's message is freed, and
    // fail() reads the error from the handle again.
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        sqlite3_free(err);
        fail(sql);
    }
}

qint64 Connection::lastInsertRowid() const {
    return sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const {
    return sqlite3_changes(m_db);
}

bool Connection::tableExists(const QString& table) {
    // Matches the name case-insensitively, as the engine treats table names, and binds it as a
    // parameter instead of writing it into the SQL.
    Statement st(*this,
                 "SELECT 1 FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)");
    st.bind(1, table);
    return st.step();
}

QVector<QPair<QString, QString>> Connection::tableColumns(const QString& table) {
    QVector<QPair<QString, QString>> out;
    Statement st(*this, QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    while (st.step())
        out.append({st.value(1).toString(), st.value(2).toString()});
    return out;
}

void Connection::createLibrary(const QString& path, const QString& password) {
    const QFileInfo info(path);
    if (info.exists())
        throw StoreError(
            StoreError::Kind::InvalidOperation,
            tr("%1 already exists; a library is never written over.").arg(info.absoluteFilePath()));
    sqlite3* db = nullptr;
    // The file is built under a temporary name and renamed at the end, so a
    // failure never leaves a half-made library behind.
    const QString temp = info.absoluteFilePath() + QStringLiteral(".new");
    // A temporary left behind by an earlier failed run is removed first.
    QFile::remove(temp);
    if (sqlite3_open_v2(QFile::encodeName(temp).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString engine = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        throw StoreError(StoreError::Kind::Engine,
                         tr("Cannot create %1: %2").arg(info.absoluteFilePath(), engine));
    }
    // Every statement runs between BEGIN and COMMIT on the new handle, so the tables and the
    // verifier rows appear together or not at all. The salt and digest are hex and the marker
    // comes from connection_settings, so quoting them needs no escaping.
    QStringList statements{"BEGIN"};
    statements << schema::createStatements();
    const QString table = connection_settings::infoTable();
    const QByteArray salt = connection_settings::newSalt();
    statements << QStringLiteral("CREATE TABLE %1 (key TEXT PRIMARY KEY, value TEXT)").arg(table)
               << QStringLiteral("INSERT INTO %1 VALUES ('format', '%2')")
                      .arg(table, connection_settings::formatMarker())
               << QStringLiteral("INSERT INTO %1 VALUES ('salt', '%2')")
                      .arg(table, QString::fromLatin1(salt))
               << QStringLiteral("INSERT INTO %1 VALUES ('password', '%2')")
                      .arg(table,
                           QString::fromLatin1(connection_settings::passwordDigest(password, salt)))
               << "COMMIT";
    for (const QString& sql : statements) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The engine may give no message at all, hence the empty fallback.
            const QString engine = QString::fromUtf8(err ? err : "");
            sqlite3_free(err);
            sqlite3_close(db);
            QFile::remove(temp);
            throw StoreError(StoreError::Kind::Engine,
                             tr("Cannot create %1: %2").arg(info.absoluteFilePath(), engine));
        }
    }
    sqlite3_close(db);
    // The handle is closed before the rename. QFile::rename does not replace an existing file, so
    // a file that appeared under the name meanwhile makes this fail, and the temporary is removed.
    if (!QFile::rename(temp, info.absoluteFilePath())) {
        QFile::remove(temp);
        throw StoreError(StoreError::Kind::Engine,
                         tr("Cannot create %1.").arg(info.absoluteFilePath()));
    }
}

// -------------------------------------------------------------- Transaction

void Connection::noteWrite(Dataset* dataset) {
    // Outside a transaction nothing is recorded, because there is no roll-back to recover from.
    if (m_transactionDepth == 0) return;
    // Noted once per level: a dataset written in an outer and an inner level
    // is re-read whichever of them rolls back.
    for (qsizetype i = m_levelStarts.last(); i < m_written.size(); ++i)
        if (m_written[i] == dataset) return;
    m_written.append(dataset);
}

// Called by a level's destructor after its roll-back. It takes only that level's start, so
// datasets noted by outer levels stay recorded for them.
void Connection::resynchronise() {
    // The file went back to where it was; so do the datasets that wrote to
    // it. A failure here must not replace the error being reported.
    const qsizetype from = m_levelStarts.takeLast();
    const QVector<QPointer<QObject>> written = m_written.mid(from);
    m_written.resize(from);
    // Every dataset leaves its edit before any is re-read, because refresh() calls
    // checkBrowseMode, which would otherwise post a modified buffer back into the file that was
    // just rolled back.
    for (const QPointer<QObject>& o : written)
        if (auto* d = qobject_cast<Dataset*>(o.data())) d->cancel();
    for (const QPointer<QObject>& o : written) {
        auto* d = qobject_cast<Dataset*>(o.data());
        // The QPointer turns null for a dataset destroyed meanwhile, and a closed dataset has no
        // rows to re-read.
        if (!d || !d->isActive()) continue;
        try {
            d->refresh();
        } catch (...) {
        }
    }
}

// The depth is stored only after the statement succeeds, so a BEGIN that fails as busy leaves no
// level open. Savepoints are named by depth: the third nested level uses s3.
Connection::Transaction::Transaction(Connection& conn) : m_conn(conn) {
    m_depth = m_conn.m_transactionDepth + 1;
    m_conn.exec(m_depth == 1 ? QStringLiteral("BEGIN IMMEDIATE")
                             : QStringLiteral("SAVEPOINT s%1").arg(m_depth));
    m_conn.m_transactionDepth = m_depth;
    m_conn.m_levelStarts.append(m_conn.m_written.size());
}

// A level that was not committed rolls back here. Engine errors are dropped because this may run
// while an exception unwinds. For an inner level, ROLLBACK TO undoes the savepoint's work and
// RELEASE removes it, leaving the outer transaction open.
Connection::Transaction::~Transaction() {
    if (m_done) return;
    m_conn.m_transactionDepth = m_depth - 1;
    const QString sql = m_depth == 1 ? QStringLiteral("ROLLBACK")
                                     : QStringLiteral("ROLLBACK TO s%1; RELEASE s%1").arg(m_depth);
    char* err = nullptr;
    sqlite3_exec(m_conn.m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    sqlite3_free(err);
    m_conn.resynchronise();
}

// If COMMIT or RELEASE fails, exec throws before m_done is set, so the destructor then rolls the
// level back.
void Connection::Transaction::commit() {
    m_conn.exec(m_depth == 1 ? QStringLiteral("COMMIT")
                             : QStringLiteral("RELEASE s%1").arg(m_depth));
    m_conn.m_transactionDepth = m_depth - 1;
    // What the level wrote now belongs to the level around it.
    m_conn.m_levelStarts.removeLast();
    // Only the outermost commit makes the writes final, so only then is the list emptied; an inner
    // commit leaves its entries for the outer level to re-read if that level rolls back.
    if (m_depth == 1) m_conn.m_written.clear();
    m_done = true;
}
