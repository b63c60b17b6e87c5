#pragma once

// Filters of the query language: "col=[not.]op.value" and the or=/and= logic trees, parsed once
// and evaluated against stored rows with SQL's three-valued logic.

#include "localbackend/RestSyntax.h"

#include <QRegularExpression>

#include <memory>

namespace kestro::localbackend::detail {

struct Condition {
    enum class Kind { Leaf, Or, And };
    Kind kind = Kind::Leaf;
    bool negate = false;
    QString column;
    QString op;
    QString value;
    QStringList list;
    QList<Condition> children;
    // Prepared once for like/ilike/match/imatch: a plain substring when the pattern is one, else
    // the compiled expression.
    std::shared_ptr<const QRegularExpression> regex;
    std::optional<QString> substring;
    QString foldedSubstring;   // for ilike: the substring case-folded
};

// "[not.]op.value" for a known column. Values of a logic tree may be double-quoted
// (`quotedValues`); a plain filter's value is taken as it stands.
Condition parseOperation(const QString &column, const QString &expression, bool quotedValues);
// The body "(term,term,…)" of an or/and tree; `whole` is the parameter's text for messages and
// `depth` how deep this tree sits.
Condition parseLogic(const QString &kind, bool negate, const QString &body, const QString &whole, int depth);

// Where a row lives in its table, so a filter may read the table's folded texts instead of the
// row's JSON.
struct RowAt {
    Table *table = nullptr;
    qint64 rid = 0;
    // The request's work (kMaxWorkUnits), which each pattern match adds to; none: not counted.
    qint64 *work = nullptr;
};

// Filters that a pattern (match, imatch, like and ilike other than a plain "*text*") answers in
// `conditions`, nested ones included.
int patternFilters(const QList<Condition> &conditions);

// SQL's three-valued logic: none is "unknown" (a comparison with NULL), which no filter keeps.
std::optional<bool> evaluate(const Condition &c, const QJsonObject &row, const RowAt &at = {});
bool passes(const QList<Condition> &conditions, const QJsonObject &row, const RowAt &at = {});

} // namespace kestro::localbackend::detail
