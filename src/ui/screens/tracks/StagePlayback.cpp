/*
 * Follows the player through its signals and condenses what concerns the page's item into one
 * State, emitting one signal for each field that changed. A change of length recomputes the
 * busiest comment window. Each change of the player's time also checks a running buzz excerpt
 * against the wall clock and pauses the item once the excerpt has passed. The controls' visibility
 * comes from an owned StageChrome and is forwarded as chromeVisibleChanged.
 */
#include "StagePlayback.h"

#include "DanmakuCommentListModel.h"
#include "DensityBucket.h"

#include "base/Notifying.h"
#include "services/playback/PlayerViewModel.h"

#include <algorithm>
#include <cmath>

namespace kestro {

StagePlayback::StagePlayback(QObject *parent)
    : QObject(parent)
    , m_clock(TrackPageClock::system())
{
    connect(&m_chrome, &StageChrome::visibleChanged, this, &StagePlayback::chromeVisibleChanged);
}

StagePlayback::~StagePlayback() = default;

void StagePlayback::setClock(TrackPageClock clock)
{
    // The chrome gets a copy of the clock before the clock is moved into m_clock.
    m_chrome.setClock(clock);
    m_clock = std::move(clock);
}

void StagePlayback::setPlayer(PlayerViewModel *player, std::function<bool(const PlayerViewModel &)> holdsItem)
{
    // Connections to a previous player are dropped first, so that player no longer drives sync.
    for (const QMetaObject::Connection &connection : std::as_const(m_playerConnections))
        disconnect(connection);
    m_playerConnections.clear();
    m_player = player;
    m_holdsItem = std::move(holdsItem);
    if (player) {
        // Either kind of item may be the page's: both report through their own signal.
        for (auto signal : {&PlayerViewModel::currentTrackChanged, &PlayerViewModel::amNowPlayingChanged,
                            &PlayerViewModel::isPlayingChanged, &PlayerViewModel::durationChanged})
            m_playerConnections.append(connect(player, signal, this, &StagePlayback::sync));
        // Only time changes check the buzz end, because stopAtBuzzEnd compares the clock at the
        // moment each one arrives.
        m_playerConnections.append(connect(player, &PlayerViewModel::currentTimeChanged, this, [this] {
            sync();
            stopAtBuzzEnd();
        }));
    }
    // The new player is read at once, or the empty state is read when player is null.
    sync();
}

void StagePlayback::setKnownDuration(double seconds)
{
    // A different length reaches the stage only through sync, which uses it when the player
    // reports no positive length.
    if (m_knownDuration == seconds)
        return;
    m_knownDuration = seconds;
    sync();
}

void StagePlayback::setComments(const DanmakuCommentListModel *comments)
{
    // Disconnecting first keeps an earlier list from driving syncBuzzWindow.
    disconnect(m_commentsConnection);
    m_comments = comments;
    if (comments)
        m_commentsConnection = connect(comments, &DanmakuCommentListModel::commentsChanged, this, &StagePlayback::syncBuzzWindow);
    syncBuzzWindow();
}

void StagePlayback::sync()
{
    State now;
    if (PlayerViewModel *player = m_player.data()) {
        now.isCurrent = m_holdsItem && m_holdsItem(*player);
        now.isPlaying = now.isCurrent && player->isPlaying();
        now.position = now.isCurrent ? player->currentTime() : 0.0;
    }
    // Example: if the player holds the item but reports length 0 and the page knows 200, the stage
    // shows 200; once the player reports 198, it shows 198.
    now.duration = now.isCurrent && m_player->duration() > 0 ? m_player->duration() : m_knownDuration;

    // This comes before the unchanged-state check, so a read that finds nothing playing ends a
    // running buzz even when no field changed.
    if (m_buzzEndsWithPause && m_buzzEndAt && !now.isPlaying)
        clearBuzz();
    if (now == m_now)
        return;
    // m_now is replaced before any signal is emitted, so handlers read the new values.
    const State before = std::exchange(m_now, now);
    emit playbackChanged();
    if (before.isCurrent != now.isCurrent)
        emit isCurrentChanged();
    if (before.position != now.position)
        emit positionChanged();
    if (before.duration != now.duration) {
        emit durationChanged();
        // The window is computed against the length, so it follows every change of length.
        syncBuzzWindow();
    }
    if (before.isPlaying != now.isPlaying) {
        emit isPlayingChanged();
        // Starting playback shows the controls and hides them later; pausing keeps them.
        showChrome(now.isPlaying);
    }
}

void StagePlayback::syncBuzzWindow()
{
    std::optional<std::pair<double, double>> window;
    if (m_comments)
        window = DensityBucket::hottestWindow(m_comments->atSeconds(), m_now.duration);
    assignNotifying(m_buzzWindow, window, this, &StagePlayback::buzzWindowChanged);
}

void StagePlayback::clearBuzz()
{
    m_buzzEndAt.reset();
    ++m_buzzGeneration;
}

void StagePlayback::setBuzzEnd(double startSeconds, double endSeconds)
{
    // Example: a window from 12.0 to 12.2 s is stretched to 0.5 s, so the excerpt ends 500 ms from
    // now.
    const double length = std::max(endSeconds - startSeconds, shortestBuzzSeconds);
    m_buzzEndAt = m_clock.nowMs() + qint64(std::llround(length * 1000.0));
}

void StagePlayback::stopAtBuzzEnd()
{
    // Against the clock, at the first time change at or after the end.
    if (!m_buzzEndAt || m_clock.nowMs() < *m_buzzEndAt)
        return;
    // The end is cleared before pausing, so later time changes do nothing more for this buzz.
    m_buzzEndAt.reset();
    // The check pauses only the page's own item while it plays, since togglePlayPause would start
    // a paused item instead.
    if (m_now.isCurrent && m_player->isPlaying())
        m_player->togglePlayPause();
}

void StagePlayback::showChrome(bool autoHide)
{
    m_chrome.show(autoHide);
}

} // namespace kestro
