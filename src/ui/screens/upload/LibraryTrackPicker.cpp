#include "LibraryTrackPicker.h"

#include "UploadDrafts.h"

#include "base/ErrorHelpers.h"
#include "base/Log.h"
#include "base/Notifying.h"
#include "base/VariantList.h"
#include "services/accounts/AuthViewModel.h"
#include "services/catalog/CatalogService.h"
#include "services/upload/UploadForm.h"

#include <QLoggingCategory>

namespace kestro {

namespace {

Q_LOGGING_CATEGORY(pickerLog, "kestro.upload", QtInfoMsg)

} // namespace

LibraryTrackPicker::LibraryTrackPicker(UploadAlbumDraft &album, QObject *parent)
    : QObject(parent)
    , m_album(album)
{
    connect(&m_album, &UploadAlbumDraft::entriesChanged, this, &LibraryTrackPicker::updateAvailableTracks);
}

LibraryTrackPicker::~LibraryTrackPicker() = default;

void LibraryTrackPicker::setServices(AuthViewModel *auth, CatalogService *catalog)
{
    m_auth = auth;
    m_catalog = catalog;
}

QVariantList LibraryTrackPicker::trackList() const
{
    return variantList(m_tracks);
}

QVariantList LibraryTrackPicker::availableTrackList() const
{
    return variantList(m_availableTracks);
}

void LibraryTrackPicker::setTracks(const QList<Track> &tracks)
{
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
    assignNotifying(m_availableTracks, availableLibraryTracks(m_tracks, m_album.entries(), m_query), this,
                    &LibraryTrackPicker::availableTracksChanged);
}

QCoro::Task<void> LibraryTrackPicker::loadIfNeeded(CancellationToken token)
{
    if (!m_auth || !m_catalog || m_isLoading)
        co_return;
    const std::optional<QUuid> profile = m_auth->profileID();
    if (!profile || !m_tracks.isEmpty())
        co_return;
    QPointer<LibraryTrackPicker> self(this);
    setLoading(true);
    const Lifetime::Scope scope = m_lifetime.scope(token);
    QList<Track> tracks;
    std::exception_ptr failure;
    try {
        auto loading = m_lifetime(m_catalog->fetchTracks(*profile, scope.token()));
        tracks = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failed load shows nothing: the picker stays empty and the next call tries again.
    if (failure && !isCancellationError(failure))
        log::dropped(pickerLog(), "loading the library picker's tracks", failure);
    setTracks(tracks);
    setLoading(false);
}

void LibraryTrackPicker::startLoad()
{
    m_load = std::make_unique<CancellationSource>();
    detach(loadIfNeeded(m_load->token()));
}

void LibraryTrackPicker::request()
{
    detach(loadIfNeeded());
}

void LibraryTrackPicker::cancelLoad()
{
    if (auto source = std::exchange(m_load, nullptr))
        source->cancel();
}

void LibraryTrackPicker::addTrackWithID(qint64 trackID)
{
    for (const Track &track : m_tracks) {
        if (track.id == trackID) {
            m_album.addLibraryTrack(track);
            return;
        }
    }
}

} // namespace kestro
