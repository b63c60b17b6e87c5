#include "backend/auth/AuthClient.h"

#include "backend/BackendClient.h"
#include "backend/auth/Pkce.h"
#include "base/Backoff.h"
#include "base/Json.h"
#include "base/Log.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QUrlQuery>

namespace kestro::backend {

namespace {

// A session is refreshed on use when less than this remains (or half its lifetime, for short ones),
// and by the background ticker when less than kTickerMargin remains.
constexpr qint64 kUseMargin = 90;
constexpr qint64 kTickerMargin = 120;
constexpr int kTickerIntervalMs = 30000;

// After a refresh that got no usable answer (its reply lost, a 5xx, a proxy's page) the same
// refresh token is sent again only after a pause: the server may have rotated it already, and
// the hosted auth accepts the old one again only for a short while (10 s), not in a burst. The
// pause doubles per failure up to the cap and is jittered so clients do not return together.
constexpr std::chrono::milliseconds kRefreshRetryBase{1000};
constexpr std::chrono::milliseconds kRefreshRetryCap{30000};
constexpr double kRefreshRetryJitter = 0.5;

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Only the auth server itself, in its own JSON, can say a refresh token is dead. A proxy's or
// captive portal's page (403, 404 in HTML), a gateway error or any other code may pass, and
// signing out on it would throw away a session that still works.
bool isDefinitiveRejection(const HttpResponse &response)
{
    if (response.status < 400 || response.status >= 500)
        return false;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject body = document.object();
    static const QStringList kDeadTokenCodes = {
        QStringLiteral("refresh_token_not_found"),
        QStringLiteral("refresh_token_already_used"),
        QStringLiteral("session_not_found"),
        QStringLiteral("session_expired"),
        QStringLiteral("user_banned"),
    };
    for (const char *key : {"code", "error_code"}) {
        const QJsonValue code = body.value(QLatin1String(key));
        if (code.isString() && kDeadTokenCodes.contains(code.toString()))
            return true;
    }
    // The older OAuth-style answer: {"error": "invalid_grant", "error_description": …}.
    return body.value(QLatin1String("error")).toString() == QLatin1String("invalid_grant");
}

// The auth server could not read or verify the access token (expired or malformed); unlike
// session_not_found this says nothing about the session itself.
bool isRejectedJwt(const HttpResponse &response)
{
    return response.status == 403 && errorFromResponse(response).code() == QLatin1String("bad_jwt");
}

Session sessionFromReply(const HttpResponse &response)
{
    return Session::fromJson(json::parseObject(response.body), nowSeconds());
}

QString scopeName(SignOutScope scope)
{
    switch (scope) {
    case SignOutScope::Local:
        return QStringLiteral("local");
    case SignOutScope::Others:
        return QStringLiteral("others");
    case SignOutScope::Global:
        break;
    }
    return QStringLiteral("global");
}

QueryItems oauthQuery(const QString &provider, const OAuthOptions &options, const QUrl &fallbackRedirect,
                      const QString &challenge)
{
    QueryItems query{{QStringLiteral("provider"), provider}};
    const QUrl redirect = options.redirectTo.isEmpty() ? fallbackRedirect : options.redirectTo;
    if (!redirect.isEmpty())
        query.append({QStringLiteral("redirect_to"), redirect.toString(QUrl::FullyEncoded)});
    if (!options.scopes.isEmpty())
        query.append({QStringLiteral("scopes"), options.scopes});
    query.append({QStringLiteral("code_challenge"), challenge});
    query.append({QStringLiteral("code_challenge_method"), QStringLiteral("s256")});
    query.append(options.queryParams);
    return query;
}

} // namespace

AuthError::AuthError(QString code, QString message)
    : KestroError(std::move(message))
    , m_code(std::move(code))
{
    setDebugText(QStringLiteral("AuthError(%1): %2").arg(m_code, description()));
}

AuthError AuthError::sessionMissing()
{
    return AuthError(QStringLiteral("session_missing"), QStringLiteral("Auth session missing!"));
}

bool AuthError::meansSignedOut() const noexcept
{
    return m_code == QLatin1String("session_missing");
}

AuthError AuthError::callbackError(const QString &code)
{
    // Anyone can make a URL with this scheme: its text is neither shown nor trusted beyond a
    // short code for the logs.
    QString safeCode = code.left(64);
    safeCode.removeIf([](QChar c) { return !(c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.'); });
    AuthError error(safeCode, QStringLiteral("The sign-in callback reported an error."));
    error.m_callback = true;
    return error;
}

AuthError AuthError::callbackWithoutCode()
{
    AuthError error(QStringLiteral("missing_code"), QStringLiteral("The sign-in callback carried no authorization code."));
    error.m_callback = true;
    return error;
}

AuthError AuthError::noPendingFlow()
{
    AuthError error(QStringLiteral("no_code_verifier"), QStringLiteral("No sign-in is waiting for this callback."));
    error.m_callback = true;
    return error;
}

AuthClient::AuthClient(BackendClient *client)
    : m_client(client)
    , m_storage(client->options().auth.storage)
{
    if (!m_storage) {
        m_ownStorage = std::make_unique<MemorySessionStorage>();
        m_storage = m_ownStorage.get();
    }
    m_ticker.setInterval(kTickerIntervalMs);
    connect(&m_ticker, &QTimer::timeout, this, &AuthClient::onTick);
}

AuthClient::~AuthClient() = default;

QString AuthClient::storageKey() const
{
    const QString host = m_client->baseUrl().host();
    return QStringLiteral("sb-") + host.section(u'.', 0, 0) + QStringLiteral("-auth-token");
}

HttpRequest AuthClient::authRequest(const QByteArray &method, const QString &path, const QueryItems &query,
                                    const QJsonObject &body) const
{
    HttpRequest request;
    request.method = method;
    request.url = makeUrl(m_client->baseUrl(), "auth/v1/" + path.toUtf8(), query);
    request.bearer = Bearer::Key;
    request.setHeader("X-Supabase-Api-Version", "2024-01-01");
    if (method == "POST" || method == "PUT") {
        request.setHeader("Content-Type", "application/json;charset=UTF-8");
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    return request;
}

bool AuthClient::needsRefresh(const Session &session, qint64 marginSeconds) const
{
    qint64 margin = marginSeconds;
    if (session.expiresIn > 0)
        margin = std::min(margin, session.expiresIn / 2);
    return session.expiresAt - nowSeconds() <= margin;
}

// ---- storage ----------------------------------------------------------------------------------

QCoro::Task<void> AuthClient::ensureLoaded()
{
    if (m_loaded)
        co_return;
    // The stored session may arrive after this client is gone (a slow secret store); whoever
    // waited for it then learns it was called off and reads nothing of the client.
    co_await m_lifetime(m_loadFlight.join([this] { return loadStored(); }));
}

QCoro::Task<bool> AuthClient::loadStored()
{
    QPointer<AuthClient> self(this);
    const quint64 generation = m_generation;
    const QString key = storageKey();
    const std::optional<QString> stored = co_await m_storage->read(key);
    if (!self)
        co_return false;
    m_loaded = true;
    // A sign-in or sign-out that finished meanwhile is newer than what was stored.
    if (!stored || generation != m_generation)
        co_return false;
    try {
        Session session = Session::fromJson(json::parseObject(stored->toUtf8()), nowSeconds());
        m_session = std::move(session);
        ++m_generation;
        updateTicker();
        co_return true;
    } catch (const KestroError &) {
        // Unreadable: drop it rather than fail every start.
        log::dropped(log::auth(), "reading the stored session");
    }
    m_dirty = true;
    co_await persist();
    co_return false;
}

QCoro::Task<void> AuthClient::persist()
{
    m_dirty = true;
    co_await m_persistFlight.join([this] { return drainPersist(); });
}

// Writes whatever the session is when each write begins, one write at a time, so a slow write
// of an older session can never land after a newer one (a sign-out after a refresh). A write
// the store failed leaves the session marked unsaved; the next save, refresh or tick writes it
// again, so a later run never restores a refresh token that was already rotated.
QCoro::Task<bool> AuthClient::drainPersist()
{
    QPointer<AuthClient> self(this);
    const QString key = storageKey();
    SessionStorage *storage = m_storage;
    while (self && m_dirty) {
        m_dirty = false;
        bool saved = false;
        if (m_session) {
            const QString text = QString::fromUtf8(QJsonDocument(m_session->toJson()).toJson(QJsonDocument::Compact));
            saved = co_await storage->write(key, text);
        } else {
            saved = co_await storage->remove(key);
        }
        if (!self)
            co_return false;
        m_unsaved = !saved;
    }
    if (self)
        updateTicker();
    co_return true;
}

void AuthClient::updateTicker()
{
    // Kept running while signed in (refresh) and while a save is owed to the store.
    const bool wanted = (m_session && m_client->options().auth.autoRefresh) || m_unsaved;
    if (wanted && !m_ticker.isActive())
        m_ticker.start();
    else if (!wanted)
        m_ticker.stop();
}

QCoro::Task<void> AuthClient::adopt(Session session, Event event)
{
    m_session = session;
    ++m_generation;
    m_loaded = true;
    resetRefreshRetry();
    updateTicker();
    // A save the store answers after this client is gone ends as called off, not as a session
    // its caller could go on with.
    co_await m_lifetime(persist());
    emit authStateChanged(event, session);
}

QCoro::Task<void> AuthClient::clearLocal()
{
    const bool hadSession = m_session.has_value();
    m_session.reset();
    ++m_generation;
    m_loaded = true;
    resetRefreshRetry();
    m_pendingVerifier.clear();
    updateTicker();
    co_await m_lifetime(persist());
    if (hadSession)
        emit authStateChanged(Event::SignedOut, Session());
}

// ---- session and refresh ----------------------------------------------------------------------

QCoro::Task<Session> AuthClient::refreshShared()
{
    // Its save or its retry pause can end after this client is gone: the callers then get a
    // cancellation and never a session to go on with.
    return m_lifetime(m_refreshFlight.join([this] { return performRefresh(); }));
}

bool AuthClient::isRefreshPaused() const
{
    return m_refreshRetryAtMs > nowMs();
}

void AuthClient::resetRefreshRetry()
{
    m_refreshFailures = 0;
    m_refreshRetryAtMs = 0;
}

void AuthClient::noteRefreshFailure()
{
    ++m_refreshFailures;
    const auto pause = backoffDelay(m_refreshFailures, kRefreshRetryBase, kRefreshRetryCap, kRefreshRetryJitter);
    m_refreshRetryAtMs = nowMs() + pause.count();
}

QCoro::Task<Session> AuthClient::performRefresh()
{
    QPointer<AuthClient> self(this);
    if (const qint64 wait = m_refreshRetryAtMs - nowMs(); wait > 0) {
        co_await sleepFor(std::chrono::milliseconds(wait));
        if (!self)
            throw CancelledError();
    }
    if (!m_session)
        throw AuthError::sessionMissing();
    const quint64 generation = m_generation;
    const QJsonObject body{{QStringLiteral("refresh_token"), m_session->refreshToken}};
    HttpRequest request = authRequest("POST", QStringLiteral("token"),
                                      {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}}, body);
    // A transport failure leaves the session as it is: the refresh is tried again after a pause.
    HttpResponse response;
    try {
        response = co_await m_client->send(std::move(request));
    } catch (...) {
        if (self && generation == m_generation)
            noteRefreshFailure();
        throw;
    }
    if (!self)
        throw CancelledError();
    if (!response.ok()) {
        const BackendError error = errorFromResponse(response);
        if (generation == m_generation) {
            if (isDefinitiveRejection(response))
                co_await clearLocal();
            else
                noteRefreshFailure();
        }
        throw error;
    }
    Session session = sessionFromReply(response);
    // Signed out or in again meanwhile: this refresh no longer speaks for the current state.
    if (generation != m_generation)
        co_return session;
    co_await adopt(session, Event::TokenRefreshed);
    co_return session;
}

QCoro::Task<void> AuthClient::refreshQuietly()
{
    try {
        co_await refreshShared();
    } catch (...) {
        // The next tick or request tries again; a dead token has already signed out.
        log::dropped(log::auth(), "refreshing the session in the background");
    }
}

void AuthClient::onTick()
{
    if (m_session && m_client->options().auth.autoRefresh && !m_refreshFlight.isRunning() && !isRefreshPaused()
        && needsRefresh(*m_session, kTickerMargin)) {
        kestro::detach(refreshQuietly());   // saves as it adopts the new session
        return;
    }
    if (m_unsaved && !m_persistFlight.isRunning())
        kestro::detach(persist());
}

QCoro::Task<std::optional<Session>> AuthClient::restoreSession(CancellationToken token)
{
    co_await ensureLoaded();
    token.throwIfCancelled();
    if (m_session && needsRefresh(*m_session, kUseMargin)) {
        try {
            co_await refreshShared();
        } catch (const CancelledError &) {
            throw;
        } catch (const KestroError &) {
            // Refused for good in the auth server's own words: already signed out. Anything else
            // (offline, a proxy's page, a 5xx, a reply that is no session) keeps the stored
            // session for a later refresh.
            log::dropped(log::auth(), "refreshing the restored session");
        }
    }
    // A copy: QCoro moves from a non-const lvalue given to co_return, which would empty the member.
    std::optional<Session> current = m_session;
    co_return current;
}

QCoro::Task<Session> AuthClient::session(CancellationToken token)
{
    co_await ensureLoaded();
    token.throwIfCancelled();
    if (!m_session)
        throw AuthError::sessionMissing();
    // While a failed refresh pauses, a session that still works is used as it is; only an
    // expired one waits for the retry.
    if (!needsRefresh(*m_session, kUseMargin) || (isRefreshPaused() && !m_session->isExpired(nowSeconds()))) {
        Session current = *m_session;
        co_return current;
    }
    try {
        Session refreshed = co_await refreshShared();
        co_return refreshed;
    } catch (const CancelledError &) {
        throw;
    } catch (...) {
        if (!m_session || m_session->isExpired(nowSeconds()))
            throw;
        log::dropped(log::auth(), "refreshing a session that is still valid");
    }
    Session current = *m_session;
    co_return current;
}

QCoro::Task<Session> AuthClient::refreshSession(CancellationToken token)
{
    co_await ensureLoaded();
    token.throwIfCancelled();
    Session session = co_await refreshShared();
    co_return session;
}

QCoro::Task<QString> AuthClient::accessTokenForRequest(CancellationToken token)
{
    co_await ensureLoaded();
    token.throwIfCancelled();
    if (!m_session)
        co_return QString();
    // A request never waits for a paused refresh: it goes out with the token there is, and a
    // rejection of it stands until the refresh is tried again.
    if (needsRefresh(*m_session, kUseMargin) && !isRefreshPaused()) {
        const QString user = m_session->user.id;
        try {
            co_await refreshShared();
        } catch (const CancelledError &) {
            throw;
        } catch (...) {
            // Rejected: signed out now, the request goes out without a user. Offline or a 5xx:
            // the current token is still the best there is.
            log::dropped(log::auth(), "refreshing the session before a request");
        }
        // Another user signed in while this waited: what was asked as the one before never goes
        // out as them.
        if (m_session && m_session->user.id != user)
            throw AuthError::sessionMissing();
    }
    co_return m_session ? m_session->accessToken : QString();
}

QCoro::Task<QString> AuthClient::renewRejectedToken(QString rejected, QString user)
{
    co_await ensureLoaded();
    // A request sent as one user is never sent again as another, who signed in meanwhile.
    if (!m_session || m_session->user.id != user)
        co_return QString();
    if (m_session->accessToken != rejected) {
        QString current = m_session->accessToken;
        co_return current;
    }
    if (isRefreshPaused())
        co_return QString();
    try {
        const Session refreshed = co_await refreshShared();
        if (refreshed.user.id != user)
            co_return QString();
        co_return refreshed.accessToken;
    } catch (const CancelledError &) {
        // The client is gone: no answer, not even the rejection, may reach its caller.
        throw;
    } catch (...) {
        // The caller keeps the rejection it already has.
        log::dropped(log::auth(), "renewing a rejected access token");
    }
    co_return QString();
}

QCoro::Task<Session> AuthClient::requireFreshSession(CancellationToken token)
{
    Session current = co_await session(std::move(token));
    co_return current;
}

// ---- sign-in ----------------------------------------------------------------------------------

QCoro::Task<Session> AuthClient::signInWithPassword(QString email, QString password, CancellationToken token)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    Session session = co_await grantSession(QStringLiteral("password"), body, std::move(token));
    co_return session;
}

QUrl AuthClient::authorizeUrl(const QString &provider, const OAuthOptions &options, const QString &codeChallenge) const
{
    return makeUrl(m_client->baseUrl(), "auth/v1/authorize",
                   oauthQuery(provider, options, m_client->options().auth.redirectUrl, codeChallenge));
}

QCoro::Task<Session> AuthClient::signInWithOAuth(QString provider, OAuthOptions options, LaunchHook launch,
                                                 CancellationToken token)
{
    const Pkce pkce = Pkce::generate();
    m_pendingVerifier = pkce.verifier;
    const QUrl url = authorizeUrl(provider, options, pkce.challenge);
    QCoro::Task<QUrl> launched = launch(url);
    // The browser may hand its callback back after this client is gone.
    const QUrl callback = co_await m_lifetime(std::move(launched));
    token.throwIfCancelled();
    Session session = co_await sessionFromUrl(callback, token);
    co_return session;
}

QCoro::Task<Session> AuthClient::sessionFromUrl(QUrl callbackUrl, CancellationToken token)
{
    const QUrlQuery query(callbackUrl.query());
    const QUrlQuery fragment(callbackUrl.fragment());
    auto read = [&](const QString &name) {
        if (query.hasQueryItem(name))
            return query.queryItemValue(name, QUrl::FullyDecoded);
        return fragment.queryItemValue(name, QUrl::FullyDecoded);
    };
    const QString error = read(QStringLiteral("error"));
    const QString errorCode = read(QStringLiteral("error_code"));
    const QString description = read(QStringLiteral("error_description"));
    if (!error.isEmpty() || !errorCode.isEmpty() || !description.isEmpty()) {
        m_pendingVerifier.clear();
        throw AuthError::callbackError(errorCode.isEmpty() ? error : errorCode);
    }
    const QString authCode = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (authCode.isEmpty())
        throw AuthError::callbackWithoutCode();
    Session session = co_await exchangeCodeForSession(authCode, token);
    co_return session;
}

QCoro::Task<Session> AuthClient::exchangeCodeForSession(QString authCode, CancellationToken token)
{
    // One verifier serves one exchange, whatever its outcome.
    const QString verifier = std::exchange(m_pendingVerifier, QString());
    if (verifier.isEmpty())
        throw AuthError::noPendingFlow();
    Session session = co_await exchange(authCode, verifier, token);
    co_return session;
}

QCoro::Task<Session> AuthClient::exchange(QString authCode, QString verifier, CancellationToken token)
{
    const QJsonObject body{{QStringLiteral("auth_code"), authCode}, {QStringLiteral("code_verifier"), verifier}};
    Session session = co_await grantSession(QStringLiteral("pkce"), body, std::move(token));
    co_return session;
}

QCoro::Task<Session> AuthClient::grantSession(QString grantType, QJsonObject body, CancellationToken token)
{
    HttpRequest request = authRequest("POST", QStringLiteral("token"), {{QStringLiteral("grant_type"), grantType}}, body);
    const HttpResponse response = co_await m_client->send(std::move(request), token);
    if (!response.ok())
        throw errorFromResponse(response);
    Session session = sessionFromReply(response);
    co_await adopt(session, Event::SignedIn);
    co_return session;
}

// ---- user and identities ----------------------------------------------------------------------

QCoro::Task<User> AuthClient::user(CancellationToken token)
{
    QPointer<AuthClient> self(this);
    const Session current = co_await requireFreshSession(token);
    HttpRequest request = authRequest("GET", QStringLiteral("user"), {});
    request.bearer = Bearer::Explicit;
    request.bearerToken = current.accessToken;
    const HttpResponse response = co_await m_client->send(std::move(request), token);
    if (!response.ok()) {
        const BackendError error = errorFromResponse(response);
        // The session was revoked elsewhere: this device is signed out too.
        if (self && error.code() == QLatin1String("session_not_found"))
            co_await clearLocal();
        throw error;
    }
    co_return User::fromJson(json::parseObject(response.body));
}

QCoro::Task<QList<Identity>> AuthClient::userIdentities(CancellationToken token)
{
    const User current = co_await user(std::move(token));
    co_return current.identities.value_or(QList<Identity>());
}

QCoro::Task<QUrl> AuthClient::linkIdentityUrl(QString provider, OAuthOptions options, CancellationToken token)
{
    const Session current = co_await requireFreshSession(token);
    const Pkce pkce = Pkce::generate();
    QueryItems query = oauthQuery(provider, options, m_client->options().auth.redirectUrl, pkce.challenge);
    query.append({QStringLiteral("skip_http_redirect"), QStringLiteral("true")});
    HttpRequest request = authRequest("GET", QStringLiteral("user/identities/authorize"), query);
    request.bearer = Bearer::Explicit;
    request.bearerToken = current.accessToken;
    const HttpResponse response = co_await m_client->send(std::move(request), token);
    if (!response.ok())
        throw errorFromResponse(response);
    const QString url = json::required<QString>(json::parseObject(response.body), QStringLiteral("url"));
    m_pendingVerifier = pkce.verifier;
    co_return QUrl(url);
}

QCoro::Task<void> AuthClient::unlinkIdentity(QString identityId, CancellationToken token)
{
    const Session current = co_await requireFreshSession(token);
    HttpRequest request = authRequest("DELETE", QStringLiteral("user/identities/") + QString::fromLatin1(percentEncode(identityId)), {});
    request.bearer = Bearer::Explicit;
    request.bearerToken = current.accessToken;
    const HttpResponse response = co_await m_client->send(std::move(request), token);
    if (!response.ok())
        throw errorFromResponse(response);
}

// ---- sign-out ---------------------------------------------------------------------------------

QCoro::Task<void> AuthClient::signOut(SignOutScope scope, CancellationToken token)
{
    QPointer<AuthClient> self(this);
    co_await ensureLoaded();
    const QString user = m_session ? m_session->user.id : QString();
    std::exception_ptr failure;
    if (m_session) {
        try {
            co_await revokeOnServer(scope, token);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Someone else who signed in while this waited (for a refresh, for the server) stays.
    if (self && scope != SignOutScope::Others && (!m_session || m_session->user.id == user))
        co_await clearLocal();
    if (failure)
        std::rethrow_exception(failure);
}

// The server refuses an access token that has expired (the machine slept, the network was down)
// as bad_jwt and then revokes nothing: every session and refresh token would live on. So the
// token is renewed first when it is due, and once more when the server's clock already calls
// the one sent expired.
QCoro::Task<void> AuthClient::revokeOnServer(SignOutScope scope, CancellationToken token)
{
    QPointer<AuthClient> self(this);
    const QString user = m_session->user.id;
    HttpRequest request = authRequest("POST", QStringLiteral("logout"), {{QStringLiteral("scope"), scopeName(scope)}});
    request.body.clear();
    request.headers.removeIf([](const auto &header) { return header.first == "Content-Type"; });
    request.bearer = Bearer::Explicit;
    auto logout = [this, &request, &token](const QString &bearer) {
        HttpRequest sent = request;
        sent.bearerToken = bearer;
        return m_client->send(std::move(sent), token);
    };
    const QString bearer = co_await accessTokenForRequest(token);
    // Empty: the refresh was refused for good, the server holds no session of this one any more.
    if (!self || bearer.isEmpty())
        co_return;
    HttpResponse response = co_await logout(bearer);
    if (self && isRejectedJwt(response)) {
        const QString renewed = co_await renewRejectedToken(bearer, user);
        if (self && !renewed.isEmpty() && renewed != bearer)
            response = co_await logout(renewed);
    }
    // A session the server no longer knows is gone already; a token it cannot read revoked nothing.
    const bool gone = response.status == 401 || response.status == 403 || response.status == 404;
    if (!response.ok() && (!gone || isRejectedJwt(response)))
        throw errorFromResponse(response);
}

} // namespace kestro::backend
