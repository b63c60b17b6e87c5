/*
 * Holds the add-to-playlist sheet as a `ScreenViewModel`. The base's load runs `loadBody`, which
 * reads the profile's own playlists into both a list and a rows model. `add` sends the song to the
 * playlist that was picked, confirms it, pauses and asks to close. `m_ended` is shared state: once
 * a change of profile sets it, `profileChanged` has emptied the sheet, no add starts, and answers
 * from earlier adds write nothing.
 */
#include "AddAmToPlaylistViewModel.h"

#include "RowListModel.h"
#include "base/Cancellation.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/accounts/AuthViewModel.h"
#include "services/applemusic/AppleMusicCacheService.h"
#include "services/library/PlaylistsService.h"

#include <chrono>
#include <utility>

namespace kestro {

AddAmToPlaylistViewModel::AddAmToPlaylistViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_playlistRows(std::make_unique<RowListModel>(QByteArrayList{"playlistId", "title"}))
{
    // The base then also calls off a read still running for the previous profile.
    setReloadsOnProfileChange(true);
}

AddAmToPlaylistViewModel::~AddAmToPlaylistViewModel() = default;

void AddAmToPlaylistViewModel::setSong(const AppleMusicSong &song)
{
    assignNotifying(m_song, song, this, &AddAmToPlaylistViewModel::songChanged);
}

void AddAmToPlaylistViewModel::setPlaylists(const QList<Playlist> &playlists)
{
    // An equal list returns early, so an unchanged read neither rebuilds the rows nor calls
    // `contentChanged`.
    if (playlists == m_playlists)
        return;
    m_playlists = playlists;
    QList<RowListModel::Row> rows;
    rows.reserve(playlists.size());
    for (const Playlist &playlist : playlists)
        rows.append({{"playlistId", playlist.id}, {"title", playlist.title}});
    m_playlistRows->setRows(rows);
    contentChanged();
}

void AddAmToPlaylistViewModel::setSaving(bool saving)
{
    assignNotifying(m_isSaving, saving, this, &AddAmToPlaylistViewModel::isSavingChanged);
}

void AddAmToPlaylistViewModel::setSuccessMessage(const std::optional<QString> &text)
{
    assignNotifying(m_successMessage, text, this, &AddAmToPlaylistViewModel::successMessageChanged);
}

void AddAmToPlaylistViewModel::profileChanged()
{
    // `std::exchange` sets `m_ended` and returns its earlier value, so only the first change of
    // profile runs the teardown; later changes return at once.
    if (std::exchange(m_ended, true))
        return;
    // Off display first, so the base reads nothing for whoever comes next: the sheet goes.
    cancelLoad();
    // Everything the previous account could see is cleared before the close request, so nothing
    // stays if the sheet is slow to close.
    setPlaylists({});
    setErrorMessage(std::nullopt);
    setSuccessMessage(std::nullopt);
    setSaving(false);
    emit dismissRequested();
}

QCoro::Task<void> AddAmToPlaylistViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    const std::optional<QUuid> profileID = signedInProfile();
    // When signed out, the load throws this user-facing error instead of reading.
    if (!profileID)
        throw UserFacingError(QStringLiteral("AddAmToPlaylist"), QStringLiteral("signInRequired"),
                              QStringLiteral("ログインが必要です"));
    const QList<Playlist> playlists =
        co_await current(ticket, environment()->playlistsService().fetchMyPlaylists(*profileID, token));
    // This is reached only if `current(ticket, …)` returned; a throw leaves the earlier playlists.
    setPlaylists(playlists);
}

QCoro::Task<void> AddAmToPlaylistViewModel::add(Playlist playlist)
{
    // No add starts once the sheet has ended.
    if (!environment() || m_ended)
        co_return;
    QPointer<AddAmToPlaylistViewModel> self(this);
    // The sheet ends at any change of profile; after that the answer has nowhere to show.
    const AccountClaims::Claim claim = accountClaim();
    // The claim was taken before the request, so `isSignedIn` can be checked on it after the
    // request returns.
    setSaving(true);
    setErrorMessage(std::nullopt);
    std::exception_ptr failure;
    try {
        // No token: a sheet closed meanwhile leaves the add to finish on its own.
        auto adding = m_lifetime(environment()->playlistsService().addAppleMusicSong(
            playlist.id, m_song.id, environment()->appleMusicCacheService()));
        co_await std::move(adding);
    } catch (...) {
        failure = std::current_exception();
    }
    // The answer is dropped without any write if the object is gone, the sheet has ended, or the
    // claim no longer reports signed in; `profileChanged` has already reset saving.
    if (!self || m_ended || !claim.isSignedIn())
        co_return;
    if (failure) {
        setErrorMessage(isCancellationError(failure) ? QStringLiteral("追加に失敗しました") : userFacingMessage(failure));
        setSaving(false);
        co_return;
    }
    setSuccessMessage(QStringLiteral("「") + playlist.title + QStringLiteral("」に追加しました"));
    try {
        // The pause may end early or throw; the empty catch lets the close request follow either
        // way.
        co_await m_lifetime(sleepFor(std::chrono::milliseconds(dismissDelayMs), m_lifetime.token()));
    } catch (...) {
    }
    // `m_ended` is checked again because a profile change during the pause has already asked to
    // close.
    if (!self || m_ended)
        co_return;
    emit dismissRequested();
    if (self)
        setSaving(false);
}

void AddAmToPlaylistViewModel::addTo(const QString &playlistId)
{
    // The rows are disabled meanwhile; this keeps a second add out all the same.
    if (m_isSaving)
        return;
    // Only listed playlists can be picked: an unknown id does nothing, and with repeated ids the
    // first match is used.
    for (const Playlist &playlist : std::as_const(m_playlists)) {
        if (playlist.id == playlistId) {
            detach(add(playlist));
            return;
        }
    }
}

} // namespace kestro
