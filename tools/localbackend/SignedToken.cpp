/*
 * Builds and checks compact HS256 tokens. signedToken encodes a fixed header and the payload as
 * compact JSON in unpadded base64url, joins them with a dot and appends the HMAC-SHA256 signature
 * of that text. verifiedPayload recomputes the signature over the first two parts and compares it
 * with the third before decoding anything, then requires the header's alg to be HS256 and returns
 * the decoded payload object.
 */
#include "localbackend/SignedToken.h"

#include <QJsonDocument>
#include <QList>
#include <QMessageAuthenticationCode>

namespace kestro::localbackend::detail {

namespace {

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray signature(const QByteArray &signingInput, const QByteArray &secret)
{
    return base64Url(QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256));
}

std::optional<QJsonObject> decodedObject(const QByteArray &part)
{
    // Decoding aborts on any character outside the base64url alphabet, so a malformed part yields
    // no object instead of partial bytes.
    const auto bytes = QByteArray::fromBase64Encoding(
        part, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    // Valid JSON that is an array or a scalar is refused as well, since callers read claims by
    // key.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Every byte is compared, whatever the first difference, so the time taken tells nothing about
// how much of a forged signature was right.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

QString signedToken(const QJsonObject &payload, const QByteArray &secret)
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QByteArray signingInput = base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
        + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(signingInput + '.' + signature(signingInput, secret));
}

std::optional<QJsonObject> verifiedPayload(const QByteArray &token, const QByteArray &secret)
{
    const QList<QByteArray> parts = token.split('.');
    // A token with two or four dots is refused, as is any check under an empty secret.
    if (parts.size() != 3 || secret.isEmpty())
        return std::nullopt;
    // The signature is checked first, so text that was not signed with this secret is never parsed
    // as JSON. The comparison is on the base64url text.
    if (!sameBytes(signature(parts[0] + '.' + parts[1], secret), parts[2]))
        return std::nullopt;
    const auto header = decodedObject(parts[0]);
    if (!header || header->value(QStringLiteral("alg")).toString() != QLatin1String("HS256"))
        return std::nullopt;
    return decodedObject(parts[1]);
}

} // namespace kestro::localbackend::detail
