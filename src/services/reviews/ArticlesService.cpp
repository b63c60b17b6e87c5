/*
 * Reads album and playlist reviews, here called articles, from two backend tables and turns their
 * rows into FeedArticle values. tableOf holds each kind's table, select list and column names, and
 * readOne and readLatest build their queries from it. readArticles runs a query and decodes each
 * row through ArticleRowDTO::fromJson and then toArticle. fetchLatest reads both kinds at once,
 * merges them newest first and cuts the list to the limit. The service keeps only the client
 * pointer, so its calls share no state.
 */
#include "services/reviews/ArticlesService.h"

#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "base/Json.h"
#include "base/StartTogether.h"
#include "models/Hashing.h"
#include "services/reviews/ProfileEmbed.h"
#include "services/reviews/ReviewDates.h"
#include "services/reviews/ReviewModels.h"

#include <QJsonObject>

#include <algorithm>

namespace kestro {

using backend::Desc;
using backend::Nulls;
using json::optional;
using json::required;

namespace {

// What tells the two article tables apart: the reviewed thing's column, its embed and the
// embed's art column.
struct ArticleTable {
    // Decides which id column fromJson reads and as which type: an integer for albums, text for
    // playlists.
    ArticleKind kind;
    QString table;
    // The column list handed to select, with the author embed and the reviewed thing's embed under
    // the aliases that fromJson looks up.
    QString select;
    QString targetColumn;
    QString embed;
    QString artColumn;
};

// Both shapes are function-local statics, built once on the first call; any kind other than Album
// gets the playlist shape.
const ArticleTable &tableOf(ArticleKind kind)
{
    static const ArticleTable album{
        ArticleKind::Album, QStringLiteral("album_reviews"),
        QStringLiteral("id, album_id, author_id, rating, body_text, is_public, created_at, helpful_count, "
                       "author:profiles!album_reviews_author_id_fkey(id, display_name, handle, avatar_gradient), "
                       "album:albums!album_reviews_album_id_fkey(id, title, cover_art)"),
        QStringLiteral("album_id"), QStringLiteral("album"), QStringLiteral("cover_art")};
    static const ArticleTable playlist{
        ArticleKind::Playlist, QStringLiteral("playlist_reviews"),
        QStringLiteral("id, playlist_id, author_id, rating, body_text, is_public, created_at, helpful_count, "
                       "author:profiles!playlist_reviews_author_id_fkey(id, display_name, handle, avatar_gradient), "
                       "playlist:playlists!playlist_reviews_playlist_id_fkey(id, title, art)"),
        QStringLiteral("playlist_id"), QStringLiteral("playlist"), QStringLiteral("art")};
    return kind == ArticleKind::Album ? album : playlist;
}

// A row of "album_reviews" (AlbumArticleRowDTO) or "playlist_reviews" (PlaylistArticleRowDTO):
// the same columns but for the reviewed album's integer id or playlist's text id and its embed.
struct ArticleRowDTO {
    // AlbumRefDTO or PlaylistRefDTO.
    struct TargetRefDTO {
        std::optional<QString> title;
        std::optional<QString> art;
    };

    qint64 id = 0;
    std::optional<qint64> album_id;
    std::optional<QString> playlist_id;
    std::optional<QUuid> author_id;
    qint64 rating = 0;
    std::optional<QString> body_text;
    std::optional<bool> is_public;
    std::optional<QString> created_at;
    std::optional<qint64> helpful_count;
    std::optional<ProfileEmbed> author;
    std::optional<TargetRefDTO> target;

    static ArticleRowDTO fromJson(const ArticleTable &shape, const QJsonObject &object)
    {
        ArticleRowDTO row;
        row.id = required<qint64>(object, QStringLiteral("id"));
        if (shape.kind == ArticleKind::Album)
            row.album_id = required<qint64>(object, shape.targetColumn);
        else
            row.playlist_id = required<QString>(object, shape.targetColumn);
        row.author_id = optional<QUuid>(object, QStringLiteral("author_id"));
        row.rating = required<qint64>(object, QStringLiteral("rating"));
        row.body_text = optional<QString>(object, QStringLiteral("body_text"));
        row.is_public = optional<bool>(object, QStringLiteral("is_public"));
        row.created_at = optional<QString>(object, QStringLiteral("created_at"));
        row.helpful_count = optional<qint64>(object, QStringLiteral("helpful_count"));
        // Reads the "author" embed; a missing or null embed leaves author empty rather than
        // failing the row.
        row.author = ProfileEmbed::read(object);
        // A missing or null target embed leaves target empty, which later gives an empty title and
        // no art.
        if (const auto target = optional<QJsonObject>(object, shape.embed)) {
            // The embed's id is read only to hold it to its type.
            if (shape.kind == ArticleKind::Album)
                optional<qint64>(*target, QStringLiteral("id"));
            else
                optional<QString>(*target, QStringLiteral("id"));
            // Art is read from the shape's art column, so an album row's cover_art and a playlist
            // row's art land in the same field.
            row.target = TargetRefDTO{optional<QString>(*target, QStringLiteral("title")),
                                      optional<QString>(*target, shape.artColumn)};
        }
        return row;
    }

    FeedArticle toArticle(ArticleKind kind) const
    {
        FeedArticle article;
        article.kind = kind;
        article.id = id;
        // The author column wins; when it is null the embedded profile's id is used, and with
        // neither the article has no author id.
        article.authorID = author_id ? author_id : (author ? author->id : std::nullopt);
        article.authorName = author ? author->display_name.value_or(QString()) : QString();
        // A missing profile and a null gradient both fall back to neutralGradient.
        article.authorColor = author ? author->avatar_gradient.value_or(neutralGradient()) : neutralGradient();
        article.rating = rating;
        article.bodyText = body_text.value_or(QString());
        // An absent or unreadable time becomes the distant past, which sorts such articles last in
        // fetchLatest.
        article.createdAt = rowDate(created_at);
        article.title = target ? target->title.value_or(QString()) : QString();
        article.art = target ? target->art : std::nullopt;
        article.albumID = album_id;
        article.playlistID = playlist_id;
        return article;
    }
};

// Runs the query and decodes every row; a single row that is not a JSON object fails the whole
// read with a DecodeError naming the table, so no partial list comes back.
QCoro::Task<QList<FeedArticle>> readArticles(const backend::Query &query, ArticleKind kind, CancellationToken token)
{
    const ArticleTable &shape = tableOf(kind);
    const QJsonArray rows = co_await query.execute(token);
    QList<FeedArticle> articles;
    articles.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        if (!row.isObject())
            throw DecodeError(QStringLiteral("a row of \"%1\" is not a JSON object").arg(shape.table));
        articles.append(ArticleRowDTO::fromJson(shape, row.toObject()).toArticle(kind));
    }
    co_return articles;
}

// Filters only by id, not by is_public, so a private article comes back whenever the backend
// returns it; limit(1) keeps at most one row.
QCoro::Task<std::optional<FeedArticle>> readOne(backend::BackendClient *client, ArticleKind kind, qint64 id,
                                                CancellationToken token)
{
    const ArticleTable &shape = tableOf(kind);
    const auto query = client->from(shape.table).select(shape.select).eq(QStringLiteral("id"), id).limit(1);
    const QList<FeedArticle> articles = co_await readArticles(query, kind, token);
    if (articles.isEmpty())
        co_return std::nullopt;
    co_return articles.first();
}

// Only public rows, newest first, with undated rows after all dated ones; each table gets its own
// limit.
QCoro::Task<QList<FeedArticle>> readLatest(backend::BackendClient *client, ArticleKind kind, qint64 limit,
                                           CancellationToken token)
{
    const ArticleTable &shape = tableOf(kind);
    const auto query = client->from(shape.table)
                           .select(shape.select)
                           .eq(QStringLiteral("is_public"), true)
                           .order(QStringLiteral("created_at"), Desc, Nulls::Last)
                           .limit(limit);
    co_return co_await readArticles(query, kind, token);
}

} // namespace

QString rawValue(ArticleKind kind)
{
    return kind == ArticleKind::Album ? QStringLiteral("album") : QStringLiteral("playlist");
}

std::optional<ArticleKind> articleKindFromRawValue(const QString &text)
{
    // Matching against rawValue keeps the two mappings in step; the comparison is case-sensitive,
    // so "Album" gives none.
    for (ArticleKind kind : {ArticleKind::Album, ArticleKind::Playlist}) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

QString FeedArticle::uniqueKey() const
{
    // Prefixing the kind keeps album 12 and playlist 12 apart, as "album-12" and "playlist-12".
    return rawValue(kind) + QLatin1Char('-') + QString::number(id);
}

// Adds all twelve fields that the defaulted == compares, the kind as its raw text, so equal
// articles hash equal.
size_t qHash(const FeedArticle &a, size_t seed) noexcept
{
    return hashing::Hasher(seed)
        .add(rawValue(a.kind)).add(a.id).add(a.authorID).add(a.authorName).add(a.authorColor).add(a.rating)
        .add(a.bodyText).add(a.createdAt).add(a.title).add(a.art).add(a.albumID).add(a.playlistID)
        .result();
}

ArticlesService::ArticlesService(backend::BackendClient &client)
    : m_client(&client)
{
}

QCoro::Task<std::optional<FeedArticle>> ArticlesService::fetchAlbumArticle(qint64 id, CancellationToken token) const
{
    return readOne(m_client, ArticleKind::Album, id, std::move(token));
}

QCoro::Task<std::optional<FeedArticle>> ArticlesService::fetchPlaylistArticle(qint64 id, CancellationToken token) const
{
    return readOne(m_client, ArticleKind::Playlist, id, std::move(token));
}

QCoro::Task<QList<FeedArticle>> ArticlesService::fetchLatest(qint64 limit, CancellationToken token) const
{
    // The lambdas capture the client pointer and the count by value rather than this.
    backend::BackendClient *client = m_client;
    // A negative limit becomes 0: with -3 both reads ask for zero rows and the result is empty.
    const qint64 count = std::max<qint64>(limit, 0);
    auto [albums, playlists] = co_await startTogether(
        token,
        [client, count](CancellationToken t) { return readLatest(client, ArticleKind::Album, count, std::move(t)); },
        [client, count](CancellationToken t) { return readLatest(client, ArticleKind::Playlist, count, std::move(t)); });
    // Albums go in before playlists, so the stable sort below keeps album articles first among
    // equal times and each table's own order.
    QList<FeedArticle> articles = std::move(albums);
    articles.append(std::move(playlists));
    std::stable_sort(articles.begin(), articles.end(),
                     [](const FeedArticle &a, const FeedArticle &b) { return a.createdAt > b.createdAt; });
    // Each table gave up to count rows, so the merge can hold twice as many: with limit 5 and five
    // of each, the ten sorted articles are cut to the newest five.
    if (articles.size() > count)
        articles.resize(count);
    co_return articles;
}

} // namespace kestro
