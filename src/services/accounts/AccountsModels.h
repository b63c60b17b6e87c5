#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestro {

// The signed-in user: the auth user's id and e-mail, and the four fields of the user's "profiles"
// row. The profile fields come from one row read, so they are all present or all absent.
struct AuthSession {
    QUuid userID;
    std::optional<QString> email;
    std::optional<QUuid> profileID;
    std::optional<QString> avatarGradient;
    std::optional<QString> displayName;
    std::optional<QString> handle;

    bool operator==(const AuthSession &) const = default;
};

// The OAuth providers offered for sign-in and linking.
enum class AuthOAuthProvider { Google, Apple };

// "google" / "apple": the backend's provider name and the identity's provider text.
QString rawValue(AuthOAuthProvider provider);
// Exactly "google" or "apple" (case-sensitive); none for any other text.
std::optional<AuthOAuthProvider> authOAuthProviderFromRaw(const QString &raw);
// "Google" / "Apple", for messages.
QString displayName(AuthOAuthProvider provider);
// Google, then Apple.
QList<AuthOAuthProvider> allAuthOAuthProviders();

// One sign-in identity of the user on the backend.
struct LinkedIdentity {
    QUuid id;          // the identity's own id (not the user id)
    QString provider;  // as the backend reports it: "email", "google", "apple", …

    bool operator==(const LinkedIdentity &) const = default;
};

// What the linked-accounts screen shows.
struct LinkedAccountsSnapshot {
    std::optional<QString> email;
    QList<LinkedIdentity> identities;   // in the backend's order

    bool operator==(const LinkedAccountsSnapshot &) const = default;

    // The first identity whose provider text is exactly `provider`'s raw value.
    std::optional<LinkedIdentity> identity(AuthOAuthProvider provider) const;
    // Whether some identity has exactly this provider text ("email", "google", …).
    bool hasProvider(const QString &providerText) const;
};

} // namespace kestro
