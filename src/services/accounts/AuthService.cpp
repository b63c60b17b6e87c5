/*
 * Implements password and OAuth sign-in, session restore, profile loading and identity linking on
 * top of the backend client. signInWithOAuth and linkIdentity each register an Operation through
 * beginOperation, so a newer flow cancels the older one. The browser step runs in
 * authenticateWithWeb: it creates an OAuthFlowHolder, registers a callback with
 * OAuthCallbackRegistry, starts a WebAuthSession and suspends on the holder's Awaiter. The first
 * of the session's report, an opened callback URL or a cancellation is posted to the main thread
 * and resumes that wait once. Profile rows from fetchProfile are combined into an AuthSession by
 * assemble.
 */
#include "services/accounts/AuthService.h"

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "base/Config.h"
#include "base/ErrorHelpers.h"
#include "base/Json.h"
#include "base/Log.h"
#include "services/accounts/OAuthCallbackRegistry.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>

#include <coroutine>

namespace kestro {

// ---- errors -----------------------------------------------------------------------------------

OAuthFlowError::OAuthFlowError(const char *caseName, QString message)
    : UserFacingError(QStringLiteral("OAuthFlowError"), QString::fromLatin1(caseName), std::move(message))
{
}

// Each factory builds a UserFacingError whose case name is the literal given here, paired with
// fixed text for the user.
OAuthFlowError OAuthFlowError::identityNotFound(const QString &providerDisplayName)
{
    return OAuthFlowError("identityNotFound", providerDisplayName + QStringLiteral(" の連携情報が見つかりません"));
}

OAuthFlowError OAuthFlowError::missingRedirectScheme()
{
    return OAuthFlowError("missingRedirectScheme", QStringLiteral("OAuth のリダイレクト URL が不正です"));
}

OAuthFlowError OAuthFlowError::failedToStartSession()
{
    return OAuthFlowError("failedToStartSession", QStringLiteral("ログイン画面を開けませんでした。もう一度お試しください"));
}

OAuthFlowError OAuthFlowError::missingCallbackURL()
{
    return OAuthFlowError("missingCallbackURL", QStringLiteral("ログインのコールバックを受け取れませんでした"));
}

OAuthFlowError OAuthFlowError::cannotUnlinkLastIdentity()
{
    return OAuthFlowError("cannotUnlinkLastIdentity",
                          QStringLiteral("最後のログイン方法は解除できません。別の方法を連携してから解除してください。"));
}

// ---- the browser flow -------------------------------------------------------------------------

namespace {

// Everything that reaches a flow from outside (the browser session's report, the opened URL,
// a cancellation) runs as its own main-thread task, never inside the caller's stack.
void post(std::function<void()> work)
{
    // Queued on the application object, so the work runs on a later main-thread event loop turn
    // even when posted from the main thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// The user closing the sign-in is a plain cancellation; everything else passes unchanged.
std::exception_ptr mapWebAuthError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const WebAuthSessionError &e) {
        if (e.code() == WebAuthSessionError::CanceledLogin)
            return std::make_exception_ptr(CancelledError(error));
        return error;
    } catch (...) {
        // Not the browser's: passed on as it is.
        return error;
    }
}

} // namespace

// One run of the browser flow: its session in the browser and the one-shot wait for its end.
class OAuthFlowHolder {
public:
    explicit OAuthFlowHolder(quint64 owner)
        : m_owner(owner)
    {
    }
    ~OAuthFlowHolder() { dropSession(); }
    OAuthFlowHolder(const OAuthFlowHolder &) = delete;
    OAuthFlowHolder &operator=(const OAuthFlowHolder &) = delete;

    quint64 owner() const { return m_owner; }

    void arm() { m_armed = true; }
    void setSession(WebAuthSession *session) { m_session = session; }
    WebAuthSession *session() const { return m_session; }
    void dropSession()
    {
        // The pointer is cleared before deleting, so later calls find no session; deletion waits
        // for the event loop.
        if (WebAuthSession *session = m_session.data()) {
            m_session.clear();
            session->deleteLater();
        }
    }

    // The session's end, an opened URL or a failed start: resumes the wait once; later reports
    // find nothing waiting and are ignored. An error wins over a URL.
    void finish(std::optional<QUrl> url, std::exception_ptr error)
    {
        dropSession();
        // Only an armed holder resumes: arm comes before the session starts and the first report
        // disarms it, so a late cancellation or second callback does nothing.
        if (!m_armed)
            return;
        m_armed = false;
        if (error)
            resume({}, mapWebAuthError(error));
        else if (url)
            resume(url, nullptr);
        else
            resume({}, std::make_exception_ptr(OAuthFlowError::missingCallbackURL()));
    }

    // A running session is told to cancel and reports its end itself; otherwise the wait ends
    // here with a cancellation.
    void cancel()
    {
        // session->cancel runs the session's completion, which posts finish; that posted finish
        // then resumes the still-armed wait with the mapped cancellation.
        if (WebAuthSession *session = m_session.data()) {
            m_session.clear();
            session->cancel();
            session->deleteLater();
            return;
        }
        // With no session left, for example after a failed start, an armed wait ends directly with
        // a plain CancelledError.
        if (m_armed) {
            m_armed = false;
            resume({}, std::make_exception_ptr(CancelledError()));
        }
    }

    // An opened URL completes the flow: the session in the browser is let go first.
    void completeWith(const QUrl &url)
    {
        // Cancelling the session posts a CanceledLogin report, but finish below disarms the holder
        // first, so that later report is ignored and the URL wins.
        if (WebAuthSession *session = m_session.data()) {
            m_session.clear();
            session->cancel();
            session->deleteLater();
        }
        finish(url, nullptr);
    }

    struct Awaiter {
        std::shared_ptr<OAuthFlowHolder> holder;
        // A holder that already finished, such as after a failed start, lets co_await continue
        // without suspending.
        bool await_ready() const noexcept { return holder->m_done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { holder->m_waiting = handle; }
        QUrl await_resume() const
        {
            if (holder->m_error)
                std::rethrow_exception(holder->m_error);
            return holder->m_url;
        }
    };

private:
    void resume(std::optional<QUrl> url, std::exception_ptr error)
    {
        // The result is stored before resuming so await_resume can read it; exchanging the handle
        // out means the coroutine is resumed at most once.
        m_done = true;
        m_url = url.value_or(QUrl());
        m_error = error;
        if (auto handle = std::exchange(m_waiting, {}))
            handle.resume();
    }

    // Registry owner id of this flow, used to clear only this flow's callback.
    quint64 m_owner;
    QPointer<WebAuthSession> m_session;
    bool m_armed = false;
    bool m_done = false;
    QUrl m_url;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiting;
};

// One sign-in or link, from its start until it ends: cancelling it stops the flow wherever it
// is, while it is still prepared as well as while the browser shows the page.
struct AuthService::Operation {
    explicit Operation(const CancellationToken &parent)
        : source(parent)
    {
    }
    // Built from the caller's token; cancelling this source is how a newer flow or
    // cancelActiveOAuthFlow stops this one.
    CancellationSource source;
};

// ---- the service ------------------------------------------------------------------------------

struct AuthService::ProfileRow {
    QUuid id;
    std::optional<QString> displayName;
    std::optional<QString> handle;
    std::optional<QString> avatarGradient;

    static ProfileRow fromJson(const QJsonObject &object)
    {
        ProfileRow row;
        // id is required and must parse as a UUID, or the row fails to decode; the other three
        // columns may be absent.
        const QString id = json::required<QString>(object, QStringLiteral("id"));
        row.id = QUuid::fromString(id);
        if (row.id.isNull())
            throw DecodeError(QStringLiteral("profiles.id is not a UUID"));
        row.displayName = json::optional<QString>(object, QStringLiteral("display_name"));
        row.handle = json::optional<QString>(object, QStringLiteral("handle"));
        row.avatarGradient = json::optional<QString>(object, QStringLiteral("avatar_gradient"));
        return row;
    }
};

namespace {

backend::OAuthOptions optionsFor(AuthOAuthProvider provider, const QUrl &redirect)
{
    backend::OAuthOptions options;
    options.redirectTo = redirect;
    // Only Google gets extra query parameters, offline access and an account picker; Apple keeps
    // just the redirect.
    if (provider == AuthOAuthProvider::Google) {
        options.queryParams = {{QStringLiteral("access_type"), QStringLiteral("offline")},
                               {QStringLiteral("prompt"), QStringLiteral("select_account")}};
    }
    return options;
}

// A callback without a usable result fails with the flow's fixed text: the URL's own words
// (its error_description) are anyone's to write and are never shown.
[[noreturn]] void rethrowForUser(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const backend::AuthError &error) {
        // Only callback-related auth errors become the fixed missingCallbackURL text; other auth
        // errors rethrow unchanged, and non-auth exceptions pass the unmatched catch as they are.
        if (!error.concernsCallback())
            throw;
        qCDebug(log::auth, "OAuth: the callback gave no usable result (%s)", qUtf8Printable(error.code()));
        throw OAuthFlowError::missingCallbackURL();
    }
}

QUuid requireUuid(const QString &text, const char *what)
{
    // A null result from fromString is rejected, so unparsable text and the null UUID text both
    // fail.
    const QUuid id = QUuid::fromString(text);
    if (id.isNull())
        throw DecodeError(QStringLiteral("%1 is not a UUID").arg(QLatin1String(what)));
    return id;
}

} // namespace

// The client is held by pointer and must outlive the service.
AuthService::AuthService(backend::BackendClient &client, QUrl oauthRedirectURL, QObject *parent)
    : QObject(parent)
    , m_client(&client)
    , m_oauthRedirectURL(std::move(oauthRedirectURL))
{
}

AuthService::~AuthService()
{
    // Ending the flows here keeps holders and registry callbacks from outliving the service.
    cancelActiveOAuthFlow();
}

QUrl AuthService::defaultRedirectURL()
{
    return QUrl(QString::fromLatin1(Config::oauthRedirectUrl));
}

void AuthService::setBrowserOpener(WebAuthSession::Opener opener)
{
    m_opener = std::move(opener);
}

QString AuthService::callbackScheme() const
{
    // Empty when the redirect URL has no scheme, which both OAuth entry points reject before
    // starting.
    return m_oauthRedirectURL.scheme();
}

bool AuthService::handleOpenURL(const QUrl &url)
{
    return OAuthCallbackRegistry::deliver(url);
}

bool AuthService::hasActiveOAuthFlow() const
{
    return m_operation || m_activeOAuthHolder;
}

QCoro::Task<std::optional<AuthService::ProfileRow>> AuthService::fetchProfile(QUuid userID, CancellationToken token)
{
    // At most one row is requested; a non-object row is a decode error, and no row yields none.
    const backend::Query query = m_client->from(QStringLiteral("profiles"))
                                     .select(QStringLiteral("id, display_name, handle, avatar_gradient"))
                                     .eq(QStringLiteral("user_id"), userID)
                                     .limit(1);
    auto pending = query.execute(token);
    const QJsonArray rows = co_await std::move(pending);
    QList<ProfileRow> decoded;
    for (const QJsonValue &row : rows) {
        if (!row.isObject())
            throw DecodeError(QStringLiteral("a row of \"profiles\" is not a JSON object"));
        decoded.append(ProfileRow::fromJson(row.toObject()));
    }
    if (decoded.isEmpty())
        co_return std::nullopt;
    co_return decoded.first();
}

AuthSession AuthService::assemble(QUuid userID, std::optional<QString> email, const std::optional<ProfileRow> &row)
{
    AuthSession session;
    session.userID = userID;
    session.email = std::move(email);
    if (row) {
        session.profileID = row->id;
        session.avatarGradient = row->avatarGradient;
        session.displayName = row->displayName;
        session.handle = row->handle;
    }
    return session;
}

QCoro::Task<AuthSession> AuthService::makeAuthSession(QUuid userID, std::optional<QString> email, CancellationToken token)
{
    std::optional<ProfileRow> row;
    try {
        auto pending = fetchProfile(userID, token);
        row = co_await std::move(pending);
    } catch (...) {
        // A profile that cannot be read leaves the session without profile fields. So does a
        // read its caller called off: the client holds the session by now (keychain, refresh,
        // every request's token), and a caller told "cancelled" would show nobody signed in.
        log::dropped(log::auth(), "reading the signed-in user's profile");
    }
    co_return assemble(userID, std::move(email), row);
}

QCoro::Task<AuthSession> AuthService::reloadProfile(CancellationToken token)
{
    // Unlike currentSession, a missing session or non-UUID user id throws, and a failed profile
    // read propagates instead of being dropped.
    const std::optional<backend::Session> &stored = m_client->auth().currentSession();
    if (!stored)
        throw backend::AuthError::sessionMissing();
    const QUuid userID = requireUuid(stored->user.id, "the session's user id");
    std::optional<QString> email = stored->user.email;
    auto reading = fetchProfile(userID, token);
    const std::optional<ProfileRow> row = co_await std::move(reading);
    co_return assemble(userID, std::move(email), row);
}

QCoro::Task<std::optional<AuthSession>> AuthService::currentSession(CancellationToken token)
{
    std::optional<backend::Session> stored;
    try {
        auto pending = m_client->auth().restoreSession(token);
        stored = co_await std::move(pending);
    } catch (...) {
        // A restore failure is rethrown, as CancelledError wrapping the cause, only when the
        // caller cancelled; any other failure reads as nobody signed in.
        if (token.isCancelled())
            throw CancelledError(std::current_exception());
        log::dropped(log::auth(), "restoring the stored session");
        co_return std::nullopt;
    }
    if (!stored)
        co_return std::nullopt;
    // A stored user id that is not a UUID also reads as no session rather than an error.
    const QUuid userID = QUuid::fromString(stored->user.id);
    if (userID.isNull())
        co_return std::nullopt;
    auto assembling = makeAuthSession(userID, stored->user.email, token);
    AuthSession session = co_await std::move(assembling);
    co_return session;
}

QCoro::Task<AuthSession> AuthService::signIn(QString email, QString password, CancellationToken token)
{
    auto pending = m_client->auth().signInWithPassword(std::move(email), std::move(password), token);
    const backend::Session session = co_await std::move(pending);
    // Here a non-UUID user id throws DecodeError, while the profile read that follows never fails
    // the sign-in.
    const QUuid userID = requireUuid(session.user.id, "the session's user id");
    auto assembling = makeAuthSession(userID, session.user.email, token);
    AuthSession result = co_await std::move(assembling);
    co_return result;
}

std::shared_ptr<AuthService::Operation> AuthService::beginOperation(const CancellationToken &token)
{
    // Only one flow at a time: a newer one ends the older wherever it is.
    if (m_operation)
        m_operation->source.cancel();
    m_operation = std::make_shared<Operation>(token);
    return m_operation;
}

void AuthService::endOperation(const std::shared_ptr<Operation> &operation)
{
    // Comparing pointers keeps an older flow that finishes late from clearing a newer flow's
    // operation.
    if (m_operation == operation)
        m_operation.reset();
}

QCoro::Task<AuthSession> AuthService::signInWithOAuth(AuthOAuthProvider provider, CancellationToken token)
{
    const QString scheme = callbackScheme();
    if (scheme.isEmpty())
        throw OAuthFlowError::missingRedirectScheme();
    // The coroutine can outlive the service: self becomes null when the service is destroyed, and
    // members are touched after the await only once self has been checked.
    QPointer<AuthService> self(this);
    const std::shared_ptr<Operation> operation = beginOperation(token);
    // The backend calls this hook with the provider page; it runs the browser step and returns the
    // callback URL.
    backend::AuthClient::LaunchHook launch = [this, scheme, operation](QUrl url) {
        return authenticateWithWeb(std::move(url), scheme, operation);
    };
    backend::Session session;
    try {
        auto pending = m_client->auth().signInWithOAuth(rawValue(provider), optionsFor(provider, m_oauthRedirectURL),
                                                       std::move(launch), token);
        session = co_await std::move(pending);
    } catch (...) {
        if (self)
            endOperation(operation);
        // Every failure, cancellation included, ends the operation and passes through
        // rethrowForUser, so a callback error surfaces only as the fixed missing-callback text.
        rethrowForUser(std::current_exception());
    }
    if (!self)
        throw CancelledError();
    // The operation ends before the profile read, so a new flow started meanwhile no longer
    // cancels this sign-in.
    endOperation(operation);
    const QUuid userID = requireUuid(session.user.id, "the session's user id");
    auto assembling = makeAuthSession(userID, session.user.email, token);
    AuthSession result = co_await std::move(assembling);
    co_return result;
}

QCoro::Task<QUrl> AuthService::authenticateWithWeb(QUrl url, QString callbackScheme, std::shared_ptr<Operation> operation)
{
    QPointer<AuthService> self(this);
    const CancellationToken token = operation->source.token();

    // 1-2. One flow waits at a time.
    if (m_activeOAuthHolder) {
        const std::shared_ptr<OAuthFlowHolder> previous = std::exchange(m_activeOAuthHolder, nullptr);
        previous->cancel();
    }
    // The whole registry is cleared, not just by owner, so no callback of an earlier flow can
    // still complete anything.
    OAuthCallbackRegistry::clear();

    // 3-4. The browser comes to the front by itself when it opens the page; raising our window
    // here would only cover it. Let the cancellations above settle first.
    auto yielding = sleepFor(std::chrono::milliseconds(0), token);
    co_await std::move(yielding);
    if (!self)
        throw CancelledError();

    // 5. This flow's holder.
    auto holder = std::make_shared<OAuthFlowHolder>(OAuthCallbackRegistry::newOwner());
    // Checked again after the yield, because another flow may have installed its holder meanwhile;
    // the newest caller replaces it.
    if (m_activeOAuthHolder)
        std::exchange(m_activeOAuthHolder, nullptr)->cancel();
    m_activeOAuthHolder = holder;
    const std::weak_ptr<OAuthFlowHolder> weak = holder;
    const quint64 owner = holder->owner();

    // 6. The start step, then the wait.
    holder->arm();
    // A URL opened through the app reaches this flow through the registry; the weak pointer leaves
    // a late callback nothing to touch once the holder is gone.
    OAuthCallbackRegistry::set(owner, m_oauthRedirectURL, [weak](const QUrl &opened) {
        post([weak, opened] {
            if (auto h = weak.lock())
                h->completeWith(opened);
        });
    });
    // Posting the report means a holder that cancels its session never re-enters finish on its own
    // stack.
    auto *session = new WebAuthSession(url, callbackScheme, [weak](std::optional<QUrl> callback, std::exception_ptr error) {
        post([weak, callback, error] {
            if (auto h = weak.lock())
                h->finish(callback, error);
        });
    });
    if (m_opener)
        session->setOpener(m_opener);
    holder->setSession(session);
    if (session->start()) {
        qCInfo(log::auth, "OAuth: started ASWebAuthenticationSession (scheme=%s)", qUtf8Printable(callbackScheme));
    } else {
        qCCritical(log::auth, "OAuth: ASWebAuthenticationSession.start() returned false");
        holder->dropSession();
        // Finishing here marks the holder done, so the wait below returns failedToStartSession
        // without suspending.
        holder->finish(std::nullopt, std::make_exception_ptr(OAuthFlowError::failedToStartSession()));
    }

    std::exception_ptr failure;
    QUrl callback;
    {
        // Cancelling the caller (or the operation) lets go of the page and ends the wait.
        CancellationRegistration onCancel = token.onCancel([weak, owner] {
            post([weak, owner] {
                OAuthCallbackRegistry::clearIfOwnedBy(owner);
                if (auto h = weak.lock())
                    h->cancel();
            });
        });
        try {
            OAuthFlowHolder::Awaiter waiting{holder};
            callback = co_await waiting;
        } catch (...) {
            // The failure is kept and rethrown after cleanup, so the holder, session and registry
            // entry are released on both paths.
            failure = std::current_exception();
        }
    }

    // 7. Only this flow's own state is cleaned up: a newer flow keeps its holder and callback.
    if (self && m_activeOAuthHolder == holder)
        m_activeOAuthHolder.reset();
    OAuthCallbackRegistry::clearIfOwnedBy(owner);
    holder->dropSession();
    if (failure)
        std::rethrow_exception(failure);
    co_return callback;
}

void AuthService::cancelActiveOAuthFlow()
{
    // The holder is detached before cancelling, so its resumed flow sees a different active holder
    // and leaves m_activeOAuthHolder alone.
    if (const std::shared_ptr<OAuthFlowHolder> holder = std::exchange(m_activeOAuthHolder, nullptr)) {
        holder->cancel();
        OAuthCallbackRegistry::clearIfOwnedBy(holder->owner());
    }
    // A flow still being prepared (the link page's address on its way) stops before it opens
    // anything.
    if (const std::shared_ptr<Operation> operation = std::exchange(m_operation, nullptr))
        operation->source.cancel();
}

QCoro::Task<LinkedAccountsSnapshot> AuthService::linkedAccounts(CancellationToken token)
{
    auto pending = m_client->auth().user(token);
    const backend::User user = co_await std::move(pending);
    LinkedAccountsSnapshot snapshot;
    snapshot.email = user.email;
    // Absent identities give an empty list; an identity whose id is not a UUID fails the whole
    // snapshot.
    for (const backend::Identity &identity : user.identities.value_or(QList<backend::Identity>()))
        snapshot.identities.append(LinkedIdentity{requireUuid(identity.identityId, "identity_id"), identity.provider});
    co_return snapshot;
}

QCoro::Task<void> AuthService::linkIdentity(AuthOAuthProvider provider, CancellationToken token)
{
    const QString scheme = callbackScheme();
    if (scheme.isEmpty())
        throw OAuthFlowError::missingRedirectScheme();
    QPointer<AuthService> self(this);
    const std::shared_ptr<Operation> operation = beginOperation(token);
    try {
        // The link address is fetched with the operation's token, so a newer flow or
        // cancelActiveOAuthFlow stops it before any page opens.
        auto asking = m_client->auth().linkIdentityUrl(rawValue(provider), optionsFor(provider, m_oauthRedirectURL),
                                                      operation->source.token());
        const QUrl page = co_await std::move(asking);
        if (!self)
            throw CancelledError();
        // Catches a cancellation that arrived just as the address came back.
        operation->source.token().throwIfCancelled();
        auto flow = authenticateWithWeb(page, scheme, operation);
        const QUrl callback = co_await std::move(flow);
        if (!self)
            throw CancelledError();
        // The operation ends once the callback is in hand; exchanging the callback URL for a
        // session then follows only the caller's token.
        endOperation(operation);
        auto exchanging = m_client->auth().sessionFromUrl(callback, token);
        co_await std::move(exchanging);
    } catch (...) {
        if (self)
            endOperation(operation);
        rethrowForUser(std::current_exception());
    }
}

QCoro::Task<void> AuthService::unlinkIdentity(AuthOAuthProvider provider, CancellationToken token)
{
    auto listing = m_client->auth().userIdentities(token);
    const QList<backend::Identity> identities = co_await std::move(listing);
    // Fewer than two identities are refused before the provider is looked up, so unlinking the
    // only identity never reaches the backend.
    if (identities.size() < 2)
        throw OAuthFlowError::cannotUnlinkLastIdentity();
    const QString raw = rawValue(provider);
    const backend::Identity *found = nullptr;
    // The first identity with the provider's raw text is unlinked, by its identityId as the
    // backend reported it.
    for (const backend::Identity &identity : identities) {
        if (identity.provider == raw) {
            found = &identity;
            break;
        }
    }
    if (!found)
        throw OAuthFlowError::identityNotFound(displayName(provider));
    auto unlinking = m_client->auth().unlinkIdentity(found->identityId, token);
    co_await std::move(unlinking);
}

} // namespace kestro
