#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace kestro {

// One review of one of the service's own tracks, as the track page lists it.
struct Review {
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(qint64 trackID MEMBER trackID CONSTANT)
    Q_PROPERTY(int rating MEMBER rating CONSTANT)
    Q_PROPERTY(QString body MEMBER body CONSTANT)
    Q_PROPERTY(QString authorName MEMBER authorName CONSTANT)
    Q_PROPERTY(QString createdAtLabel MEMBER createdAtLabel CONSTANT)

public:
    qint64 id = 0;
    qint64 trackID = 0;
    int rating = 0;
    QString body;
    QString authorName;         // empty when the author has no name
    QString createdAtLabel;     // empty when the row has no label

    bool operator==(const Review &) const = default;
};

// One entry of a single reviewer's list of reviews (always about an own track).
struct ReviewerAuthoredReview {
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(qint64 trackID MEMBER trackID CONSTANT)
    Q_PROPERTY(QString trackTitle MEMBER trackTitle CONSTANT)
    Q_PROPERTY(int rating MEMBER rating CONSTANT)
    Q_PROPERTY(QString body MEMBER body CONSTANT)
    Q_PROPERTY(QString createdAtLabel MEMBER createdAtLabel CONSTANT)

public:
    qint64 id = 0;
    qint64 trackID = 0;
    QString trackTitle;
    int rating = 0;
    QString body;
    // The stored label, or the age of the review ("5分前").
    QString createdAtLabel;

    bool operator==(const ReviewerAuthoredReview &) const = default;
};

// A reviewer's class, earned by the ranking score (review count × 10 + helpful total).
enum class ReviewerBadge { HallOfFame, Gold, Silver, Bronze };

// The label printed on the badge: "殿堂入り", "ゴールド", "シルバー", "ブロンズ".
QString rawValue(ReviewerBadge badge);
// Exactly one of the four labels gives its badge; any other text (case names included) none.
std::optional<ReviewerBadge> reviewerBadgeFromRawValue(const QString &text);

// One entry of the reviewer ranking.
struct Reviewer {
    Q_GADGET
    Q_PROPERTY(QString id READ identity CONSTANT)
    Q_PROPERTY(int rank MEMBER rank CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString handle MEMBER handle CONSTANT)
    Q_PROPERTY(QString color MEMBER color CONSTANT)
    Q_PROPERTY(qint64 reviewCount MEMBER reviewCount CONSTANT)
    Q_PROPERTY(qint64 helpfulTotal MEMBER helpfulTotal CONSTANT)
    Q_PROPERTY(QString genres MEMBER genres CONSTANT)
    Q_PROPERTY(QString badge READ badgeText CONSTANT)
    Q_PROPERTY(int lastRating MEMBER lastRating CONSTANT)
    Q_PROPERTY(QString lastReview MEMBER lastReview CONSTANT)
    Q_PROPERTY(QString lastTrackTitle MEMBER lastTrackTitle CONSTANT)
    Q_PROPERTY(QVariant lastTrackID READ lastTrackIDValue CONSTANT)

public:
    int rank = 0;                    // 1 for the first place; never shared
    QUuid profileID;
    QString name;
    QString handle;                  // as stored, without "@"
    QString color;                   // avatar art value
    qint64 reviewCount = 0;
    qint64 helpfulTotal = 0;
    QString genres;                  // one or two genres joined by " / ", or empty
    ReviewerBadge badge = ReviewerBadge::Bronze;
    int lastRating = 0;
    QString lastReview;
    QString lastTrackTitle;          // "Apple Music" for an Apple Music song
    std::optional<qint64> lastTrackID;

    // The profile id as upper-case hyphenated text: the same reviewer across reloads, whatever
    // its rank or counts.
    QString identity() const;

    bool operator==(const Reviewer &) const = default;

private:
    QString badgeText() const { return rawValue(badge); }
    QVariant lastTrackIDValue() const { return lastTrackID ? QVariant(*lastTrackID) : QVariant(); }
};

// The grey-to-blue gradient that stands in for a reviewer's or an article author's missing avatar
// colour and for an article's missing art.
QString neutralGradient();

size_t qHash(const Review &review, size_t seed = 0) noexcept;
size_t qHash(const ReviewerAuthoredReview &review, size_t seed = 0) noexcept;
size_t qHash(ReviewerBadge badge, size_t seed = 0) noexcept;
size_t qHash(const Reviewer &reviewer, size_t seed = 0) noexcept;

} // namespace kestro

Q_DECLARE_METATYPE(kestro::Review)
Q_DECLARE_METATYPE(kestro::ReviewerAuthoredReview)
Q_DECLARE_METATYPE(kestro::Reviewer)
