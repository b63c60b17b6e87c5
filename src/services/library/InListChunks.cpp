/*
 * Splits filter values into runs whose built request URL stays within a byte limit, then runs one
 * query per run and joins the rows. splitForUrl first packs values greedily, measuring each value
 * once, then rebuilds each packed run to check it and halves any run that is still too long.
 * executeInChunks sends the runs one after another.
 */
#include "services/library/InListChunks.h"

#include <QUrl>

namespace kestro {

using backend::Query;
using backend::Value;

namespace {

using Build = std::function<Query(const QList<Value> &)>;

// Builds the full query for the values only to measure the length of its encoded URL.
qsizetype urlBytes(const Build &build, const QList<Value> &values)
{
    return build(values).url().toEncoded().size();
}

// Halves a run until each part fits (or holds a single value).
void appendFitting(QList<QList<Value>> &runs, const QList<Value> &run, const Build &build, qsizetype maxUrlBytes)
{
    if (run.size() <= 1 || urlBytes(build, run) <= maxUrlBytes) {
        runs.append(run);
        return;
    }
    // An odd run puts the extra value in the second half: 5 values split into 2 and 3.
    const qsizetype half = run.size() / 2;
    appendFitting(runs, run.mid(0, half), build, maxUrlBytes);
    appendFitting(runs, run.mid(half), build, maxUrlBytes);
}

} // namespace

QList<QList<Value>> splitForUrl(const QList<Value> &values, const Build &build, qsizetype maxUrlBytes)
{
    QList<QList<Value>> runs;
    if (values.isEmpty())
        return runs;
    // Each value is quoted and encoded on its own, so a run's length is the empty list's plus
    // every value's plus one separator between neighbours; measured once, then summed.
    const qsizetype empty = urlBytes(build, {});
    const qsizetype first = urlBytes(build, {values.first()});
    // Example: the empty list measures 40 bytes, one value 50 and two values 62, so the separator
    // is 62 - 100 + 40 = 2.
    const qsizetype separator = urlBytes(build, {values.first(), values.first()}) - 2 * first + empty;

    QList<QList<Value>> estimated;
    QList<Value> current;
    qsizetype currentBytes = empty;
    for (const Value &value : values) {
        const qsizetype own = urlBytes(build, {value}) - empty;
        const qsizetype grown = currentBytes + own + (current.isEmpty() ? 0 : separator);
        // A run is closed only when it already holds a value, so an oversized value starts a run
        // of its own rather than leaving an empty one.
        if (!current.isEmpty() && grown > maxUrlBytes) {
            estimated.append(current);
            current.clear();
            currentBytes = empty + own;
        } else {
            currentBytes = grown;
        }
        current.append(value);
    }
    estimated.append(current);

    // The packing is only an estimate, so each run is rebuilt and measured, and appendFitting
    // halves any run that still exceeds the limit.
    for (const QList<Value> &run : estimated)
        appendFitting(runs, run, build, maxUrlBytes);
    return runs;
}

QCoro::Task<QJsonArray> executeInChunks(QList<Value> values, Build build, CancellationToken token)
{
    QJsonArray rows;
    for (const QList<Value> &run : splitForUrl(values, build)) {
        // Each run is awaited before the next is built, so rows join in run order with one request
        // out at a time.
        auto pending = build(run).execute(token);
        const QJsonArray part = co_await std::move(pending);
        for (const QJsonValue &row : part)
            rows.append(row);
    }
    co_return rows;
}

} // namespace kestro
