/*
 * Resolves a catalog id to the music layer's song by trying three strategies in turn and keeping
 * why each one failed. resolveCatalogSong sets the order: edgeAttempt for each storefront, then
 * one structured catalog request, then dataAttempt for each storefront. Each attempt walks
 * songAddresses and returns an Attempt that holds either the first decoded song or its last
 * failure. Every await goes through m_lifetime, so an answer that arrives after the lookup is gone
 * ends the chain as cancelled instead of continuing it.
 */
#include "services/applemusic/CatalogSongLookup.h"

#include "backend/BackendClient.h"
#include "base/Cancellation.h"
#include "base/Config.h"
#include "base/Log.h"
#include "services/applemusic/AppleMusicDeveloperTokenService.h"
#include "services/applemusic/AppleMusicError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <memory>
#include <optional>

namespace kestro {

using musickit::Song;

namespace {

// Sixty seconds, used both as the transfer timeout of edge requests and as the timeout passed to
// the music layer's data request.
constexpr int kTimeoutMs = 60000;

// The label holds the prefix plus the encoded path and query, never the host, e.g. "EdgeJWT "
// followed by a path ending in /songs?ids=123.
QString labelFor(const QString &prefix, const QUrl &url)
{
    QString label = prefix + url.path(QUrl::FullyEncoded);
    if (url.hasQuery())
        label += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    return label;
}

// A reply body as a song; throws AppleMusicError::playback naming the label.
Song decodeSong(const QString &label, const QByteArray &body)
{
    if (body.isEmpty())
        throw AppleMusicError::playback(label + QStringLiteral(": empty body"));
    QList<Song> songs;
    try {
        // Decode errors are rewrapped as playback errors that carry the label and a body excerpt,
        // so the final message in resolveCatalogSong shows which address failed.
        songs = musickit::decodeCatalogSongs(body);
    } catch (const std::exception &error) {
        throw AppleMusicError::playback(label + QStringLiteral(": decode failed ") + describeError(error)
                                        + QStringLiteral(" body=") + CatalogSongLookup::bodyText(body));
    }
    if (songs.isEmpty())
        throw AppleMusicError::playback(label + QStringLiteral(": 0 items after MusicCatalogResourceResponse decode body=")
                                        + CatalogSongLookup::bodyText(body));
    // A response may hold several songs; only the first is returned.
    return songs.first();
}

} // namespace

// One storefront's try: a song, or the last failure (or neither).
struct CatalogSongLookup::Attempt {
    std::optional<Song> song;
    std::exception_ptr failure;
};

CatalogSongLookup::CatalogSongLookup(musickit::MusicKit &musicKit, AppleMusicDeveloperTokenService &tokenService)
    : m_musicKit(&musicKit)
    , m_tokens(&tokenService)
{
}

QString CatalogSongLookup::bodyText(const QByteArray &body)
{
    // Stateless decoding reports a trailing partial character as an error instead of holding it
    // back. If byte 180 falls after two bytes of a three-byte character, hasError is set and the
    // excerpt is empty rather than cut text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body.left(180));
    return decoder.hasError() ? QString() : text;
}

QStringList CatalogSongLookup::storefronts() const
{
    // "jp" always comes first, and the device country can only be appended. Country "US" gives
    // [jp, us], "JP" gives [jp], and a country read that throws gives [jp].
    QStringList list{QStringLiteral("jp")};
    try {
        const QString code = m_musicKit->currentCountryCode().toLower();
        if (!code.isEmpty() && code != QLatin1String("jp"))
            list.append(code);
    } catch (...) {
        // Unknown country: "jp" alone.
        log::dropped(log::appleMusic(), "reading the country code");
    }
    return list;
}

QList<QUrl> CatalogSongLookup::songAddresses(const QString &storefront, const QString &id)
{
    const QString base = Config::appleMusicApiUrl() + QStringLiteral("/v1/catalog/") + storefront;
    QList<QUrl> urls;
    // Each strategy tries both forms in this order. StrictMode parsing plus the scheme check drop
    // any text that does not parse as a full address, so a base without a scheme gives no
    // addresses, and the attempt then holds neither song nor failure.
    for (const QString &text : {base + QStringLiteral("/songs/") + id, base + QStringLiteral("/songs?ids=") + id}) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            urls.append(url);
    }
    return urls;
}

QCoro::Task<CatalogSongLookup::Attempt> CatalogSongLookup::edgeAttempt(QString storefront, QString id)
{
    Attempt attempt;
    QString token;
    try {
        // One token per storefront call serves both addresses. If fetching it fails, no request is
        // sent and that failure becomes the attempt's result.
        auto pending = m_tokens->token(DeveloperTokenAudience::Server);
        token = co_await m_lifetime(std::move(pending));
    } catch (...) {
        attempt.failure = std::current_exception();
        co_return attempt;
    }
    QNetworkAccessManager &network = m_tokens->client().network();
    for (const QUrl &url : songAddresses(storefront, id)) {
        const QString label = labelFor(QStringLiteral("EdgeJWT "), url);
        QNetworkRequest request(url);
        request.setTransferTimeout(kTimeoutMs);
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setRawHeader("Accept", "application/json");
        // The reply is handed to deleteLater on every exit from the iteration: continue, co_return
        // or an exception.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(network.get(request),
                                                                        [](QNetworkReply *r) { r->deleteLater(); });
        co_await awaitReply(reply.get());
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only a reply with no HTTP status and an error counts as a network error; a reply with a
        // status is judged by that status. A reply with neither gets status -1 and is reported as
        // HTTP -1.
        if (!statusAttribute.isValid() && reply->error() != QNetworkReply::NoError) {
            attempt.failure = std::make_exception_ptr(NetworkError::fromReply(*reply, false));
            continue;
        }
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : -1;
        const QByteArray body = reply->readAll();
        // A 2xx reply whose body fails to decode moves on to the next address and keeps the decode
        // error as the latest failure.
        if (status >= 200 && status <= 299) {
            try {
                attempt.song = decodeSong(label, body);
                co_return attempt;
            } catch (...) {
                attempt.failure = std::current_exception();
            }
            continue;
        }
        // Each later failure overwrites the earlier one, so the attempt reports the last address
        // tried.
        attempt.failure = std::make_exception_ptr(AppleMusicError::playback(
            label + QStringLiteral(": HTTP ") + QString::number(status) + QStringLiteral(" body=") + bodyText(body)));
    }
    co_return attempt;
}

QCoro::Task<CatalogSongLookup::Attempt> CatalogSongLookup::dataAttempt(QString storefront, QString id)
{
    Attempt attempt;
    for (const QUrl &url : songAddresses(storefront, id)) {
        const QString label = labelFor(QStringLiteral("MusicDataRequest "), url);
        try {
            auto pending = m_musicKit->dataRequest(url, kTimeoutMs);
            const QByteArray body = co_await m_lifetime(std::move(pending));
            attempt.song = decodeSong(label, body);
            co_return attempt;
        } catch (const CancelledError &) {
            // The lookup is gone: the next address would be asked through it.
            throw;
        } catch (...) {
            attempt.failure = std::current_exception();
        }
    }
    co_return attempt;
}

QCoro::Task<Song> CatalogSongLookup::resolveCatalogSong(QString id)
{
    const QStringList fronts = storefronts();
    std::exception_ptr edgeFailure;
    std::exception_ptr structuredFailure;
    std::exception_ptr dataFailure;

    // Each strategy goes on to the next through this object: an answer that comes after it is gone
    // ends the lookup as called off instead.
    for (const QString &storefront : fronts) {
        auto pending = edgeAttempt(storefront, id);
        const Attempt attempt = co_await m_lifetime(std::move(pending));
        if (attempt.song)
            co_return *attempt.song;
        if (attempt.failure)
            edgeFailure = attempt.failure;
    }

    try {
        auto pending = m_musicKit->catalogSongs(id, 1);
        const QList<Song> songs = co_await m_lifetime(std::move(pending));
        if (!songs.isEmpty())
            co_return songs.first();
        // An empty result is turned into a failure. structuredFailure is therefore always set when
        // control leaves this block without a song, which the final message relies on.
        structuredFailure = std::make_exception_ptr(
            AppleMusicError::playback(QStringLiteral("MusicCatalogResourceRequest returned 0 items for id=") + id));
    } catch (const CancelledError &) {
        throw;
    } catch (...) {
        structuredFailure = std::current_exception();
    }

    for (const QString &storefront : fronts) {
        auto pending = dataAttempt(storefront, id);
        const Attempt attempt = co_await m_lifetime(std::move(pending));
        if (attempt.song)
            co_return *attempt.song;
        if (attempt.failure)
            dataFailure = attempt.failure;
    }

    // Strategies that never produced a failure get fixed placeholder text. The structured part
    // needs no placeholder because it is always set by this point.
    const QString dataText = dataFailure ? describeError(dataFailure) : QStringLiteral("no data-request hit");
    const QString edgeText = edgeFailure ? describeError(edgeFailure) : QStringLiteral("no edge-token hit");
    throw AppleMusicError::playback(QStringLiteral("Catalog song not found id=") + id + QStringLiteral(". structured=(")
                                    + describeError(structuredFailure) + QStringLiteral(") data=(") + dataText
                                    + QStringLiteral(") edge=(") + edgeText + QLatin1Char(')'));
}

} // namespace kestro
