#include "localbackend/RestEngine.h"

#include <QDebug>

namespace kestro::localbackend {

void LocalTables::Data::Table::noteColumns(const QJsonObject &row)
{
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
        if (!columns.contains(it.key()))
            columns.append(it.key());
    }
}

QList<QPair<QString, QStringList>> LocalTables::Data::Table::constraints() const
{
    QList<QPair<QString, QStringList>> out;
    if (!primaryKey.isEmpty())
        out.append({name + QStringLiteral("_pkey"), primaryKey});
    for (const QStringList &columns : uniques)
        out.append({name + QLatin1Char('_') + columns.join(QLatin1Char('_')) + QStringLiteral("_key"), columns});
    return out;
}

LocalTables::Data::Table *LocalTables::Data::table(const QString &name)
{
    auto it = tables.find(name);
    return it == tables.end() ? nullptr : &*it;
}

const LocalTables::Data::Table *LocalTables::Data::table(const QString &name) const
{
    auto it = tables.constFind(name);
    return it == tables.constEnd() ? nullptr : &*it;
}

LocalTables::Data::Table &LocalTables::Data::ensure(const QString &name)
{
    auto it = tables.find(name);
    if (it == tables.end()) {
        Table table;
        table.name = name;
        table.primaryKey = {QStringLiteral("id")};
        table.columns = table.primaryKey;
        it = tables.insert(name, table);
    }
    return *it;
}

QJsonObject LocalTables::Data::withDefaults(Table &table, QJsonObject row, const QSet<QString> &given)
{
    for (auto it = table.defaults.constBegin(); it != table.defaults.constEnd(); ++it) {
        if (!given.contains(it.key()))
            row.insert(it.key(), it.value()());
    }
    const bool sequenced = table.primaryKey == QStringList{QStringLiteral("id")} && !table.defaults.contains(QStringLiteral("id"));
    if (sequenced) {
        if (!given.contains(QStringLiteral("id")))
            row.insert(QStringLiteral("id"), ++table.sequence);
        else if (row.value(QStringLiteral("id")).isDouble())
            table.sequence = qMax(table.sequence, qint64(row.value(QStringLiteral("id")).toDouble()));
    }
    return row;
}

std::optional<QPair<QString, QStringList>> LocalTables::Data::violation(const Table &table, const QList<QJsonObject> &rows,
                                                                          const QJsonObject &row, qsizetype ignore) const
{
    for (const auto &constraint : table.constraints()) {
        QStringList key;
        bool hasNull = false;
        for (const QString &column : constraint.second) {
            const QJsonValue value = row.value(column);
            if (value.isNull() || value.isUndefined())
                hasNull = true;
            key.append(detail::valueKey(value));
        }
        if (hasNull)
            continue;   // NULLs never collide in a unique constraint
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (i == ignore)
                continue;
            bool same = true;
            for (qsizetype c = 0; c < constraint.second.size() && same; ++c)
                same = detail::valueKey(rows[i].value(constraint.second[c])) == key[c];
            if (same)
                return constraint;
        }
    }
    return std::nullopt;
}

void LocalTables::Data::emitChange(const QString &table, const QString &type, const QJsonObject &record,
                                   const QJsonObject &oldRecord)
{
    emit owner->changed(QStringLiteral("public"), table, type, record, oldRecord);
}

LocalTables::LocalTables(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Data>(this))
{
}

LocalTables::~LocalTables() = default;

void LocalTables::define(const QString &table, const QStringList &primaryKey)
{
    Data::Table &t = d->ensure(table);
    t.primaryKey = primaryKey;
    for (const QString &column : primaryKey) {
        if (!t.columns.contains(column))
            t.columns.append(column);
    }
}

void LocalTables::foreignKey(const QString &constraintName, const QString &table, const QString &column,
                             const QString &refTable, const QString &refColumn)
{
    d->ensure(table);
    d->ensure(refTable);
    d->foreignKeys.append({constraintName, table, column, refTable, refColumn});
}

void LocalTables::unique(const QString &table, const QStringList &columns)
{
    d->ensure(table).uniques.append(columns);
}

void LocalTables::defineColumns(const QString &table, const QStringList &columns)
{
    Data::Table &t = d->ensure(table);
    t.strict = true;
    for (const QString &column : columns) {
        if (!t.columns.contains(column))
            t.columns.append(column);
    }
}

void LocalTables::setColumnDefault(const QString &table, const QString &column, std::function<QJsonValue()> value)
{
    Data::Table &t = d->ensure(table);
    t.defaults.insert(column, std::move(value));
    if (!t.columns.contains(column))
        t.columns.append(column);
}

void LocalTables::insert(const QString &table, const QJsonObject &row)
{
    Data::Table &t = d->ensure(table);
    QSet<QString> given;
    for (auto it = row.constBegin(); it != row.constEnd(); ++it)
        given.insert(it.key());
    const QJsonObject full = d->withDefaults(t, row, given);
    if (const auto broken = d->violation(t, t.rows, full, -1)) {
        qWarning().noquote() << "localbackend: row for" << table << "breaks" << broken->first << "and was not inserted";
        return;
    }
    t.noteColumns(full);
    t.rows.append(full);
    d->emitChange(table, QStringLiteral("INSERT"), full, {});
}

void LocalTables::insert(const QString &table, const QJsonArray &rows)
{
    for (const QJsonValue &row : rows)
        insert(table, row.toObject());
}

QJsonArray LocalTables::rows(const QString &table) const
{
    QJsonArray out;
    if (const Data::Table *t = d->table(table)) {
        for (const QJsonObject &row : t->rows)
            out.append(row);
    }
    return out;
}

void LocalTables::clear(const QString &table)
{
    if (Data::Table *t = d->table(table))
        t->rows.clear();
}

} // namespace kestro::localbackend
