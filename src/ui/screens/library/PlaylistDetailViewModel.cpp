/*
 * Holds one playlist's entries and header record for the playlist page, loads them through the
 * ScreenViewModel load, and lets the owner remove entries. setPlaylistID and profileChanged clear
 * the entries, the record and the removal message. loadBody reads the entries and then, unless a
 * removal asked for entries only, the record, checking after each await that m_playlistID is still
 * the id it started with. setItems rebuilds the row model and the header. setPlaylist and the auth
 * connection made in environmentReady both feed updateOwner. remove runs its write under m_writes,
 * then sets m_entriesOnly and loads again.
 */
#include "PlaylistDetailViewModel.h"

#include "RowListModel.h"

#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/accounts/AuthViewModel.h"
#include "services/library/PlaylistsService.h"
#include "services/playback/PlayerViewModel.h"

#include <QPointer>

namespace kestro {

PlaylistDetailViewModel::PlaylistDetailViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_rows(std::make_unique<RowListModel>(QByteArrayList{"entryId", "number", "isKestro", "track", "song"}))
{
    // A failed load takes the place of the entries, whatever they hold.
    setFailureReplacesContent(true);
    setReloadsOnProfileChange(true);
}

PlaylistDetailViewModel::~PlaylistDetailViewModel()
{
    disconnect(m_profileConnection);
}

void PlaylistDetailViewModel::environmentReady()
{
    // Ownership depends on both the record and the signed-in profile, so it is worked out again
    // whenever either changes: here for the profile, in setPlaylist for the record.
    m_profileConnection = connect(&environment()->authViewModel(), &AuthViewModel::profileIDChanged, this,
                                  &PlaylistDetailViewModel::updateOwner);
    // Worked out once now, since a profile may already be signed in before any change signal
    // arrives.
    updateOwner();
}

void PlaylistDetailViewModel::setPlaylistID(const QString &playlistID)
{
    // Setting the same id again keeps what was loaded and any load already running.
    if (playlistID == m_playlistID)
        return;
    m_playlistID = playlistID;
    // Clearing comes before startOver, so the new id never shows the old playlist's entries,
    // header or message.
    setItems({});
    setPlaylist(std::nullopt);
    setRemoveError(std::nullopt);
    // What runs for the old playlist ends without writing anything here (each checks the id).
    startOver();
    emit playlistIdChanged();
}

void PlaylistDetailViewModel::profileChanged()
{
    // The flag is cleared so that the new profile's load reads the record too; an entries-only
    // request left by the old profile's removal does not carry over.
    m_entriesOnly = false;
    setItems({});
    setPlaylist(std::nullopt);
    setRemoveError(std::nullopt);
}

QString PlaylistDetailViewModel::title() const
{
    return m_playlist ? m_playlist->title : QStringLiteral("プレイリスト");
}

QString PlaylistDetailViewModel::countLine() const
{
    const QString owner = m_playlist ? m_playlist->ownerName : QString();
    // An owner "A" with 3 entries gives "A · 3 曲"; without a record the line starts with " · ".
    return owner + QStringLiteral(" · ") + QString::number(m_items.size()) + QStringLiteral(" 曲");
}

QString PlaylistDetailViewModel::playlistDescription() const
{
    return m_playlist ? m_playlist->description.value_or(QString()) : QString();
}

QString PlaylistDetailViewModel::headerArt() const
{
    // Art that is present but empty counts as none, and the first entry's art is used instead.
    if (m_playlist && m_playlist->art && !m_playlist->art->isEmpty())
        return *m_playlist->art;
    if (m_items.isEmpty())
        return {};
    const PlayerQueueEntry &first = m_items.first();
    return first.isKestro() ? first.track().art : first.song().art();
}

void PlaylistDetailViewModel::setItems(const QList<PlayerQueueEntry> &items)
{
    // Equal lists return here, so a load that reads the same entries fires no row reset,
    // headerChanged or contentChanged.
    if (items == m_items)
        return;
    m_items = items;
    QList<RowListModel::Row> rows;
    rows.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const PlayerQueueEntry &entry = items.at(i);
        rows.append({{"entryId", entry.id()},
                     {"number", int(i + 1)},
                     {"isKestro", entry.isKestro()},
                     {"track", QVariant::fromValue(entry.track())},
                     {"song", QVariant::fromValue(entry.song())}});
    }
    m_rows->setRows(rows);
    // The count line and the fallback art both depend on the entries.
    emit headerChanged();
    contentChanged();
}

void PlaylistDetailViewModel::setPlaylist(const std::optional<Playlist> &playlist)
{
    // updateOwner runs only when the record actually changed.
    if (assignNotifying(m_playlist, playlist, this, &PlaylistDetailViewModel::headerChanged))
        updateOwner();
}

void PlaylistDetailViewModel::setRemoveError(const std::optional<QString> &message)
{
    assignNotifying(m_removeError, message, this, &PlaylistDetailViewModel::removeErrorChanged);
}

void PlaylistDetailViewModel::updateOwner()
{
    const std::optional<QUuid> profile = signedInProfile();
    // A missing record, a record without an owner id, or no signed-in profile all give false.
    const bool owner = m_playlist && m_playlist->ownerID && profile && *m_playlist->ownerID == *profile;
    assignNotifying(m_isOwner, owner, this, &PlaylistDetailViewModel::isOwnerChanged);
}

QCoro::Task<void> PlaylistDetailViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    PlaylistsService &playlists = environment()->playlistsService();
    AppleMusicCacheService &cache = environment()->appleMusicCacheService();
    // Copied so that the checks after each await can tell whether setPlaylistID moved the page on
    // meanwhile.
    const QString playlistID = m_playlistID;
    // std::exchange reads and clears the flag in one step, so a removal's reload skips the record
    // exactly once and the next load reads it again.
    const bool withRecord = !std::exchange(m_entriesOnly, false);
    const QList<PlayerQueueEntry> items = co_await current(ticket, playlists.fetchItems(playlistID, &cache, token));
    // What was read for a playlist the page no longer shows is not written.
    if (playlistID != m_playlistID)
        throw CancelledError();
    // The entries are set before the record is read, so the list shows while the record still
    // loads.
    setItems(items);
    // An entries-only load keeps the record already shown.
    if (!withRecord)
        co_return;
    // Any failure other than a cancellation leaves this empty, and setPlaylist then clears the
    // header and ownership.
    std::optional<Playlist> record;
    try {
        record = co_await current(ticket, playlists.fetchPlaylist(playlistID, token));
    } catch (...) {
        // Without its record the page still lists the entries, under the plain title; a load
        // called off or replaced stops here.
        if (isCancellationError(std::current_exception()))
            throw;
    }
    if (playlistID != m_playlistID)
        throw CancelledError();
    setPlaylist(record);
}

QCoro::Task<void> PlaylistDetailViewModel::remove(int row)
{
    // An out-of-range row does nothing: with three entries, row 3 is past the end (0–2).
    if (!environment() || row < 0 || row >= m_items.size())
        co_return;
    // Lets the code tell, after the await, whether the model has been destroyed.
    QPointer<PlaylistDetailViewModel> self(this);
    PlaylistsService &playlists = environment()->playlistsService();
    // A copy, since m_items can be replaced while the removal awaits.
    const PlayerQueueEntry entry = m_items.at(row);
    const QString playlistID = m_playlistID;
    const AccountClaims::Claim claim = accountClaim();
    // Cleared first, so a success leaves no message.
    setRemoveError(std::nullopt);
    std::exception_ptr failure;
    try {
        // The removal is the person's, not the page's: it runs to its end even if the page goes.
        auto removing = entry.isKestro()
            ? m_writes(playlists.removeTrack(playlistID, entry.track().id))
            : m_writes(playlists.removeAppleMusicSong(playlistID, entry.song().id));
        co_await std::move(removing);
    } catch (...) {
        // Kept rather than rethrown, so the checks below run first and remove never throws.
        failure = std::current_exception();
    }
    // Its message and the entries it leaves are its account's to see, while it is signed in.
    if (!self || playlistID != m_playlistID || !claim.isSignedIn())
        co_return;
    if (failure) {
        setRemoveError(isCancellationError(failure) ? QStringLiteral("削除に失敗しました") : userFacingMessage(failure));
        co_return;
    }
    // The entries again, without the record, as the page's load.
    m_entriesOnly = true;
    co_await load();
}

void PlaylistDetailViewModel::startRemove(int row)
{
    detach(remove(row));
}

void PlaylistDetailViewModel::playFrom(int row)
{
    if (!environment() || m_items.isEmpty())
        return;
    environment()->playerViewModel().playMixed(m_items, row);
}

} // namespace kestro
