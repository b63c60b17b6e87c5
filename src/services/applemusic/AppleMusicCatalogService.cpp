/*
 * Searches the Apple Music catalog for songs. search trims the term, clamps the limit, awaits a
 * server-audience developer token, builds the storefront's catalog search URL and sends a GET
 * through the backend client's network manager. decodeSearch then maps the JSON reply to
 * AppleMusicSong values. decodeSearch follows results.songs.data and hands each resource to
 * songFrom: a missing level on that path means no results, while a value of the wrong type throws
 * DecodeError. utf8OrEmpty is used only to shape the text of an error status. The service holds
 * just the token service pointer and the storefront, so searches share no state.
 */
#include "services/applemusic/AppleMusicCatalogService.h"

#include "backend/BackendClient.h"
#include "backend/Http.h"
#include "base/Cancellation.h"
#include "base/Config.h"
#include "base/Json.h"
#include "services/applemusic/AppleMusicDeveloperTokenService.h"
#include "services/applemusic/AppleMusicError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <memory>

namespace kestro {

using json::optional;

namespace {

// Transfer timeout for the search request in milliseconds (60 seconds), given to
// setTransferTimeout.
constexpr int kTimeoutMs = 60000;

// One song resource of the search reply, mapped straight to the model. Every key but "id" is
// optional; a present key of the wrong type fails the whole reply.
AppleMusicSong songFrom(const QJsonObject &resource)
{
    AppleMusicSong song;
    song.id = json::required<QString>(resource, QStringLiteral("id"));
    const auto attributes = optional<QJsonObject>(resource, QStringLiteral("attributes"));
    if (!attributes) {
        // Without attributes the song keeps only its id, plus the same fallbacks used below when
        // name or artistName is absent.
        song.title = QStringLiteral("Untitled");
        song.artistName = QStringLiteral("Unknown");
        return song;
    }
    song.title = optional<QString>(*attributes, QStringLiteral("name")).value_or(QStringLiteral("Untitled"));
    song.artistName = optional<QString>(*attributes, QStringLiteral("artistName")).value_or(QStringLiteral("Unknown"));
    song.albumName = optional<QString>(*attributes, QStringLiteral("albumName"));
    song.durationMs = optional<qint64>(*attributes, QStringLiteral("durationInMillis"));
    if (const auto artwork = optional<QJsonObject>(*attributes, QStringLiteral("artwork"))) {
        song.artworkUrlTemplate = optional<QString>(*artwork, QStringLiteral("url"));
        // A colour without a leading '#' gets one, so "ffffff" becomes "#ffffff"; a value that
        // already starts with '#' is kept as it is.
        if (auto color = optional<QString>(*artwork, QStringLiteral("bgColor"))) {
            if (!color->startsWith(QLatin1Char('#')))
                color->prepend(QLatin1Char('#'));
            song.artworkBgColor = color;
        }
    }
    if (const auto previews = optional<QJsonArray>(*attributes, QStringLiteral("previews"))) {
        // Every preview adds an entry, even when its url is absent, so the first preview alone
        // decides previewUrl.
        QList<std::optional<QString>> urls;
        for (const QJsonValue &preview : *previews) {
            if (!preview.isObject())
                throw DecodeError(QStringLiteral("a preview is not a JSON object"));
            urls.append(optional<QString>(preview.toObject(), QStringLiteral("url")));
        }
        // An empty previews array leaves previewUrl unset.
        if (!urls.isEmpty())
            song.previewUrl = urls.first();
    }
    return song;
}

QList<AppleMusicSong> decodeSearch(const QByteArray &body)
{
    const QJsonObject root = json::parseObject(body);
    const auto results = optional<QJsonObject>(root, QStringLiteral("results"));
    // Each missing level (results, songs, data) means no matches rather than an error: a reply of
    // {} decodes to an empty list.
    if (!results)
        return {};
    const auto songs = optional<QJsonObject>(*results, QStringLiteral("songs"));
    if (!songs)
        return {};
    const auto data = optional<QJsonArray>(*songs, QStringLiteral("data"));
    if (!data)
        return {};
    QList<AppleMusicSong> out;
    out.reserve(data->size());
    for (const QJsonValue &resource : *data) {
        if (!resource.isObject())
            throw DecodeError(QStringLiteral("a song resource is not a JSON object"));
        out.append(songFrom(resource.toObject()));
    }
    return out;
}

// Any invalid UTF-8 sequence drops the whole text rather than showing replacement characters in
// the error message.
QString utf8OrEmpty(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

AppleMusicCatalogService::AppleMusicCatalogService(AppleMusicDeveloperTokenService &tokenService, QString storefront)
    : m_tokenService(&tokenService)
    , m_storefront(std::move(storefront))
{
}

QCoro::Task<QList<AppleMusicSong>> AppleMusicCatalogService::search(QString term, qint64 limit, CancellationToken cancel) const
{
    const QString trimmed = term.trimmed();
    if (trimmed.isEmpty())
        co_return QList<AppleMusicSong>();
    // A limit of 0 or below becomes 1, and 100 becomes 25.
    const qint64 clamped = std::clamp<qint64>(limit, 1, 25);
    AppleMusicDeveloperTokenService *tokens = m_tokenService;
    const QString storefront = m_storefront;

    auto pendingToken = tokens->token(DeveloperTokenAudience::Server);
    const QString token = co_await std::move(pendingToken);
    // A cancellation during the token wait is noticed here, before any request is sent.
    cancel.throwIfCancelled();

    const QByteArray query = backend::encodeQuery({{QStringLiteral("term"), trimmed},
                                                   {QStringLiteral("types"), QStringLiteral("songs")},
                                                   {QStringLiteral("limit"), QString::number(clamped)}});
    // The storefront is percent-encoded as one path segment ("jp" stays "jp", a '/' would become
    // %2F). The already encoded query bytes are appended, and StrictMode parses the whole URL.
    const QUrl url = QUrl::fromEncoded((Config::appleMusicApiUrl() + QStringLiteral("/v1/catalog/")
                                        + QString::fromLatin1(QUrl::toPercentEncoding(storefront))
                                        + QStringLiteral("/search?"))
                                           .toUtf8()
                                       + query,
                                       QUrl::StrictMode);
    // A URL that fails to parse or has no scheme, for example from a configured base without one,
    // answers no songs instead of throwing.
    if (!url.isValid() || url.scheme().isEmpty())
        co_return QList<AppleMusicSong>();

    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    // The deleter uses deleteLater, so the reply is released on every exit, throws included, and
    // is destroyed later by the event loop.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(tokens->client().network().get(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    co_await awaitReply(reply.get(), cancel);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP status means no HTTP answer arrived. A transport error becomes NetworkError; a reply
    // with neither a status nor an error is reported as an invalid response.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw NetworkError::fromReply(*reply, false);
        throw AppleMusicError::search(QStringLiteral("Invalid response"));
    }
    const QByteArray body = reply->readAll();
    const int code = status.toInt();
    // Any status outside 200–299 is an error. For example, 401 gives "Apple Music search failed
    // (401): " followed by at most 200 characters of the body.
    if (code < 200 || code > 299) {
        throw AppleMusicError::search(QStringLiteral("Apple Music search failed (") + QString::number(code)
                                      + QStringLiteral("): ") + utf8OrEmpty(body).left(200));
    }
    co_return decodeSearch(body);
}

} // namespace kestro
