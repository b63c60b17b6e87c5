#include "localbackend/LocalStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace kestro::localbackend::detail {

Q_LOGGING_CATEGORY(lcStore, "kestro.localbackend.store")

namespace {

const QString kFormat = QStringLiteral("kestro-localbackend");
const QString kDatabaseName = QStringLiteral("kestro.db");

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject parseObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

QString newConnectionName()
{
    return QStringLiteral("kestro-localstore-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

LocalStore::~LocalStore()
{
    if (!m_connection.isEmpty()) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            if (db.isOpen()) {
                if (m_depth > 0)
                    db.commit();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

std::unique_ptr<LocalStore> LocalStore::open(const QString &folder, QString *error)
{
    auto fail = [&](const QString &message) -> std::unique_ptr<LocalStore> {
        if (error)
            *error = message;
        return nullptr;
    };
    const QString path = QDir(folder).absolutePath();
    const QString databasePath = QDir(path).filePath(kDatabaseName);
    const QFileInfo folderInfo(path);
    bool fresh = false;
    if (folderInfo.exists() && !folderInfo.isDir())
        return fail(QStringLiteral("%1 is a file, not a data folder").arg(path));
    if (!folderInfo.exists()) {
        if (!QDir().mkpath(path))
            return fail(QStringLiteral("cannot create the data folder %1").arg(path));
        fresh = true;
    } else if (!QFileInfo::exists(databasePath)) {
        if (!QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            return fail(QStringLiteral("%1 holds files but no local backend database (%2); it is left untouched")
                            .arg(path, kDatabaseName));
        fresh = true;
    } else if (QFileInfo(databasePath).size() == 0) {
        fresh = true;
    }

    std::unique_ptr<LocalStore> store(new LocalStore);
    store->m_folder = path;
    store->m_connection = newConnectionName();
    store->m_new = fresh;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), store->m_connection);
    if (!db.isValid())
        return fail(QStringLiteral("the Qt SQLite driver is missing (Debian package libqt6sql6-sqlite)"));
    db.setDatabaseName(databasePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open())
        return fail(QStringLiteral("cannot open %1: %2").arg(databasePath, db.lastError().text()));

    if (!fresh) {
        // Read before anything is written: a database that is not ours stays byte for byte as it was.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT key, value FROM meta"))) {
            const QString reason = query.lastError().databaseText();
            const bool foreign = reason.contains(QLatin1String("no such table"));
            return fail(foreign ? QStringLiteral("%1 is an SQLite database of another program; it is left untouched").arg(databasePath)
                                : QStringLiteral("%1 is not a readable local backend database (%2); it is left untouched")
                                      .arg(databasePath, reason));
        }
        QHash<QString, QString> meta;
        while (query.next())
            meta.insert(query.value(0).toString(), query.value(1).toString());
        if (meta.value(QStringLiteral("format")) != kFormat)
            return fail(QStringLiteral("%1 is an SQLite database of another program; it is left untouched").arg(databasePath));
        const int version = meta.value(QStringLiteral("schema_version")).toInt();
        if (version != kSchemaVersion)
            return fail(QStringLiteral("%1 was written with schema version %2, this build reads version %3; it is left untouched")
                            .arg(databasePath)
                            .arg(version)
                            .arg(kSchemaVersion));
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next()
            || check.value(0).toString() != QLatin1String("ok"))
            return fail(QStringLiteral("%1 is damaged (%2); it is left untouched")
                            .arg(databasePath, check.lastError().isValid() ? check.lastError().databaseText()
                                                                           : check.value(0).toString()));
    }

    store->m_lock = std::make_unique<QLockFile>(QDir(path).filePath(QStringLiteral("lock")));
    store->m_lock->setStaleLockTime(0);
    if (!store->m_lock->tryLock(0)) {
        qint64 pid = 0;
        QString host, app;
        store->m_lock->getLockInfo(&pid, &host, &app);
        return fail(QStringLiteral("%1 is in use by another local backend (process %2)").arg(path).arg(pid));
    }

    // WAL: a commit is one append to the log; FULL: that append reaches the disk before the commit
    // returns, so an acknowledged write survives a killed process and a power cut alike.
    store->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    store->exec(QStringLiteral("PRAGMA synchronous=FULL"));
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
            return fail(QStringLiteral("cannot write the new database %1").arg(databasePath));
    }
    QDir(path).mkpath(QStringLiteral("objects"));
    return store;
}

bool LocalStore::exec(const QString &sql, const QVariantList &values) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        failed(sql + QStringLiteral(": ") + query.lastError().text());
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        failed(sql + QStringLiteral(": ") + query.lastError().text());
        return false;
    }
    return true;
}

void LocalStore::failed(const QString &what) const
{
    qCWarning(lcStore).noquote() << "local backend store:" << what;
}

void LocalStore::begin()
{
    if (m_depth++ == 0)
        QSqlDatabase::database(m_connection, false).transaction();
}

bool LocalStore::commit()
{
    if (m_depth == 0)
        return true;
    if (--m_depth > 0)
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db.commit())
        return true;
    failed(QStringLiteral("commit: ") + db.lastError().text());
    db.rollback();
    return false;
}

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

void LocalStore::putRow(const QString &table, qint64 rid, const QJsonObject &row)
{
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

void LocalStore::forEachRow(const std::function<void(const QString &, qint64, const QJsonObject &)> &visit) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT tbl, rid, data FROM rows ORDER BY tbl, rid")))
        return failed(QStringLiteral("reading rows: ") + query.lastError().text());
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

QList<QPair<QString, QJsonObject>> LocalStore::records(const QString &kind) const
{
    QList<QPair<QString, QJsonObject>> out;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT key, data FROM records WHERE kind = ? ORDER BY key"));
    query.addBindValue(kind);
    if (!query.exec()) {
        failed(QStringLiteral("reading records: ") + query.lastError().text());
        return out;
    }
    while (query.next())
        out.append({query.value(0).toString(), parseObject(query.value(1).toByteArray())});
    return out;
}

std::optional<QString> LocalStore::writeObjectFile(const QByteArray &bytes)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".bin");
    QSaveFile file(objectPath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        failed(QStringLiteral("writing object file %1: %2").arg(name, file.errorString()));
        return std::nullopt;
    }
    return name;
}

QString LocalStore::objectPath(const QString &fileName) const
{
    return QDir(m_folder).filePath(QStringLiteral("objects/") + fileName);
}

void LocalStore::removeObjectFile(const QString &fileName)
{
    if (!fileName.isEmpty())
        QFile::remove(objectPath(fileName));
}

} // namespace kestro::localbackend::detail
