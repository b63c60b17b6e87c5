#include "localbackend/RestQuery.h"

#include <QJsonDocument>

#include <algorithm>
#include <limits>
#include <vector>

namespace kestro::localbackend::detail {

namespace {

// One past the last row a page of `limit` rows from `offset` takes (no end without a limit, or
// when the sum would not fit).
qint64 pageEnd(qint64 offset, std::optional<qint64> limit)
{
    return limit && *limit <= std::numeric_limits<qint64>::max() - offset ? offset + qMax<qint64>(*limit, 0)
                                                                            : std::numeric_limits<qint64>::max();
}

} // namespace

bool Query::accept(Candidate &candidate)
{
    // The read rule first: a row the caller may not read never meets the caller's filters, so it
    // neither costs the caller's work nor decides anything of the answer.
    if (!m_data.canRead(m_table, *candidate.row, m_caller))
        return false;
    const bool passed = passes(m_top.conditions, *candidate.row, {&m_table, candidate.rid, &m_work});
    spend(0, {});
    if (!passed)
        return false;
    if (m_filtersByShape) {
        candidate.shaped.emplace();
        const bool shaped = write(*candidate.shaped, m_table, *candidate.row, m_select, QString(), m_stripNulls);
        // Rows shaped ahead of the page are held until it is written: they count against the
        // response's bytes as they are made.
        m_heldBytes += candidate.shaped->size();
        spend(0, {}, m_heldBytes);
        return shaped;
    }
    return true;
}

// An equality or "in" filter on a column whose values a hash lookup compares exactly as the
// filter would (only texts, or only numbers) narrows the rows to look at.
std::optional<QList<qint64>> Query::indexedCandidates() const
{
    std::optional<QList<qint64>> best;
    for (const Condition &c : m_top.conditions) {
        if (c.kind != Condition::Kind::Leaf || c.negate || (c.op != QLatin1String("eq") && c.op != QLatin1String("in")))
            continue;
        const Table::Kinds kinds = m_table.kinds.value(c.column);
        const bool texts = kinds.numbers == 0 && kinds.timestamps == 0 && kinds.others == 0;
        const bool numbers = kinds.numbers > 0 && kinds.texts == 0 && kinds.timestamps == 0 && kinds.others == 0;
        if (!texts && !numbers)
            continue;
        // The filter's values as readValues() keyed them; a value that is no number matches no
        // number.
        QList<QString> keys;
        if (c.op == QLatin1String("in"))
            keys = texts ? c.members->texts.values() : c.members->numbers.values();
        else if (texts)
            keys = {c.literal.key};
        else if (c.literal.number)
            keys = {valueKey(QJsonValue(*c.literal.number))};
        auto &index = const_cast<Table &>(m_table).hashIndex(c.column);
        QList<qint64> rids;
        for (const QString &key : keys)
            rids += index.value(key);
        std::sort(rids.begin(), rids.end());
        rids.erase(std::unique(rids.begin(), rids.end()), rids.end());
        if (!best || rids.size() < best->size())
            best = rids;
    }
    return best;
}

Query::Page Query::page(qint64 offset, std::optional<qint64> limit, bool count)
{
    const QList<OrderTerm> &order = m_top.order;
    const bool embedOrder = std::any_of(order.begin(), order.end(), [](const OrderTerm &t) { return t.onEmbed(); });
    offset = qMax<qint64>(offset, 0);
    const qint64 wanted = pageEnd(offset, limit);
    QList<Candidate> accepted;
    qint64 total = 0;

    std::optional<QList<qint64>> narrowed = indexedCandidates();
    const bool walkOrderIndex = !order.isEmpty() && !embedOrder
        && (!narrowed || (narrowed->size() > 2000 && limit && !count));
    if (walkOrderIndex) {
        // Walk the first order column's index group by group (equal keys), so the walk stops as
        // soon as the page is full; later order columns only sort within a group, and rows equal
        // in every term keep insertion order.
        using Entry = LocalTables::Data::OrderIndexEntry;
        const OrderTerm &first = order.first();
        const QList<OrderTerm> rest = order.mid(1);
        const auto &index = m_table.orderIndex(first.column);
        // Nulls sort before every value, and among themselves by rid.
        const auto nonNull = index.upper_bound(Entry{SortKey(), std::numeric_limits<qint64>::max()});
        std::vector<const Entry *> group;
        QList<Candidate> groupRows;
        auto take = [&](Candidate &candidate) {
            ++total;
            if (qint64(accepted.size()) < wanted)
                accepted.append(std::move(candidate));
        };
        auto flushGroup = [&] {
            if (rest.isEmpty()) {
                for (const Entry *entry : group) {
                    Candidate candidate{entry->rid, entry->row, std::nullopt};
                    if (accept(candidate))
                        take(candidate);
                }
            } else {
                groupRows.clear();
                for (const Entry *entry : group) {
                    Candidate candidate{entry->rid, entry->row, std::nullopt};
                    if (accept(candidate))
                        groupRows.append(std::move(candidate));
                }
                // No term orders by an embed here (such orders sort all matches below).
                sortByTerms(groupRows, rest, [&](const Candidate &c) {
                    return orderKeys(rest, *c.row, std::nullopt);
                });
                for (Candidate &candidate : groupRows)
                    take(candidate);
            }
            group.clear();
        };
        auto done = [&] { return !count && qint64(accepted.size()) >= wanted; };
        auto walkNulls = [&] {
            for (auto it = index.begin(); it != nonNull; ++it)
                group.push_back(&*it);
            flushGroup();
        };
        auto walkValues = [&] {
            auto endGroup = [&] {
                if (first.descending)
                    std::reverse(group.begin(), group.end());   // ties in insertion order
                flushGroup();
            };
            auto step = [&](const Entry &entry) {
                if (!group.empty() && group.front()->key.compare(entry.key) != 0)
                    endGroup();
                group.push_back(&entry);
            };
            if (first.descending) {
                for (auto it = index.rbegin(); it != std::make_reverse_iterator(nonNull) && !done(); ++it)
                    step(*it);
            } else {
                for (auto it = nonNull; it != index.end() && !done(); ++it)
                    step(*it);
            }
            endGroup();
        };
        if (first.nullsFirst) {
            walkNulls();
            if (!done())
                walkValues();
        } else {
            walkValues();
            if (!done())
                walkNulls();
        }
    } else {
        auto consider = [&](qint64 rid, const QJsonObject &row) {
            Candidate candidate{rid, &row, std::nullopt};
            if (!accept(candidate))
                return;
            ++total;
            if (!order.isEmpty() || qint64(accepted.size()) < wanted)
                accepted.append(std::move(candidate));
        };
        const bool early = order.isEmpty() && !count;
        if (narrowed) {
            for (qint64 rid : *narrowed) {
                if (early && qint64(accepted.size()) >= wanted)
                    break;
                consider(rid, m_table.rows.at(rid));
            }
        } else {
            for (const auto &[rid, row] : m_table.rows) {
                if (early && qint64(accepted.size()) >= wanted)
                    break;
                consider(rid, row);
            }
        }
        if (embedOrder) {
            for (Candidate &candidate : accepted) {
                if (!candidate.shaped) {
                    candidate.shaped.emplace();
                    write(*candidate.shaped, m_table, *candidate.row, m_select, QString(), m_stripNulls);
                    m_heldBytes += candidate.shaped->size();
                    spend(0, {}, m_heldBytes);
                }
            }
        }
        sortByTerms(accepted, order, [&](const Candidate &c) {
            const std::optional<QJsonObject> shape = embedOrder ? std::optional(QJsonDocument::fromJson(*c.shaped).object()) : std::nullopt;
            return orderKeys(order, *c.row, shape);
        });
    }

    Page page;
    page.offset = offset;
    page.total = count ? total : -1;
    page.json = "[";
    const qint64 end = qMin<qint64>(accepted.size(), wanted);
    for (qint64 i = offset; i < end; ++i) {
        const Candidate &candidate = accepted[i];
        if (page.count > 0)
            page.json += ',';
        // Grown row by row, never sized from one row: rows differ in size, and the response's
        // bound is checked as it grows (spend()).
        if (candidate.shaped) {
            page.json += *candidate.shaped;
            spend(0, page.json);
        } else {
            write(page.json, m_table, *candidate.row, m_select, QString(), m_stripNulls);
        }
        ++page.count;
    }
    page.json += ']';
    return page;
}

void Query::forEachCandidate(const std::function<void(qint64, const QJsonObject &)> &visit) const
{
    if (const auto narrowed = indexedCandidates()) {
        for (qint64 rid : *narrowed)
            visit(rid, m_table.rows.at(rid));
    } else {
        for (const auto &[rid, row] : m_table.rows)
            visit(rid, row);
    }
}

Query::Page Query::pageHead(qint64 offset, std::optional<qint64> limit, bool count)
{
    // Without a count a walk may stop early, and which rows it reads depends on the order; that
    // stays page()'s to answer.
    if (!count)
        return page(offset, limit, count);
    qint64 total = 0;
    auto consider = [&](qint64 rid, const QJsonObject &row) {
        Candidate candidate{rid, &row, std::nullopt};
        if (accept(candidate))
            ++total;
    };
    forEachCandidate(consider);
    offset = qMax<qint64>(offset, 0);
    const qint64 end = qMin(total, pageEnd(offset, limit));
    Page page;
    page.offset = offset;
    page.total = total;
    page.count = qMax<qint64>(end - offset, 0);
    page.json = "[]";
    return page;
}

QList<qint64> Query::matching(const std::function<bool(const QJsonObject &)> &allowed)
{
    QList<qint64> out;
    auto consider = [&](qint64 rid, const QJsonObject &row) {
        // As a read: rows the caller may not change never meet the filters.
        if (!allowed(row))
            return;
        const bool passed = passes(m_top.conditions, row, {&m_table, rid, &m_work});
        spend(0, {});
        if (passed)
            out.append(rid);
    };
    forEachCandidate(consider);
    return out;
}

Query::Shaped Query::represent(const QList<QJsonObject> &rows)
{
    Shaped out;
    out.json = "[";
    for (const QJsonObject &row : rows) {
        const qsizetype before = out.json.size();
        if (out.count > 0)
            out.json += ',';
        if (write(out.json, m_table, row, m_select, QString(), m_stripNulls))
            ++out.count;
        else
            out.json.truncate(before);
    }
    out.json += ']';
    return out;
}

} // namespace kestro::localbackend::detail
