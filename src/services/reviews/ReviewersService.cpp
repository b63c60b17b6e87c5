/*
 * Builds the reviewer ranking and a reviewer's own list of reviews from the reviews table.
 * fetchReviewers reads every non-hidden review page by page, newest first, and hands the rows to
 * rankReviewers. rankReviewers groups them by author into AuthorBucket values, skipping hidden
 * authors and tracks and blank texts, then sorts the buckets and turns them into ranked Reviewer
 * entries with badges. reviewer looks one handle up in that whole ranking, and authoredReviews
 * reads one profile's reviews with a display label for each. The service keeps only the client and
 * the page size.
 */
#include "services/reviews/ReviewersService.h"

#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "base/Json.h"
#include "services/reviews/ProfileEmbed.h"
#include "services/reviews/ReviewDates.h"

#include <QHash>
#include <QJsonObject>

#include <algorithm>
#include <charconv>

namespace kestro {

using backend::Desc;
using backend::Nulls;
using json::optional;
using json::required;

namespace {

const QString kTable = QStringLiteral("reviews");

// A row of the ranking read.
struct ReviewAggRowDTO {
    struct TrackDTO {
        std::optional<qint64> id;
        std::optional<QString> title;
        std::optional<QString> genre;
        std::optional<bool> soft_hidden;
    };

    std::optional<QUuid> author_id;
    int rating = 0;
    std::optional<qint64> helpful_count;
    std::optional<QString> body;
    std::optional<QString> created_at;
    std::optional<qint64> track_id;
    std::optional<QString> am_catalog_id;
    std::optional<QString> source;
    std::optional<ProfileEmbed> author;
    std::optional<TrackDTO> track;

    static ReviewAggRowDTO fromJson(const QJsonObject &object)
    {
        ReviewAggRowDTO row;
        row.author_id = optional<QUuid>(object, QStringLiteral("author_id"));
        row.rating = required<int>(object, QStringLiteral("rating"));
        row.helpful_count = optional<qint64>(object, QStringLiteral("helpful_count"));
        row.body = optional<QString>(object, QStringLiteral("body"));
        row.created_at = optional<QString>(object, QStringLiteral("created_at"));
        row.track_id = optional<qint64>(object, QStringLiteral("track_id"));
        row.am_catalog_id = optional<QString>(object, QStringLiteral("am_catalog_id"));
        row.source = optional<QString>(object, QStringLiteral("source"));
        row.author = ProfileEmbed::read(object);
        // A null or absent track embed leaves track empty; rankReviewers then keeps the row but
        // counts no genre for it.
        if (const auto track = optional<QJsonObject>(object, QStringLiteral("track"))) {
            row.track = TrackDTO{optional<qint64>(*track, QStringLiteral("id")),
                                 optional<QString>(*track, QStringLiteral("title")),
                                 optional<QString>(*track, QStringLiteral("genre")),
                                 optional<bool>(*track, QStringLiteral("soft_hidden"))};
        }
        return row;
    }
};

// One author's counted reviews while the ranking is gathered.
struct AuthorBucket {
    QUuid profileID;
    QString name;
    QString handle;
    QString color;
    qint64 count = 0;
    // Sum of helpful_count over the counted rows, a null count adding 0.
    qint64 helpful = 0;
    // In the order first met, so equal counts keep a fixed order.
    QList<QPair<QString, qint64>> genreCounts;
    // The newest counted row, kept for the entry's last rating, text and track.
    std::optional<ReviewAggRowDTO> last;

    // A linear search over the list keeps first-met order, which topGenres relies on to break
    // ties.
    void countGenre(const QString &genre)
    {
        for (auto &entry : genreCounts) {
            if (entry.first == genre) {
                ++entry.second;
                return;
            }
        }
        genreCounts.append({genre, 1});
    }

    // The two most counted genres joined by " / ": met as rock, jazz, pop with counts 3, 1, 3, the
    // stable sort gives rock, pop, jazz and the result is "rock / pop"; no genres give an empty
    // text.
    QString topGenres() const
    {
        auto sorted = genreCounts;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        QStringList names;
        for (qsizetype i = 0; i < std::min<qsizetype>(2, sorted.size()); ++i)
            names.append(sorted.at(i).first);
        return names.join(QStringLiteral(" / "));
    }
};

// A row of the authored read.
struct Row {
    qint64 id = 0;
    std::optional<qint64> track_id;
    int rating = 0;
    QString body;
    std::optional<QString> time_label;
    std::optional<QString> created_at;
    std::optional<qint64> track_ref_id;
    std::optional<QString> track_ref_title;

    static Row fromJson(const QJsonObject &object)
    {
        Row row;
        row.id = required<qint64>(object, QStringLiteral("id"));
        row.track_id = optional<qint64>(object, QStringLiteral("track_id"));
        row.rating = required<int>(object, QStringLiteral("rating"));
        row.body = required<QString>(object, QStringLiteral("body"));
        row.time_label = optional<QString>(object, QStringLiteral("time_label"));
        row.created_at = optional<QString>(object, QStringLiteral("created_at"));
        if (const auto track = optional<QJsonObject>(object, QStringLiteral("track"))) {
            row.track_ref_id = optional<qint64>(*track, QStringLiteral("id"));
            row.track_ref_title = optional<QString>(*track, QStringLiteral("title"));
        }
        return row;
    }
};

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// Trims, drops one leading "@" and lower-cases: " @Abc " becomes "abc".
QString normalisedHandle(const QString &handle)
{
    QString text = handle.trimmed();
    if (text.startsWith(QLatin1Char('@')))
        text.remove(0, 1);
    return text.toLower();
}

} // namespace

// A page size below 1 becomes 1, so every range is valid and the paging loop always advances.
ReviewersService::ReviewersService(backend::BackendClient &client, qint64 pageSize)
    : m_client(&client)
    , m_pageSize(std::max<qint64>(pageSize, 1))
{
}

QCoro::Task<QList<Reviewer>> ReviewersService::fetchReviewers(CancellationToken token) const
{
    backend::BackendClient *client = m_client;
    const qint64 pageSize = m_pageSize;
    // The server caps every response, so one unlimited read would silently drop the oldest
    // reviews. Pages follow one fixed order (the id breaks ties between equal times) until one
    // comes back short.
    QJsonArray rows;
    for (qint64 offset = 0;; offset += pageSize) {
        const QJsonArray page =
            co_await client->from(kTable)
                .select(QStringLiteral(
                    "author_id, rating, helpful_count, body, created_at, track_id, am_catalog_id, source, "
                    "author:profiles!reviews_author_id_fkey(id, display_name, handle, avatar_gradient, soft_hidden), "
                    "track:tracks!reviews_track_id_fkey(id, title, genre, soft_hidden)"))
                .eq(QStringLiteral("soft_hidden"), false)
                .order(QStringLiteral("created_at"), Desc, Nulls::Last)
                .order(QStringLiteral("id"), Desc)
                .range(offset, offset + pageSize - 1)
                .execute(token);
        for (const QJsonValue &row : page)
            rows.append(row);
        // With 1000 rows and pages of 500 the reads return 500, 500 and 0 rows, so an exact
        // multiple costs one extra empty request.
        if (page.size() < pageSize)
            break;
    }
    co_return rankReviewers(rows);
}

QCoro::Task<std::optional<Reviewer>> ReviewersService::reviewer(QString handle, CancellationToken token) const
{
    const QString wanted = normalisedHandle(handle);
    // A blank handle or a bare "@" gives none without any request.
    if (wanted.isEmpty())
        co_return std::nullopt;
    // Loads the whole ranking, every page, to find one reviewer.
    const QList<Reviewer> ranking = co_await fetchReviewers(token);
    for (const Reviewer &reviewer : ranking) {
        // The stored handle is only lower-cased, not trimmed or stripped of "@"; the first match
        // in rank order wins.
        if (reviewer.handle.toLower() == wanted)
            co_return reviewer;
    }
    co_return std::nullopt;
}

QCoro::Task<QList<ReviewerAuthoredReview>> ReviewersService::authoredReviews(QUuid profileID, qint64 limit,
                                                                             CancellationToken token) const
{
    backend::BackendClient *client = m_client;
    // Filters by author and by the review's own hidden flag, newest first with undated rows last,
    // at most limit rows.
    const QList<Row> rows = co_await client->from(kTable)
                                .select(QStringLiteral("id, track_id, rating, body, time_label, created_at, "
                                                       "track:tracks!reviews_track_id_fkey(id, title)"))
                                .eq(QStringLiteral("author_id"), profileID)
                                .eq(QStringLiteral("soft_hidden"), false)
                                .order(QStringLiteral("created_at"), Desc, Nulls::Last)
                                .limit(limit)
                                .executeAs<Row>(&Row::fromJson, token);
    // One clock reading for the whole list, so every computed age is measured from the same
    // moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<ReviewerAuthoredReview> reviews;
    for (const Row &row : rows) {
        // The column wins over the embed; a row with neither is dropped, so fewer than limit
        // reviews can come back.
        const std::optional<qint64> trackID = row.track_id ? row.track_id : row.track_ref_id;
        if (!trackID)
            continue;
        const QString label = row.time_label && !row.time_label->isEmpty()
                                  ? *row.time_label
                                  : relativeTime(rowDate(row.created_at), now);
        reviews.append(ReviewerAuthoredReview{row.id, *trackID, row.track_ref_title.value_or(QString()), row.rating,
                                              row.body, label});
    }
    co_return reviews;
}

QList<Reviewer> ReviewersService::rankReviewers(const QJsonArray &rows)
{
    QList<AuthorBucket> buckets;
    QHash<QUuid, qsizetype> bucketOf;
    for (const QJsonValue &value : rows) {
        if (!value.isObject())
            throw DecodeError(QStringLiteral("a row of \"reviews\" is not a JSON object"));
        ReviewAggRowDTO row = ReviewAggRowDTO::fromJson(value.toObject());
        // A row needs an author embed even when author_id is set; rows of hidden authors are
        // skipped.
        if (!row.author || row.author->soft_hidden.value_or(false))
            continue;
        // A row without a track embed is kept; only a track marked hidden drops it.
        if (row.track && row.track->soft_hidden.value_or(false))
            continue;
        if (isBlank(row.body))
            continue;
        // Keyed by the author column, falling back to the embedded profile id; rows with neither
        // are not counted.
        const std::optional<QUuid> key = row.author_id ? row.author_id : row.author->id;
        if (!key)
            continue;

        // bucketOf maps a profile id to its index in buckets; the indexes hold because buckets is
        // only appended to until the sort.
        auto found = bucketOf.constFind(*key);
        if (found == bucketOf.constEnd()) {
            AuthorBucket bucket;
            bucket.profileID = *key;
            // Name, handle and colour come from the author's first row met, which is the newest.
            bucket.name = row.author->display_name.value_or(QString());
            bucket.handle = row.author->handle.value_or(QString());
            bucket.color = row.author->avatar_gradient.value_or(neutralGradient());
            found = bucketOf.insert(*key, buckets.size());
            buckets.append(bucket);
        }
        AuthorBucket &bucket = buckets[*found];
        bucket.count += 1;
        bucket.helpful += row.helpful_count.value_or(0);
        if (row.track && row.track->genre && !row.track->genre->isEmpty())
            bucket.countGenre(*row.track->genre);
        // Rows arrive newest first: the first counted one is the newest.
        if (!bucket.last)
            bucket.last = std::move(row);
    }

    // Equal in both keys, authors keep the order of their newest reviews.
    std::stable_sort(buckets.begin(), buckets.end(), [](const AuthorBucket &a, const AuthorBucket &b) {
        // Helpful total first, then review count: of two authors with 10 helpful each and 2 and 5
        // reviews, the one with 5 ranks first.
        if (a.helpful != b.helpful)
            return a.helpful > b.helpful;
        return a.count > b.count;
    });

    QList<Reviewer> ranking;
    ranking.reserve(buckets.size());
    for (qsizetype i = 0; i < buckets.size(); ++i) {
        const AuthorBucket &bucket = buckets.at(i);
        // Every bucket was created while counting a row that then became its last, so last is
        // always set.
        const ReviewAggRowDTO &last = *bucket.last;
        Reviewer reviewer;
        // Rank is the 1-based position after sorting, so no two entries share one.
        reviewer.rank = int(i + 1);
        reviewer.profileID = bucket.profileID;
        reviewer.name = bucket.name;
        reviewer.handle = bucket.handle;
        reviewer.color = bucket.color;
        reviewer.reviewCount = bucket.count;
        reviewer.helpfulTotal = bucket.helpful;
        reviewer.genres = bucket.topGenres();
        // 12 reviews with 430 helpful score 120 + 430 = 550, which is Silver.
        reviewer.badge = badgeForScore(bucket.count * 10 + bucket.helpful);
        reviewer.lastRating = last.rating;
        reviewer.lastReview = last.body.value_or(QString());
        reviewer.lastTrackID = last.track_id;
        // The track title when there is one, else "Apple Music" for a row with a catalog id, else
        // the title stays empty.
        if (last.track && last.track->title && !last.track->title->isEmpty())
            reviewer.lastTrackTitle = *last.track->title;
        else if (last.am_catalog_id && !last.am_catalog_id->isEmpty())
            reviewer.lastTrackTitle = QStringLiteral("Apple Music");
        ranking.append(reviewer);
    }
    return ranking;
}

ReviewerBadge ReviewersService::badgeForScore(qint64 score)
{
    if (score >= 2000)
        return ReviewerBadge::HallOfFame;
    if (score >= 1000)
        return ReviewerBadge::Gold;
    if (score >= 500)
        return ReviewerBadge::Silver;
    return ReviewerBadge::Bronze;
}

// Up to 999, negatives included, the number is printed whole; larger values are scaled to
// thousands or millions with one decimal.
QString compactCount(qint64 n)
{
    if (n <= 999)
        return QString::number(n);
    const bool millions = n >= 1000000;
    // 1500 scales to 1.5 and prints "1.5K"; 2000000 scales to 2.0, loses its ".0" and prints "2M".
    const double scaled = double(n) / (millions ? 1000000.0 : 1000.0);
    // printf's "%.1f" in the C locale: a full stop whatever the user's locale, and an exact tie
    // such as 1.25 rounds to even (1.2).
    char digits[32];
    // to_chars writes no terminating NUL, so the length comes from the returned end pointer.
    const auto written = std::to_chars(digits, digits + sizeof digits, scaled, std::chars_format::fixed, 1);
    QString text = QString::fromLatin1(digits, written.ptr - digits);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text + QLatin1Char(millions ? 'M' : 'K');
}

} // namespace kestro
