#pragma once

#include "ScreenViewModel.h"

#include "services/reviews/ReviewModels.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class RowListModel;

// The reviewer ranking screen: every ranked reviewer and the follow buttons' error. A load reads
// the ranking and, for a signed-in user, the application's follow set together; reviewers already
// shown stay through a failed or cancelled reload. Who is followed is the application's follow set
// (environment.followSet), which the buttons read and toggle through. Main thread only.
class ReviewersViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    // One row per reviewer, first place first: reviewerKey (the identity), profileId, rank, name,
    // initial, color, badge (its label), reviewCountText ("12 件のレビュー"), helpfulText ("1.2K"),
    // genres, stars (the newest review's rating, 0…5), lastReview ("（レビューなし）" when it is
    // empty), lastTrackTitle, openHandle (the handle trimmed; empty opens nothing),
    // hasLastTrack and lastTrackId (the newest review's own track).
    Q_PROPERTY(kestro::RowListModel *reviewers READ reviewersModel CONSTANT)
    // Empty when there is none.
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)
    Q_MOC_INCLUDE("RowListModel.h")

public:
    explicit ReviewersViewModel(QObject *parent = nullptr);
    ~ReviewersViewModel() override;

    RowListModel *reviewersModel() const { return m_rows.get(); }
    const QList<Reviewer> &reviewers() const { return m_reviewers; }
    const std::optional<QString> &actionError() const { return m_actionError; }

    // Follows or unfollows the creator through the application's follow set; a failure other than
    // a cancellation becomes actionError, a success clears it. Runs to its end even when the
    // screen goes. Never throws.
    QCoro::Task<void> toggleFollow(QUuid creatorID, QUuid followerID);
    // The follow button of row `row`, for the profile signed in now; a tap while that reviewer's
    // toggle is still running is ignored.
    Q_INVOKABLE void toggleFollowAt(int row);

signals:
    void actionErrorChanged();

protected:
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return m_reviewers.isEmpty(); }

private:
    QString actionErrorText() const { return m_actionError.value_or(QString()); }
    void setReviewers(const QList<Reviewer> &reviewers);
    void setActionError(const std::optional<QString> &message);

    std::unique_ptr<RowListModel> m_rows;
    QList<Reviewer> m_reviewers;
    std::optional<QString> m_actionError;
};

} // namespace kestro
