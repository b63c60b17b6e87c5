#pragma once

#include "backend/Http.h"
#include "base/Cancellation.h"
#include "base/Errors.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QString>

namespace kestro::backend {

class BackendClient;

// A function answered with a non-2xx status. status() is the HTTP status, code() the platform's
// sb-error-code or the body's "code", body() the raw reply; the description is the body's
// "message" or "error" when it is JSON, else only the status (BackendError::hasServerMessage).
class FunctionsError : public BackendError {
public:
    FunctionsError(int status, QString code, QString message, QByteArray body, bool relayError);
    const QByteArray &body() const noexcept { return m_body; }
    // The platform's relay failed before the function ran (x-relay-error).
    bool isRelayError() const noexcept { return m_relayError; }

    static FunctionsError fromResponse(const HttpResponse &response);

private:
    FunctionsError(NoServerMessage tag, int status, QString code, QByteArray body, bool relayError);

    QByteArray m_body;
    bool m_relayError;
};

struct FunctionResponse {
    int status = 0;
    HeaderList headers;
    QByteArray body;
    QByteArray contentType() const;
    // The body as JSON; DecodeError when it is not.
    QJsonValue json() const;
};

struct InvokeOptions {
    QByteArray method = "POST";
    // Added to (and overriding) the defaults, e.g. {"x-region", "eu-central-1"}.
    HeaderList headers;
};

// Edge functions at {base}/functions/v1/<name>. Signed in, they receive the user's access token;
// signed out, the request carries no Authorization (the publishable key is not a JWT, which the
// platform's JWT check would reject anyway).
class FunctionsClient {
public:
    explicit FunctionsClient(BackendClient *client);

    // Sends `body` as JSON (nothing for an undefined value) and returns the reply as it is.
    QCoro::Task<FunctionResponse> invoke(QString name, QJsonValue body = QJsonValue(QJsonValue::Undefined),
                                         InvokeOptions options = {}, CancellationToken token = {});
    // The same, with the reply decoded as JSON.
    QCoro::Task<QJsonValue> invokeJson(QString name, QJsonValue body = QJsonValue(QJsonValue::Undefined),
                                       InvokeOptions options = {}, CancellationToken token = {});

private:
    BackendClient *m_client;
};

} // namespace kestro::backend
