#pragma once

#include "backend/rest/Filter.h"
#include "backend/rest/Query.h"
#include "base/Cancellation.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QList>

#include <functional>

namespace kestro {

// Servers and proxies commonly refuse request lines past 8 KB; stay clear of that.
inline constexpr qsizetype kMaxRequestUrlBytes = 8000;

// Splits `values`, in order, into runs whose request, as `build` makes it, has a URL of at most
// `maxUrlBytes`. A value too long to share a request gets one of its own. No runs for no values.
QList<QList<backend::Value>> splitForUrl(const QList<backend::Value> &values,
                                         const std::function<backend::Query(const QList<backend::Value> &)> &build,
                                         qsizetype maxUrlBytes = kMaxRequestUrlBytes);

// Runs the query that `build` makes for each run of `values` (one after another) and joins the
// rows in that order. No request for no values.
QCoro::Task<QJsonArray> executeInChunks(QList<backend::Value> values,
                                        std::function<backend::Query(const QList<backend::Value> &)> build,
                                        CancellationToken token = {});

} // namespace kestro
