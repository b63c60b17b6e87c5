/*
 * Collects now-playing updates for one room into a single sending loop. submit stores the newest
 * update in shared state and starts a drain coroutine only when none is running. The coroutine
 * holds its own shared_ptr to that state, so it keeps draining after the outbox is destroyed.
 * snapshot is separate from the sending loop and only turns the player's state into an update.
 */
#include "RoomNowPlayingOutbox.h"

#include "base/Lifetime.h"
#include "services/playback/PlayerViewModel.h"

namespace kestro {

RoomNowPlayingOutbox::RoomNowPlayingOutbox(RoomsService &rooms, QString roomID, QObject *anchor)
    : m_state(std::make_shared<State>())
{
    m_state->rooms = &rooms;
    m_state->roomID = std::move(roomID);
    m_state->anchor = anchor;
    m_state->anchored = anchor != nullptr;
}

void RoomNowPlayingOutbox::submit(const RoomNowPlaying &update)
{
    // Overwriting next drops any older update that is still waiting, and a running drain picks
    // this one up on its next pass.
    m_state->next = update;
    if (!m_state->sending)
        detach(drain(m_state));
}

QCoro::Task<void> RoomNowPlayingOutbox::drain(std::shared_ptr<State> state)
{
    state->sending = true;
    // anchored tells two cases apart. With no anchor given, sends always go out. With an anchor
    // given, the loop stops once the QPointer turns null.
    while (state->next && (!state->anchored || state->anchor)) {
        // next is cleared before the await, so an update submitted during the send is seen by the
        // following pass instead of being lost.
        const RoomNowPlaying update = *std::exchange(state->next, std::nullopt);
        try {
            co_await state->rooms->updateNowPlaying(state->roomID, update);
        } catch (...) {
            // The line is best effort: the next change sends again.
        }
    }
    state->sending = false;
}

RoomNowPlaying RoomNowPlayingOutbox::snapshot(const PlayerViewModel &player)
{
    RoomNowPlaying update;
    // A default-constructed update, with no source, is what a stopped player sends.
    if (!player.isPlaying())
        return update;
    if (const auto &song = player.amNowPlaying()) {
        update.source = QStringLiteral("apple_music");
        update.amCatalogID = song->catalogId;
        update.title = song->title;
        update.artistName = song->artistName;
        update.artworkURLTemplate = song->artworkUrlTemplate;
    } else if (const auto &track = player.currentTrack()) {
        update.source = QStringLiteral("kestro");
        update.trackID = track->id;
        update.title = track->title;
        update.artistName = track->creatorName;
        // A storage path or a colour is nothing other members could load.
        if (track->art.startsWith(QLatin1String("http")))
            update.artworkURLTemplate = track->art;
    }
    return update;
}

} // namespace kestro
