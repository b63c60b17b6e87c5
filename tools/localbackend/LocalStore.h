#pragma once

// The durable side of the local backend: one SQLite database (Qt SQL, WAL journal) in a data
// folder, plus stored objects' bytes as files beside it. Every part of the backend keeps its live
// state in memory and writes each change here; a request's changes are committed before its reply
// goes out, so a killed process loses no acknowledged write.
//
// Layout of the database:
//   meta(key, value)                  format marker, schema version, the token signing secrets
//   rows(tbl, rid, data)              one row of a REST table as compact JSON, rid = insertion order
//   records(kind, key, data)          everything else by kind: "user", "session", "refresh_token",
//                                     "bucket", "object", "sequence"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QLockFile>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSaveFile;
class QSqlDatabase;
class QSqlError;

namespace kestro::localbackend::detail {

class LocalStore {
public:
    // The schema version this build writes and reads. Bump it when the layout above changes.
    static constexpr int kSchemaVersion = 1;

    ~LocalStore();

    // Opens (or creates) the store in `folder`. On failure returns null and sets `error` to one
    // line that says what is wrong; the folder is then left exactly as it was.
    static std::unique_ptr<LocalStore> open(const QString &folder, QString *error);

    QString folder() const { return m_folder; }
    // True when this open created the database (the folder held no store before).
    bool isNew() const { return m_new; }

    // Groups writes into one transaction; nested scopes join the outermost one, which commits.
    // Writes outside any scope commit one by one.
    void begin();
    // Returns false when the commit failed or any write of the transaction failed (a full disk, a
    // read-only file): the whole transaction is then rolled back, logged, and nothing of it kept.
    bool commit();
    // Work to do once the current transaction is committed (at once outside one); dropped when
    // the transaction fails, so nobody hears of a change that was not kept.
    void afterCommit(std::function<void()> work);
    // Why the last failed commit failed, as one line (e.g. "the disk is full").
    QString lastFailure() const { return m_lastFailure; }
    // True when a read of rows or records failed since the store was opened: what the store
    // holds is then not known, and nothing may be deleted for not being named in it.
    bool readFailed() const { return m_readFailed; }

    QString meta(const QString &key) const;
    void setMeta(const QString &key, const QString &value);
    // The value under `key`, storing `value` there first when the key holds none (a value kept
    // already is never replaced). Null when the store can be neither read nor written.
    QString metaOrAdd(const QString &key, const QString &value);

    void putRow(const QString &table, qint64 rid, const QJsonObject &row);
    void removeRow(const QString &table, qint64 rid);
    void clearRows(const QString &table);
    // Every stored row, grouped by table, in insertion order.
    void forEachRow(const std::function<void(const QString &table, qint64 rid, const QJsonObject &row)> &visit) const;

    void putRecord(const QString &kind, const QString &key, const QJsonObject &data);
    void removeRecord(const QString &kind, const QString &key);
    QList<QPair<QString, QJsonObject>> records(const QString &kind) const;

    // Object bytes: written to a temporary name, flushed and renamed, so a file either holds the
    // whole object or does not exist. Returns the file name to keep in the object's record.
    std::optional<QString> writeObjectFile(const QByteArray &bytes);
    // The same for bytes that arrive a part at a time: written to a temporary name until
    // commitObjectFile() flushes them and gives the file its own; dropped uncommitted, the file
    // leaves nothing (and one a killed process left is an orphan the next start deletes). Null
    // when no file can be made.
    std::unique_ptr<QSaveFile> newObjectFile();
    std::optional<QString> commitObjectFile(QSaveFile &file);
    QString objectPath(const QString &fileName) const;
    void removeObjectFile(const QString &fileName);

private:
    LocalStore() = default;
    bool exec(const QString &sql, const QVariantList &values = {}) const;
    void failed(const QString &what) const;
    void writeFailed(const QString &what, const QSqlError &error) const;

    QString m_folder;
    QString m_connection;
    bool m_new = false;
    int m_depth = 0;
    mutable bool m_writeFailed = false;     // a statement of the open transaction failed
    mutable QString m_lastFailure;
    mutable bool m_readFailed = false;
    QList<std::function<void()>> m_afterCommit;
    mutable QHash<QString, QSqlQuery> m_statements;   // prepared, by their SQL
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace kestro::localbackend::detail
