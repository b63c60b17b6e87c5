#include "TrackDetailViewModel.h"

#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "services/catalog/CatalogService.h"

namespace kestro {

TrackDetailViewModel::TrackDetailViewModel(CatalogService &catalogService, qint64 trackID, QObject *parent)
    : QObject(parent)
    , m_catalogService(&catalogService)
    , m_trackID(trackID)
{
}

TrackDetailViewModel::~TrackDetailViewModel() = default;

void TrackDetailViewModel::setTrack(const std::optional<Track> &track)
{
    assignNotifying(m_track, track, this, &TrackDetailViewModel::trackChanged);
}

void TrackDetailViewModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &TrackDetailViewModel::isLoadingChanged);
}

void TrackDetailViewModel::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_errorMessage, message, this, &TrackDetailViewModel::errorMessageChanged);
}

QCoro::Task<void> TrackDetailViewModel::load(CancellationToken token)
{
    // Cancelled only when this object goes: afterwards nothing here may be touched.
    const CancellationToken alive = m_lifetime.token();
    setLoading(true);
    try {
        const Track track = co_await m_lifetime(m_catalogService->fetchTrack(m_trackID, std::move(token)));
        setTrack(track);
        setErrorMessage(std::nullopt);
    } catch (...) {
        if (alive.isCancelled())
            co_return;
        const std::exception_ptr failure = std::current_exception();
        if (!isCancellationError(failure))
            setErrorMessage(userFacingMessage(failure));
    }
    setLoading(false);
}

} // namespace kestro
