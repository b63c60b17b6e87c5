#pragma once

// Filters of the query language: "col=[not.]op.value" and the or=/and= logic trees, parsed once
// per request (the values read as their column's type) and evaluated against stored rows with
// SQL's three-valued logic.

#include "localbackend/RestSyntax.h"

#include <QRegularExpression>

#include <memory>

namespace kestro::localbackend::detail {

// A filter's value read once for the request: the forms a stored value may be compared with.
struct Literal {
    QString text;
    QString key; // valueKey of the text (a UUID compared without case)
    std::optional<double> number;
    std::optional<bool> boolean;
    std::optional<qint64> ms; // a timestamp, since the epoch
};

// The values of an "in" list by kind, for a lookup per row; and of a cs/cd/ov array.
struct Members {
    QSet<QString> numbers; // valueKey of each number
    QSet<QString> texts;   // valueKey of each text
    QSet<qint64> times;
    bool hasTrue = false;
    bool hasFalse = false;
    QStringList elements; // cs/cd/ov: the array's texts
};

struct Condition {
    enum class Kind { Leaf, Or, And };
    Kind kind = Kind::Leaf;
    bool negate = false;
    QString column;
    QString op;
    QString value;
    QStringList list;
    QList<Condition> children;
    // Set by readValues(): the column's type and the value (or the list) read as it.
    ColumnType type = ColumnType::Any;
    Literal literal;
    std::shared_ptr<const Members> members;
    // Prepared once for like/ilike/match/imatch: a plain substring when the pattern is one, else
    // the compiled expression and how many groups it holds.
    std::shared_ptr<const QRegularExpression> regex;
    int groups = 0;
    std::optional<QString> substring;
    QString foldedSubstring;   // for ilike: the substring case-folded
};

// "[not.]op.value" for a known column. Values of a logic tree may be double-quoted
// (`quotedValues`); a plain filter's value is taken as it stands.
Condition parseOperation(const QString &column, const QString &expression, bool quotedValues);
// The body "(term,term,…)" of an or/and tree; `whole` is the parameter's text for messages and
// `depth` how deep this tree sits.
Condition parseLogic(const QString &kind, bool negate, const QString &body, const QString &whole, int depth);
// Reads the values of `c` (and of the terms of a tree) as the types of `table`'s columns, as the
// database casts a filter's text before it reads a row: 22P02 when the type cannot read one.
void readValues(Condition &c, const Table &table);

// Where a row lives in its table, so a filter may read the table's folded texts instead of the
// row's JSON.
struct RowAt {
    Table *table = nullptr;
    qint64 rid = 0;
    // The request's work (kMaxWorkUnits), which each filter evaluated adds to; none: not counted.
    qint64 *work = nullptr;
};

// Filters that a pattern (match, imatch, like and ilike other than a plain "*text*") answers in
// `conditions`, nested ones included.
int patternFilters(const QList<Condition> &conditions);

// SQL's three-valued logic: none is "unknown" (a comparison with NULL, or with a stored value the
// filter's type cannot compare), which no filter keeps. Never fails: what a filter's text may
// fail on was read before the first row.
std::optional<bool> evaluate(const Condition &c, const QJsonObject &row, const RowAt &at = {});
bool passes(const QList<Condition> &conditions, const QJsonObject &row, const RowAt &at = {});

} // namespace kestro::localbackend::detail
