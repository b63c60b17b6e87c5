/*
 * Implements the music layer for Linux: consent is a flag in the user defaults, catalog lookups go
 * to the web API with a server token, and the application player only records queue, time and
 * status, refusing to play. catalogSongs builds its URL from the storefront, fetches through
 * dataRequest, then decodes and trims the reply; dataRequest awaits the token before every
 * request.
 */
#include "platform/musickit/LinuxMusicKit.h"

#include "base/Cancellation.h"
#include "base/Config.h"
#include "base/Log.h"
#include "base/UserDefaults.h"

#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace kestro::musickit {

namespace {

// The storefront the system's music layer would use: the device's country.
QString storefrontFor(const MusicKit &kit)
{
    // currentCountryCode throws when the locale has no territory; that failure is logged and
    // swallowed so a storefront is always returned, with "jp" as the fallback.
    try {
        // The locale gives uppercase codes such as "JP"; the storefront path takes them in
        // lowercase.
        const QString code = kit.currentCountryCode().toLower();
        if (!code.isEmpty())
            return code;
    } catch (...) {
        log::dropped(log::appleMusic(), "reading the country code for the storefront");
    }
    return QStringLiteral("jp");
}

} // namespace

QString LinuxApplicationMusicPlayer::unavailableText()
{
    return QStringLiteral("Full-length Apple Music playback is not available on this platform");
}

QCoro::Task<void> LinuxApplicationMusicPlayer::prepareToPlay()
{
    co_return;
}

QCoro::Task<void> LinuxApplicationMusicPlayer::play()
{
    m_status = PlaybackStatus::Stopped;
    throw PlatformError(unavailableText(), QString::fromUtf8(PlatformError::musicKitDomain), 1);
    co_return;
}

void LinuxApplicationMusicPlayer::pause()
{
    // Only a playing player becomes paused; a stopped one stays stopped.
    if (m_status == PlaybackStatus::Playing)
        m_status = PlaybackStatus::Paused;
}

void LinuxApplicationMusicPlayer::stop()
{
    m_status = PlaybackStatus::Stopped;
    m_time = 0;
}

LinuxMusicKit::LinuxMusicKit(UserDefaults &defaults, QNetworkAccessManager &network, TokenProvider serverToken)
    : m_defaults(&defaults)
    , m_network(&network)
    , m_serverToken(std::move(serverToken))
{
}

AuthorizationStatus LinuxMusicKit::authorizationStatus() const
{
    // Only Authorized or NotDetermined ever come back; there is no denied state on this platform.
    return m_defaults->value(QString::fromUtf8(consentKey), false).toBool() ? AuthorizationStatus::Authorized
                                                                             : AuthorizationStatus::NotDetermined;
}

QCoro::Task<AuthorizationStatus> LinuxMusicKit::requestAuthorization()
{
    // Connecting from the application is the consent itself; there is no system dialog here.
    m_defaults->setValue(QString::fromUtf8(consentKey), true);
    m_defaults->sync();
    co_return AuthorizationStatus::Authorized;
}

void LinuxMusicKit::withdrawAuthorization()
{
    m_defaults->remove(QString::fromUtf8(consentKey));
    m_defaults->sync();
}

QCoro::Task<Subscription> LinuxMusicKit::currentSubscription()
{
    // Neither playing catalog content nor subscribing is possible here.
    co_return Subscription{false, false};
}

QCoro::Task<QList<Song>> LinuxMusicKit::catalogSongs(QString id, int limit)
{
    const QString storefront = storefrontFor(*this);
    QUrl url(Config::appleMusicApiUrl() + QStringLiteral("/v1/catalog/") + storefront + QStringLiteral("/songs"));
    // The whole id is percent-encoded as one value, so a reserved character such as a comma
    // becomes %2C rather than separating ids.
    url.setQuery(QStringLiteral("ids=") + QString::fromLatin1(QUrl::toPercentEncoding(id)));
    auto pending = dataRequest(url, 60000);
    const QByteArray body = co_await std::move(pending);
    QList<Song> songs = decodeCatalogSongs(body);
    // A negative limit keeps every song; limit 1 with two songs in the reply keeps the first.
    if (limit >= 0 && songs.size() > limit)
        songs.resize(limit);
    co_return songs;
}

QCoro::Task<QByteArray> LinuxMusicKit::dataRequest(QUrl url, int timeoutMs)
{
    auto pendingToken = m_serverToken();
    const QString token = co_await std::move(pendingToken);
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    // The deleter hands the reply to deleteLater when the coroutine leaves this scope, whether it
    // returns or throws.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(m_network->get(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    co_await awaitReply(reply.get());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    // Status 0 with an error means no HTTP answer came at all, which is reported as a network
    // error rather than an HTTP status.
    if (status == 0 && reply->error() != QNetworkReply::NoError)
        throw NetworkError::fromReply(*reply, false);
    // Any answer outside 200–299, for instance 404, throws with the status as the error's code.
    if (status < 200 || status > 299)
        throw PlatformError(QStringLiteral("The Apple Music web API answered HTTP %1").arg(status),
                            QString::fromUtf8(PlatformError::musicKitDomain), status);
    co_return body;
}

QString LinuxMusicKit::currentCountryCode() const
{
    const QLocale locale = QLocale::system();
    const QString code = locale.territory() == QLocale::AnyTerritory ? QString()
                                                                      : QLocale::territoryToCode(locale.territory());
    if (code.isEmpty())
        throw PlatformError(QStringLiteral("The country code of this device is unknown"),
                            QString::fromUtf8(PlatformError::musicKitDomain), 2);
    return code;
}

} // namespace kestro::musickit
