/*
 * Reads and writes reviews of Apple Music songs in the "reviews" table through the backend client,
 * and builds an up-next list of songs. Fetched rows decode into Row and become AmReview values,
 * while both writes send a Payload whose plain body also travels as a rich-text document.
 * saveReview and deleteReview for the same author and song take turns through m_writes under one
 * writeKey. After each wait they check that the signed-in user is still the one who asked. upNext
 * fills its list from the cached Apple Music tracks and tops it up with the catalog's popular own
 * tracks.
 */
#include "services/reviews/AmReviewsService.h"

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "backend/rest/Query.h"
#include "base/Graphemes.h"
#include "base/Json.h"
#include "models/AmTrackCacheRow.h"
#include "models/Hashing.h"
#include "services/catalog/CatalogService.h"
#include "services/reviews/ProfileEmbed.h"
#include "services/reviews/ReviewsService.h"

#include <QJsonArray>

namespace kestro {

using backend::Desc;
using backend::Nulls;
using backend::Returning;
using json::optional;
using json::required;

namespace {

const QString kTable = QStringLiteral("reviews");
const QString kSource = QStringLiteral("apple_music");
// Author colour used when a review has no embedded author, or when that author has no avatar
// gradient.
const QString kDefaultAuthorColor = QStringLiteral("linear-gradient(135deg,#f94f70,#7c3aed)");
// Upper bound on the review body. saveReview counts it in graphemes, not in UTF-16 units.
constexpr qsizetype kMaxLength = 280;

// A row of the review list.
struct Row {
    qint64 id = 0;
    std::optional<QString> am_catalog_id;
    std::optional<QUuid> author_id;
    int rating = 0;
    QString body;
    std::optional<QString> time_label;
    std::optional<ProfileEmbed> author;

    // id, rating and body are read as required keys and the rest as optional ones. The author
    // comes from the embedded profile that the select in fetchReviews names "author".
    static Row fromJson(const QJsonObject &object)
    {
        Row row;
        row.id = required<qint64>(object, QStringLiteral("id"));
        row.am_catalog_id = optional<QString>(object, QStringLiteral("am_catalog_id"));
        row.author_id = optional<QUuid>(object, QStringLiteral("author_id"));
        row.rating = required<int>(object, QStringLiteral("rating"));
        row.body = required<QString>(object, QStringLiteral("body"));
        row.time_label = optional<QString>(object, QStringLiteral("time_label"));
        row.author = ProfileEmbed::read(object);
        return row;
    }

    // A missing catalog id or time label becomes an empty string. Without an author embed, the
    // name and handle keep AmReview's defaults and only the colour is set.
    AmReview toReview() const
    {
        AmReview review;
        review.id = id;
        review.catalogId = am_catalog_id.value_or(QString());
        review.authorID = author_id;
        review.rating = rating;
        review.body = body;
        if (author) {
            review.authorName = author->display_name.value_or(QString());
            review.authorHandle = author->handle;
            review.authorColor = author->avatar_gradient.value_or(kDefaultAuthorColor);
        } else {
            review.authorColor = kDefaultAuthorColor;
        }
        review.createdAtLabel = time_label.value_or(QString());
        return review;
    }
};

// The one row a lookup or a delete gives back.
struct ExistingID {
    qint64 id = 0;

    // Only the id is decoded, since the lookup in saveReview and the delete in deleteReview both
    // select just "id".
    static ExistingID fromJson(const QJsonObject &object)
    {
        return ExistingID{required<qint64>(object, QStringLiteral("id"))};
    }
};

// The body of both writes. "track_id" and "time_label" are never set here, so an updated
// review keeps its label and an inserted one has none.
struct Payload {
    QString am_catalog_id;
    std::optional<qint64> track_id;
    QUuid author_id;
    int rating = 0;
    QString body;
    std::optional<QString> time_label;

    QJsonObject toJson() const
    {
        // "source" is always written as apple_music, which is the same value the reads and the
        // delete filter on.
        QJsonObject object;
        json::put(object, QStringLiteral("source"), kSource);
        json::put(object, QStringLiteral("am_catalog_id"), am_catalog_id);
        json::putOptional(object, QStringLiteral("track_id"), track_id);
        json::put(object, QStringLiteral("author_id"), author_id);
        json::put(object, QStringLiteral("rating"), rating);
        json::put(object, QStringLiteral("body"), body);
        // body_json carries the same text as body, wrapped by richTextDocument, so the two fields
        // never disagree.
        json::put(object, QStringLiteral("body_json"), AmReviewsService::richTextDocument(body));
        json::putOptional(object, QStringLiteral("time_label"), time_label);
        return object;
    }
};

// Turns a cached track row into a chart entry. Every entry gets position 0.
AmChartEntry entryOf(const AmTrackCacheRow &row)
{
    AmChartEntry entry;
    entry.position = 0;
    entry.catalogId = row.catalogId;
    entry.title = row.title;
    entry.artistName = row.artistName;
    entry.artworkUrlTemplate = row.artworkUrlTemplate;
    entry.bgColor = row.bgColor;
    entry.previewUrl = row.previewUrl;
    entry.isAvailable = row.isAvailable;
    entry.durationMs = row.durationMs;
    // ratingStars wins whenever it tests true. When it is zero or unset, ratingAvg is used
    // instead; a ratingStars of 0 therefore shows ratingAvg.
    entry.ratingAvg = row.ratingStars ? row.ratingStars : row.ratingAvg;
    entry.fetchedAt = row.fetchedAt.value_or(QString());
    return entry;
}

// Saves and deletes of one author and song share a line.
QString writeKey(const QString &catalogId, const QUuid &authorID)
{
    // The author's UUID without braces, a slash, then the catalog id, so a save and a delete of
    // one author's review of one song wait in the same line.
    return authorID.toString(QUuid::WithoutBraces) + QLatin1Char('/') + catalogId;
}

} // namespace

AmReviewsError::AmReviewsError(const char *caseName, const char *message)
    : UserFacingError(QStringLiteral("AmReviewsError"), QString::fromUtf8(caseName), QString::fromUtf8(message))
{
}

AmReviewsError AmReviewsError::tooLong()
{
    // Shown to the user when the body exceeds kMaxLength graphemes.
    return AmReviewsError("tooLong", "曲のレビューは280文字以内です");
}

AmReviewsError AmReviewsError::deleteFailed()
{
    // Thrown when the delete matched no row.
    return AmReviewsError("deleteFailed", "レビューを削除できませんでした");
}

size_t qHash(const AmReview &r, size_t seed) noexcept
{
    // Covers every field that Row::toReview fills, so reviews that differ in any shown field hash
    // apart.
    return hashing::Hasher(seed)
        .add(r.id).add(r.catalogId).add(r.authorID).add(r.rating).add(r.body).add(r.authorName)
        .add(r.authorHandle).add(r.authorColor).add(r.createdAtLabel)
        .result();
}

AmUpNextItem AmUpNextItem::appleMusic(AmChartEntry entry)
{
    AmUpNextItem item;
    item.m_kind = Kind::AppleMusic;
    item.m_entry = std::move(entry);
    return item;
}

AmUpNextItem AmUpNextItem::kestro(Track track)
{
    AmUpNextItem item;
    item.m_kind = Kind::Kestro;
    item.m_track = std::move(track);
    return item;
}

QString AmUpNextItem::id() const
{
    // The prefix keeps an Apple Music catalog id and an own track id from colliding, e.g. "am:123"
    // against "s:123".
    return isAppleMusic() ? QStringLiteral("am:") + m_entry.catalogId : QStringLiteral("s:") + QString::number(m_track.id);
}

size_t qHash(const AmUpNextItem &item, size_t seed) noexcept
{
    hashing::Hasher hasher(seed);
    // The kind goes in first, and then only the payload that matches that kind is hashed.
    hasher.add(static_cast<int>(item.kind()));
    if (item.isAppleMusic())
        hasher.add(item.entry());
    else
        hasher.add(item.track());
    return hasher.result();
}

AmReviewsService::AmReviewsService(backend::BackendClient &client, CatalogService *catalog)
    : m_client(&client)
    , m_catalog(catalog)
{
}

// Builds a root node holding one paragraph that holds one text node with the whole string. The
// text goes in unchanged, newlines included, with no splitting into paragraphs.
QJsonObject AmReviewsService::richTextDocument(const QString &text)
{
    const QJsonObject textNode{{QStringLiteral("detail"), 0},     {QStringLiteral("format"), 0},
                               {QStringLiteral("mode"), QStringLiteral("normal")},
                               {QStringLiteral("style"), QString()}, {QStringLiteral("text"), text},
                               {QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("version"), 1}};
    const auto element = [](const QJsonObject &child, const char *type) {
        return QJsonObject{{QStringLiteral("children"), QJsonArray{child}},
                           {QStringLiteral("direction"), QStringLiteral("ltr")},
                           {QStringLiteral("format"), QString()},
                           {QStringLiteral("indent"), 0},
                           {QStringLiteral("type"), QLatin1String(type)},
                           {QStringLiteral("version"), 1}};
    };
    return QJsonObject{{QStringLiteral("root"), element(element(textNode, "paragraph"), "root")}};
}

// Returns up to limit visible reviews of one song, newest first by created_at, with rows lacking
// created_at placed last.
QCoro::Task<QList<AmReview>> AmReviewsService::fetchReviews(QString catalogId, qint64 limit, CancellationToken token) const
{
    backend::BackendClient *client = m_client;
    const QList<Row> rows =
        co_await client->from(kTable)
            .select(QStringLiteral("id, am_catalog_id, author_id, rating, body, body_json, time_label, created_at, "
                                   "author:profiles!reviews_author_id_fkey(display_name, handle, avatar_gradient)"))
            .eq(QStringLiteral("source"), kSource)
            .eq(QStringLiteral("am_catalog_id"), catalogId)
            .eq(QStringLiteral("soft_hidden"), false)
            .order(QStringLiteral("created_at"), Desc, Nulls::Last)
            .limit(limit)
            .executeAs<Row>(&Row::fromJson, token);
    QList<AmReview> reviews;
    reviews.reserve(rows.size());
    for (const Row &row : rows)
        reviews.append(row.toReview());
    co_return reviews;
}

namespace {

QString sessionUserOf(const backend::BackendClient &client)
{
    // An empty string when no one is signed in. A write asked while signed out can therefore go on
    // only if the client is still signed out at each check.
    const std::optional<backend::Session> &session = client.auth().currentSession();
    return session ? session->user.id : QString();
}

// A write belongs to the session it was asked under: one that ended while the write waited or
// looked its row up (a sign-out, another account) must not carry it under the next one.
void requireSessionOf(const backend::BackendClient &client, const QString &user)
{
    // Throws sessionMissing whenever the current user differs from the one captured. This covers a
    // sign-out, a switch to another account and a sign-in since the capture.
    if (sessionUserOf(client) != user)
        throw backend::AuthError::sessionMissing();
}

} // namespace

QCoro::Task<void> AmReviewsService::saveReview(QString catalogId, QUuid authorID, int rating, QString body,
                                               CancellationToken token) const
{
    backend::BackendClient *client = m_client;
    Payload payload;
    payload.am_catalog_id = catalogId;
    payload.author_id = authorID;
    payload.rating = rating;
    // The body first passes checkedReviewBody with the rating, and the limit applies to what that
    // returns. An emoji built from several code points counts as one grapheme.
    payload.body = checkedReviewBody(rating, body);
    if (graphemeCount(payload.body) > kMaxLength)
        throw AmReviewsError::tooLong();

    // Taken as the save is asked: a turn that comes after a sign-out finds another session.
    const QString sessionUser = sessionUserOf(*client);
    // The turn comes when the write before it ends, which may be after the environment went
    // with the client (that write's wait for the session ending as called off).
    const SerialTurns::Turn turn = co_await m_lifetime(m_writes.take(writeKey(catalogId, authorID), token));
    // Checked again after every await, because each wait is a chance for the session to change.
    requireSessionOf(*client, sessionUser);
    // Hidden reviews are found too: the author keeps the one review, hidden or not.
    const QList<ExistingID> existing = co_await client->from(kTable)
                                           .select(QStringLiteral("id"))
                                           .eq(QStringLiteral("source"), kSource)
                                           .eq(QStringLiteral("am_catalog_id"), catalogId)
                                           .eq(QStringLiteral("author_id"), authorID)
                                           .limit(1)
                                           .executeAs<ExistingID>(&ExistingID::fromJson, token);
    requireSessionOf(*client, sessionUser);
    // A found row is updated by its id. Returning::Representation makes the response list the rows
    // the update touched.
    if (!existing.isEmpty()) {
        const QJsonArray updated = co_await client->from(kTable)
                                       .update(payload.toJson())
                                       .eq(QStringLiteral("id"), existing.first().id)
                                       .returning(Returning::Representation)
                                       .execute(token);
        // An empty result means no row matched the id any more.
        if (!updated.isEmpty())
            co_return;
        // The review went away between the lookup and the update: write it afresh.
    }
    // Reached when no review existed, or when the update found the row gone. Either way the
    // payload is inserted as a new row.
    co_await client->from(kTable).insert(payload.toJson()).execute(token);
}

QCoro::Task<void> AmReviewsService::deleteReview(qint64 id, QString catalogId, QUuid authorID,
                                                 CancellationToken token) const
{
    backend::BackendClient *client = m_client;
    const QString sessionUser = sessionUserOf(*client);
    // Waits in the same line as saves of this author and song, so a save and a delete never run
    // against the row at the same time.
    const SerialTurns::Turn turn = co_await m_lifetime(m_writes.take(writeKey(catalogId, authorID), token));
    requireSessionOf(*client, sessionUser);
    // The author, source and catalog id narrow the delete as well as the id. An id that belongs to
    // another author or song removes nothing and ends in deleteFailed.
    const QList<ExistingID> deleted = co_await client->from(kTable)
                                          .deleteRows()
                                          .eq(QStringLiteral("id"), id)
                                          .eq(QStringLiteral("author_id"), authorID)
                                          .eq(QStringLiteral("source"), kSource)
                                          .eq(QStringLiteral("am_catalog_id"), catalogId)
                                          .select(QStringLiteral("id"))
                                          .executeAs<ExistingID>(&ExistingID::fromJson, token);
    if (deleted.isEmpty())
        throw AmReviewsError::deleteFailed();
}

QCoro::Task<QList<AmUpNextItem>> AmReviewsService::upNext(QString excluding, qint64 limit, CancellationToken token) const
{
    backend::BackendClient *client = m_client;
    CatalogService *catalog = m_catalog;
    // A negative limit counts as 0. For limit −3 the query asks for 0 rows and the shortfall is
    // not positive, so no catalog call is made.
    const qint64 count = std::max<qint64>(limit, 0);
    const QList<AmTrackCacheRow> rows = co_await client->from(QStringLiteral("am_track_cache"))
                                            .select(QStringLiteral("*"))
                                            .eq(QStringLiteral("is_available"), true)
                                            .neq(QStringLiteral("catalog_id"), excluding)
                                            .order(QStringLiteral("fetched_at"), Desc, Nulls::Last)
                                            .limit(count)
                                            .executeAs<AmTrackCacheRow>(&AmTrackCacheRow::fromJson, token);
    QList<AmUpNextItem> items;
    for (const AmTrackCacheRow &row : rows)
        items.append(AmUpNextItem::appleMusic(entryOf(row)));

    // Example: limit 10 with 7 cache rows gives a shortfall of 3. The catalog is asked for 6
    // popular tracks, and at most the first 3 are appended.
    const qint64 shortfall = count - items.size();
    if (shortfall > 0 && catalog) {
        const QList<Track> tracks = co_await catalog->fetchTracks(TrackSort::Popular, shortfall * 2, token);
        for (const Track &track : tracks.first(std::min<qsizetype>(shortfall, tracks.size())))
            items.append(AmUpNextItem::kestro(track));
    }
    // Trims the list in case the cache query returned more rows than count.
    if (items.size() > count)
        items.resize(count);
    co_return items;
}

} // namespace kestro
