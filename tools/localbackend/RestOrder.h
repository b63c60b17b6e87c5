#pragma once

// Ordering of the query language: "order=col.desc.nullslast,embed(col)", and the stable sort of
// rows (or embedded rows) by those terms.

#include "localbackend/RestSyntax.h"

#include <algorithm>

namespace kestro::localbackend::detail {

struct OrderTerm {
    QString column;
    bool descending = false;
    bool nullsFirst = false;
    bool onEmbed() const { return column.contains(QLatin1Char('(')); }
};

QList<OrderTerm> parseOrder(const QString &text);

// The order key of `column` ("col", or "embed(col)" of a to-one embed) of a row and its shape.
SortKey orderKey(const OrderTerm &term, const QJsonObject &base, const std::optional<QJsonObject> &shaped);
// The keys of a row for every term, in term order.
QList<SortKey> orderKeys(const QList<OrderTerm> &order, const QJsonObject &base, const std::optional<QJsonObject> &shaped);
// True when a sorts before b by the terms (keys in term order).
bool before(const QList<SortKey> &a, const QList<SortKey> &b, const QList<OrderTerm> &order);

// Stable sort of `items` by keys that `keysOf` computes once per item.
template <typename T, typename KeysOf>
void sortByTerms(QList<T> &items, const QList<OrderTerm> &order, KeysOf keysOf)
{
    if (order.isEmpty() || items.size() < 2)
        return;
    QList<QPair<QList<SortKey>, qsizetype>> keyed;
    keyed.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        keyed.append({keysOf(items[i]), i});
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) { return before(a.first, b.first, order); });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const auto &entry : keyed)
        sorted.append(std::move(items[entry.second]));
    items = std::move(sorted);
}

} // namespace kestro::localbackend::detail
