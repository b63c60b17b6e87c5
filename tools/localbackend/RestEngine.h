#pragma once

// The REST side of the local backend: /rest/v1/<table> answered per method (read, insert/upsert,
// update, delete) over LocalTables with the query language of RestQuery.h, and /rest/v1/rpc/<fn>
// answered by the registered procedures.

#include "localbackend/LocalTablesData.h"

namespace kestro::localbackend::detail {

using Procedure = std::function<Reply(const QJsonObject &args, const RecordedRequest &)>;

class RestEngine {
public:
    explicit RestEngine(LocalTables &tables) : m_tables(tables) {}

    // `path` is the part after "/rest/v1/".
    Reply handle(const RecordedRequest &request, const QString &path);
    void setProcedure(const QString &name, Procedure procedure) { m_procedures.insert(name, std::move(procedure)); }
    bool hasProcedure(const QString &name) const { return m_procedures.contains(name); }

    static Reply error(int status, const QString &code, const QString &message,
                       const QJsonValue &details = QJsonValue::Null, const QJsonValue &hint = QJsonValue::Null);

private:
    Reply handleTable(const RecordedRequest &request, const QString &table);
    Reply handleRpc(const RecordedRequest &request, const QString &name);

    LocalTables &m_tables;
    QHash<QString, Procedure> m_procedures;
};

} // namespace kestro::localbackend::detail
