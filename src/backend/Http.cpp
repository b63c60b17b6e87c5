/*
 * Request and reply helpers for the backend client. They cover header lookup and replacement by
 * case-insensitive name, percent-encoding of query strings, joining a base URL with an encoded
 * path, and turning an error reply into a BackendError. makeUrl uses encodeQuery, which uses
 * percentEncode, so every query name and value is encoded the same way and then parsed in strict
 * mode without change.
 */
#include "backend/Http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestro::backend {

// The first header whose name matches ignoring case gets the new value and keeps its spelling and
// position. For example, setting "content-type" while "Content-Type" is present overwrites it.
// Otherwise the header is appended.
void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

// The first match wins, and an absent header gives an empty array, the same as a header sent with
// an empty value.
QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

QByteArray percentEncode(const QString &text)
{
    // Unreserved characters are already left as they are by QUrl; "*" is the one extra character
    // kept unencoded.
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("*"));
}

QByteArray encodeQuery(const QueryItems &items)
{
    QByteArray out;
    for (const auto &[name, value] : items) {
        // '&' goes only between pairs: an empty list gives an empty array, and an empty value
        // gives "name=".
        if (!out.isEmpty())
            out += '&';
        out += percentEncode(name);
        out += '=';
        out += percentEncode(value);
    }
    return out;
}

QUrl makeUrl(const QUrl &base, const QByteArray &encodedPath, const QueryItems &query)
{
    QByteArray text = base.toEncoded(QUrl::StripTrailingSlash);
    if (!encodedPath.startsWith('/'))
        text += '/';
    text += encodedPath;
    if (!query.isEmpty()) {
        text += '?';
        text += encodeQuery(query);
    }
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

namespace {

// Gives details and hint as text: strings as they are, objects and arrays as compact JSON, numbers
// and booleans as text, and anything else empty.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // Uses the default 'g' format with six significant digits, so 1234567 becomes "1.23457e+06".
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// Keys are tried in order, and a key whose value is missing, empty or not a string is skipped.
QString firstString(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto value = object.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

} // namespace

BackendError errorFromResponse(const HttpResponse &response)
{
    int status = response.status;
    QJsonParseError parseError;
    const auto document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        const auto body = document.object();
        QString code = firstString(body, {"code", "error_code"});
        if (code.isEmpty() && body.value(QLatin1String("code")).isDouble())
            code = QString::number(body.value(QLatin1String("code")).toInt());
        QString message = firstString(body, {"msg", "message", "error_description"});
        const auto errorField = body.value(QLatin1String("error"));
        if (message.isEmpty() && errorField.isObject())
            message = firstString(errorField.toObject(), {"message"});
        // For {"error":"invalid_grant","error_description":"..."} the message comes from
        // error_description, so "invalid_grant" becomes the code, unless code or error_code
        // already gave one.
        if (message.isEmpty() && errorField.isString())
            message = errorField.toString();
        else if (code.isEmpty() && errorField.isString())
            code = errorField.toString();
        // Storage answers 400 for most failures and puts the real status in the body.
        const auto statusCode = body.value(QLatin1String("statusCode"));
        bool numeric = false;
        // A string statusCode such as "404" is parsed; a string like "abc" leaves `numeric` false
        // and keeps the HTTP status. Only 400–599 replaces the status: a 400 reply with statusCode
        // "404" becomes 404.
        const int bodyStatus = statusCode.isString() ? statusCode.toString().toInt(&numeric) : statusCode.toInt();
        if ((numeric || statusCode.isDouble()) && bodyStatus >= 400 && bodyStatus < 600)
            status = bodyStatus;
        // Without a message the raw body is kept for the error rather than shown as the server's
        // text.
        if (message.isEmpty())
            return BackendError::withoutServerMessage(status, code, response.body);
        return BackendError(status, code, message, textOf(body.value(QLatin1String("details"))),
                            textOf(body.value(QLatin1String("hint"))));
    }
    // A proxy's or gateway's own page: nothing in it is the backend's to show.
    return BackendError::withoutServerMessage(status, QString(), response.body);
}

} // namespace kestro::backend
