#pragma once

// What every stage of the local backend's query language shares: the error a request fails
// with, the bounds on what one request may ask for, and the small readers for quoted names,
// quoted values and comma lists.

#include "localbackend/LocalTablesData.h"

namespace kestro::localbackend::detail {

using Table = LocalTables::Data::Table;
using ForeignKey = LocalTables::Data::ForeignKey;

struct RestError {
    int status;
    QString code;
    QString message;
    QJsonValue details = QJsonValue::Null;
    QJsonValue hint = QJsonValue::Null;
};

[[noreturn]] void fail(int status, const QString &code, const QString &message,
                       const QJsonValue &details = QJsonValue::Null, const QJsonValue &hint = QJsonValue::Null);
// A request whose text does not parse (400, PGRST100).
[[noreturn]] void parseFailure(const QString &message, const QString &details);

QString unquoteIdentifier(QString name);
// A value that may be double-quoted with backslash escapes.
QString unquoteValue(const QString &value);
// Splits at top-level `separator`, keeping quoted text and bracketed groups whole.
QStringList splitTopLevel(const QString &text, QChar separator);
QString asText(const QJsonValue &value);

// Bounds on what one request may ask for, so no request can take the server from the others.
constexpr int kMaxLogicDepth = 8;       // or=(and(or(…))) nesting
constexpr int kMaxEmbedDepth = 4;       // select=a(b(c(d(…))))
constexpr int kMaxTargetEntries = 1664;  // columns one select list stands for, as in the database
// Rows looked at or written for embeds and results and the members written into them (a row of
// `select=*` counts one per column), and bytes of the result, per request.
constexpr qint64 kMaxWorkUnits = 1'000'000;
constexpr qint64 kMaxResultBytes = 64 * 1024 * 1024;
// What each filter evaluated against a row counts against the request's work: one unit, and a
// search through a text one more per kTextCharsPerUnit characters of it.
constexpr qint64 kFilterUnits = 1;
constexpr qint64 kTextCharsPerUnit = 1024;
// Pattern filters (regular expressions, like/ilike beyond a plain substring) per request; the
// characters and groups one regular expression may hold; the steps one match may take and the
// memory it may use (PCRE2's match and heap limits: a pattern that backtracks without end gives
// up there); and what each match counts against the request's work: a base, and the subject's
// characters times the pattern's groups (one more), per kPatternCharsPerUnit, as a match's steps
// grow with both.
constexpr int kMaxPatternFilters = 16;
constexpr int kMaxPatternLength = 1000;
constexpr int kMaxPatternGroups = 16;
constexpr int kMaxPatternSteps = 10'000;
constexpr int kMaxPatternHeapKiB = 8 * 1024;
constexpr qint64 kPatternMatchUnits = 50;
constexpr qint64 kPatternCharsPerUnit = 64;

} // namespace kestro::localbackend::detail
