/*
 * Gives the reviewer badges their printed labels and maps labels back to badges, supplies the
 * fallback gradient, and hashes the review and ranking models field by field so they can key Qt
 * hash containers.
 */
#include "services/reviews/ReviewModels.h"

#include "models/Hashing.h"

namespace kestro {

QString rawValue(ReviewerBadge badge)
{
    // Bronze, and any value outside the four cases, falls through to the bronze label.
    switch (badge) {
    case ReviewerBadge::HallOfFame:
        return QStringLiteral("殿堂入り");
    case ReviewerBadge::Gold:
        return QStringLiteral("ゴールド");
    case ReviewerBadge::Silver:
        return QStringLiteral("シルバー");
    case ReviewerBadge::Bronze:
        break;
    }
    return QStringLiteral("ブロンズ");
}

std::optional<ReviewerBadge> reviewerBadgeFromRawValue(const QString &text)
{
    // Matches against rawValue itself, so the four labels and the lookup cannot drift apart.
    for (ReviewerBadge badge : {ReviewerBadge::HallOfFame, ReviewerBadge::Gold, ReviewerBadge::Silver,
                                ReviewerBadge::Bronze}) {
        if (rawValue(badge) == text)
            return badge;
    }
    return std::nullopt;
}

QString neutralGradient()
{
    return QStringLiteral("linear-gradient(135deg,#8A8F9B,#4A8FFF)");
}

QString Reviewer::identity() const
{
    // Without braces and upper-cased, the same profile id gives the same text on every load.
    return profileID.toString(QUuid::WithoutBraces).toUpper();
}

size_t qHash(const Review &r, size_t seed) noexcept
{
    return hashing::Hasher(seed)
        .add(r.id).add(r.trackID).add(r.rating).add(r.body).add(r.authorName).add(r.createdAtLabel)
        .result();
}

size_t qHash(const ReviewerAuthoredReview &r, size_t seed) noexcept
{
    return hashing::Hasher(seed)
        .add(r.id).add(r.trackID).add(r.trackTitle).add(r.rating).add(r.body).add(r.createdAtLabel)
        .result();
}

// Hashes the badge's label text.
size_t qHash(ReviewerBadge badge, size_t seed) noexcept
{
    return qHash(rawValue(badge), seed);
}

size_t qHash(const Reviewer &r, size_t seed) noexcept
{
    // Adds all thirteen fields the defaulted == compares, so equal reviewers hash equal.
    return hashing::Hasher(seed)
        .add(r.rank).add(r.profileID).add(r.name).add(r.handle).add(r.color).add(r.reviewCount)
        .add(r.helpfulTotal).add(r.genres).add(r.badge).add(r.lastRating).add(r.lastReview)
        .add(r.lastTrackTitle).add(r.lastTrackID)
        .result();
}

} // namespace kestro
