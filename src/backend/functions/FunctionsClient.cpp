/*
 * Calls edge functions through the backend client and turns each reply into a FunctionResponse or
 * a thrown FunctionsError. invoke builds the URL, bearer mode, JSON body and headers, sends the
 * request with BackendClient::send, and throws the error from fromResponse on a non-ok status.
 * invokeJson runs invoke and parses the reply body. fromResponse takes the error code from a
 * header or the JSON body and looks for a message under several keys.
 */
#include "backend/functions/FunctionsClient.h"

#include "backend/BackendClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestro::backend {

FunctionsError::FunctionsError(int status, QString code, QString message, QByteArray body, bool relayError)
    : BackendError(status, std::move(code), std::move(message))
    , m_body(std::move(body))
    , m_relayError(relayError)
{
}

// Used when the reply had no readable message. The raw body is handed to BackendError as well as
// kept in m_body.
FunctionsError::FunctionsError(NoServerMessage tag, int status, QString code, QByteArray body, bool relayError)
    : BackendError(tag, status, std::move(code), body)
    , m_body(std::move(body))
    , m_relayError(relayError)
{
}

FunctionsError FunctionsError::fromResponse(const HttpResponse &response)
{
    // The sb-error-code header wins; the body's "code" is used only when that header is absent or
    // empty.
    QString code = QString::fromUtf8(response.header("sb-error-code"));
    QString message;
    QJsonParseError parseError;
    const auto document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        const auto object = document.object();
        // Keys are tried in this order and the first usable one wins: either a non-empty string,
        // or an object whose "message" is a string. For example, {"error":{"message":"x"}} gives
        // "x".
        for (const char *key : {"message", "error", "msg", "error_description"}) {
            const auto value = object.value(QLatin1String(key));
            if (value.isString() && !value.toString().isEmpty()) {
                message = value.toString();
                break;
            }
            if (value.isObject() && value.toObject().value(QLatin1String("message")).isString()) {
                message = value.toObject().value(QLatin1String("message")).toString();
                break;
            }
        }
        if (code.isEmpty() && object.value(QLatin1String("code")).isString())
            code = object.value(QLatin1String("code")).toString();
    }
    // Only the header value "true", in any letter case, marks a relay error.
    const bool relay = response.header("x-relay-error").compare("true", Qt::CaseInsensitive) == 0;
    // A page of the relay or a proxy, or plain text: kept in body() and the debug text only.
    if (message.isEmpty())
        return FunctionsError(NoServerMessage{}, response.status, code, response.body, relay);
    return FunctionsError(response.status, code, message, response.body, relay);
}

QByteArray FunctionResponse::contentType() const
{
    for (const auto &[name, value] : headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QJsonValue FunctionResponse::json() const
{
    QJsonParseError error;
    // Putting the body inside brackets lets QJsonDocument, which only parses an object or array at
    // the top level, accept a bare scalar such as 42 or "text". Exactly one element must result,
    // so an empty body or "1,2" throws DecodeError.
    const auto document = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw DecodeError(QStringLiteral("the function's reply is not JSON"));
    return document.array().first();
}

FunctionsClient::FunctionsClient(BackendClient *client)
    : m_client(client)
{
}

QCoro::Task<FunctionResponse> FunctionsClient::invoke(QString name, QJsonValue body, InvokeOptions options,
                                                      CancellationToken token)
{
    HttpRequest request;
    request.method = options.method;
    request.url = makeUrl(m_client->baseUrl(), "functions/v1/" + percentEncode(name));
    request.bearer = m_client->publishableKey().startsWith(QLatin1String("sb_")) ? Bearer::UserOrNone : Bearer::UserOrKey;
    if (!body.isUndefined()) {
        request.setHeader("Content-Type", "application/json");
        if (body.isObject()) {
            request.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        } else if (body.isArray()) {
            request.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
        } else {
            // A scalar is serialized inside a one-element array and the outer brackets are then
            // cut off. For example, ["hi"] becomes "hi" and [42] becomes 42.
            const QByteArray wrapped = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact);
            request.body = wrapped.mid(1, wrapped.size() - 2);
        }
    }
    // Caller headers are set after Content-Type, so they can replace it.
    for (const auto &[header, value] : options.headers)
        request.setHeader(header, value);
    const HttpResponse response = co_await m_client->send(std::move(request), token);
    if (!response.ok())
        throw FunctionsError::fromResponse(response);
    co_return FunctionResponse{response.status, response.headers, response.body};
}

QCoro::Task<QJsonValue> FunctionsClient::invokeJson(QString name, QJsonValue body, InvokeOptions options,
                                                    CancellationToken token)
{
    const FunctionResponse response = co_await invoke(std::move(name), std::move(body), std::move(options), token);
    // An empty or whitespace-only body gives a null QJsonValue instead of a DecodeError.
    if (response.body.trimmed().isEmpty())
        co_return QJsonValue();
    co_return response.json();
}

} // namespace kestro::backend
