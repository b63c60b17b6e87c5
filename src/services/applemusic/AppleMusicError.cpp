/*
 * Builds the Apple Music error cases and turns any exception into a single diagnostic line. Each
 * factory passes its case to the private constructor, along with a case name that goes to
 * UserFacingError. describeError runs the exception through bridge to get a description, domain
 * and code. It brackets the domain and code unless they are the POSIX domain with code 0. It then
 * appends one wrapped error, found by underlyingOf either on a platform error or in a
 * KestroError's stored exception.
 */
#include "services/applemusic/AppleMusicError.h"

#include "platform/musickit/MusicKit.h"

#include <QStringList>

#include <optional>

namespace kestro {

AppleMusicError::AppleMusicError(Case errorCase, const char *caseName, QString message)
    : UserFacingError(QStringLiteral("AppleMusicError"), QString::fromUtf8(caseName), std::move(message))
    , m_case(errorCase)
{
}

AppleMusicError AppleMusicError::developerToken(const QString &detail)
{
    return AppleMusicError(Case::DeveloperToken, "developerToken", QStringLiteral("Edge issue-dev-token: ") + detail);
}

AppleMusicError AppleMusicError::search(const QString &detail)
{
    return AppleMusicError(Case::Search, "search", detail);
}

AppleMusicError AppleMusicError::playback(const QString &detail)
{
    return AppleMusicError(Case::Playback, "playback", detail);
}

AppleMusicError AppleMusicError::noPreview()
{
    return AppleMusicError(Case::NoPreview, "noPreview", QStringLiteral("プレビュー音源がありません"));
}

AppleMusicError AppleMusicError::notAuthorized()
{
    return AppleMusicError(Case::NotAuthorized, "notAuthorized", QStringLiteral("Apple Music の認可が必要です"));
}

namespace {

struct Bridged {
    QString description;
    QString domain;
    qint64 code = 0;
};

// Every error carries a domain and a code in diagnostics, the way the system's error objects do.
Bridged bridge(const std::exception &error)
{
    // Platform errors and AppleMusicError are tested before their broader matches, so their own
    // codes are kept. AppleMusicError must come before its base UserFacingError, whose branch
    // always reports code 0. Anything matched by no branch falls back to what() under the domain
    // "std::exception".
    if (const auto *platform = dynamic_cast<const musickit::PlatformError *>(&error))
        return {platform->description(), platform->domain(), platform->code()};
    if (const auto *am = dynamic_cast<const AppleMusicError *>(&error))
        return {am->description(), am->domain(), qint64(am->errorCase())};
    if (const auto *userFacing = dynamic_cast<const UserFacingError *>(&error))
        return {userFacing->description(), userFacing->domain(), 0};
    if (const auto *backend = dynamic_cast<const BackendError *>(&error))
        return {backend->description(), QStringLiteral("BackendError"), backend->status()};
    if (const auto *network = dynamic_cast<const NetworkError *>(&error))
        return {network->description(), QStringLiteral("NetworkError"), qint64(network->code())};
    if (const auto *decode = dynamic_cast<const DecodeError *>(&error))
        return {decode->description(), QStringLiteral("DecodeError"), 0};
    if (const auto *cancelled = dynamic_cast<const CancelledError *>(&error))
        return {cancelled->description(), QStringLiteral("CancelledError"), 0};
    if (const auto *kestro = dynamic_cast<const KestroError *>(&error))
        return {kestro->description(), QStringLiteral("KestroError"), 0};
    return {QString::fromUtf8(error.what()), QStringLiteral("std::exception"), 0};
}

QString bracketed(const Bridged &bridged)
{
    // For example, a NetworkError with code 5 renders as "[NetworkError 5]".
    return QStringLiteral("[") + bridged.domain + QLatin1Char(' ') + QString::number(bridged.code) + QLatin1Char(']');
}

std::optional<Bridged> underlyingOf(const std::exception &error)
{
    // Only one level is unwrapped: the underlying error's own wrapped error is not followed.
    if (const auto *platform = dynamic_cast<const musickit::PlatformError *>(&error)) {
        if (platform->underlyingError())
            return bridge(*platform->underlyingError());
    }
    if (const auto *kestro = dynamic_cast<const KestroError *>(&error)) {
        if (const std::exception_ptr inner = kestro->underlying()) {
            try {
                // Rethrowing is the way to inspect the stored exception; an inner exception that
                // does not derive from std::exception gives no underlying part.
                std::rethrow_exception(inner);
            } catch (const std::exception &e) {
                return bridge(e);
            } catch (...) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

} // namespace

QString describeError(const std::exception &error)
{
    const Bridged bridged = bridge(error);
    QStringList parts{bridged.description};
    // For example, a DecodeError "bad json" gives "bad json [DecodeError 0]", while a POSIX-domain
    // platform error with code 0 shows only its description.
    if (!(bridged.domain == QLatin1String(musickit::PlatformError::posixDomain) && bridged.code == 0))
        parts.append(bracketed(bridged));
    if (const auto inner = underlyingOf(error))
        parts.append(QStringLiteral("underlying=") + inner->description + QLatin1Char(' ') + bracketed(*inner));
    return parts.join(QLatin1Char(' '));
}

QString describeError(std::exception_ptr error)
{
    // A null pointer gives an empty string, and an exception not derived from std::exception gives
    // "unknown error".
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describeError(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace kestro
