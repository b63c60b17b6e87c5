#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/ScreenLoad.h"
#include "services/reviews/ReviewModels.h"

#include "SignedInProfile.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;
class ReviewersService;
class RowListModel;

// The reviewer ranking screen: every ranked reviewer, the creators the signed-in user follows, a
// loading flag, the load's error and the follow buttons' error. A load reads the ranking and the
// follow set together; reviewers already shown stay through a failed or cancelled reload. The
// follow set belongs to the profile it was read for: it empties when the signed-in profile
// changes, and answers for an earlier profile are dropped. Properties notify only when their
// values change. Main thread only.
class ReviewersViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    // One row per reviewer, first place first: reviewerKey (the identity), profileId, rank, name,
    // initial, color, badge (its label), reviewCountText ("12 件のレビュー"), helpfulText ("1.2K"),
    // genres, stars (the newest review's rating, 0…5), lastReview ("（レビューなし）" when it is
    // empty), lastTrackTitle, openHandle (the handle trimmed; empty opens nothing),
    // hasLastTrack and lastTrackId (the newest review's own track).
    Q_PROPERTY(kestro::RowListModel *reviewers READ reviewersModel CONSTANT)
    // The profile ids (lower-case text) of the creators the signed-in user follows.
    Q_PROPERTY(QStringList followedIds READ followedIdTexts NOTIFY followedIDsChanged)
    // The signed-in user's profile id (lower-case text), empty when signed out.
    Q_PROPERTY(QString viewerProfileId READ viewerProfileId NOTIFY viewerProfileIdChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    Q_MOC_INCLUDE("RowListModel.h")

public:
    explicit ReviewersViewModel(QObject *parent = nullptr);
    ~ReviewersViewModel() override;

    AppEnvironment *environment() const;
    // The first environment makes the screen's own ranking service from its backend client.
    void setEnvironment(AppEnvironment *environment);
    RowListModel *reviewersModel() const { return m_rows.get(); }
    const QList<Reviewer> &reviewers() const { return m_reviewers; }
    const QSet<QUuid> &followedIDs() const { return m_followedIDs; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &actionError() const { return m_actionError; }

    // Reads the ranking and, for a signed-in user, the follow set, together. Never throws;
    // nothing without an environment.
    QCoro::Task<void> load(std::optional<QUuid> profileID, CancellationToken token = {});
    // Follows or unfollows the creator and marks the answer once the backend has given it. Runs
    // to its end even when the screen goes. Never throws.
    QCoro::Task<void> toggleFollow(QUuid creatorID, QUuid followerID);

    // For QML: the screen loads, with the profile signed in now, each time it comes on display
    // and cancels when it leaves.
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void cancelLoad();
    // The follow button of row `row`, for the profile signed in now; a tap while that reviewer's
    // toggle is still running is ignored.
    Q_INVOKABLE void toggleFollowAt(int row);

signals:
    void environmentChanged();
    void followedIDsChanged();
    void viewerProfileIdChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void actionErrorChanged();

private:
    QString viewerProfileId() const { return m_viewer.text(); }
    QStringList followedIdTexts() const;
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString actionErrorText() const { return m_actionError.value_or(QString()); }
    void profileChanged();
    void setReviewers(const QList<Reviewer> &reviewers);
    void setFollowedIDs(const QSet<QUuid> &ids);
    QSet<QUuid> keepingLaterToggles(QSet<QUuid> followed, quint64 togglesBeforeRead) const;
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);
    void setActionError(const std::optional<QString> &message);

    QPointer<AppEnvironment> m_environment;
    std::unique_ptr<ReviewersService> m_reviewersService;
    SignedInProfile m_viewer;
    std::unique_ptr<RowListModel> m_rows;
    QList<Reviewer> m_reviewers;
    QSet<QUuid> m_followedIDs;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_actionError;
    // Reviewers whose follow toggle is still waiting for the backend.
    QSet<QUuid> m_toggling;
    // Counts the follow toggles started, and the count at each reviewer's latest one: a follow
    // set read before a reviewer's toggle is stale for that reviewer.
    quint64 m_toggles = 0;
    QHash<QUuid, quint64> m_toggledAt;
    ScreenLoad m_load;
    Lifetime m_lifetime;
};

} // namespace kestro
