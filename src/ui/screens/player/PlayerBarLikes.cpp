/*
 * Connects the player bar to a LikesViewModel. It re-emits that model's liked-id and busy-id
 * changes as likeStateChanged, and runs refreshes and toggles as detached free coroutines that
 * hold a QPointer to it. restartRefresh cancels the running refresh through m_refresh and starts
 * another only while active and with likes set. It runs on a new likes object, on activation, and
 * when profileKey changes. The profile text becomes a QUuid, or none when it does not parse.
 */
#include "PlayerBarLikes.h"

#include "base/ErrorHelpers.h"
#include "base/Log.h"
#include "services/library/LikesViewModel.h"

#include <QUuid>

namespace kestro {

namespace {

std::optional<QUuid> profileUuid(const QString &text)
{
    // Empty or unparsable text gives the null UUID, so both count as signed out.
    const QUuid id = QUuid::fromString(text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

QCoro::Task<void> runRefresh(QPointer<LikesViewModel> likes, std::optional<QUuid> user, CancellationToken token)
{
    if (!likes)
        co_return;
    // The likes keep their own failures; all that can reach here is the cancellation of a
    // refresh that a newer one superseded.
    try {
        co_await likes->refresh(user, token);
    } catch (...) {
        log::dropped(log::playback(), "refreshing the liked tracks for the player bar");
    }
}

QCoro::Task<void> runToggle(QPointer<LikesViewModel> likes, qint64 trackID, std::optional<QUuid> user)
{
    if (!likes)
        co_return;
    // Failures are logged and dropped, so the detached task never ends with an exception.
    try {
        co_await likes->toggle(trackID, user);
    } catch (...) {
        // The likes report their own failures; this only ends the toggle quietly.
        log::dropped(log::playback(), "toggling a like from the player bar");
    }
}

} // namespace

PlayerBarLikes::PlayerBarLikes(QObject *parent)
    : QObject(parent)
{
}

PlayerBarLikes::~PlayerBarLikes() = default;

LikesViewModel *PlayerBarLikes::likes() const
{
    return m_likes.data();
}

void PlayerBarLikes::setLikes(LikesViewModel *likes)
{
    if (likes == m_likes.data())
        return;
    // The old likes' signals must no longer drive likeStateChanged.
    disconnect(m_likedConnection);
    disconnect(m_busyConnection);
    m_likes = likes;
    if (likes) {
        m_likedConnection = connect(likes, &LikesViewModel::likedIDsChanged, this, &PlayerBarLikes::likeStateChanged);
        m_busyConnection = connect(likes, &LikesViewModel::busyIDsChanged, this, &PlayerBarLikes::likeStateChanged);
    }
    emit likesChanged();
    // liked and busy now read the new likes, which may differ even for the same track.
    emit likeStateChanged();
    restartRefresh();
}

void PlayerBarLikes::setTrackID(std::optional<qint64> trackID)
{
    if (trackID == m_trackID)
        return;
    m_trackID = trackID;
    emit trackIDChanged();
    emit likeStateChanged();
}

void PlayerBarLikes::setTrackIDValue(const QVariant &trackID)
{
    bool ok = false;
    const qint64 id = trackID.toLongLong(&ok);
    // A null or non-numeric value clears the track: undefined or "abc" give none, while 42 or "42"
    // give 42.
    setTrackID(trackID.isValid() && !trackID.isNull() && ok ? std::optional<qint64>(id) : std::nullopt);
}

bool PlayerBarLikes::liked() const
{
    // No track or no likes means false.
    return m_trackID && m_likes && m_likes->likedIDs().contains(*m_trackID);
}

bool PlayerBarLikes::busy() const
{
    return m_trackID && m_likes && m_likes->busyIDs().contains(*m_trackID);
}

void PlayerBarLikes::setProfileID(const QString &profileID)
{
    if (profileID == m_profileID)
        return;
    const QString before = profileKey();
    m_profileID = profileID;
    emit profileIDChanged();
    // Only a change of key restarts: the same UUID with and without braces, or two unparsable
    // texts (both "out"), start no refresh.
    if (profileKey() != before)
        restartRefresh();
}

void PlayerBarLikes::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
    // Becoming inactive cancels the running refresh without starting another.
    if (m_active)
        restartRefresh();
    else
        m_refresh.cancelAll();
}

QString PlayerBarLikes::profileKey() const
{
    const auto id = profileUuid(m_profileID);
    return id ? id->toString(QUuid::WithoutBraces) : QStringLiteral("out");
}

void PlayerBarLikes::restartRefresh()
{
    // Cancels even when no new refresh follows, so none outlives deactivation or the loss of
    // likes.
    m_refresh.cancelAll();
    if (!m_active || !m_likes)
        return;
    // Counts only refreshes actually started.
    ++m_refreshCount;
    emit refreshCountChanged();
    detach(runRefresh(m_likes, profileUuid(m_profileID), m_refresh.token()));
}

void PlayerBarLikes::toggle()
{
    // Without a track nothing happens; the toggle uses the profile signed in at the moment of the
    // click.
    if (m_trackID)
        detach(runToggle(m_likes, *m_trackID, profileUuid(m_profileID)));
}

} // namespace kestro
