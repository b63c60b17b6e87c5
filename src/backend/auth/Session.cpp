/*
 * Decodes the auth server's JSON into Session, User and Identity values. Session::fromJson reads
 * the tokens and the expiry, then passes the required "user" object to User::fromJson, which
 * decodes each "identities" entry with Identity::fromJson. Required keys go through
 * json::required, and the json helpers raise the decode failures. Missing optional keys fall back
 * to empty values. Each object keeps its raw JSON, and the session's copy also gets the resolved
 * expires_at.
 */
#include "backend/auth/Session.h"

#include "base/Json.h"

#include <QJsonArray>

namespace kestro::backend {

Identity Identity::fromJson(const QJsonObject &object)
{
    Identity identity;
    identity.identityId = json::required<QString>(object, QStringLiteral("identity_id"));
    identity.id = json::optional<QString>(object, QStringLiteral("id")).value_or(QString());
    identity.userId = json::optional<QString>(object, QStringLiteral("user_id")).value_or(QString());
    identity.provider = json::required<QString>(object, QStringLiteral("provider"));
    identity.email = json::optional<QString>(object, QStringLiteral("email"));
    identity.identityData = json::optional<QJsonObject>(object, QStringLiteral("identity_data")).value_or(QJsonObject());
    return identity;
}

User User::fromJson(const QJsonObject &object)
{
    User user;
    user.id = json::required<QString>(object, QStringLiteral("id"));
    user.email = json::optional<QString>(object, QStringLiteral("email"));
    // An empty string is treated like an absent one, so callers only need to test the optional.
    if (user.email && user.email->isEmpty())
        user.email.reset();
    user.phone = json::optional<QString>(object, QStringLiteral("phone"));
    if (user.phone && user.phone->isEmpty())
        user.phone.reset();
    user.appMetadata = json::optional<QJsonObject>(object, QStringLiteral("app_metadata")).value_or(QJsonObject());
    user.userMetadata = json::optional<QJsonObject>(object, QStringLiteral("user_metadata")).value_or(QJsonObject());
    // A missing key leaves identities as nullopt, while an empty array gives an empty list. Every
    // entry must be an object, and "identities[]" names the position in any failure.
    if (const auto identities = json::optional<QJsonArray>(object, QStringLiteral("identities"))) {
        QList<Identity> list;
        for (const auto &entry : *identities)
            list.append(Identity::fromJson(json::element<QJsonObject>(entry, QStringLiteral("identities[]"))));
        user.identities = list;
    }
    user.json = object;
    return user;
}

Session Session::fromJson(const QJsonObject &object, qint64 nowSeconds)
{
    Session session;
    session.accessToken = json::required<QString>(object, QStringLiteral("access_token"));
    session.refreshToken = json::required<QString>(object, QStringLiteral("refresh_token"));
    session.tokenType = json::optional<QString>(object, QStringLiteral("token_type")).value_or(QStringLiteral("bearer"));
    session.expiresIn = json::optional<qint64>(object, QStringLiteral("expires_in")).value_or(0);
    const auto expiresAt = json::optional<qint64>(object, QStringLiteral("expires_at"));
    // Some expiry is required: either expires_at itself, or a positive expires_in to compute it
    // from.
    if (!expiresAt && session.expiresIn <= 0)
        json::failKey(QStringLiteral("expires_at"), "is missing");
    // For example, nowSeconds 1000 with expires_in 3600 and no expires_at gives expires_at 4600.
    session.expiresAt = expiresAt.value_or(nowSeconds + session.expiresIn);
    session.providerToken = json::optional<QString>(object, QStringLiteral("provider_token"));
    session.providerRefreshToken = json::optional<QString>(object, QStringLiteral("provider_refresh_token"));
    session.user = User::fromJson(json::required<QJsonObject>(object, QStringLiteral("user")));
    session.json = object;
    // Writing the resolved value back means the stored form always carries expires_at. Decoding it
    // again later then does not depend on the clock at that time.
    session.json.insert(QStringLiteral("expires_at"), session.expiresAt);
    return session;
}

} // namespace kestro::backend
