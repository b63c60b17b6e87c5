/*
 * Loads the signed-in profile's tracks from the catalog service, filters them against the album's
 * entries and the query, and publishes the first few as rows of the candidates model.
 * setServices() wires the profile signal, and setShown() or request() start loadIfNeeded(), which
 * reads at most once while the list is empty. A profile change advances the epoch, clears the
 * tracks and reloads if shown. Changes to the album's entries, the tracks or the query all lead to
 * updateAvailableTracks().
 */
#include "LibraryTrackPicker.h"

#include "RowListModel.h"
#include "UploadDrafts.h"

#include "base/ErrorHelpers.h"
#include "base/Log.h"
#include "base/Notifying.h"
#include "services/accounts/AuthViewModel.h"
#include "services/catalog/CatalogService.h"
#include "services/upload/UploadForm.h"

#include <QLoggingCategory>

#include <algorithm>

namespace kestro {

namespace {

Q_LOGGING_CATEGORY(pickerLog, "kestro.upload", QtInfoMsg)

} // namespace

LibraryTrackPicker::LibraryTrackPicker(UploadAlbumDraft &album, QObject *parent)
    : QObject(parent)
    , m_album(album)
    , m_candidates(new RowListModel({"trackId", "trackTitle", "trackGenre", "trackArt"}, this))
{
    // Re-filters whenever the album's entries change, so the candidates follow tracks being added
    // or removed.
    connect(&m_album, &UploadAlbumDraft::entriesChanged, this, &LibraryTrackPicker::updateAvailableTracks);
}

LibraryTrackPicker::~LibraryTrackPicker()
{
    disconnect(m_profileConnection);
}

void LibraryTrackPicker::setServices(AuthViewModel *auth, CatalogService *catalog)
{
    // Drops the previous auth object's connection first, so its profile changes no longer reach
    // this picker; a null auth leaves no connection.
    disconnect(m_profileConnection);
    m_auth = auth;
    m_catalog = catalog;
    if (auth)
        m_profileConnection =
            connect(auth, &AuthViewModel::profileIDChanged, this, &LibraryTrackPicker::profileChanged);
}

void LibraryTrackPicker::profileChanged()
{
    // Advancing the epoch makes holds() fail for the mark a running load took, so that load's
    // answer is dropped.
    m_profiles.advance();
    // Cleared here because the old load will never clear it, and loadIfNeeded() returns at once
    // while it is set.
    setLoading(false);
    // The list is what the signed-in profile may read. What the album took from it is part of the
    // form's draft, which keeps it for the same account and starts over for another.
    setTracks({});
    if (m_isShown) {
        m_load = std::make_unique<CancellationSource>();
        detach(loadIfNeeded(m_load->token()));
    }
}

void LibraryTrackPicker::setTracks(const QList<Track> &tracks)
{
    // Filters again only when the list really changed.
    if (assignNotifying(m_tracks, tracks, this, &LibraryTrackPicker::tracksChanged))
        updateAvailableTracks();
}

void LibraryTrackPicker::setQuery(const QString &query)
{
    if (assignNotifying(m_query, query, this, &LibraryTrackPicker::queryChanged))
        updateAvailableTracks();
}

void LibraryTrackPicker::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &LibraryTrackPicker::isLoadingChanged);
}

void LibraryTrackPicker::updateAvailableTracks()
{
    QList<Track> available = availableLibraryTracks(m_tracks, m_album.entries(), m_query);
    // An unchanged result neither rebuilds the rows nor emits.
    if (available == m_availableTracks)
        return;
    m_availableTracks = std::move(available);
    QList<RowListModel::Row> rows;
    // Only the first candidateLimit tracks become rows: with 20 available there are 8 rows, while
    // availableCount stays 20.
    for (const Track &track : m_availableTracks.first(std::min<qsizetype>(candidateLimit, m_availableTracks.size())))
        rows.append(
            {{"trackId", track.id}, {"trackTitle", track.title}, {"trackGenre", track.genre}, {"trackArt", track.art}});
    m_candidates->setRows(rows);
    emit availableTracksChanged();
}

QCoro::Task<void> LibraryTrackPicker::loadIfNeeded(CancellationToken token)
{
    // Without services, or while a read runs, it does nothing, so repeated calls never overlap.
    if (!m_auth || !m_catalog || m_isLoading)
        co_return;
    const std::optional<QUuid> profile = m_auth->profileID();
    // Signed out there is no profile; a non-empty list means it already loaded, while an empty
    // answer lets the next call retry.
    if (!profile || !m_tracks.isEmpty())
        co_return;
    // Taken before the await so the code after it can tell whether the picker was destroyed
    // meanwhile.
    QPointer<LibraryTrackPicker> self(this);
    const ProfileEpoch::Mark mark = m_profiles.mark();
    setLoading(true);
    // The read stops on the caller's token (setShown()'s source, or none from request()) as well
    // as through m_lifetime.
    const Lifetime::Scope scope = m_lifetime.scope(token);
    // A change of profile calls the read off as well.
    const Lifetime::Scope read(m_profiles.token(), scope.token());
    QList<Track> tracks;
    std::exception_ptr failure;
    try {
        auto loading = m_lifetime(m_catalog->fetchTracks(*profile, read.token()));
        tracks = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    // Signed out, or in as someone else, meanwhile: these are the previous profile's tracks.
    if (!self || !m_profiles.holds(mark))
        co_return;
    // A failed load shows nothing: the picker stays empty and the next call tries again.
    if (failure && !isCancellationError(failure))
        log::dropped(pickerLog(), "loading the library picker's tracks", failure);
    // After a failure or a cancellation the list is empty, and isLoading is cleared as well.
    setTracks(tracks);
    setLoading(false);
}

void LibraryTrackPicker::setShown(bool shown)
{
    // Repeats are ignored, so a second show starts no second load.
    if (shown == m_isShown)
        return;
    m_isShown = shown;
    emit shownChanged();
    if (shown) {
        m_load = std::make_unique<CancellationSource>();
        detach(loadIfNeeded(m_load->token()));
    } else if (auto source = std::exchange(m_load, nullptr)) {
        source->cancel();
    }
}

void LibraryTrackPicker::request()
{
    // The default token ties this load to no source, so hiding the picker does not stop it.
    detach(loadIfNeeded());
}

void LibraryTrackPicker::addTrackWithID(qint64 trackID)
{
    // Searches every loaded track, not only the candidates; an unknown id adds nothing.
    for (const Track &track : m_tracks) {
        if (track.id == trackID) {
            m_album.addLibraryTrack(track);
            return;
        }
    }
}

} // namespace kestro
