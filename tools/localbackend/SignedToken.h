#pragma once

// Tokens in the compact JWT form (header.payload.signature, base64url), signed with HMAC-SHA256
// under a secret the backend keeps: its access tokens and the Apple Music stand-in's developer
// tokens.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestro::localbackend::detail {

QString signedToken(const QJsonObject &payload, const QByteArray &secret);
// The payload of `token` when it is a well-formed HS256 token signed with `secret`, none otherwise.
// Its claims (the expiry among them) are the caller's to judge.
std::optional<QJsonObject> verifiedPayload(const QByteArray &token, const QByteArray &secret);

} // namespace kestro::localbackend::detail
