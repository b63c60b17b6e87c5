#pragma once

#include "backend/BackendOptions.h"
#include "backend/Http.h"
#include "backend/rest/Query.h"
#include "base/Cancellation.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace kestro::backend {

class AuthClient;
class StorageClient;
class FunctionsClient;
class RealtimeClient;

// The one client of a hosted backend project: REST tables and procedures, auth, storage and edge
// functions over one network manager. Every request carries `apikey` and
// `Authorization: Bearer <the user's access token, or the publishable key when signed out>`;
// a session close to expiry is refreshed first, once for all concurrent requests.
// Lives on the main thread and must outlive every operation started on it.
class BackendClient : public QObject {
    Q_OBJECT
public:
    BackendClient(QUrl baseUrl, QString publishableKey, BackendClientOptions options = {},
                  QObject *parent = nullptr);
    ~BackendClient() override;

    const QUrl &baseUrl() const { return m_baseUrl; }
    const QString &publishableKey() const { return m_key; }
    const BackendClientOptions &options() const { return m_options; }

    // A query on a table or view, e.g. from("tracks").select("id, title").eq("id", 7).
    Query from(const QString &table);
    // A database procedure called with named arguments (send {} when it takes none).
    Query rpc(const QString &function, const QJsonObject &arguments = {});

    AuthClient &auth() const { return *m_auth; }
    StorageClient &storage() const { return *m_storage; }
    FunctionsClient &functions() const { return *m_functions; }
    // The realtime socket and its channels; it follows the signed-in session's token.
    RealtimeClient &realtime() const { return *m_realtime; }

    // Sends one request with the common headers and the bearer it asks for. Answers every HTTP
    // status as a response; throws NetworkError on transport failure and CancelledError when
    // `token` is cancelled. The building block of the components above.
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken token = {});

    // The shared manager, for requests of the app's own that carry a token (the Apple Music web
    // API); it follows redirects within the same origin only.
    QNetworkAccessManager &network() const { return *m_network; }

private:
    QCoro::Task<HttpResponse> sendOnce(HttpRequest request, QString bearer, CancellationToken token);

    QUrl m_baseUrl;
    QString m_key;
    BackendClientOptions m_options;
    QNetworkAccessManager *m_network;
    std::unique_ptr<AuthClient> m_auth;
    std::unique_ptr<StorageClient> m_storage;
    std::unique_ptr<FunctionsClient> m_functions;
    std::unique_ptr<RealtimeClient> m_realtime;
};

} // namespace kestro::backend
