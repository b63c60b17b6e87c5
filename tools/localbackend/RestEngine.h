#pragma once

// The PostgREST subset of the local backend: schema and rows (LocalTables::Data), and the engine
// that answers /rest/v1/<table> and /rest/v1/rpc/<fn> requests over them.

#include "localbackend/LocalBackend.h"

#include <QSet>

namespace kestro::localbackend {

struct LocalTables::Data {
    struct ForeignKey {
        QString name, table, column, refTable, refColumn;
    };
    struct Table {
        QString name;
        QStringList primaryKey;
        QList<QStringList> uniques;
        bool strict = false;           // columns were declared
        QStringList columns;           // declared first, then every key ever written
        QList<QJsonObject> rows;
        qint64 sequence = 0;
        QHash<QString, std::function<QJsonValue()>> defaults;

        bool hasColumn(const QString &column) const { return columns.contains(column); }
        void noteColumns(const QJsonObject &row);
        // The unique constraints (primary key first) as name + columns.
        QList<QPair<QString, QStringList>> constraints() const;
    };

    explicit Data(LocalTables *owner) : owner(owner) {}

    Table *table(const QString &name);
    const Table *table(const QString &name) const;
    Table &ensure(const QString &name);

    // Fills omitted columns from defaults and the id sequence.
    QJsonObject withDefaults(Table &table, QJsonObject row, const QSet<QString> &given);
    // The constraint a row breaks among `rows` (skipping index `ignore`), or none.
    std::optional<QPair<QString, QStringList>> violation(const Table &table, const QList<QJsonObject> &rows,
                                                         const QJsonObject &row, qsizetype ignore) const;
    void emitChange(const QString &table, const QString &type, const QJsonObject &record, const QJsonObject &oldRecord);

    LocalTables *owner;
    QHash<QString, Table> tables;
    QList<ForeignKey> foreignKeys;
};

namespace detail {

using Procedure = std::function<Reply(const QJsonObject &args, const RecordedRequest &)>;

// Equality key of a JSON value (1 and 1.0 are one key; "1" is another).
QString valueKey(const QJsonValue &value);

class RestEngine {
public:
    explicit RestEngine(LocalTables &tables) : m_tables(tables) {}

    // `path` is the part after "/rest/v1/".
    Reply handle(const RecordedRequest &request, const QString &path);
    void setProcedure(const QString &name, Procedure procedure) { m_procedures.insert(name, std::move(procedure)); }

    static Reply error(int status, const QString &code, const QString &message,
                       const QJsonValue &details = QJsonValue::Null, const QJsonValue &hint = QJsonValue::Null);

private:
    Reply handleTable(const RecordedRequest &request, const QString &table);
    Reply handleRpc(const RecordedRequest &request, const QString &name);

    LocalTables &m_tables;
    QHash<QString, Procedure> m_procedures;
};

} // namespace detail
} // namespace kestro::localbackend
