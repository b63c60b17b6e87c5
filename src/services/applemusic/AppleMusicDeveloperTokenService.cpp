/*
 * Fetches and keeps Apple Music developer tokens, one per audience. token first checks that
 * audience's kept token against the replaceable clock with a skew margin. Otherwise it invokes the
 * backend function, passing the audience both in a header and in the JSON body, parses the reply
 * through Response and saves a complete token with store. Every outcome (cached hit, fresh token
 * or failure) is written to lastProbeDetail. store and setLastProbeDetail emit their change
 * signals only when a value really changes. Any failure except cancellation is folded into one
 * detail text and thrown as AppleMusicError::developerToken.
 */
#include "services/applemusic/AppleMusicDeveloperTokenService.h"

#include "backend/BackendClient.h"
#include "backend/functions/FunctionsClient.h"
#include "base/Json.h"
#include "services/applemusic/AppleMusicError.h"

#include <QDateTime>
#include <QJsonObject>

namespace kestro {

namespace {

// The reply of "issue-dev-token"; every key optional.
struct Response {
    // Each field is filled only when its key is present with the right type, as read by
    // json::optional.
    std::optional<QString> token;
    std::optional<qint64> expiresAt;
    std::optional<QString> audience;
    std::optional<QString> error;
    std::optional<QString> message;

    static Response fromJson(const QJsonValue &value)
    {
        if (!value.isObject())
            throw DecodeError(QStringLiteral("the issue-dev-token reply is not a JSON object"));
        const QJsonObject object = value.toObject();
        Response response;
        response.token = json::optional<QString>(object, QStringLiteral("token"));
        response.expiresAt = json::optional<qint64>(object, QStringLiteral("expiresAt"));
        response.audience = json::optional<QString>(object, QStringLiteral("audience"));
        response.error = json::optional<QString>(object, QStringLiteral("error"));
        response.message = json::optional<QString>(object, QStringLiteral("message"));
        return response;
    }
};

} // namespace

QString toText(DeveloperTokenAudience audience)
{
    return audience == DeveloperTokenAudience::Browser ? QStringLiteral("browser") : QStringLiteral("server");
}

AppleMusicDeveloperTokenService::AppleMusicDeveloperTokenService(backend::BackendClient &client, QObject *parent)
    : QObject(parent)
    , m_client(&client)
    , m_now([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

QCoro::Task<QString> AppleMusicDeveloperTokenService::token(DeveloperTokenAudience audience)
{
    const qint64 now = m_now();
    const QString audienceText = toText(audience);
    const bool browser = audience == DeveloperTokenAudience::Browser;
    const std::optional<QString> cached = browser ? m_cachedBrowserToken : m_cachedServerToken;
    const qint64 cachedExpiry = browser ? m_cachedBrowserExpiresAt : m_cachedServerExpiresAt;
    // A kept token serves only while now + 300 is below its expiry. With expiresAt 10000 it serves
    // until now is 9699; from 9700 on, a new one is requested. An empty slot never passes because
    // cached has no value.
    if (cached && now + m_skewSeconds < cachedExpiry) {
        setLastProbeDetail(QStringLiteral("ok ") + audienceText + QStringLiteral(" (cached, expiresAt=")
                           + QString::number(cachedExpiry) + QLatin1Char(')'));
        co_return *cached;
    }

    backend::InvokeOptions options;
    options.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    options.headers.append({QByteArrayLiteral("x-apple-music-audience"), audienceText.toUtf8()});
    const QJsonObject body{{QStringLiteral("audience"), audienceText}};

    QString detail;
    try {
        auto pending = m_client->functions().invokeJson(QStringLiteral("issue-dev-token"), body, options);
        const QJsonValue reply = co_await std::move(pending);
        const Response response = Response::fromJson(reply);
        // Both token and expiresAt must be present. A reply carrying only one is a failure, and
        // nothing is stored.
        if (response.token && response.expiresAt) {
            store(audience, *response.token, *response.expiresAt);
            setLastProbeDetail(QStringLiteral("ok ") + response.audience.value_or(audienceText)
                               + QStringLiteral(" (expiresAt=") + QString::number(*response.expiresAt)
                               + QLatin1Char(')'));
            co_return *response.token;
        }
        // message is preferred over error, and error over the generic text.
        detail = response.message ? *response.message
               : response.error   ? *response.error
                                  : QStringLiteral("Invalid issue-dev-token response");
    } catch (const backend::FunctionsError &error) {
        const QString text = QString::fromUtf8(error.body());
        // Text that is not UTF-8 counts as no text.
        const bool valid = text.toUtf8() == error.body();
        // For example, status 500 with body "oops" gives "HTTP 500: oops"; at most 160 characters
        // of a valid body are kept.
        detail = QStringLiteral("HTTP ") + QString::number(error.status()) + QStringLiteral(": ")
               + (valid ? text.left(160) : QString());
    } catch (const KestroError &error) {
        // Cancellation passes through as it is, leaving lastProbeDetail untouched, so callers see
        // a cancellation rather than a token failure.
        if (error.isCancellation())
            throw;
        detail = error.description();
    }
    setLastProbeDetail(QStringLiteral("fail ") + audienceText + QStringLiteral(": ") + detail);
    throw AppleMusicError::developerToken(detail);
}

void AppleMusicDeveloperTokenService::store(DeveloperTokenAudience audience, const QString &token, qint64 expiresAt)
{
    // References into the chosen audience's pair of fields, so one path updates either the browser
    // or the server slot.
    std::optional<QString> &slot = audience == DeveloperTokenAudience::Browser ? m_cachedBrowserToken : m_cachedServerToken;
    qint64 &expiry = audience == DeveloperTokenAudience::Browser ? m_cachedBrowserExpiresAt : m_cachedServerExpiresAt;
    // Storing the same token and expiry again emits nothing, so cachedTokensChanged fires only on
    // real changes.
    if (slot == token && expiry == expiresAt)
        return;
    slot = token;
    expiry = expiresAt;
    emit cachedTokensChanged();
}

void AppleMusicDeveloperTokenService::setLastProbeDetail(const QString &detail)
{
    if (m_lastProbeDetail == detail)
        return;
    m_lastProbeDetail = detail;
    emit lastProbeDetailChanged();
}

} // namespace kestro
