#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kestro::backend {

// One sign-in method of a user. `identityId` is the identity row's UUID (what unlinking takes);
// `id` is the provider's own subject for the user.
struct Identity {
    QString identityId;
    QString id;
    QString userId;
    QString provider;
    std::optional<QString> email;
    QJsonObject identityData;

    static Identity fromJson(const QJsonObject &object);   // throws DecodeError
};

struct User {
    QString id;
    std::optional<QString> email;
    std::optional<QString> phone;
    QJsonObject appMetadata;
    QJsonObject userMetadata;
    // Absent when the reply carried no list.
    std::optional<QList<Identity>> identities;
    QJsonObject json;   // the whole object as received

    static User fromJson(const QJsonObject &object);   // throws DecodeError
};

// The signed-in state the auth server hands out, kept as received (the stored form).
struct Session {
    QString accessToken;
    QString tokenType;
    QString refreshToken;
    qint64 expiresIn = 0;
    qint64 expiresAt = 0;   // Unix seconds
    std::optional<QString> providerToken;
    std::optional<QString> providerRefreshToken;
    User user;
    QJsonObject json;

    // Reads a token reply; fills expires_at from expires_in when the server left it out.
    static Session fromJson(const QJsonObject &object, qint64 nowSeconds);   // throws DecodeError
    // The stored form: the reply with expires_at filled in.
    QJsonObject toJson() const { return json; }

    bool isExpired(qint64 nowSeconds) const { return expiresAt <= nowSeconds; }
};

} // namespace kestro::backend
