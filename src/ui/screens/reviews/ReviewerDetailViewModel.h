#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/ScreenLoad.h"
#include "services/reviews/ReviewModels.h"

#include "SignedInProfile.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;
class RowListModel;

// The reviewer page: one reviewer of the ranking found by handle, the reviews they wrote of own
// tracks, and whether the signed-in user follows them. A load finds the reviewer, then reads the
// reviews, then the follow state, one after the other, each load with a ranking service of its
// own; what an earlier step stored stays when a later one fails. Another handle starts the page
// over (nothing of the previous reviewer stays), and the follow state empties when the signed-in
// profile changes. Properties notify only when their values change. Main thread only.
class ReviewerDetailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    // The handle as the navigation carries it; the ranking service normalises it.
    Q_PROPERTY(QString handle READ handle WRITE setHandle NOTIFY handleChanged)
    // True from the start, so the first frame shows the loading state.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)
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
    Q_PROPERTY(bool isFollowing READ isFollowing NOTIFY isFollowingChanged)
    // The signed-in user's profile id (lower-case text), empty when signed out.
    Q_PROPERTY(QString viewerProfileId READ viewerProfileId NOTIFY viewerProfileIdChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    Q_MOC_INCLUDE("RowListModel.h")

public:
    // The most reviews the page lists.
    static constexpr qint64 reviewLimit = 30;

    explicit ReviewerDetailViewModel(QObject *parent = nullptr);
    ~ReviewerDetailViewModel() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);
    const QString &handle() const { return m_handle; }
    // Another handle cancels a running load and empties the page (back to loading).
    void setHandle(const QString &handle);
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &actionError() const { return m_actionError; }
    const std::optional<Reviewer> &reviewer() const { return m_reviewer; }
    bool hasReviewer() const { return m_reviewer.has_value(); }
    const QList<ReviewerAuthoredReview> &reviewList() const { return m_reviews; }
    RowListModel *reviewsModel() const { return m_rows.get(); }
    bool isFollowing() const { return m_isFollowing; }

    // Finds the reviewer, reads their reviews and, for a signed-in user, the follow state.
    // Never throws; nothing without an environment.
    QCoro::Task<void> load(CancellationToken token = {});
    // Follows or unfollows the reviewer and shows the answer once the backend has given it.
    // Runs to its end even when the page goes. Never throws.
    QCoro::Task<void> toggleFollow(QUuid creatorID, QUuid followerID);

    // For QML: the page loads each time it comes on display and cancels when it leaves.
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void cancelLoad();
    // The follow button, for the reviewer shown and the profile signed in now; a tap while a
    // toggle is still running is ignored.
    Q_INVOKABLE void toggleFollowShown();

signals:
    void environmentChanged();
    void handleChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void actionErrorChanged();
    void reviewerChanged();
    void isFollowingChanged();
    void viewerProfileIdChanged();

private:
    QString viewerProfileId() const { return m_viewer.text(); }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString actionErrorText() const { return m_actionError.value_or(QString()); }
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
    void profileChanged();
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);
    void setActionError(const std::optional<QString> &message);
    void setReviewer(const std::optional<Reviewer> &reviewer);
    void setReviews(const QList<ReviewerAuthoredReview> &reviews);
    void setFollowing(bool following);

    QPointer<AppEnvironment> m_environment;
    SignedInProfile m_viewer;
    QString m_handle;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_actionError;
    std::optional<Reviewer> m_reviewer;
    QList<ReviewerAuthoredReview> m_reviews;
    std::unique_ptr<RowListModel> m_rows;
    bool m_isFollowing = false;
    bool m_toggling = false;
    // Counts the follow toggles started: a follow read that began before one is stale.
    quint64 m_toggles = 0;
    ScreenLoad m_load;
    Lifetime m_lifetime;
};

} // namespace kestro
