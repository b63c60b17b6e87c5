/*
 * Reads a track's reviews and saves one author's review, both against the same table. The read
 * builds one filtered, ordered select and maps each decoded row into a Review. The save checks
 * rating and body, builds a five-key body and sends it as an upsert keyed on track and author.
 * Refused input throws ReviewsError, and the check runs before the request is built. The service
 * holds only the client pointer.
 */
#include "services/reviews/ReviewsService.h"

#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "base/Json.h"
#include "services/reviews/ProfileEmbed.h"

#include <QJsonObject>

namespace kestro {

using backend::Desc;
using backend::Nulls;
using backend::Returning;
using backend::UpsertOptions;

namespace {

const QString kTable = QStringLiteral("reviews");

// A row of the list query.
struct ReviewRowDTO {
    qint64 id = 0;
    qint64 track_id = 0;
    int rating = 0;
    QString body;
    std::optional<QString> time_label;
    std::optional<ProfileEmbed> author;

    static ReviewRowDTO fromJson(const QJsonObject &row)
    {
        using json::optional;
        using json::required;
        ReviewRowDTO dto;
        dto.id = required<qint64>(row, QStringLiteral("id"));
        dto.track_id = required<qint64>(row, QStringLiteral("track_id"));
        dto.rating = required<int>(row, QStringLiteral("rating"));
        dto.body = required<QString>(row, QStringLiteral("body"));
        dto.time_label = optional<QString>(row, QStringLiteral("time_label"));
        // The embedded author may be missing, for example when the join found no profile, so it
        // stays optional.
        dto.author = ProfileEmbed::read(row);
        return dto;
    }

    Review toReview() const
    {
        // A missing author, a missing display name or a missing time label each become an empty
        // string rather than failing the row.
        const QString authorName = author ? author->display_name.value_or(QString()) : QString();
        return Review{id, track_id, rating, body, authorName, time_label.value_or(QString())};
    }
};

// The upsert's body: all five keys, always.
struct Payload {
    qint64 track_id = 0;
    QUuid author_id;
    int rating = 0;
    QString body;
    QString time_label;

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("track_id"), track_id);
        json::put(object, QStringLiteral("author_id"), author_id);
        json::put(object, QStringLiteral("rating"), rating);
        json::put(object, QStringLiteral("body"), body);
        json::put(object, QStringLiteral("time_label"), time_label);
        return object;
    }
};

// Every row is decoded before any Review is built, so the result keeps the query's order.
QCoro::Task<QList<Review>> readReviews(backend::Query query, CancellationToken token)
{
    const QList<ReviewRowDTO> rows = co_await query.executeAs<ReviewRowDTO>(&ReviewRowDTO::fromJson, token);
    QList<Review> reviews;
    reviews.reserve(rows.size());
    for (const ReviewRowDTO &row : rows)
        reviews.append(row.toReview());
    co_return reviews;
}

} // namespace

ReviewsError::ReviewsError(const char *caseName, const char *message)
    : UserFacingError(QStringLiteral("ReviewsError"), QString::fromUtf8(caseName), QString::fromUtf8(message))
{
}

ReviewsError ReviewsError::badRating()
{
    return ReviewsError("badRating", "評価は1〜5です");
}

ReviewsError ReviewsError::emptyBody()
{
    return ReviewsError("emptyBody", "本文を入力してください");
}

QString checkedReviewBody(int rating, const QString &body)
{
    const QString trimmed = body.trimmed();
    // The rating is checked before the body, so rating 0 with a blank body throws badRating, not
    // emptyBody.
    if (rating < 1 || rating > 5)
        throw ReviewsError::badRating();
    if (trimmed.isEmpty())
        throw ReviewsError::emptyBody();
    return trimmed;
}

ReviewsService::ReviewsService(backend::BackendClient &client)
    : m_client(&client)
{
}

QCoro::Task<QList<Review>> ReviewsService::fetchReviews(qint64 trackID, CancellationToken token) const
{
    // The author's display name is embedded through the reviews_author_id_fkey relation.
    // Soft-hidden rows are skipped, rows are ordered newest first with a null created_at last, and
    // at most 40 come back.
    auto query = m_client->from(kTable)
                     .select(QStringLiteral("id, track_id, rating, body, time_label, "
                                            "author:profiles!reviews_author_id_fkey(display_name)"))
                     .eq(QStringLiteral("track_id"), trackID)
                     .eq(QStringLiteral("soft_hidden"), false)
                     .order(QStringLiteral("created_at"), Desc, Nulls::Last)
                     .limit(40);
    return readReviews(std::move(query), std::move(token));
}

QCoro::Task<void> ReviewsService::saveReview(qint64 trackID, QUuid authorID, int rating, QString body,
                                             CancellationToken token) const
{
    // From here on only this local client is used; the service object itself is not read again.
    backend::BackendClient *client = m_client;
    Payload payload;
    payload.track_id = trackID;
    payload.author_id = authorID;
    payload.rating = rating;
    payload.body = checkedReviewBody(rating, body);
    // Each save stores this same label, replacing the one the row had.
    payload.time_label = QStringLiteral("たった今");
    UpsertOptions options;
    // A second save by the same author for the same track replaces that row instead of adding one.
    options.onConflict = QStringLiteral("track_id,author_id");
    // The server is asked to return the written row, but the result is not read; only an error
    // from execute reaches the caller.
    co_await client->from(kTable).upsert(payload.toJson(), options).returning(Returning::Representation).execute(token);
}

} // namespace kestro
