/*
 * Emulates an auth service for the local backend: users with password and provider identities,
 * sessions, signed access tokens, rotating refresh tokens, and a PKCE OAuth flow whose provider
 * step is simulated in-process. handle() routes by path and method. The /token grants, /authorize
 * and /oauth/continue need no bearer, while the user, logout and identity routes check the bearer
 * through bearer() and the session map. State lives in m_users, m_sessions, m_refreshTokens and
 * the flow maps. With a LocalStore attached, users, sessions and refresh tokens are written
 * through on each change and reloaded by attachStore() and rollback(); flows stay in memory,
 * snapshotted by begin().
 */
#include "localbackend/LocalAuth.h"

#include "base/Config.h"
#include "localbackend/LocalStore.h"
#include "localbackend/LocalTablesData.h"
#include "localbackend/SignedToken.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <QUuid>

namespace kestro::localbackend::detail {

namespace {

// A flow must pass its provider step and its code exchange within five minutes of /authorize;
// token(), providerStep() and pruneFlows() all measure from createdMs.
constexpr qint64 kFlowLifetimeMs = 300 * 1000;
// Bounds m_flows so repeated anonymous /authorize calls stay finite; pruneFlows() evicts the
// oldest to stay below it.
constexpr qsizetype kMaxFlows = 10000;

QByteArray providerCookieName(const QString &provider)
{
    // Each provider gets its own cookie, so an account signed in at one provider names no subject
    // at another.
    return "sb-provider-" + provider.toLatin1();
}

// Provider names as the hosted auth knows them: lower-case letters, digits and "_".
bool validProvider(const QString &provider)
{
    static const QRegularExpression name(QStringLiteral("^[a-z0-9_]{1,32}$"));
    // "email" is the provider createUser() records for password accounts, so it cannot be started
    // as an OAuth flow even though it matches the pattern.
    return provider != QLatin1String("email") && name.match(provider).hasMatch();
}

// A PKCE challenge: S256 gives 43 characters; the RFC allows 43 to 128 of these.
bool validChallenge(const QString &challenge)
{
    // A base64url SHA-256 digest without padding is exactly 43 of these characters, so token()'s
    // derived value can only ever match a challenge of that length.
    static const QRegularExpression text(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    return text.match(challenge).hasMatch();
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray base64Url(const QByteArray &bytes)
{
    // Without padding, 18 random bytes give 24 characters and 32 bytes give 43.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray randomBytes(int count)
{
    // Every byte comes from the operating system's random source, since these bytes become the
    // signing secret, salts and refresh tokens.
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

QString iso(const QDateTime &time)
{
    // An invalid time gives an empty string, which is how an unset last_sign_in_at is stored;
    // isoOrNull turns that case into JSON null instead.
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QJsonValue isoOrNull(const QDateTime &time)
{
    return time.isValid() ? QJsonValue(iso(time)) : QJsonValue();
}

QJsonObject parseBodyObject(const QByteArray &body)
{
    // Anything that is not a JSON object, an empty or malformed body included, reads as an empty
    // object.
    return QJsonDocument::fromJson(body).object();
}

QDateTime parseTime(const QJsonValue &value)
{
    // Reads what iso() wrote; an empty or non-string value gives an invalid QDateTime, the same as
    // never set.
    return value.isString() ? QDateTime::fromString(value.toString(), Qt::ISODateWithMs) : QDateTime();
}

QString bearerText(const RecordedRequest &request)
{
    const QByteArray authorization = request.header("authorization");
    // The scheme is matched in any case and the seven characters of "bearer " are cut off; a
    // header without it yields an empty token, which bearer() treats as none.
    if (!authorization.toLower().startsWith("bearer "))
        return QString();
    return QString::fromUtf8(authorization.mid(7).trimmed());
}

} // namespace

// The signing secret is random per instance until attachStore() swaps in the one kept in the
// store, so tokens outlive a restart only with a store attached; the configured OAuth redirect is
// the one registered callback allowedRedirect() knows.
LocalAuth::LocalAuth(std::function<QUrl()> baseUrl)
    : m_baseUrl(std::move(baseUrl))
    , m_secret(randomBytes(32))
    , m_redirectUrls{QString::fromLatin1(Config::oauthRedirectUrl)}
{
}

QString LocalAuth::createUser(const QString &email, const QString &password, const QJsonObject &userMetadata,
                              const QString &id)
{
    User user;
    // An explicit id lets a caller create a user under a known id; otherwise a fresh UUID.
    user.id = id.isEmpty() ? newUuid() : id;
    user.email = email;
    // An empty password hashes to an empty string, which the password grant skips, so such a user
    // can sign in only through a provider.
    user.password = hashPassword(password);
    user.userMetadata = userMetadata;
    user.createdAt = user.updatedAt = QDateTime::currentDateTimeUtc();
    // Every password user starts with an email identity whose subject is the user's own id.
    user.identities.append(makeIdentity(user, QStringLiteral("email"),
                                        QJsonObject{{QStringLiteral("sub"), user.id},
                                                    {QStringLiteral("email"), email},
                                                    {QStringLiteral("email_verified"), true},
                                                    {QStringLiteral("phone_verified"), false}}));
    user.identities.last().providerId = user.id;
    m_users.append(user);
    saveUser(user);
    return user.id;
}

LocalAuth::Identity LocalAuth::makeIdentity(const User &user, const QString &provider, const QJsonObject &data) const
{
    Identity identity;
    identity.identityId = newUuid();
    identity.provider = provider;
    identity.data = data;
    identity.providerId = data.value(QStringLiteral("sub")).toString();
    // Identity data without a sub claim gets a random nine-digit subject, written back into the
    // data so identityJson and identityOwner agree on it.
    if (identity.providerId.isEmpty()) {
        identity.providerId = QString::number(QRandomGenerator::global()->bounded(100000000, 999999999));
        identity.data.insert(QStringLiteral("sub"), identity.providerId);
    }
    // The identity's email falls back to the user's, so identityJson can report one whenever the
    // user has one.
    if (!identity.data.contains(QStringLiteral("email")) && !user.email.isEmpty())
        identity.data.insert(QStringLiteral("email"), user.email);
    identity.createdAt = identity.lastSignInAt = QDateTime::currentDateTimeUtc();
    return identity;
}

void LocalAuth::addIdentity(const QString &userId, const QString &provider, const QJsonObject &identityData)
{
    if (User *user = userById(userId)) {
        user->identities.append(makeIdentity(*user, provider, identityData));
        saveUser(*user);
    }
}

LocalAuth::User *LocalAuth::userById(const QString &id)
{
    for (User &user : m_users) {
        if (user.id == id)
            return &user;
    }
    return nullptr;
}

const LocalAuth::User *LocalAuth::userById(const QString &id) const
{
    // The const overload reuses the mutable search; the result goes back as const, so nothing is
    // changed through it.
    return const_cast<LocalAuth *>(this)->userById(id);
}

QJsonObject LocalAuth::identityJson(const User &user, const Identity &identity) const
{
    // Maps an Identity to the wire shape: id is the provider's subject, while identity_id is the
    // local UUID that the DELETE route takes; updated_at repeats created_at, as identities keep no
    // update time.
    return QJsonObject{{QStringLiteral("identity_id"), identity.identityId},
                       {QStringLiteral("id"), identity.providerId},
                       {QStringLiteral("user_id"), user.id},
                       {QStringLiteral("provider"), identity.provider},
                       {QStringLiteral("identity_data"), identity.data},
                       {QStringLiteral("email"), identity.data.value(QStringLiteral("email")).toString()},
                       {QStringLiteral("last_sign_in_at"), iso(identity.lastSignInAt)},
                       {QStringLiteral("created_at"), iso(identity.createdAt)},
                       {QStringLiteral("updated_at"), iso(identity.createdAt)}};
}

QJsonObject LocalAuth::userJson(const QString &userId) const
{
    const User *user = userById(userId);
    if (!user)
        return {};
    QJsonArray identities;
    QJsonArray providers;
    for (const Identity &identity : user->identities) {
        identities.append(identityJson(*user, identity));
        // providers lists each provider once, in the order the identities were added; the first
        // identity's provider becomes app_metadata.provider, and email stands in for a user with
        // none.
        if (!providers.contains(identity.provider))
            providers.append(identity.provider);
    }
    const QString firstProvider = user->identities.isEmpty() ? QStringLiteral("email") : user->identities.first().provider;
    // The email counts as confirmed from creation, since no confirmation step exists here.
    return QJsonObject{{QStringLiteral("id"), user->id},
                       {QStringLiteral("aud"), QStringLiteral("authenticated")},
                       {QStringLiteral("role"), QStringLiteral("authenticated")},
                       {QStringLiteral("email"), user->email},
                       {QStringLiteral("phone"), QString()},
                       {QStringLiteral("email_confirmed_at"), iso(user->createdAt)},
                       {QStringLiteral("confirmed_at"), iso(user->createdAt)},
                       {QStringLiteral("last_sign_in_at"), isoOrNull(user->lastSignInAt)},
                       {QStringLiteral("app_metadata"), QJsonObject{{QStringLiteral("provider"), firstProvider},
                                                                    {QStringLiteral("providers"), providers}}},
                       {QStringLiteral("user_metadata"), user->userMetadata},
                       {QStringLiteral("identities"), identities},
                       {QStringLiteral("created_at"), iso(user->createdAt)},
                       {QStringLiteral("updated_at"), iso(user->updatedAt)},
                       {QStringLiteral("is_anonymous"), false}};
}

QString LocalAuth::issueAccessToken(const User &user, const QString &sessionId) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject userObject = userJson(user.id);
    // exp is now plus m_accessLifetime seconds, which bearer() and userForAccessToken() compare
    // with the clock, and session_id ties the token to an entry of m_sessions that requireUser()
    // checks.
    const QJsonObject payload{{QStringLiteral("iss"), m_baseUrl().toString() + QStringLiteral("/auth/v1")},
                              {QStringLiteral("sub"), user.id},
                              {QStringLiteral("aud"), QStringLiteral("authenticated")},
                              {QStringLiteral("exp"), now + m_accessLifetime},
                              {QStringLiteral("iat"), now},
                              {QStringLiteral("email"), user.email},
                              {QStringLiteral("phone"), QString()},
                              {QStringLiteral("app_metadata"), userObject.value(QStringLiteral("app_metadata"))},
                              {QStringLiteral("user_metadata"), user.userMetadata},
                              {QStringLiteral("role"), QStringLiteral("authenticated")},
                              {QStringLiteral("aal"), QStringLiteral("aal1")},
                              {QStringLiteral("session_id"), sessionId},
                              {QStringLiteral("jti"), newUuid()},
                              {QStringLiteral("is_anonymous"), false}};
    // Signed with m_secret, so a token verifies only against this instance's secret or one loaded
    // from the same store.
    return signedToken(payload, m_secret);
}

std::optional<LocalAuth::Claims> LocalAuth::decode(const QString &token) const
{
    // A token that fails verification yields no claims at all; expiry is left to the callers, so
    // bearer() can tell an expired token from a bad one.
    const std::optional<QJsonObject> verified = verifiedPayload(token.toLatin1(), m_secret);
    if (!verified)
        return std::nullopt;
    const QJsonObject &payload = *verified;
    Claims claims;
    claims.userId = payload.value(QStringLiteral("sub")).toString();
    claims.sessionId = payload.value(QStringLiteral("session_id")).toString();
    // A missing exp reads as 0, which every expiry check treats as long past.
    claims.exp = payload.value(QStringLiteral("exp")).toInteger();
    return claims;
}

LocalAuth::Bearer LocalAuth::bearer(const RecordedRequest &request, const QString &publishableKey) const
{
    Bearer result;
    const QString token = bearerText(request);
    if (token.isEmpty())
        return result;
    // The publishable key is accepted as a bearer but names no user, so requireUser() answers it
    // like a missing token.
    if (token == publishableKey) {
        result.kind = Bearer::Kind::Key;
        return result;
    }
    const auto claims = decode(token);
    // A properly signed token for a user that no longer exists counts as invalid, not expired.
    if (!claims || !userById(claims->userId)) {
        result.kind = Bearer::Kind::Invalid;
        return result;
    }
    result.userId = claims->userId;
    result.sessionId = claims->sessionId;
    // Expiry is inclusive: a token is expired from the very second its exp is reached.
    result.kind = QDateTime::currentSecsSinceEpoch() >= claims->exp ? Bearer::Kind::Expired : Bearer::Kind::Valid;
    return result;
}

std::optional<QString> LocalAuth::userForAccessToken(const QString &token) const
{
    const auto claims = decode(token);
    // Unlike bearer(), every failure folds into none here, and the session named in the token is
    // not checked.
    if (!claims || !userById(claims->userId) || QDateTime::currentSecsSinceEpoch() >= claims->exp)
        return std::nullopt;
    return claims->userId;
}

QString LocalAuth::newRefreshToken(const QString &sessionId)
{
    // The session keeps only its newest token, while its older tokens stay in m_refreshTokens, so
    // token() can recognise one presented again.
    const QString token = QString::fromLatin1(base64Url(randomBytes(18)));
    m_refreshTokens.insert(token, RefreshToken{sessionId});
    m_sessions[sessionId].refreshToken = token;
    // Both records are saved, since the session's refreshToken field changed along with the new
    // token.
    saveRefreshToken(token);
    saveSession(sessionId);
    return token;
}

QJsonObject LocalAuth::sessionReply(const QString &userId, const QString &sessionId, const QString &refreshToken)
{
    const User *user = userById(userId);
    // A fresh access token is signed on every call, so even a reply that repeats a refresh token
    // carries a new access token.
    const QString access = issueAccessToken(*user, sessionId);
    return QJsonObject{{QStringLiteral("access_token"), access},
                       {QStringLiteral("token_type"), QStringLiteral("bearer")},
                       {QStringLiteral("expires_in"), m_accessLifetime},
                       {QStringLiteral("expires_at"), QDateTime::currentSecsSinceEpoch() + m_accessLifetime},
                       {QStringLiteral("refresh_token"), refreshToken},
                       {QStringLiteral("user"), userJson(userId)}};
}

QJsonObject LocalAuth::createSession(const QString &userId)
{
    User *user = userById(userId);
    if (!user)
        return {};
    // Each new session counts as a sign-in, so last_sign_in_at is updated and saved before the
    // session exists.
    user->lastSignInAt = QDateTime::currentDateTimeUtc();
    saveUser(*user);
    const QString sessionId = newUuid();
    // The session starts with an empty refresh token; newRefreshToken() fills it in and saves both
    // records.
    m_sessions.insert(sessionId, Session{userId, QString()});
    const QString refresh = newRefreshToken(sessionId);
    return sessionReply(userId, sessionId, refresh);
}

void LocalAuth::revokeSession(const QString &sessionId)
{
    // Removing the session already makes its refresh tokens fail in token(); the loop also deletes
    // them from memory and the store so they do not pile up.
    m_sessions.remove(sessionId);
    if (m_store)
        m_store->removeRecord(QStringLiteral("session"), sessionId);
    for (auto it = m_refreshTokens.begin(); it != m_refreshTokens.end();) {
        if (it->sessionId == sessionId) {
            if (m_store)
                m_store->removeRecord(QStringLiteral("refresh_token"), it.key());
            it = m_refreshTokens.erase(it);
        } else {
            ++it;
        }
    }
}

Reply LocalAuth::authError(const RecordedRequest &request, int status, const QString &code, const QString &message) const
{
    Reply reply;
    // Clients sending the API-version header get the newer shape, code as text with the version
    // echoed back; others get the older shape, the numeric status as code and the text in
    // error_code and msg.
    const QByteArray version = request.header("x-supabase-api-version");
    if (!version.isEmpty()) {
        reply = Reply::json(QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}, status);
        reply.headers.emplaceBack("X-Supabase-Api-Version", version);
    } else {
        reply = Reply::json(QJsonObject{{QStringLiteral("code"), status},
                                        {QStringLiteral("error_code"), code},
                                        {QStringLiteral("msg"), message}},
                            status);
    }
    // The error code also goes out as a header in both shapes, so a client can read it without
    // parsing the body.
    reply.headers.emplaceBack("x-sb-error-code", code.toUtf8());
    return reply;
}

QString LocalAuth::identityOwner(const QString &provider, const QString &subject) const
{
    // A linear search over every identity of every user; the first match wins, and an empty result
    // means nobody holds that provider subject.
    for (const User &user : m_users) {
        for (const Identity &identity : user.identities) {
            if (identity.provider == provider && identity.providerId == subject)
                return user.id;
        }
    }
    return QString();
}

// Signing in with a provider account nobody used yet signs a new user up, as the real service
// does: the provider's claims (a name, the e-mail) become the identity's data and the user's
// metadata.
QString LocalAuth::signUp(const QString &provider, const QString &subject)
{
    // The provider name with its first letter upper-cased, for the display name: myprovider gives
    // Myprovider.
    const QString providerName = provider.left(1).toUpper() + provider.mid(1);
    // The numbered address starts at the user count plus one and counts up until no user has it in
    // any case; with 3 users and number 4 taken, the new user gets 5.
    qsizetype number = m_users.size() + 1;
    QString email;
    do {
        email = QStringLiteral("%1.user%2@example.com").arg(provider).arg(number++);
    } while (std::any_of(m_users.cbegin(), m_users.cend(),
                         [&](const User &user) { return user.email.compare(email, Qt::CaseInsensitive) == 0; }));
    // The loop left number one past the value it accepted, so number - 1 is the one in the
    // address.
    const QString name = QStringLiteral("%1 ユーザー %2").arg(providerName).arg(number - 1);
    const QJsonObject claims{{QStringLiteral("sub"), subject},
                             {QStringLiteral("email"), email},
                             {QStringLiteral("email_verified"), true},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("full_name"), name}};
    User user;
    user.id = newUuid();
    user.email = email;
    // The same claims serve as user metadata and, through makeIdentity, as the identity's data, so
    // sub there is the provider subject.
    user.userMetadata = claims;
    user.createdAt = user.updatedAt = QDateTime::currentDateTimeUtc();
    user.identities.append(makeIdentity(user, provider, claims));
    m_users.append(user);
    saveUser(user);
    // The hook runs only after the user is stored and saved; insertSignUpProfile below takes the
    // same user id and identity data.
    if (m_signUpHook)
        m_signUpHook(user.id, user.identities.last().data);
    return user.id;
}

// The stand-in's provider keeps its signed-in account in a cookie of its own, signed with the
// backend's secret: only a browser that signed in there (or a test given providerCookie()) can
// name an account, so a code is worth the session of whoever signed in at that step.
QByteArray LocalAuth::cookieValue(const QString &provider, const QString &subject) const
{
    // The MAC covers a fixed label, the provider and the subject, each on its own line, so a
    // cookie signed for one provider does not verify for another.
    const QByteArray signature = QMessageAuthenticationCode::hash("provider-session\n" + provider.toUtf8() + '\n' + subject.toUtf8(),
                                                                  m_secret, QCryptographicHash::Sha256);
    // The cookie value is the base64url subject and the base64url signature joined by a dot.
    return base64Url(subject.toUtf8()) + '.' + base64Url(signature);
}

std::optional<QString> LocalAuth::cookieSubject(const RecordedRequest &browser, const QString &provider) const
{
    const QByteArray name = providerCookieName(provider);
    // Scans each name=value pair of the Cookie header; a pair for another provider, or one that
    // does not verify, is passed over rather than ending the search.
    for (const QByteArray &part : browser.header("cookie").split(';')) {
        const QByteArray pair = part.trimmed();
        if (!pair.startsWith(name + '='))
            continue;
        const QByteArray value = pair.mid(name.size() + 1);
        // Without a dot, indexOf gives -1 and left(-1) takes the whole value, whose re-signed form
        // contains a dot and so cannot equal it; such a cookie is rejected.
        const QString subject = QString::fromUtf8(
            QByteArray::fromBase64(value.left(value.indexOf('.')), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        // Recomputing the whole cookie and comparing checks the subject's encoding and the
        // signature in one step.
        if (!subject.isEmpty() && cookieValue(provider, subject) == value)
            return subject;
    }
    return std::nullopt;
}

QByteArray LocalAuth::providerCookie(const QString &userId, const QString &provider) const
{
    const User *user = userById(userId);
    if (!user)
        return {};
    for (const Identity &identity : user->identities) {
        // Uses the user's first identity at that provider; a user without one gets an empty
        // result.
        if (identity.provider == provider)
            return providerCookieName(provider) + '=' + cookieValue(provider, identity.providerId);
    }
    return {};
}

// As the hosted auth accepts them: the app's registered callback, the site itself (the
// backend's own origin) and loopback addresses, which only this machine listens on.
bool LocalAuth::allowedRedirect(const QString &text) const
{
    // Strict parsing, a scheme and no user info are required before any comparison.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || !url.userInfo().isEmpty())
        return false;
    // A registered callback must match scheme, host, port and path, scheme and host in any case;
    // query and fragment are free.
    for (const QString &registered : m_redirectUrls) {
        const QUrl allowed(registered);
        if (url.scheme().compare(allowed.scheme(), Qt::CaseInsensitive) == 0
            && url.host().compare(allowed.host(), Qt::CaseInsensitive) == 0 && url.port() == allowed.port()
            && url.path() == allowed.path())
            return true;
    }
    const QUrl site = m_baseUrl();
    // Any path on the backend's own origin is accepted; this comparison is case-sensitive.
    if (url.scheme() == site.scheme() && url.host() == site.host() && url.port() == site.port())
        return true;
    const QHostAddress host(url.host());
    return url.scheme() == QLatin1String("http") && !host.isNull() && host.isLoopback()
        && (host.protocol() == QAbstractSocket::IPv6Protocol || url.host() == QLatin1String("127.0.0.1"));
}

// Flows nobody finished within their lifetime go; beyond a bound the oldest go too, so anonymous
// /authorize calls cannot fill the memory.
void LocalAuth::pruneFlows()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Expired flows go first, with their code mapping, so a code never outlives its flow.
    for (auto it = m_flows.begin(); it != m_flows.end();) {
        if (now - it->createdMs > kFlowLifetimeMs) {
            m_flowByCode.remove(it->code);
            it = m_flows.erase(it);
        } else {
            ++it;
        }
    }
    // Then the oldest by createdMs are evicted until one more fits, leaving at most kMaxFlows - 1
    // before authorize() inserts.
    while (m_flows.size() >= kMaxFlows) {
        auto oldest = m_flows.begin();
        for (auto it = m_flows.begin(); it != m_flows.end(); ++it) {
            if (it->createdMs < oldest->createdMs)
                oldest = it;
        }
        m_flowByCode.remove(oldest->code);
        m_flows.erase(oldest);
    }
}

Reply LocalAuth::handle(const RecordedRequest &request, const QString &path, const QString &publishableKey)
{
    const QString &method = request.method;
    // These three routes carry out the sign-in itself and need no bearer.
    if (path == QLatin1String("/token") && method == QLatin1String("POST"))
        return token(request);
    if (path == QLatin1String("/authorize") && method == QLatin1String("GET"))
        return authorize(request, QString(), false);
    if (path == QLatin1String("/oauth/continue") && method == QLatin1String("GET"))
        return continueFlow(request);

    // Everything below acts for the signed-in user.
    const Bearer caller = bearer(request, publishableKey);
    // Gives the reply to send when the caller is not a signed-in user with a live session, or
    // nothing to go on: no token or only the publishable key gives 401, a bad or expired token
    // 403, and a valid token whose session was revoked 403 too.
    auto requireUser = [&]() -> std::optional<Reply> {
        switch (caller.kind) {
        case Bearer::Kind::None:
        case Bearer::Kind::Key:
            return authError(request, 401, QStringLiteral("no_authorization"),
                             QStringLiteral("This endpoint requires a valid Bearer token"));
        case Bearer::Kind::Invalid:
        case Bearer::Kind::Expired:
            return authError(request, 403, QStringLiteral("bad_jwt"),
                             caller.kind == Bearer::Kind::Expired
                                 ? QStringLiteral("invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired")
                                 : QStringLiteral("invalid JWT: unable to parse or verify signature, token is malformed"));
        case Bearer::Kind::Valid:
            if (!m_sessions.contains(caller.sessionId))
                return authError(request, 403, QStringLiteral("session_not_found"),
                                 QStringLiteral("Session from session_id claim in JWT does not exist"));
            return std::nullopt;
        }
        return std::nullopt;
    };

    if (path == QLatin1String("/user") && (method == QLatin1String("GET") || method == QLatin1String("PUT"))) {
        if (auto failure = requireUser())
            return *failure;
        if (method == QLatin1String("PUT")) {
            // Everything is checked before anything changes: a refused update changes nothing.
            User *user = userById(caller.userId);
            const QJsonObject body = parseBodyObject(request.body);
            const QString email = body.value(QStringLiteral("email")).toString().trimmed();
            // An email equal to the current one apart from case skips the checks; a changed one
            // must contain @ and be unused by any other user, compared in any case.
            if (body.contains(QStringLiteral("email")) && email.compare(user->email, Qt::CaseInsensitive) != 0) {
                if (!email.contains(QLatin1Char('@')))
                    return authError(request, 400, QStringLiteral("validation_failed"), QStringLiteral("Unable to validate email address: invalid format"));
                const bool taken = std::any_of(m_users.cbegin(), m_users.cend(), [&](const User &other) {
                    return other.id != user->id && other.email.compare(email, Qt::CaseInsensitive) == 0;
                });
                if (taken)
                    return authError(request, 422, QStringLiteral("email_exists"),
                                     QStringLiteral("A user with this email address has already been registered"));
            }
            const bool newPassword = body.contains(QStringLiteral("password"));
            const QString password = body.value(QStringLiteral("password")).toString();
            // Setting the same password again is refused; the check derives a digest with the
            // stored rounds.
            if (newPassword && verifyPassword(user->password, password))
                return authError(request, 422, QStringLiteral("same_password"),
                                 QStringLiteral("New password should be different from the old password."));
            // The trimmed email is stored whenever given, even if only its case changed.
            if (body.contains(QStringLiteral("email")))
                user->email = email;
            if (newPassword)
                user->password = hashPassword(password);
            const QJsonObject data = body.value(QStringLiteral("data")).toObject();
            // Keys in data are merged into the metadata one by one; keys not mentioned are kept.
            for (auto it = data.constBegin(); it != data.constEnd(); ++it)
                user->userMetadata.insert(it.key(), it.value());
            user->updatedAt = QDateTime::currentDateTimeUtc();
            saveUser(*user);
        }
        return Reply::json(userJson(caller.userId));
    }
    if (path == QLatin1String("/logout") && method == QLatin1String("POST")) {
        if (auto failure = requireUser())
            return *failure;
        // A missing scope means global; an unknown scope is refused before any session is revoked.
        const QString scope = request.queryValue(QStringLiteral("scope")).isNull() ? QStringLiteral("global")
                                                                                   : request.queryValue(QStringLiteral("scope"));
        if (scope != QLatin1String("global") && scope != QLatin1String("local") && scope != QLatin1String("others"))
            return authError(request, 400, QStringLiteral("validation_failed"),
                             QStringLiteral("Unsupported logout scope \"%1\"").arg(scope));
        // Iterates a copy of the keys, since revokeSession() removes entries from m_sessions
        // during the loop.
        const QStringList sessionIds = m_sessions.keys();
        for (const QString &id : sessionIds) {
            if (m_sessions.value(id).userId != caller.userId)
                continue;
            const bool self = id == caller.sessionId;
            // global ends every session of the caller, local only the one the token names, others
            // all but that one; sessions of other users are never touched.
            if (scope == QLatin1String("global") || (scope == QLatin1String("local") && self)
                || (scope == QLatin1String("others") && !self))
                revokeSession(id);
        }
        return Reply{204, {}, {}, 0, false};
    }
    if (path == QLatin1String("/user/identities/authorize") && method == QLatin1String("GET")) {
        if (auto failure = requireUser())
            return *failure;
        return authorize(request, caller.userId, true);
    }
    if (path.startsWith(QLatin1String("/user/identities/")) && method == QLatin1String("DELETE")) {
        if (auto failure = requireUser())
            return *failure;
        const QString identityId = path.mid(QStringLiteral("/user/identities/").size());
        // QUuid::fromString gives a null UUID for any text that is not one, which is answered 404.
        if (QUuid::fromString(identityId).isNull())
            return authError(request, 404, QStringLiteral("validation_failed"), QStringLiteral("identity_id must be an UUID"));
        User *user = userById(caller.userId);
        qsizetype index = -1;
        for (qsizetype i = 0; i < user->identities.size(); ++i) {
            if (user->identities[i].identityId == identityId)
                index = i;
        }
        if (index < 0)
            return authError(request, 422, QStringLiteral("identity_not_found"), QStringLiteral("Identity doesn't exist"));
        // This check follows the lookup, so an unknown id gets identity_not_found even for a user
        // with one identity, and a user's last identity can never be removed.
        if (user->identities.size() <= 1)
            return authError(request, 422, QStringLiteral("single_identity_not_deletable"),
                             QStringLiteral("User must have at least 1 identity after unlinking"));
        user->identities.removeAt(index);
        user->updatedAt = QDateTime::currentDateTimeUtc();
        saveUser(*user);
        return Reply::json(QJsonObject{});
    }
    return authError(request, 404, QStringLiteral("not_found"), QStringLiteral("Not Found"));
}

Reply LocalAuth::token(const RecordedRequest &request)
{
    const QString grant = request.queryValue(QStringLiteral("grant_type"));
    QJsonParseError parseError;
    // The body must be a JSON object for every grant, even one then refused as unsupported.
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return authError(request, 400, QStringLiteral("bad_json"), QStringLiteral("Could not parse request body as JSON"));
    const QJsonObject body = document.object();

    if (grant == QLatin1String("password")) {
        const QString email = body.value(QStringLiteral("email")).toString();
        const QString password = body.value(QStringLiteral("password")).toString();
        if (email.isEmpty() && body.value(QStringLiteral("phone")).toString().isEmpty())
            return authError(request, 400, QStringLiteral("validation_failed"), QStringLiteral("missing email or phone"));
        for (const User &user : m_users) {
            // The first user whose email matches in any case and whose hash verifies gets a new
            // session; users without a password are passed over, and every failure gets the same
            // invalid_credentials reply.
            if (user.email.compare(email, Qt::CaseInsensitive) == 0 && !user.password.isEmpty() && verifyPassword(user.password, password))
                return Reply::json(createSession(user.id));
        }
        return authError(request, 400, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials"));
    }

    if (grant == QLatin1String("refresh_token")) {
        const QString refresh = body.value(QStringLiteral("refresh_token")).toString();
        if (refresh.isEmpty())
            return authError(request, 400, QStringLiteral("validation_failed"), QStringLiteral("Refresh token is not valid"));
        auto it = m_refreshTokens.find(refresh);
        // A token whose session was revoked is answered as not found, the same as an unknown one.
        if (it == m_refreshTokens.end() || !m_sessions.contains(it->sessionId))
            return authError(request, 400, QStringLiteral("refresh_token_not_found"),
                             QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        const QString sessionId = it->sessionId;
        const QString userId = m_sessions.value(sessionId).userId;
        // A used token presented again within m_reuseIntervalMs gets the session's current refresh
        // token instead of a new one, so two clients racing on one token end up with the same
        // pair.
        if (it->used) {
            if (QDateTime::currentMSecsSinceEpoch() - it->usedAtMs <= m_reuseIntervalMs)
                return Reply::json(sessionReply(userId, sessionId, m_sessions.value(sessionId).refreshToken));
            // Reuse outside the interval looks like a stolen token: the whole session goes.
            revokeSession(sessionId);
            return authError(request, 400, QStringLiteral("refresh_token_already_used"),
                             QStringLiteral("Invalid Refresh Token: Already Used"));
        }
        // The old token is marked and saved before the next is issued, so its reuse is recognised
        // even after a restart with a store.
        it->used = true;
        it->usedAtMs = QDateTime::currentMSecsSinceEpoch();
        saveRefreshToken(refresh);
        const QString next = newRefreshToken(sessionId);
        return Reply::json(sessionReply(userId, sessionId, next));
    }

    if (grant == QLatin1String("pkce")) {
        const QString code = body.value(QStringLiteral("auth_code")).toString();
        const QString verifier = body.value(QStringLiteral("code_verifier")).toString();
        if (code.isEmpty() || verifier.isEmpty())
            return authError(request, 400, QStringLiteral("validation_failed"),
                             QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
        // The code leads to a flow id; an unknown code, or one whose flow was pruned, gives
        // flow_state_not_found.
        const QString flowId = m_flowByCode.value(code);
        if (flowId.isEmpty() || !m_flows.contains(flowId))
            return authError(request, 404, QStringLiteral("flow_state_not_found"),
                             QStringLiteral("invalid flow state, no valid flow state found"));
        const Flow flow = m_flows.value(flowId);
        // Expiry is checked here as well, since pruneFlows() runs only on the next /authorize.
        if (QDateTime::currentMSecsSinceEpoch() - flow.createdMs > kFlowLifetimeMs) {
            m_flows.remove(flowId);
            m_flowByCode.remove(code);
            return authError(request, 422, QStringLiteral("flow_state_expired"),
                             QStringLiteral("invalid flow state, flow state has expired"));
        }
        if (flow.code.isEmpty() || flow.subject.isEmpty())
            return authError(request, 404, QStringLiteral("flow_state_not_found"),
                             QStringLiteral("invalid flow state, no valid flow state found"));
        // The S256 check: the base64url of the verifier's SHA-256 digest must equal the saved
        // challenge.
        const QString derived = QString::fromLatin1(base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
        if (derived != flow.challenge)
            return authError(request, 400, QStringLiteral("bad_code_verifier"),
                             QStringLiteral("code challenge does not match previously saved code verifier"));
        // Flow and code are consumed before the outcome is known, so a code is exchanged at most
        // once even when linking fails below.
        m_flows.remove(flowId);
        m_flowByCode.remove(code);
        // The session of whoever signed in at this flow's provider step, and nobody else's.
        QString userId = identityOwner(flow.provider, flow.subject);
        // A linking flow attaches the subject to the user who started it unless another user owns
        // it; a subject that user already owns needs no new identity.
        if (!flow.linkUserId.isEmpty()) {
            User *user = userById(flow.linkUserId);
            if (!user)
                return authError(request, 404, QStringLiteral("user_not_found"), QStringLiteral("User not found"));
            if (!userId.isEmpty() && userId != flow.linkUserId)
                return authError(request, 422, QStringLiteral("identity_already_exists"),
                                 QStringLiteral("Identity is already linked to another user"));
            if (userId.isEmpty()) {
                user->identities.append(makeIdentity(*user, flow.provider,
                                                     QJsonObject{{QStringLiteral("sub"), flow.subject},
                                                                 {QStringLiteral("email_verified"), true}}));
                user->updatedAt = QDateTime::currentDateTimeUtc();
                saveUser(*user);
            }
            userId = flow.linkUserId;
        } else if (userId.isEmpty()) {
            // A sign-in flow whose subject nobody owns creates a new user.
            userId = signUp(flow.provider, flow.subject);
        }
        QJsonObject session = createSession(userId);
        session.insert(QStringLiteral("provider_token"), QStringLiteral("local-provider-token-") + newUuid());
        return Reply::json(session);
    }

    return authError(request, 400, QStringLiteral("validation_failed"), QStringLiteral("unsupported_grant_type"));
}

Reply LocalAuth::authorize(const RecordedRequest &request, const QString &linkUserId, bool linking)
{
    const QString provider = request.queryValue(QStringLiteral("provider"));
    if (!validProvider(provider))
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("Unsupported provider: Provider %1 could not be found").arg(provider.left(64)));
    const QString challenge = request.queryValue(QStringLiteral("code_challenge"));
    // The method is lower-cased, so S256 and s256 are both accepted.
    const QString method = request.queryValue(QStringLiteral("code_challenge_method")).toLower();
    // Challenge and method must come together; the order of the checks decides which error a
    // partial request sees.
    if (challenge.isEmpty() != method.isEmpty())
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("code challenge method and code challenge must both be present or both absent"));
    // This stand-in serves only the PKCE flow the desktop app uses, with S256: a "plain"
    // challenge is the verifier itself, which anyone who saw the address could exchange.
    if (challenge.isEmpty())
        return authError(request, 400, QStringLiteral("validation_failed"), QStringLiteral("PKCE flow requires a code challenge"));
    if (method != QLatin1String("s256"))
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("unsupported code challenge method: only S256 is accepted"));
    if (!validChallenge(challenge))
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("code challenge must be 43 to 128 characters of [A-Za-z0-9._~-]"));

    // Pruning before the insert keeps m_flows below kMaxFlows.
    pruneFlows();
    Flow flow;
    flow.provider = provider;
    flow.challenge = challenge;
    // An address the project does not know gets the site's own, as the hosted auth falls back:
    // the code never goes where the project did not send it.
    flow.redirectTo = request.queryValue(QStringLiteral("redirect_to"));
    // An empty or unknown redirect_to falls back to the backend's root, so the callback can only
    // reach a registered, same-origin or loopback address.
    if (!allowedRedirect(flow.redirectTo))
        flow.redirectTo = m_baseUrl().toString() + QLatin1Char('/');
    flow.linkUserId = linkUserId;
    flow.createdMs = QDateTime::currentMSecsSinceEpoch();
    const QString flowId = newUuid();
    m_flows.insert(flowId, flow);

    // Linking is requested by the app with its bearer, not by the browser, so the flow is handed
    // back as an address for the browser to open: as JSON with skip_http_redirect=true, else as a
    // 302.
    if (linking) {
        // The app gets the provider's page; the browser opens it with its own cookies.
        QUrl providerUrl = m_baseUrl();
        providerUrl.setPath(QStringLiteral("/auth/v1/oauth/continue"));
        providerUrl.setQuery(QStringLiteral("flow=") + flowId);
        if (request.queryValue(QStringLiteral("skip_http_redirect")) == QLatin1String("true"))
            return Reply::json(QJsonObject{{QStringLiteral("url"), providerUrl.toString()}});
        return Reply{302, {{"Location", providerUrl.toEncoded()}}, {}, 0, false};
    }
    // A sign-in's /authorize is the browser's own request: the provider's step happens at once.
    return providerStep(flowId, request);
}

Reply LocalAuth::continueFlow(const RecordedRequest &request)
{
    return providerStep(request.queryValue(QStringLiteral("flow")), request);
}

// The provider's page: the browser's provider account (its cookie), or a new one, signs in; the
// flow takes that account and a code, once, and the browser goes back to the flow's address.
Reply LocalAuth::providerStep(const QString &flowId, const RecordedRequest &browser)
{
    auto it = m_flows.find(flowId);
    // A flow takes its provider step once: afterwards its code is set and a second visit is
    // refused, as is an unknown or expired flow.
    if (it == m_flows.end() || !it->code.isEmpty()
        || QDateTime::currentMSecsSinceEpoch() - it->createdMs > kFlowLifetimeMs)
        return authError(browser, 404, QStringLiteral("flow_state_not_found"), QStringLiteral("invalid flow state, no valid flow state found"));
    const std::optional<QString> known = cookieSubject(browser, it->provider);
    // A browser without a valid cookie signs in as a new random subject of eighteen digits, two
    // nine-digit draws joined.
    const QString subject = known ? *known : QString::number(QRandomGenerator::system()->bounded(100000000, 999999999))
                                                 + QString::number(QRandomGenerator::system()->bounded(100000000, 999999999));
    QUrl target(it->redirectTo);
    QUrlQuery query(target);
    const QString owner = identityOwner(it->provider, subject);
    // Linking a subject another user owns fails here, at the browser, and the flow is discarded so
    // no code is ever issued for it.
    if (!it->linkUserId.isEmpty() && !owner.isEmpty() && owner != it->linkUserId) {
        // The callback's error, in the query and the fragment, as the hosted auth sends it.
        const QList<QPair<QString, QString>> error{{QStringLiteral("error"), QStringLiteral("server_error")},
                                                   {QStringLiteral("error_code"), QStringLiteral("identity_already_exists")},
                                                   {QStringLiteral("error_description"), QStringLiteral("Identity is already linked to another user")}};
        m_flows.erase(it);
        for (const auto &[name, value] : error)
            query.addQueryItem(name, value);
        target.setQuery(query);
        QUrlQuery fragment;
        fragment.setQueryItems(error);
        fragment.addQueryItem(QStringLiteral("sb"), QString());
        // The error goes into both the query and the fragment, the fragment ending with an empty
        // sb item.
        target.setFragment(fragment.toString(QUrl::FullyEncoded), QUrl::StrictMode);
        return Reply{302, {{"Location", target.toEncoded()}}, {}, 0, false};
    }
    it->subject = subject;
    it->code = newUuid();
    // m_flowByCode lets token() find the flow from the code alone.
    m_flowByCode.insert(it->code, flowId);
    query.addQueryItem(QStringLiteral("code"), it->code);
    target.setQuery(query);
    Reply reply{302, {{"Location", target.toEncoded()}}, {}, 0, false};
    // A new subject is kept in a signed cookie for 31536000 seconds, a year, scoped to /auth/v1,
    // so the same browser signs in as the same account next time.
    if (!known)
        reply.headers.append({"Set-Cookie", providerCookieName(it->provider) + '=' + cookieValue(it->provider, subject)
                                                + "; Path=/auth/v1; Max-Age=31536000; HttpOnly; SameSite=Lax"});
    return reply;
}

// Passwords are kept as salted PBKDF2-SHA256 digests, never as given. A store on disk gets many
// rounds; the in-memory backend of the tests few, since nothing of it outlives the process.
QString LocalAuth::hashPassword(const QString &password) const
{
    // An empty password stores no hash, which verifyPassword() never accepts.
    if (password.isEmpty())
        return QString();
    // The round count goes into the stored text, so hashes made with either count stay verifiable.
    const int rounds = m_store ? 20000 : 1;
    const QByteArray salt = randomBytes(16);
    const QByteArray digest = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, rounds, 32);
    // Four $-separated fields: scheme, rounds, base64 salt and base64 digest, which
    // verifyPassword() splits back apart.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3").arg(rounds).arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(digest.toBase64()));
}

bool LocalAuth::verifyPassword(const QString &stored, const QString &given)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256") || given.isEmpty())
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    // Rounds and digest length come from the stored text, so verification follows whatever
    // parameters the hash was made with.
    const QByteArray digest = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, given.toUtf8(), salt, parts[1].toInt(),
                                                                 quint64(expected.size()));
    // An empty derivation never matches, even an empty expected digest.
    return !digest.isEmpty() && digest == expected;
}

void LocalAuth::attachStore(LocalStore *store)
{
    m_store = store;
    if (!store)
        return;
    // The first instance on a store saves its random secret; later ones adopt it, so tokens and
    // provider cookies stay valid across restarts.
    const QString secret = store->meta(QStringLiteral("jwt_secret"));
    if (secret.isEmpty())
        store->setMeta(QStringLiteral("jwt_secret"), QString::fromLatin1(m_secret.toBase64()));
    else
        m_secret = QByteArray::fromBase64(secret.toLatin1());
    // load() merges the stored records over whatever was created in memory before the store was
    // attached.
    load();
}

void LocalAuth::begin()
{
    // Flows are never persisted, so they are snapshotted in memory for rollback().
    m_flowsAtBegin = m_flows;
    m_flowByCodeAtBegin = m_flowByCode;
}

void LocalAuth::rollback()
{
    m_flows = m_flowsAtBegin;
    m_flowByCode = m_flowByCodeAtBegin;
    // Without a store there is nothing to reload, so users, sessions and tokens keep what changed
    // since begin().
    if (!m_store)
        return;
    // With a store, memory is cleared and rebuilt from what the store now holds.
    m_users.clear();
    m_sessions.clear();
    m_refreshTokens.clear();
    load();
}

void LocalAuth::load()
{
    LocalStore *store = m_store;
    // Needs m_store; attachStore() and rollback() call it only with one set.
    for (const auto &[id, data] : store->records(QStringLiteral("user"))) {
        User user;
        user.id = id;
        user.email = data.value(QStringLiteral("email")).toString();
        user.password = data.value(QStringLiteral("password")).toString();
        user.userMetadata = data.value(QStringLiteral("user_metadata")).toObject();
        user.createdAt = parseTime(data.value(QStringLiteral("created_at")));
        user.updatedAt = parseTime(data.value(QStringLiteral("updated_at")));
        user.lastSignInAt = parseTime(data.value(QStringLiteral("last_sign_in_at")));
        for (const QJsonValue &value : data.value(QStringLiteral("identities")).toArray()) {
            const QJsonObject object = value.toObject();
            Identity identity;
            identity.identityId = object.value(QStringLiteral("identity_id")).toString();
            identity.providerId = object.value(QStringLiteral("provider_id")).toString();
            identity.provider = object.value(QStringLiteral("provider")).toString();
            identity.data = object.value(QStringLiteral("data")).toObject();
            identity.createdAt = parseTime(object.value(QStringLiteral("created_at")));
            identity.lastSignInAt = parseTime(object.value(QStringLiteral("last_sign_in_at")));
            user.identities.append(identity);
        }
        // A stored user replaces any in-memory user of the same id, keeping ids unique.
        m_users.removeIf([&userId = user.id](const User &existing) { return existing.id == userId; });
        m_users.append(user);
    }
    for (const auto &[id, data] : store->records(QStringLiteral("session")))
        m_sessions.insert(id, Session{data.value(QStringLiteral("user_id")).toString(), data.value(QStringLiteral("refresh_token")).toString()});
    for (const auto &[token, data] : store->records(QStringLiteral("refresh_token"))) {
        RefreshToken refresh{data.value(QStringLiteral("session_id")).toString()};
        refresh.used = data.value(QStringLiteral("used")).toBool();
        // A token saved without used_at_ms reads as used at 0, far outside any reuse interval.
        refresh.usedAtMs = data.value(QStringLiteral("used_at_ms")).toInteger();
        m_refreshTokens.insert(token, refresh);
    }
}

void LocalAuth::saveUser(const User &user)
{
    if (!m_store)
        return;
    QJsonArray identities;
    for (const Identity &identity : user.identities)
        identities.append(QJsonObject{{QStringLiteral("identity_id"), identity.identityId},
                                      {QStringLiteral("provider_id"), identity.providerId},
                                      {QStringLiteral("provider"), identity.provider},
                                      {QStringLiteral("data"), identity.data},
                                      {QStringLiteral("created_at"), iso(identity.createdAt)},
                                      {QStringLiteral("last_sign_in_at"), iso(identity.lastSignInAt)}});
    // Writes the whole user each time, identities included, keyed by id; the password field holds
    // only the digest text.
    m_store->putRecord(QStringLiteral("user"), user.id,
                       QJsonObject{{QStringLiteral("email"), user.email},
                                   {QStringLiteral("password"), user.password},
                                   {QStringLiteral("user_metadata"), user.userMetadata},
                                   {QStringLiteral("identities"), identities},
                                   {QStringLiteral("created_at"), iso(user.createdAt)},
                                   {QStringLiteral("updated_at"), iso(user.updatedAt)},
                                   {QStringLiteral("last_sign_in_at"), iso(user.lastSignInAt)}});
}

void LocalAuth::saveSession(const QString &sessionId)
{
    // Does nothing for a session already revoked, so a late save cannot bring it back.
    if (!m_store || !m_sessions.contains(sessionId))
        return;
    const Session &session = m_sessions[sessionId];
    m_store->putRecord(QStringLiteral("session"), sessionId,
                       QJsonObject{{QStringLiteral("user_id"), session.userId}, {QStringLiteral("refresh_token"), session.refreshToken}});
}

void LocalAuth::saveRefreshToken(const QString &token)
{
    if (!m_store || !m_refreshTokens.contains(token))
        return;
    const RefreshToken &refresh = m_refreshTokens[token];
    m_store->putRecord(QStringLiteral("refresh_token"), token,
                       QJsonObject{{QStringLiteral("session_id"), refresh.sessionId},
                                   {QStringLiteral("used"), refresh.used},
                                   {QStringLiteral("used_at_ms"), refresh.usedAtMs}});
}

// Creates a profiles row for a newly signed-up user when the schema has a profiles table with a
// user_id column; a user who already has a row is left alone.
void insertSignUpProfile(LocalTables &tables, const QString &userId, const QJsonObject &identityData)
{
    const LocalTables::Data::Table *profiles = tables.data().table(QStringLiteral("profiles"));
    if (!profiles || !profiles->hasColumn(QStringLiteral("user_id")))
        return;
    const QString email = identityData.value(QStringLiteral("email")).toString();
    QString displayName;
    // full_name wins over name; with neither, the email's part before @ becomes the display name.
    for (const char *claim : {"full_name", "name"}) {
        displayName = identityData.value(QLatin1String(claim)).toString().trimmed();
        if (!displayName.isEmpty())
            break;
    }
    if (displayName.isEmpty())
        displayName = email.section(QLatin1Char('@'), 0, 0);

    QSet<QString> handles;
    // One pass both finds an existing row for the user and gathers the handles already taken.
    for (const QJsonValue &row : tables.rows(QStringLiteral("profiles"))) {
        const QJsonObject object = row.toObject();
        if (object.value(QStringLiteral("user_id")).toString() == userId)
            return;
        handles.insert(object.value(QStringLiteral("handle")).toString());
    }
    QString base = email.section(QLatin1Char('@'), 0, 0).toLower();
    // Handle base: the email's local part lower-cased, every character that is not an ASCII letter
    // or digit turned into _, so Jo.Doe+x becomes jo_doe_x.
    for (QChar &c : base) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80))
            c = u'_';
    }
    // An empty local part falls back to user.
    if (base.isEmpty())
        base = QStringLiteral("user");
    QString handle = base;
    // A taken handle gets a numeric suffix from 2 up: with jo and jo_2 taken, the new handle is
    // jo_3.
    for (int suffix = 2; handles.contains(handle); ++suffix)
        handle = base + QLatin1Char('_') + QString::number(suffix);

    QJsonObject row{{QStringLiteral("user_id"), userId}, {QStringLiteral("display_name"), displayName}};
    // The handle is written only when the table has a handle column; user_id and display_name
    // always are.
    if (profiles->hasColumn(QStringLiteral("handle")))
        row.insert(QStringLiteral("handle"), handle);
    tables.insert(QStringLiteral("profiles"), row);
}

} // namespace kestro::localbackend::detail
