#pragma once

#include "base/Errors.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace kestro::backend {

using QueryItems = QList<QPair<QString, QString>>;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Which bearer token a request carries.
enum class Bearer {
    UserOrKey,    // the user's access token, or the publishable key when signed out
    UserOrNone,   // the user's access token, or no Authorization header when signed out
    Key,          // always the publishable key (sign-in, refresh, code exchange)
    Explicit,     // HttpRequest::bearerToken as given
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HeaderList headers;
    QByteArray body;
    // A streamed body (an upload from disk) instead of `body`; kept open until the reply ends.
    std::shared_ptr<QIODevice> device;
    Bearer bearer = Bearer::UserOrKey;
    QString bearerToken;

    void setHeader(const QByteArray &name, const QByteArray &value);
};

struct HttpResponse {
    int status = 0;
    HeaderList headers;
    QByteArray body;

    bool ok() const { return status >= 200 && status < 300; }
    // Case-insensitive; empty when absent.
    QByteArray header(const QByteArray &name) const;
};

// Percent-encodes everything except A-Z a-z 0-9 - . _ ~ * ; in particular "+" becomes "%2B",
// because the servers decode a raw "+" in a query as a space.
QByteArray percentEncode(const QString &text);

// "a=b&c=d" with every name and value percent-encoded by percentEncode.
QByteArray encodeQuery(const QueryItems &items);

// `base` joined with an already-encoded path and query, kept exactly as encoded.
QUrl makeUrl(const QUrl &base, const QByteArray &encodedPath, const QueryItems &query = {});

// The error a non-2xx reply stands for. Reads the shapes the backend's services use:
// {code, message, details, hint} (REST), {code|error_code, msg|message|error_description|error}
// (auth), {statusCode, code|error, message} (storage). A body that is not JSON, or JSON without a
// message, gives an error without a server message (BackendError::withoutServerMessage).
BackendError errorFromResponse(const HttpResponse &response);

} // namespace kestro::backend
