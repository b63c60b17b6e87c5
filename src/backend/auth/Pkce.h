#pragma once

#include <QString>

namespace kestro::backend {

// A PKCE pair: the secret verifier kept by the client and the S256 challenge sent with the
// authorization request.
struct Pkce {
    QString verifier;    // 86 characters of base64url (64 random bytes)
    QString challenge;   // base64url of SHA-256 over the verifier, no padding (43 characters)

    static Pkce generate();
    static QString challengeFor(const QString &verifier);
};

} // namespace kestro::backend
