#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestro {

class FollowsService;

// What a follow button's tap came to: whether the user follows the creator now, or after a
// failure nothing, with the message to show (none for a cancellation or an ignored tap). A toggle
// answered after its user signed out, or someone else signed in, answers neither, with
// `userChanged` set: the write stands, but there is nothing to show the one signed in now.
struct FollowToggle {
    std::optional<bool> following;
    std::optional<QString> failure;
    bool userChanged = false;
};

// The application-wide follow state of the signed-in user: the creators they follow, which every
// follow button reads, and the one toggle every screen follows and unfollows through, so a follow
// on one screen shows on every other at once. One instance, held by the composition root, which
// tells it who is signed in: another user (or none) empties it. The screens that show follow
// buttons read the set with their loads through read(); refresh() reads it on its own. Main
// thread only.
//
// Three rules keep it coherent: only the newest read for the signed-in user applies its answer;
// at most one toggle per creator is in flight; and a set read before a creator's toggle ended
// keeps what that toggle showed for the creator.
class FollowSet : public QObject {
    Q_OBJECT
    // The set for QML, as profile id texts (lower-case, without braces) in ascending order.
    Q_PROPERTY(QStringList followedIDs READ followedIDTexts NOTIFY followedIDsChanged)
    // Grows with every change of the set. A binding that asks isFollowed() passes it along, so it
    // is evaluated again when the set changes: `isFollowed(creator.id, follows.revision)`.
    Q_PROPERTY(int revision READ revision NOTIFY followedIDsChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    // Empty when there is none.
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    explicit FollowSet(FollowsService &followsService, QObject *parent = nullptr);
    ~FollowSet() override;

    FollowsService &followsService() const { return *m_followsService; }

    const QSet<QUuid> &followedIDs() const { return m_followedIDs; }
    bool isFollowed(const QUuid &creatorID) const { return m_followedIDs.contains(creatorID); }
    bool isBusy(const QUuid &creatorID) const { return m_busyIDs.contains(creatorID); }
    int revision() const { return m_revision; }
    bool isLoaded() const { return m_isLoaded; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    const std::optional<QUuid> &user() const { return m_user; }

    // Whether the signed-in user follows the creator with this profile id (any case, with or
    // without braces). `revision` is only read by the binding that passes it.
    Q_INVOKABLE bool isFollowed(const QString &creatorId, int revision = 0) const;

    // Who is signed in now. Another user (or none) empties the set at once and drops the reads
    // and toggle answers still running for the one before.
    void setUser(const std::optional<QUuid> &user);

    // Reads the user's set and applies it, unless the user is no longer the one signed in or a
    // newer read started meanwhile; a failure other than a cancellation becomes lastError.
    // Never throws.
    QCoro::Task<void> refresh(CancellationToken token = {});

    // How many reads of the set have started so far, for refreshSince().
    quint64 readsStarted() const { return m_readGeneration; }
    // refresh(), unless the set holds the answer of a read for the signed-in user that started
    // after `readsBefore` (what readsStarted() said earlier): that answer is this one's too, so
    // parts of the app that want the set at one moment read it once. Never throws.
    QCoro::Task<void> refreshSince(quint64 readsBefore, CancellationToken token = {});

    // For a page that reads the set beside its own reads and shows a failure as its own: reads
    // `userID`'s set, applies it by the same rules as refresh() and answers what was read. A
    // failure (a cancellation too) is thrown to the page and leaves lastError alone.
    QCoro::Task<QSet<QUuid>> read(QUuid userID, CancellationToken token = {});
    // read(), unless the set holds the answer of a read for `userID` that started after
    // `readsBefore` (what readsStarted() said as the page's load began): that answer is the
    // page's too, so it is not asked for again.
    QCoro::Task<QSet<QUuid>> readSince(quint64 readsBefore, QUuid userID, CancellationToken token = {});

    // Follows or unfollows the creator for `userID` as the table holds it now and marks the
    // answer once the backend has given it; the request runs to its end even when the screen that
    // asked goes. Without a user, lastError asks for a sign-in. A tap while the creator's toggle
    // still runs is ignored (nothing, no failure). An answer that comes after a change of user
    // applies nothing and says so (FollowToggle::userChanged). Never throws.
    QCoro::Task<FollowToggle> toggle(QUuid creatorID, std::optional<QUuid> userID);
    // For QML: the same for the signed-in user, by the creator's profile id text.
    Q_INVOKABLE void toggle(const QString &creatorId);

signals:
    void followedIDsChanged();
    void isLoadedChanged();
    void lastErrorChanged();
    // After the backend answered a toggle of the signed-in user's.
    void followToggled(const QUuid &creatorID, bool following);

private:
    // A read as it started: its answer applies only while it is still the newest for that user.
    struct Read {
        QUuid user;
        quint64 generation = 0;
        quint64 users = 0;
        quint64 toggles = 0;
    };
    Read beginRead(QUuid userID);
    void finishRead(const Read &read, const QSet<QUuid> &ids);
    QStringList followedIDTexts() const;
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    bool isNewest(const Read &read) const;
    void setFollowedIDs(const QSet<QUuid> &ids);
    void setFollowed(const QUuid &creatorID, bool following);
    void setLoaded(bool loaded);
    void setLastError(const std::optional<QString> &text);
    QSet<QUuid> keepingLaterToggles(QSet<QUuid> followed, quint64 togglesBeforeRead) const;

    FollowsService *m_followsService;
    std::optional<QUuid> m_user;
    QSet<QUuid> m_followedIDs;
    int m_revision = 0;
    bool m_isLoaded = false;
    std::optional<QString> m_lastError;
    // Creators whose toggle still waits for the backend.
    QSet<QUuid> m_busyIDs;
    // Counts the reads started for a user and the sign-ins: an answer is applied only while both
    // still are what they were when it was asked for.
    quint64 m_readGeneration = 0;
    quint64 m_userGeneration = 0;
    // The read whose answer the set holds for the user signed in now; 0 for none.
    quint64 m_answeredRead = 0;
    // Counts the toggles started, and the count at each creator's latest one.
    quint64 m_toggles = 0;
    QHash<QUuid, quint64> m_toggledAt;
    Lifetime m_lifetime;
};

} // namespace kestro
