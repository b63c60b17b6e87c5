#pragma once

#include "base/Cancellation.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
}

// Which table an article comes from.
enum class ArticleKind { Album, Playlist };

// "album" or "playlist".
QString rawValue(ArticleKind kind);
// Exactly "album" or "playlist"; any other text gives none.
std::optional<ArticleKind> articleKindFromRawValue(const QString &text);

// One album or playlist article (a whole-album or whole-playlist review).
struct FeedArticle {
    Q_GADGET
    Q_PROPERTY(QString kind READ kindText CONSTANT)
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(QString uniqueKey READ uniqueKey CONSTANT)
    Q_PROPERTY(QString authorId READ authorIdText CONSTANT)
    Q_PROPERTY(QString authorName MEMBER authorName CONSTANT)
    Q_PROPERTY(QString authorColor MEMBER authorColor CONSTANT)
    Q_PROPERTY(qint64 rating MEMBER rating CONSTANT)
    Q_PROPERTY(QString bodyText MEMBER bodyText CONSTANT)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QVariant art READ artValue CONSTANT)
    Q_PROPERTY(QVariant albumID READ albumIDValue CONSTANT)
    Q_PROPERTY(QVariant playlistID READ playlistIDValue CONSTANT)

public:
    ArticleKind kind = ArticleKind::Album;
    qint64 id = 0;                       // the row's id in its own table
    std::optional<QUuid> authorID;
    QString authorName;
    QString authorColor;
    qint64 rating = 0;
    QString bodyText;
    QDateTime createdAt;                 // the distant past when unknown
    QString title;
    std::optional<QString> art;
    std::optional<qint64> albumID;       // album articles only
    std::optional<QString> playlistID;   // playlist articles only

    // "album-12", "playlist-7": unique across both tables, which number their rows independently.
    QString uniqueKey() const;

    bool operator==(const FeedArticle &) const = default;

private:
    QString kindText() const { return rawValue(kind); }
    QString authorIdText() const { return authorID ? authorID->toString(QUuid::WithoutBraces) : QString(); }
    QVariant artValue() const { return art ? QVariant(*art) : QVariant(); }
    QVariant albumIDValue() const { return albumID ? QVariant(*albumID) : QVariant(); }
    QVariant playlistIDValue() const { return playlistID ? QVariant(*playlistID) : QVariant(); }
};

size_t qHash(const FeedArticle &article, size_t seed = 0) noexcept;

// Reads album and playlist articles ("album_reviews", "playlist_reviews"); never writes them.
// Short-lived: a screen makes one from the backend client. Keeps only the client.
class ArticlesService {
public:
    explicit ArticlesService(backend::BackendClient &client);

    // The article with that id, private ones included when the backend hands them out; none
    // when there is no such row.
    QCoro::Task<std::optional<FeedArticle>> fetchAlbumArticle(qint64 id, CancellationToken token = {}) const;
    QCoro::Task<std::optional<FeedArticle>> fetchPlaylistArticle(qint64 id, CancellationToken token = {}) const;
    // The newest public articles of both kinds, at most `limit`. Both tables are read at once;
    // equal times keep album articles first and each table's own order.
    QCoro::Task<QList<FeedArticle>> fetchLatest(qint64 limit, CancellationToken token = {}) const;

private:
    backend::BackendClient *m_client;
};

} // namespace kestro

Q_DECLARE_METATYPE(kestro::FeedArticle)
