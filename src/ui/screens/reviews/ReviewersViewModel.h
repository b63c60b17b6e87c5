#pragma once

#include "ScreenViewModel.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestro {

class FollowAction;
class RowListModel;
struct Reviewer;

// The reviewer ranking screen: every ranked reviewer and their follow buttons. A load reads the
// ranking and, for a signed-in user, the application's follow set together; reviewers already
// shown stay through a failed or cancelled reload. Who is followed is the application's follow set,
// which the buttons read and toggle through `follow`. Main thread only.
class ReviewersViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    // One row per reviewer, first place first: reviewerKey (the identity), profileId, rank, name,
    // initial, color, badge (its label), reviewCountText ("12 件のレビュー"), helpfulText ("1.2K"),
    // genres, stars (the newest review's rating, 0…5), lastReview ("（レビューなし）" when it is
    // empty), lastTrackTitle, openHandle (the handle trimmed; empty opens nothing),
    // hasLastTrack and lastTrackId (the newest review's own track).
    Q_PROPERTY(kestro::RowListModel *reviewers READ reviewersModel CONSTANT)
    // The follow buttons' toggle and the line that says why one failed.
    Q_PROPERTY(kestro::FollowAction *follow READ follow CONSTANT)
    Q_MOC_INCLUDE("RowListModel.h")
    Q_MOC_INCLUDE("FollowAction.h")

public:
    explicit ReviewersViewModel(QObject *parent = nullptr);
    ~ReviewersViewModel() override;

    RowListModel *reviewersModel() const { return m_rows.get(); }
    FollowAction *follow() const { return m_follow; }

protected:
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override;
    void environmentReady() override;

private:
    void setReviewers(const QList<Reviewer> &reviewers);

    std::unique_ptr<RowListModel> m_rows;
    FollowAction *m_follow;
};

} // namespace kestro
