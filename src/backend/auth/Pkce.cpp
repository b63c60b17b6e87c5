/*
 * Builds a PKCE verifier from system randomness and derives its S256 challenge. Both generate()
 * and challengeFor() go through the same hashing, so a challenge recomputed later for a stored
 * verifier matches the one first sent.
 */
#include "backend/auth/Pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace kestro::backend {

QString Pkce::challengeFor(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

Pkce Pkce::generate()
{
    QByteArray random(64, Qt::Uninitialized);
    // The 64 bytes are filled as 16 words of 32 bits, so the buffer size has to stay a multiple of
    // 4 for every byte to be written.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    Pkce pkce;
    pkce.verifier = QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    pkce.challenge = challengeFor(pkce.verifier);
    return pkce;
}

} // namespace kestro::backend
