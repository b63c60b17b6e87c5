#include "StudioViewModel.h"

#include "StudioDashboardRows.h"

#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "base/StartTogether.h"
#include "environment/AppEnvironment.h"
#include "services/catalog/CatalogService.h"
#include "services/library/PlaylistsService.h"

#include <algorithm>

namespace kestro {

namespace {

const QString kSignInRequired = QStringLiteral("ログインが必要です");
const QString kTitleRequired = QStringLiteral("タイトルを入力してください");

// Keeps what an action answered for one element once `readsBegun` list reads had begun: its
// visibility, or none for a deletion, which a visibility change sent before it and answered after
// it does not bring back.
template <typename Id>
void keepAnswer(ActionAnswers<Id, std::optional<bool>> &answers, const Id &id, std::optional<bool> isPublic,
                quint64 readsBegun)
{
    const std::optional<bool> *kept = answers.find(id);
    answers.keep(id, kept && !*kept ? std::nullopt : isPublic, readsBegun);
}

// `items` as list read `read` gave them, with the answers that came after it began.
template <typename Item, typename Id>
QList<Item> withAnswers(QList<Item> items, ActionAnswers<Id, std::optional<bool>> &answers, quint64 read)
{
    answers.applyOver(read, [&items](const Id &id, const std::optional<bool> &isPublic) {
        if (!isPublic) {
            items.removeIf([&](const Item &item) { return item.id == id; });
            return;
        }
        for (Item &item : items) {
            if (item.id == id)
                item.isPublic = *isPublic;
        }
    });
    return items;
}

} // namespace

StudioViewModel::StudioViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_rows(std::make_unique<StudioDashboardRows>())
{
    updateRows();
    setReloadsOnProfileChange(true);
}

StudioViewModel::~StudioViewModel() = default;

void StudioViewModel::setTracks(const QList<Track> &tracks)
{
    if (tracks == m_tracks)
        return;
    m_tracks = tracks;
    updateRows();
    emit tracksChanged();
    contentChanged();
}

void StudioViewModel::setPlaylists(const QList<Playlist> &playlists)
{
    if (playlists == m_playlists)
        return;
    m_playlists = playlists;
    updateRows();
    emit playlistsChanged();
    contentChanged();
}

void StudioViewModel::updateRows()
{
    m_rows->setRows(StudioDashboardRows::rowsFor(m_tracks, m_playlists));
}

void StudioViewModel::storeReadPlaylists(const QList<Playlist> &playlists, quint64 read)
{
    if (read < m_playlistsRead)
        return;
    m_playlistsRead = read;
    setPlaylists(withAnswers(playlists, m_playlistAnswers, read));
}

void StudioViewModel::setActionError(const std::optional<QString> &message)
{
    assignNotifying(m_actionError, message, this, &StudioViewModel::actionErrorChanged);
}

void StudioViewModel::setShowCreatePlaylist(bool show)
{
    assignNotifying(m_showCreatePlaylist, show, this, &StudioViewModel::showCreatePlaylistChanged);
}

void StudioViewModel::setNewPlaylistTitle(const QString &title)
{
    assignNotifying(m_newPlaylistTitle, title, this, &StudioViewModel::newPlaylistTitleChanged);
}

void StudioViewModel::setCreatingPlaylist(bool creating)
{
    assignNotifying(m_isCreatingPlaylist, creating, this, &StudioViewModel::isCreatingPlaylistChanged);
}

void StudioViewModel::setPendingDeleteTrack(const std::optional<Track> &track)
{
    assignNotifying(m_pendingDeleteTrack, track, this, &StudioViewModel::pendingDeleteTrackChanged);
}

void StudioViewModel::setPendingDeletePlaylist(const std::optional<Playlist> &playlist)
{
    assignNotifying(m_pendingDeletePlaylist, playlist, this, &StudioViewModel::pendingDeletePlaylistChanged);
}

bool StudioViewModel::prepareLoad()
{
    const std::optional<QUuid> userID = signedInProfile();
    if (m_listsOwner != userID) {
        setTracks({});
        setPlaylists({});
        m_listsOwner = userID;
    }
    if (!userID) {
        setErrorMessage(kSignInRequired);
        return false;
    }
    return true;
}

void StudioViewModel::profileChanged()
{
    m_listsOwner = signedInProfile();
    setTracks({});
    setPlaylists({});
    setPendingDeleteTrack(std::nullopt);
    setPendingDeletePlaylist(std::nullopt);
    setActionError(std::nullopt);
    m_trackAnswers.clear();
    m_playlistAnswers.clear();
    // The create sheet is a draft: it waits through a sign-out for the same account, and goes,
    // with its title, when another account signs in. A creation still on its way stays that
    // account's, so the same account back cannot send its title a second time meanwhile.
    if (isAnotherAccount()) {
        setCreatingPlaylist(false);
        setShowCreatePlaylist(false);
        setNewPlaylistTitle(QString());
    }
}

QCoro::Task<void> StudioViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    CatalogService &catalog = environment()->catalogService();
    PlaylistsService &playlistsService = environment()->playlistsService();
    const QUuid user = *m_listsOwner;
    const quint64 read = ++m_listReads;
    // Each list is stored as it arrives, by the newest load only, keeping the actions answered
    // while it read.
    co_await current(
        ticket,
        startTogetherApplying(token,
                              step([&](CancellationToken t) { return catalog.fetchTracks(user, t); },
                                   [this, ticket, read](QList<Track> tracks) {
                                       if (isCurrent(ticket))
                                           setTracks(withAnswers(tracks, m_trackAnswers, read));
                                   }),
                              step([&](CancellationToken t) { return playlistsService.fetchMyPlaylists(user, t); },
                                   [this, ticket, read](QList<Playlist> playlists) {
                                       if (isCurrent(ticket))
                                           storeReadPlaylists(playlists, read);
                                   })));
}

QCoro::Task<void> StudioViewModel::deleteTrack(Track track)
{
    if (!environment())
        co_return;
    const AccountClaims::Claim claim = accountClaim();
    try {
        co_await m_lifetime(environment()->catalogService().deleteTrack(track.id));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!isCancellationError(failure) && claim.isSignedIn())
            setActionError(userFacingMessage(failure));
        co_return;
    }
    // Signed out, or in as someone else, meanwhile: the deletion stands, and the next load of its
    // account no longer finds the track.
    if (!claim.isSignedIn())
        co_return;
    keepAnswer(m_trackAnswers, track.id, std::nullopt, m_listReads);
    QList<Track> remaining = m_tracks;
    remaining.removeIf([&](const Track &stored) { return stored.id == track.id; });
    setTracks(remaining);
    setActionError(std::nullopt);
}

QCoro::Task<void> StudioViewModel::deletePlaylist(Playlist playlist)
{
    if (!environment())
        co_return;
    const AccountClaims::Claim claim = accountClaim();
    PlaylistsService &service = environment()->playlistsService();
    try {
        co_await m_lifetime(service.deletePlaylist(playlist.id));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!isCancellationError(failure) && claim.isSignedIn())
            setActionError(userFacingMessage(failure));
        co_return;
    }
    if (!claim.isSignedIn())
        co_return;
    keepAnswer(m_playlistAnswers, playlist.id, std::nullopt, m_listReads);
    QList<Playlist> remaining = m_playlists;
    remaining.removeIf([&](const Playlist &stored) { return stored.id == playlist.id; });
    setPlaylists(remaining);
    setActionError(std::nullopt);
    try {
        const quint64 read = ++m_listReads;
        const QList<Playlist> fresh = co_await m_lifetime(service.fetchMyPlaylists(*claim.account()));
        if (claim.isSignedIn())
            storeReadPlaylists(fresh, read);
    } catch (...) {
        // The list reduced here stays; the next load reads it again.
    }
}

QCoro::Task<void> StudioViewModel::setTrackPublic(Track track, bool isPublic)
{
    if (!environment())
        co_return;
    const AccountClaims::Claim claim = accountClaim();
    try {
        co_await m_lifetime(environment()->catalogService().setPublic(track.id, isPublic));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!isCancellationError(failure) && claim.isSignedIn())
            setActionError(userFacingMessage(failure));
        co_return;
    }
    if (!claim.isSignedIn())
        co_return;
    keepAnswer(m_trackAnswers, track.id, std::optional<bool>(isPublic), m_listReads);
    QList<Track> updated = m_tracks;
    const auto at = std::find_if(updated.begin(), updated.end(), [&](const Track &stored) { return stored.id == track.id; });
    if (at != updated.end()) {
        track.isPublic = isPublic;
        *at = track;
        setTracks(updated);
    }
    setActionError(std::nullopt);
}

QCoro::Task<void> StudioViewModel::setPlaylistPublic(Playlist playlist, bool isPublic)
{
    if (!environment())
        co_return;
    const AccountClaims::Claim claim = accountClaim();
    try {
        co_await m_lifetime(environment()->playlistsService().setPublic(playlist.id, isPublic));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!isCancellationError(failure) && claim.isSignedIn())
            setActionError(userFacingMessage(failure));
        co_return;
    }
    if (!claim.isSignedIn())
        co_return;
    keepAnswer(m_playlistAnswers, playlist.id, std::optional<bool>(isPublic), m_listReads);
    QList<Playlist> updated = m_playlists;
    const auto at = std::find_if(updated.begin(), updated.end(),
                                 [&](const Playlist &stored) { return stored.id == playlist.id; });
    if (at != updated.end()) {
        playlist.isPublic = isPublic;
        *at = playlist;
        setPlaylists(updated);
    }
    setActionError(std::nullopt);
}

QCoro::Task<void> StudioViewModel::createPlaylist()
{
    const std::optional<QUuid> userID = signedInProfile();
    if (!userID) {
        setActionError(kSignInRequired);
        co_return;
    }
    const QString title = m_newPlaylistTitle.trimmed();
    if (title.isEmpty()) {
        setActionError(kTitleRequired);
        co_return;
    }
    // A second press while the first creation runs would make a second playlist of the same title.
    if (!environment() || m_isCreatingPlaylist)
        co_return;
    PlaylistsService &service = environment()->playlistsService();
    const AccountClaims::Claim claim = accountClaim();
    setCreatingPlaylist(true);
    try {
        co_await m_lifetime(service.createPlaylist(*userID, title));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // Cancelled only once the model is gone.
        if (isCancellationError(failure))
            co_return;
        if (claim.ownsDrafts())
            setCreatingPlaylist(false);
        if (claim.isSignedIn())
            setActionError(userFacingMessage(failure));
        co_return;
    }
    // The playlist exists. Its account's sheet learns it whenever that account still holds it
    // (signed out, or back again), so the same title is not sent twice; another account's sheet
    // was never this one.
    if (!claim.isSignedIn()) {
        if (claim.ownsDrafts())
            closeCreatedSheet();
        co_return;
    }
    try {
        // Begun after the creation answered: it lists the new playlist, and a read begun before
        // that answers later does not replace it.
        const quint64 read = ++m_listReads;
        const QList<Playlist> fresh = co_await m_lifetime(service.fetchMyPlaylists(*userID));
        if (claim.isSignedIn())
            storeReadPlaylists(fresh, read);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (isCancellationError(failure))
            co_return;
        // Created, but the list could not show it: the sheet stays as it was with the message,
        // while its account is the one signed in.
        if (claim.isSignedIn()) {
            setCreatingPlaylist(false);
            setActionError(userFacingMessage(failure));
            co_return;
        }
    }
    if (claim.ownsDrafts())
        closeCreatedSheet();
    if (claim.isSignedIn())
        setActionError(std::nullopt);
}

void StudioViewModel::closeCreatedSheet()
{
    setCreatingPlaylist(false);
    setNewPlaylistTitle(QString());
    setShowCreatePlaylist(false);
}

void StudioViewModel::toggleTrackPublic(qint64 trackID, bool isPublic)
{
    const auto at = std::find_if(m_tracks.cbegin(), m_tracks.cend(), [&](const Track &track) { return track.id == trackID; });
    if (at != m_tracks.cend())
        detach(setTrackPublic(*at, isPublic));
}

void StudioViewModel::togglePlaylistPublic(const QString &playlistID, bool isPublic)
{
    const auto at = std::find_if(m_playlists.cbegin(), m_playlists.cend(),
                                 [&](const Playlist &playlist) { return playlist.id == playlistID; });
    if (at != m_playlists.cend())
        detach(setPlaylistPublic(*at, isPublic));
}

void StudioViewModel::requestTrackDeletion(qint64 trackID)
{
    const auto at = std::find_if(m_tracks.cbegin(), m_tracks.cend(), [&](const Track &track) { return track.id == trackID; });
    if (at != m_tracks.cend())
        setPendingDeleteTrack(*at);
}

void StudioViewModel::requestPlaylistDeletion(const QString &playlistID)
{
    const auto at = std::find_if(m_playlists.cbegin(), m_playlists.cend(),
                                 [&](const Playlist &playlist) { return playlist.id == playlistID; });
    if (at != m_playlists.cend())
        setPendingDeletePlaylist(*at);
}

void StudioViewModel::confirmTrackDeletion()
{
    if (const std::optional<Track> pending = m_pendingDeleteTrack) {
        setPendingDeleteTrack(std::nullopt);
        detach(deleteTrack(*pending));
    }
}

void StudioViewModel::confirmPlaylistDeletion()
{
    if (const std::optional<Playlist> pending = m_pendingDeletePlaylist) {
        setPendingDeletePlaylist(std::nullopt);
        detach(deletePlaylist(*pending));
    }
}

void StudioViewModel::dismissTrackDeletion()
{
    setPendingDeleteTrack(std::nullopt);
}

void StudioViewModel::dismissPlaylistDeletion()
{
    setPendingDeletePlaylist(std::nullopt);
}

void StudioViewModel::startCreatePlaylist()
{
    detach(createPlaylist());
}

} // namespace kestro
