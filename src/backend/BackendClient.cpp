#include "backend/BackendClient.h"

#include "backend/auth/AuthClient.h"
#include "backend/functions/FunctionsClient.h"
#include "backend/realtime/RealtimeClient.h"
#include "backend/storage/StorageClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace kestro::backend {

BackendClient::BackendClient(QUrl baseUrl, QString publishableKey, BackendClientOptions options, QObject *parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_key(std::move(publishableKey))
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
{
    m_baseUrl.setPath(m_baseUrl.path().remove(QRegularExpression(QStringLiteral("/+$"))));
    // Requests on this manager carry tokens (the user's, the Apple Music developer token): a
    // redirect may never take one to another origin. The client's own requests follow none.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_auth = std::make_unique<AuthClient>(this);
    m_storage = std::make_unique<StorageClient>(this);
    m_functions = std::make_unique<FunctionsClient>(this);
    m_realtime = std::make_unique<RealtimeClient>(m_baseUrl, m_key, m_options.realtime, [auth = m_auth.get()] {
        const auto &session = auth->currentSession();
        return session ? session->accessToken : QString();
    });
    // Joined channels learn every new token at once, not only at the next heartbeat.
    connect(m_auth.get(), &AuthClient::authStateChanged, this, [this](AuthClient::Event event, const Session &session) {
        if (event != AuthClient::Event::SignedOut) {
            m_realtime->setAuth(session.accessToken);
            return;
        }
        m_realtime->setAuth(QString());
        if (m_options.realtime.disconnectOnSessionLoss)
            m_realtime->close();
    });
}

BackendClient::~BackendClient() = default;

Query BackendClient::from(const QString &table)
{
    return Query(this, table);
}

Query BackendClient::rpc(const QString &function, const QJsonObject &arguments)
{
    return Query::procedure(this, function, arguments);
}

QCoro::Task<HttpResponse> BackendClient::send(HttpRequest request, CancellationToken token)
{
    QString bearer;
    // Whose token the bearer is: a retry after a rejection is sent as that user or not at all.
    QString bearerUser;
    switch (request.bearer) {
    case Bearer::UserOrKey:
    case Bearer::UserOrNone:
        bearer = co_await m_auth->accessTokenForRequest(token);
        if (const std::optional<Session> &session = m_auth->currentSession())
            bearerUser = session->user.id;
        break;
    case Bearer::Explicit:
        bearer = request.bearerToken;
        break;
    case Bearer::Key:
        break;
    }
    // A user token the server calls expired or invalid (clock skew, a session ended elsewhere) is
    // refreshed once and the request sent once more; a streamed body cannot be sent twice.
    const bool retryable = !bearer.isEmpty() && !request.device
        && (request.bearer == Bearer::UserOrKey || request.bearer == Bearer::UserOrNone);
    HttpRequest again;
    if (retryable)
        again = request;
    HttpResponse response = co_await sendOnce(std::move(request), bearer, token);
    if (retryable && response.status == 401) {
        const QString renewed = co_await m_auth->renewRejectedToken(bearer, bearerUser);
        if (!renewed.isEmpty() && renewed != bearer)
            response = co_await sendOnce(std::move(again), renewed, token);
    }
    co_return response;
}

QCoro::Task<HttpResponse> BackendClient::sendOnce(HttpRequest request, QString bearer, CancellationToken token)
{
    token.throwIfCancelled();
    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(static_cast<int>(m_options.requestTimeout.count()));
    // Statuses such as 300 (ambiguous embed) and 302 are answers to read, not to follow.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setRawHeader("apikey", m_key.toUtf8());
    if (!bearer.isEmpty()) {
        networkRequest.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    } else if (request.bearer != Bearer::UserOrNone) {
        // Signed out: the gateway accepts a non-JWT key in Authorization only when it is
        // byte-identical to apikey, so exactly that is sent.
        networkRequest.setRawHeader("Authorization", "Bearer " + m_key.toUtf8());
    }
    networkRequest.setRawHeader("X-Client-Info", m_options.clientInfo.toUtf8());
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    QNetworkReply *raw = nullptr;
    if (request.device)
        raw = m_network->sendCustomRequest(networkRequest, request.method, request.device.get());
    else if (request.method == "GET" && request.body.isEmpty())
        raw = m_network->get(networkRequest);
    else if (request.method == "HEAD")
        raw = m_network->head(networkRequest);
    else
        raw = m_network->sendCustomRequest(networkRequest, request.method, request.body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    // The transfer reads the body from the device for as long as the reply exists, and the reply
    // goes only later (deleteLater): a cancelled upload must not leave it a device that is gone.
    if (request.device)
        QObject::connect(raw, &QObject::destroyed, raw, [device = request.device] { Q_UNUSED(device); });

    co_await awaitReply(reply.get(), token);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // Codes below 200 are transport failures; above are HTTP statuses Qt also reports as errors.
    if (!status.isValid() || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied))
        throw NetworkError::fromReply(*reply, false);

    HttpResponse response;
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    co_return response;
}

} // namespace kestro::backend
