#pragma once

#include "base/Cancellation.h"
#include "base/Errors.h"
#include "services/reviews/ReviewModels.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

namespace kestro {

namespace backend {
class BackendClient;
}

// Refused review input, thrown by both review services before any request.
class ReviewsError : public UserFacingError {
public:
    static ReviewsError badRating();     // "評価は1〜5です"
    static ReviewsError emptyBody();     // "本文を入力してください"

private:
    ReviewsError(const char *caseName, const char *message);
};

// The reviews of the service's own tracks (table "reviews", one row per author and track).
// Keeps no state, so reads and saves may overlap. The client must outlive every operation.
class ReviewsService {
public:
    explicit ReviewsService(backend::BackendClient &client);

    backend::BackendClient &client() const { return *m_client; }

    // The track's visible reviews, newest first, at most 40.
    QCoro::Task<QList<Review>> fetchReviews(qint64 trackID, CancellationToken token = {}) const;
    // Creates or replaces the author's review of the track in one upsert (the stored id, time
    // and moderation flag stay). The body is trimmed; the rating is checked before the body.
    QCoro::Task<void> saveReview(qint64 trackID, QUuid authorID, int rating, QString body,
                                 CancellationToken token = {}) const;

private:
    backend::BackendClient *m_client;
};

// Trims `body` and throws ReviewsError for a rating outside 1…5, then for an empty text.
QString checkedReviewBody(int rating, const QString &body);

} // namespace kestro
