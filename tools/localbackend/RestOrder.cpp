/*
 * Turns the "order" query text into terms, reads each row's sort keys by those terms, and compares
 * two rows' keys. parseOrder() makes the terms once; orderKeys() then builds one key per term for
 * a row, in term order; before() walks two such key lists side by side. The key lists and the term
 * list must have the same length and the same order.
 */
#include "localbackend/RestOrder.h"

namespace kestro::localbackend::detail {

// Each comma-separated part is "column" followed by any number of dot-separated modifiers, and a
// later modifier overrides an earlier one. For example, "a.desc,b" gives {a, descending, nulls
// first} and then {b, ascending, nulls last}.
QList<OrderTerm> parseOrder(const QString &text)
{
    QList<OrderTerm> terms;
    for (const QString &part : splitTopLevel(text, QLatin1Char(','))) {
        QStringList pieces = part.split(QLatin1Char('.'));
        OrderTerm term;
        // split() always returns at least one piece, even for an empty part; an empty column is
        // rejected below.
        term.column = unquoteIdentifier(pieces.takeFirst());
        bool nullsGiven = false;
        for (const QString &piece : pieces) {
            if (piece == QLatin1String("asc"))
                term.descending = false;
            else if (piece == QLatin1String("desc"))
                term.descending = true;
            else if (piece == QLatin1String("nullsfirst"))
                term.nullsFirst = nullsGiven = true;
            else if (piece == QLatin1String("nullslast")) {
                term.nullsFirst = false;
                nullsGiven = true;
            } else
                parseFailure(QStringLiteral("\"failed to parse order (%1)\" (line 1, column %2)").arg(text).arg(part.size()),
                             QStringLiteral("unexpected \"%1\" expecting \"asc\", \"desc\", \"nullsfirst\" or \"nullslast\"").arg(piece));
        }
        // With no nulls modifier, a descending term puts nulls first and an ascending term puts
        // them last.
        if (!nullsGiven)
            term.nullsFirst = term.descending;   // PostgreSQL's defaults
        // Catches parts such as ",a" or ".desc", whose first piece is empty.
        if (term.column.isEmpty())
            parseFailure(QStringLiteral("\"failed to parse order (%1)\" (line 1, column 1)").arg(text), QStringLiteral("empty column"));
        terms.append(term);
    }
    return terms;
}

// The order key of `column` ("col", or "embed(col)" of a to-one embed) of a row and its shape.
SortKey orderKey(const OrderTerm &term, const QJsonObject &base, const std::optional<QJsonObject> &shaped)
{
    const qsizetype paren = term.column.indexOf(QLatin1Char('('));
    if (paren > 0 && term.column.endsWith(QLatin1Char(')'))) {
        const QString embed = term.column.left(paren);
        // For "b(c)": paren is 1 and size is 4, so mid(2, 1) gives "c".
        const QString column = term.column.mid(paren + 1, term.column.size() - paren - 2);
        return SortKey::of(shaped ? shaped->value(embed).toObject().value(column) : QJsonValue());
    }
    return SortKey::of(base.value(term.column));
}

QList<SortKey> orderKeys(const QList<OrderTerm> &order, const QJsonObject &base, const std::optional<QJsonObject> &shaped)
{
    QList<SortKey> keys;
    keys.reserve(order.size());
    for (const OrderTerm &term : order)
        keys.append(orderKey(term, base, shaped));
    return keys;
}

// True when a sorts before b by the terms (keys in term order).
bool before(const QList<SortKey> &a, const QList<SortKey> &b, const QList<OrderTerm> &order)
{
    for (qsizetype i = 0; i < order.size(); ++i) {
        const OrderTerm &term = order[i];
        const bool na = a[i].isNull();
        const bool nb = b[i].isNull();
        if (na || nb) {
            if (na && nb)
                continue;
            // Only one key is null. A null a sorts first when nulls come first; a null b puts a
            // first when nulls come last.
            return na ? term.nullsFirst : !term.nullsFirst;
        }
        const int c = a[i].compare(b[i]);
        if (c != 0)
            return term.descending ? c > 0 : c < 0;
    }
    // Rows equal in every term are not "before" each other, so a stable sort keeps their input
    // order.
    return false;
}

} // namespace kestro::localbackend::detail
