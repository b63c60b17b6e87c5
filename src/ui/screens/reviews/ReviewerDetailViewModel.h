#pragma once

#include "ScreenViewModel.h"

#include "services/reviews/ReviewModels.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class FollowAction;
class RowListModel;

// The reviewer page: one reviewer of the ranking found by handle and the reviews they wrote of
// own tracks. A load finds the reviewer, then reads the reviews, then (signed in) the application's
// follow set, which the follow button reads and toggles through `follow`, one after the other;
// what an earlier step stored stays when a later one fails. No reviewer for the handle is the
// error "レビュアーが見つかりません". Another handle starts the page over (nothing of the previous
// reviewer stays, the follow's error line neither) and, while the page is on display, loads it.
// Properties notify only when their values change. Main thread only.
class ReviewerDetailViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The handle as the navigation carries it; the ranking service normalises it.
    Q_PROPERTY(QString handle READ handle WRITE setHandle NOTIFY handleChanged)
    // The follow button's toggle and the line that says why one failed.
    Q_PROPERTY(kestro::FollowAction *follow READ follow CONSTANT)
    Q_PROPERTY(bool hasReviewer READ hasReviewer NOTIFY reviewerChanged)
    // The reviewer's profile id (lower-case text); empty without a reviewer.
    Q_PROPERTY(QString profileId READ profileIdText NOTIFY reviewerChanged)
    Q_PROPERTY(int rank READ rank NOTIFY reviewerChanged)
    Q_PROPERTY(QString name READ name NOTIFY reviewerChanged)
    Q_PROPERTY(QString initial READ initial NOTIFY reviewerChanged)
    // "@" and the stored handle; empty when the reviewer has none.
    Q_PROPERTY(QString handleText READ handleText NOTIFY reviewerChanged)
    Q_PROPERTY(QString color READ color NOTIFY reviewerChanged)
    // The badge's label.
    Q_PROPERTY(QString badge READ badge NOTIFY reviewerChanged)
    Q_PROPERTY(QString reviewCountText READ reviewCountText NOTIFY reviewerChanged)
    Q_PROPERTY(QString helpfulText READ helpfulText NOTIFY reviewerChanged)
    Q_PROPERTY(QString genres READ genres NOTIFY reviewerChanged)
    // One row per review, newest first: reviewId, trackId, trackTitle ("不明な楽曲" when it has
    // none), stars (0…5), body, createdAtLabel.
    Q_PROPERTY(kestro::RowListModel *reviews READ reviewsModel CONSTANT)
    Q_MOC_INCLUDE("RowListModel.h")
    Q_MOC_INCLUDE("FollowAction.h")

public:
    // The most reviews the page lists.
    static constexpr qint64 reviewLimit = 30;

    explicit ReviewerDetailViewModel(QObject *parent = nullptr);
    ~ReviewerDetailViewModel() override;

    const QString &handle() const { return m_handle; }
    // Another handle cancels a running load and empties the page (back to loading); on display
    // the page loads it at once.
    void setHandle(const QString &handle);
    bool hasReviewer() const { return m_reviewer.has_value(); }
    RowListModel *reviewsModel() const { return m_rows.get(); }
    FollowAction *follow() const { return m_follow; }

signals:
    void handleChanged();
    void reviewerChanged();

protected:
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return !m_reviewer; }
    void environmentReady() override;

private:
    QString profileIdText() const;
    int rank() const { return m_reviewer ? m_reviewer->rank : 0; }
    QString name() const { return m_reviewer ? m_reviewer->name : QString(); }
    QString initial() const;
    QString handleText() const;
    QString color() const { return m_reviewer ? m_reviewer->color : QString(); }
    QString badge() const { return m_reviewer ? rawValue(m_reviewer->badge) : QString(); }
    QString reviewCountText() const;
    QString helpfulText() const;
    QString genres() const { return m_reviewer ? m_reviewer->genres : QString(); }
    void setReviewer(const std::optional<Reviewer> &reviewer);
    void setReviews(const QList<ReviewerAuthoredReview> &reviews);

    QString m_handle;
    std::optional<Reviewer> m_reviewer;
    std::unique_ptr<RowListModel> m_rows;
    FollowAction *m_follow;
};

} // namespace kestro
