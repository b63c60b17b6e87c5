#pragma once

#include "base/AccountClaims.h"
#include "base/ActionAnswers.h"
#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/ProfileEpoch.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantList>

#include <optional>

namespace kestro {

class LikesService;

// What a heart's tap came to: the state the track has afterwards, or after a failure none, with
// the message to show. A toggle answered while its user is not signed in (signed out, or someone
// else in) answers neither, with `userChanged` set: the like stands in the backend, but there is
// nothing to tell the one signed in now. The same user back gets the answer.
struct LikeToggle {
    std::optional<bool> liked;
    std::optional<QString> failure;
    bool userChanged = false;
};

// The application-wide like state of the signed-in user: the liked own tracks every heart reads,
// an optimistic toggle that flips a heart at once and lets the backend's answer win, and the text
// of the last failure. One instance, held by the composition root. Main thread only.
//
// Three rules keep it coherent: the liked set is one user's, the one the last call named, so a
// call for another user (or a refresh for none) empties it at once and a refresh still running
// for the one before applies nothing when it ends; only the refresh started last (with a user)
// may apply its answer or its error; and at most one toggle per track is in flight. A toggle is
// its account's: its busy mark stays through a sign-out and that account's return, and its answer
// shows whenever that account is signed in, so the same person coming back cannot send a second
// toggle beside the first; another account never sees either.
class LikesViewModel : public QObject {
    Q_OBJECT
    // The sets for QML, as lists of track ids in ascending order.
    Q_PROPERTY(QVariantList likedIDs READ likedIDList NOTIFY likedIDsChanged)
    Q_PROPERTY(QVariantList busyIDs READ busyIDList NOTIFY busyIDsChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    // Empty when there is none.
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    explicit LikesViewModel(LikesService &likesService, QObject *parent = nullptr);
    ~LikesViewModel() override;

    LikesService &likesService() const { return *m_likesService; }

    const QSet<qint64> &likedIDs() const { return m_likedIDs; }
    bool isLoaded() const { return m_isLoaded; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    const QSet<qint64> &busyIDs() const { return m_busyIDs; }
    // How many refreshes with a user were started; only grows.
    int refreshGeneration() const { return m_refreshGeneration; }

    bool isLiked(qint64 trackID) const { return m_likedIDs.contains(trackID); }
    bool isBusy(qint64 trackID) const { return m_busyIDs.contains(trackID); }

    // Without a user: empties the liked ids and marks them not loaded. With one: loads them and
    // applies the answer (or a failure that is not a cancellation) only when no newer refresh
    // with a user started meanwhile; a track whose toggle answered after the read began keeps
    // that answer. Cancelling `token` drops this refresh. Never throws.
    QCoro::Task<void> refresh(std::optional<QUuid> userID, CancellationToken token = {});
    // Flips the like at once and lets the service's answer decide; answers the state the track
    // has afterwards, or a failure when there was no user or the request failed (the flip undone,
    // the failure in lastError too). A second call while the track's toggle runs answers the
    // current state without a request. A toggle whose user is not signed in when it ends (signed
    // out, or in as someone else) still stands in the backend, but changes neither the liked set
    // nor the error, and answers `userChanged`; its busy mark ends unless another account took
    // over since. Never throws.
    QCoro::Task<LikeToggle> toggle(qint64 trackID, std::optional<QUuid> userID);

signals:
    void likedIDsChanged();
    void busyIDsChanged();
    void isLoadedChanged();
    void lastErrorChanged();

private:
    QVariantList likedIDList() const { return sortedList(m_likedIDs); }
    QVariantList busyIDList() const { return sortedList(m_busyIDs); }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    static QVariantList sortedList(const QSet<qint64> &ids);

    void setLikedIDs(const QSet<qint64> &ids);
    void setLoaded(bool loaded);
    void setLastError(const std::optional<QString> &text);
    // Set membership changes notify every time, even when the set stays the same.
    void setLiked(qint64 trackID, bool liked);
    void setBusy(qint64 trackID, bool busy);
    // The sets become `userID`'s: another user (or none) than the one held empties the liked set,
    // clears the last failure and drops the refreshes still running for the one before; the busy
    // marks go only when another account signs in.
    void hold(const std::optional<QUuid> &userID);

    LikesService *m_likesService;
    QSet<qint64> m_likedIDs;
    bool m_isLoaded = false;
    std::optional<QString> m_lastError;
    QSet<qint64> m_busyIDs;
    int m_refreshGeneration = 0;
    // What each toggle answered while its account was signed in, with how many refreshes had
    // begun by then: a refresh up to that one read the table before the toggle wrote.
    ActionAnswers<qint64, bool> m_toggleAnswers;
    ProfileEpoch m_holders;
    // The user the sets are for; whose toggles the busy marks are, and which answers may still
    // show.
    AccountClaims m_claims;
    Lifetime m_lifetime;
};

} // namespace kestro
