#pragma once

#include "base/Cancellation.h"
#include "services/reviews/ReviewModels.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
}

// The reviewer ranking, computed here from every visible review, and one reviewer's own reviews.
// Short-lived: a screen makes one from the backend client and drops it with itself. Keeps only the
// client and caches nothing.
class ReviewersService {
public:
    // The server hands out at most this many rows per response; the ranking read pages by it.
    static constexpr qint64 defaultPageSize = 1000;

    explicit ReviewersService(backend::BackendClient &client, qint64 pageSize = defaultPageSize);

    // The whole ranking, first place first. Reads every visible review, page by page, until a
    // page comes back short.
    QCoro::Task<QList<Reviewer>> fetchReviewers(CancellationToken token = {}) const;
    // The ranked reviewer whose handle matches (blanks around it, one leading "@" and letter case
    // ignored); none without a read for a handle that is empty once normalised.
    QCoro::Task<std::optional<Reviewer>> reviewer(QString handle, CancellationToken token = {}) const;
    // The author's visible reviews of own tracks, newest first, from the newest `limit` reviews
    // (Apple Music reviews among them take places but are left out).
    QCoro::Task<QList<ReviewerAuthoredReview>> authoredReviews(QUuid profileID, qint64 limit,
                                                               CancellationToken token = {}) const;

    // The ranking of the ranking read's rows (newest first): skips rows without a visible author,
    // of a hidden track or with a blank body; orders by helpful total, then by review count.
    static QList<Reviewer> rankReviewers(const QJsonArray &rows);
    // The badge of a score (review count × 10 + helpful total).
    static ReviewerBadge badgeForScore(qint64 score);

private:
    backend::BackendClient *m_client;
    qint64 m_pageSize;
};

// A helpful total as a short text: "999", "1.2K", "2.5M" (a full stop as decimal mark always).
QString compactCount(qint64 n);

} // namespace kestro
