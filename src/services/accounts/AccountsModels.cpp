/*
 * Maps the OAuth provider enum to and from the backend's provider text and display names, and
 * looks up identities in a linked-accounts snapshot by that text.
 */
#include "services/accounts/AccountsModels.h"

namespace kestro {

QString rawValue(AuthOAuthProvider provider)
{
    // Google breaks out to the shared return, so any value other than Apple maps to "google".
    switch (provider) {
    case AuthOAuthProvider::Apple:
        return QStringLiteral("apple");
    case AuthOAuthProvider::Google:
        break;
    }
    return QStringLiteral("google");
}

std::optional<AuthOAuthProvider> authOAuthProviderFromRaw(const QString &raw)
{
    // Inverts rawValue by trying every provider that allAuthOAuthProviders lists; a provider
    // absent from that list is never parsed.
    for (AuthOAuthProvider provider : allAuthOAuthProviders()) {
        if (rawValue(provider) == raw)
            return provider;
    }
    return std::nullopt;
}

QString displayName(AuthOAuthProvider provider)
{
    switch (provider) {
    case AuthOAuthProvider::Apple:
        return QStringLiteral("Apple");
    case AuthOAuthProvider::Google:
        break;
    }
    return QStringLiteral("Google");
}

QList<AuthOAuthProvider> allAuthOAuthProviders()
{
    return {AuthOAuthProvider::Google, AuthOAuthProvider::Apple};
}

std::optional<LinkedIdentity> LinkedAccountsSnapshot::identity(AuthOAuthProvider provider) const
{
    const QString raw = rawValue(provider);
    for (const LinkedIdentity &candidate : identities) {
        if (candidate.provider == raw)
            return candidate;
    }
    return std::nullopt;
}

bool LinkedAccountsSnapshot::hasProvider(const QString &providerText) const
{
    for (const LinkedIdentity &candidate : identities) {
        if (candidate.provider == providerText)
            return true;
    }
    return false;
}

} // namespace kestro
