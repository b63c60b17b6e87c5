/*
 * Keeps the local backend's durable state in one folder: an SQLite database with the tables meta,
 * rows and records, beside an objects folder of files that hold object bytes. open checks or
 * creates the folder, takes its lock file, opens the connection, then either verifies an existing
 * database (format, schema version, integrity) or writes the schema into a new one. Writes go
 * through exec, which keeps each prepared statement. begin and commit nest by a depth counter: any
 * failed write inside the outermost transaction makes commit roll back and drop the work queued
 * with afterCommit. Object files are written through QSaveFile, and each failure leaves a readable
 * cause in m_lastFailure.
 */
#include "localbackend/LocalStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kestro::localbackend::detail {

// Warnings from failed() are logged under this category, so they can be filtered apart from the
// rest of the backend.
Q_LOGGING_CATEGORY(lcStore, "kestro.localbackend.store")

namespace {

// Written to meta as "format" in a new store; open refuses an existing database whose meta lacks
// this exact value.
const QString kFormat = QStringLiteral("kestro-localbackend");
const QString kDatabaseName = QStringLiteral("kestro.db");

// Rows and records are stored as compact JSON text in BLOB columns, so stored data carries no
// indentation.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Text that is not valid JSON, or not a JSON object, gives an empty object, so a damaged blob
// reads as an empty row rather than failing the whole read.
QJsonObject parseObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// A fresh UUID per store keeps two stores in one process from sharing a QSqlDatabase connection,
// which Qt holds by name.
QString newConnectionName()
{
    return QStringLiteral("kestro-localstore-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

LocalStore::~LocalStore()
{
    m_statements.clear();   // before their connection goes
    if (!m_connection.isEmpty()) {
        {
            // The inner block lets this handle go out of scope before removeDatabase; Qt warns and
            // keeps the connection alive while a handle to it still exists.
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            if (db.isOpen()) {
                // A transaction left open by a begin with no matching commit is committed here,
                // not rolled back, so its writes stay.
                if (m_depth > 0)
                    db.commit();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

namespace {

// Why writing under `path` fails, in words a person can act on: the file system's state first
// (read-only, full), then the permission, else the error the system gave.
QString fileSystemCause(const QString &path, const QString &systemError = {})
{
    // Walks up to the nearest ancestor that exists, because a folder not yet made has no volume or
    // permissions to ask about; the root is its own parent, which ends the loop. With only /a
    // present, /a/b/c gives /a.
    QString existing = path;
    while (!QFileInfo::exists(existing) && QFileInfo(existing).dir().absolutePath() != existing)
        existing = QFileInfo(existing).dir().absolutePath();
    const QStorageInfo volume(existing);
    if (volume.isValid() && volume.isReadOnly())
        return QStringLiteral("the file system is read-only");
    // Less than 64 KiB left on the volume is reported as a full disk, even when a little space
    // remains.
    if (volume.isValid() && volume.bytesAvailable() < 64 * 1024)
        return QStringLiteral("the disk is full");
    if (!QFileInfo(existing).isWritable())
        return QStringLiteral("no permission to write in %1").arg(existing);
    return systemError.isEmpty() ? QStringLiteral("unknown cause") : systemError;
}

// One line for an SQLite failure, naming the cause rather than the statement.
QString sqliteCause(const QSqlError &error, const QString &folder)
{
    // Masking keeps the low byte of an extended SQLite code: 266 & 0xff gives 10, the input/output
    // case.
    const int code = error.nativeErrorCode().toInt() & 0xff;   // the primary result code
    switch (code) {
    case 13: return QStringLiteral("the disk is full");
    case 8: return QStringLiteral("the database is read-only (%1)").arg(fileSystemCause(folder, QStringLiteral("the file cannot be written")));
    case 5:
    case 6: return QStringLiteral("the database is in use by another program");
    case 10: return QStringLiteral("input/output error (%1)").arg(fileSystemCause(folder, error.databaseText()));
    case 14: return QStringLiteral("the database file cannot be opened (%1)").arg(fileSystemCause(folder, error.databaseText()));
    default: return error.databaseText().isEmpty() ? error.text() : error.databaseText();
    }
}

// Folders need the execute bit to be entered; files only need read and write, for the owner alone.
constexpr QFileDevice::Permissions kOwnerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Makes `path` and any missing parent; the folders it makes are the owner's only. Returns the
// folders it made, outermost first, or none when it could not (errno says why).
std::optional<QStringList> makeFolders(const QString &path)
{
    // Climbs from `path` to the first folder that exists, prepending each missing one, so
    // `missing` runs outermost first: /d/x/y with only /d present gives [/d/x, /d/x/y].
    QStringList missing;
    for (QString at = path; !QFileInfo::exists(at); at = QFileInfo(at).dir().absolutePath()) {
        missing.prepend(at);
        if (QFileInfo(at).dir().absolutePath() == at)
            break;
    }
    QStringList made;
    for (const QString &folder : std::as_const(missing)) {
        // mkdir with mode 0700 makes each folder owner-only from its creation on; EEXIST counts as
        // success.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            // Undoes a partial run innermost first, since rmdir only takes empty folders, then
            // restores errno, which rmdir may have changed, for the caller's message.
            for (auto it = made.crbegin(); it != made.crend(); ++it)
                QDir().rmdir(*it);
            errno = error;
            return std::nullopt;
        }
        made.append(folder);
    }
    return made;
}

// What a data folder may hold beside an empty database and still be taken for a new store.
bool holdsStoredData(const QString &folder)
{
    // Skips the database, the lock file, WAL and shared-memory files of size zero, and an empty
    // objects folder; anything else, a non-empty WAL included, counts as stored data.
    const QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString name = entry.fileName();
        if (name == kDatabaseName || name == QLatin1String("lock"))
            continue;
        if ((name == kDatabaseName + QLatin1String("-wal") || name == kDatabaseName + QLatin1String("-shm")) && entry.size() == 0)
            continue;
        if (name == QLatin1String("objects") && entry.isDir()
            && QDir(entry.filePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            continue;
        return true;
    }
    return false;
}

} // namespace

// Returns null with `error` set (when given) on any failure; on success the folder is locked, the
// database open and the objects folder present. A database that exists is only read before it is
// accepted, never rewritten.
std::unique_ptr<LocalStore> LocalStore::open(const QString &folder, QString *error)
{
    const QString path = QDir(folder).absolutePath();
    const QString databasePath = QDir(path).filePath(kDatabaseName);
    std::unique_ptr<LocalStore> store(new LocalStore);
    QStringList madeFolders;
    bool madeDatabase = false;
    // A failed open leaves the folder as it found it: whatever this open made goes again.
    auto fail = [&](const QString &message) -> std::unique_ptr<LocalStore> {
        if (error)
            *error = message;
        // Closed before its files go; the store's destructor removes the connection once the
        // queries of this function are gone.
        if (!store->m_connection.isEmpty())
            QSqlDatabase::database(store->m_connection, false).close();
        // Database files are removed only when this open created the database file, so an existing
        // database is never deleted on failure.
        if (madeDatabase) {
            for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
                QFile::remove(databasePath + suffix);
            // rmdir removes only an empty folder, so an objects folder that already held files
            // stays.
            QDir(path).rmdir(QStringLiteral("objects"));
        }
        store->m_lock.reset();   // unlocks, which removes the lock file
        for (auto it = madeFolders.crbegin(); it != madeFolders.crend(); ++it)
            QDir().rmdir(*it);
        return nullptr;
    };
    const QFileInfo folderInfo(path);
    bool fresh = false;
    if (folderInfo.exists() && !folderInfo.isDir())
        return fail(QStringLiteral("%1 is a file, not a data folder").arg(path));
    if (!folderInfo.exists()) {
        const auto made = makeFolders(path);
        if (!made)
            return fail(QStringLiteral("cannot create the data folder %1: %2")
                            .arg(path, fileSystemCause(path, QString::fromLocal8Bit(std::strerror(errno)))));
        madeFolders = *made;
        fresh = true;
    } else if (!QFileInfo::exists(databasePath)) {
        // A folder without a database becomes a new store only when it is empty; a folder of
        // unrelated files is refused, not written into.
        if (!QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            return fail(QStringLiteral("%1 holds files but no local backend database (%2); it is left untouched")
                            .arg(path, kDatabaseName));
        fresh = true;
    } else {
        QFile probe(databasePath);
        // An existing database must at least open for reading before the lock is taken; the probe
        // also tells an emptied file apart by its size.
        if (!probe.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1 cannot be read (%2); it is left untouched").arg(databasePath, probe.errorString()));
        if (probe.size() == 0) {
            // An emptied database (a failed copy, a full disk) is not a new store when the folder
            // still holds what an old one kept: starting over would drop every object as unnamed.
            if (holdsStoredData(path))
                return fail(QStringLiteral("%1 is empty but the folder holds stored data; it is left untouched"
                                           " (restore the database, or move the folder aside to start a new store)")
                                .arg(databasePath));
            fresh = true;
        }
    }

    // Locked before the database is opened: a second backend never touches a folder in use.
    store->m_lock = std::make_unique<QLockFile>(QDir(path).filePath(QStringLiteral("lock")));
    store->m_lock->setStaleLockTime(0);
    // A timeout of 0 makes tryLock return at once instead of waiting for another holder to let go.
    if (!store->m_lock->tryLock(0)) {
        // LockFailedError means another process holds the lock; every other error is a file system
        // problem, explained through fileSystemCause.
        if (store->m_lock->error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host, app;
            store->m_lock->getLockInfo(&pid, &host, &app);
            store->m_lock.reset();   // not held: the other backend's lock file stays
            return fail(QStringLiteral("%1 is in use by another local backend (process %2)").arg(path).arg(pid));
        }
        store->m_lock.reset();
        return fail(QStringLiteral("cannot use the data folder %1: %2").arg(path, fileSystemCause(path, QStringLiteral("the lock file cannot be written"))));
    }
    // An existing zero-size database accepted as fresh keeps its file; only a missing one is
    // created here.
    if (fresh && !QFileInfo::exists(databasePath)) {
        // Made here first so the database, and the journal files SQLite gives its mode, are the owner's only.
        QFile file(databasePath);
        // NewOnly refuses a file that appeared meanwhile, and madeDatabase is set only after
        // creation succeeds, so fail never deletes a file this open did not make.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(QStringLiteral("cannot create %1: %2").arg(databasePath, fileSystemCause(path, file.errorString())));
        madeDatabase = true;
        file.close();
        if (!file.setPermissions(kOwnerOnlyFile))
            return fail(QStringLiteral("cannot make %1 private: %2").arg(databasePath, fileSystemCause(path, file.errorString())));
    }

    store->m_folder = path;
    store->m_connection = newConnectionName();
    // Records whether the store began empty this time, so callers can tell a new store from a
    // loaded one.
    store->m_new = fresh;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), store->m_connection);
    if (!db.isValid())
        return fail(QStringLiteral("the Qt SQLite driver is missing (Debian package libqt6sql6-sqlite)"));
    db.setDatabaseName(databasePath);
    // SQLite waits up to 2000 ms for a database another connection holds before a call fails as
    // busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open())
        return fail(QStringLiteral("cannot open %1: %2").arg(databasePath, sqliteCause(db.lastError(), path)));

    if (!fresh) {
        // Read before anything is written: a database that is not ours stays byte for byte as it was.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT key, value FROM meta"))) {
            const QString reason = query.lastError().databaseText();
            // "no such table" means a readable SQLite file without a meta table, taken as another
            // program's database; other errors get their SQLite cause.
            const bool foreign = reason.contains(QLatin1String("no such table"));
            return fail(foreign ? QStringLiteral("%1 is an SQLite database of another program; it is left untouched").arg(databasePath)
                                : QStringLiteral("%1 is not a readable local backend database (%2); it is left untouched")
                                      .arg(databasePath, sqliteCause(query.lastError(), path)));
        }
        QHash<QString, QString> meta;
        while (query.next())
            meta.insert(query.value(0).toString(), query.value(1).toString());
        if (meta.value(QStringLiteral("format")) != kFormat)
            return fail(QStringLiteral("%1 is an SQLite database of another program; it is left untouched").arg(databasePath));
        // A missing schema_version converts to 0, so it fails this check like any other version
        // that differs.
        const int version = meta.value(QStringLiteral("schema_version")).toInt();
        if (version != kSchemaVersion)
            return fail(QStringLiteral("%1 was written with schema version %2, this build reads version %3; it is left untouched")
                            .arg(databasePath)
                            .arg(version)
                            .arg(kSchemaVersion));
        QSqlQuery check(db);
        // quick_check returns the single row "ok" when the file is sound; otherwise its first row
        // describes the damage and goes into the message.
        if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next()
            || check.value(0).toString() != QLatin1String("ok"))
            return fail(QStringLiteral("%1 is damaged (%2); it is left untouched")
                            .arg(databasePath, check.lastError().isValid() ? check.lastError().databaseText()
                                                                           : check.value(0).toString()));
    }

    // WAL: a commit is one append to the log; FULL: that append reaches the disk before the commit
    // returns, so an acknowledged write survives a killed process and a power cut alike.
    store->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    store->exec(QStringLiteral("PRAGMA synchronous=FULL"));
    // Schema and meta go in one transaction: if any statement fails, commit rolls all of it back
    // and open fails, so a new database never holds half a schema.
    if (fresh) {
        store->begin();
        store->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
        store->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS rows(tbl TEXT NOT NULL, rid INTEGER NOT NULL, data BLOB NOT NULL,"
                                   " PRIMARY KEY(tbl, rid)) WITHOUT ROWID"));
        store->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS records(kind TEXT NOT NULL, key TEXT NOT NULL, data BLOB NOT NULL,"
                                   " PRIMARY KEY(kind, key)) WITHOUT ROWID"));
        store->setMeta(QStringLiteral("format"), kFormat);
        store->setMeta(QStringLiteral("schema_version"), QString::number(kSchemaVersion));
        if (!store->commit())
            return fail(QStringLiteral("cannot write the new database %1: %2").arg(databasePath, store->lastFailure()));
        // The data folder is made owner-only only when the store is new, and the result is not
        // checked.
        QFile::setPermissions(path, kOwnerOnlyFolder);
    }
    const QString objects = QDir(path).filePath(QStringLiteral("objects"));
    // Made on every open when missing, for existing stores too, so object files always have a
    // folder to go to.
    if (!QFileInfo::exists(objects)) {
        if (!QDir(path).mkdir(objects))
            return fail(QStringLiteral("cannot create %1: %2").arg(objects, fileSystemCause(path)));
        QFile::setPermissions(objects, kOwnerOnlyFolder);
    }
    return store;
}

// Returns false when preparing or running fails; either failure also marks the current transaction
// so its commit rolls back.
bool LocalStore::exec(const QString &sql, const QVariantList &values) const
{
    // Each statement is prepared once and kept: a request that writes thousands of rows parses
    // its INSERT once, not once per row.
    auto statement = m_statements.find(sql);
    if (statement == m_statements.end()) {
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            writeFailed(sql, query.lastError());
            return false;
        }
        // The cache is keyed by the SQL text; the kept queries must be cleared before their
        // connection is removed, which the destructor does first.
        statement = m_statements.insert(sql, query);
    }
    QSqlQuery &query = *statement;
    // Values bind by position in the order of the statement's placeholders; binding again
    // overwrites the previous call's values.
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values[i]);
    const bool done = query.exec();
    if (!done)
        writeFailed(sql, query.lastError());
    // finish resets the kept statement after each run, so it holds no result or read lock and the
    // next exec of the same SQL starts clean.
    query.finish();
    return done;
}

void LocalStore::writeFailed(const QString &what, const QSqlError &error) const
{
    // The flag is what makes the enclosing commit roll back; m_lastFailure keeps the cause in
    // words for lastFailure(), while the log gets Qt's full error text.
    m_writeFailed = true;
    m_lastFailure = sqliteCause(error, m_folder);
    failed(what + QStringLiteral(": ") + error.text());
}

void LocalStore::failed(const QString &what) const
{
    qCWarning(lcStore).noquote() << "local backend store:" << what;
}

void LocalStore::begin()
{
    // Only the outermost begin opens an SQL transaction and clears the failure flag; begin, begin,
    // commit, commit gives one transaction, committed at the second commit.
    if (m_depth++ > 0)
        return;
    m_writeFailed = false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        writeFailed(QStringLiteral("begin"), db.lastError());
}

bool LocalStore::commit()
{
    // A commit with no begin has nothing to end and reports success.
    if (m_depth == 0)
        return true;
    if (--m_depth > 0)
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // One failed write fails the whole transaction: committing the rest would keep half a request.
    if (!m_writeFailed && db.commit()) {
        // The queue is taken out before it runs, so work queued by a step is not run in this pass;
        // work runs only after the data is on disk.
        const QList<std::function<void()>> work = std::exchange(m_afterCommit, {});
        for (const auto &step : work)
            step();
        return true;
    }
    if (!m_writeFailed)
        writeFailed(QStringLiteral("commit"), db.lastError());
    db.rollback();
    // On failure the queued work is dropped unrun and the flag is reset, so the next transaction
    // starts unmarked; the caller sees false.
    m_afterCommit.clear();
    m_writeFailed = false;
    return false;
}

void LocalStore::afterCommit(std::function<void()> work)
{
    // Outside any transaction there is nothing to wait for, so the work runs at once.
    if (m_depth == 0)
        work();
    else
        m_afterCommit.append(std::move(work));
}

// A missing key and a failed read both give an empty string.
QString LocalStore::meta(const QString &key) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    query.addBindValue(key);
    if (query.exec() && query.next())
        return query.value(0).toString();
    return QString();
}

void LocalStore::setMeta(const QString &key, const QString &value)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)"), {key, value});
}

QString LocalStore::metaOrAdd(const QString &key, const QString &value)
{
    // Read first: a store that takes no writes still gives what it holds. The insert leaves a
    // value alone that a failed read did not see.
    const QString kept = meta(key);
    if (!kept.isEmpty())
        return kept;
    // Gives an empty string when the insert fails, so callers see no value rather than the one
    // they asked to add.
    if (!exec(QStringLiteral("INSERT OR IGNORE INTO meta(key, value) VALUES(?, ?)"), {key, value}))
        return QString();
    return meta(key);
}

void LocalStore::putRow(const QString &table, qint64 rid, const QJsonObject &row)
{
    // A row is identified by its table and rid together; writing the same pair again replaces the
    // stored row.
    exec(QStringLiteral("INSERT OR REPLACE INTO rows(tbl, rid, data) VALUES(?, ?, ?)"), {table, rid, compact(row)});
}

void LocalStore::removeRow(const QString &table, qint64 rid)
{
    exec(QStringLiteral("DELETE FROM rows WHERE tbl = ? AND rid = ?"), {table, rid});
}

void LocalStore::clearRows(const QString &table)
{
    exec(QStringLiteral("DELETE FROM rows WHERE tbl = ?"), {table});
}

// Visits rows ordered by table, then rid; a failed read visits none and sets m_readFailed, so an
// empty result can be told apart from an empty table.
void LocalStore::forEachRow(const std::function<void(const QString &, qint64, const QJsonObject &)> &visit) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT tbl, rid, data FROM rows ORDER BY tbl, rid"))) {
        m_readFailed = true;
        return failed(QStringLiteral("reading rows: ") + query.lastError().text());
    }
    while (query.next())
        visit(query.value(0).toString(), query.value(1).toLongLong(), parseObject(query.value(2).toByteArray()));
}

void LocalStore::putRecord(const QString &kind, const QString &key, const QJsonObject &data)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO records(kind, key, data) VALUES(?, ?, ?)"), {kind, key, compact(data)});
}

void LocalStore::removeRecord(const QString &kind, const QString &key)
{
    exec(QStringLiteral("DELETE FROM records WHERE kind = ? AND key = ?"), {kind, key});
}

// Sorted by key. An empty list means no records or a failed read; only m_readFailed tells the two
// apart.
QList<QPair<QString, QJsonObject>> LocalStore::records(const QString &kind) const
{
    QList<QPair<QString, QJsonObject>> out;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT key, data FROM records WHERE kind = ? ORDER BY key"));
    query.addBindValue(kind);
    if (!query.exec()) {
        m_readFailed = true;
        failed(QStringLiteral("reading records: ") + query.lastError().text());
        return out;
    }
    while (query.next())
        out.append({query.value(0).toString(), parseObject(query.value(1).toByteArray())});
    return out;
}

// Returns the file's name, not its path, for objectPath. QSaveFile writes a temporary file and
// renames it on commit, so a failed write leaves no partial object file under the new name.
std::optional<QString> LocalStore::writeObjectFile(const QByteArray &bytes)
{
    const std::unique_ptr<QSaveFile> file = newObjectFile();
    if (!file)
        return std::nullopt;
    if (file->write(bytes) != bytes.size()) {
        m_lastFailure = fileSystemCause(m_folder, file->errorString());
        failed(QStringLiteral("writing object file %1: %2")
                   .arg(QFileInfo(file->fileName()).fileName(), file->errorString()));
        return std::nullopt;
    }
    return commitObjectFile(*file);
}

std::unique_ptr<QSaveFile> LocalStore::newObjectFile()
{
    // A random UUID name gives each write its own file, so writing an object never overwrites the
    // bytes of another.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".bin");
    auto file = std::make_unique<QSaveFile>(objectPath(name));
    // The file is made owner-only before any bytes are written; a failure in either step returns
    // null with its cause in m_lastFailure.
    if (!file->open(QIODevice::WriteOnly) || !file->setPermissions(kOwnerOnlyFile)) {
        m_lastFailure = fileSystemCause(m_folder, file->errorString());
        failed(QStringLiteral("writing object file %1: %2").arg(name, file->errorString()));
        return nullptr;
    }
    return file;
}

std::optional<QString> LocalStore::commitObjectFile(QSaveFile &file)
{
    const QString name = QFileInfo(file.fileName()).fileName();
    // The rename happens here; until then the object's file name does not exist in the objects
    // folder.
    if (!file.commit()) {
        m_lastFailure = fileSystemCause(m_folder, file.errorString());
        failed(QStringLiteral("writing object file %1: %2").arg(name, file.errorString()));
        return std::nullopt;
    }
    return name;
}

QString LocalStore::objectPath(const QString &fileName) const
{
    // Object files live flat in the objects folder under their own names.
    return QDir(m_folder).filePath(QStringLiteral("objects/") + fileName);
}

void LocalStore::removeObjectFile(const QString &fileName)
{
    // An empty name, as an object that has no file gives, removes nothing; a file already gone is
    // not an error.
    if (!fileName.isEmpty())
        QFile::remove(objectPath(fileName));
}

} // namespace kestro::localbackend::detail
