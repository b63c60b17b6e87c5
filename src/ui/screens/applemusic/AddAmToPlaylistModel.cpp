/*
 * Holds the state of the add-to-playlist sheet as a plain QObject. `loadPlaylists` reads the
 * signed-in profile's own playlists. `add` sends the song to one playlist, shows a confirmation,
 * waits `dismissDelayMs` and emits `dismissRequested`. Both tasks wrap their awaits in
 * `m_lifetime`, and after each await they check a QPointer to themselves before touching members.
 * `environment` must be set first: without it, neither task does anything.
 */
#include "AddAmToPlaylistModel.h"

#include "app/AppEnvironment.h"
#include "base/Cancellation.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "services/accounts/AuthViewModel.h"
#include "services/applemusic/AppleMusicCacheService.h"
#include "services/library/PlaylistsService.h"

#include <chrono>

namespace kestro {

AddAmToPlaylistModel::AddAmToPlaylistModel(QObject *parent)
    : QObject(parent)
{
}

AddAmToPlaylistModel::~AddAmToPlaylistModel() = default;

AppEnvironment *AddAmToPlaylistModel::environment() const
{
    // This is held through a QPointer, so it is null once the environment object is destroyed.
    return m_environment.data();
}

void AddAmToPlaylistModel::setEnvironment(AppEnvironment *environment)
{
    if (m_environment == environment)
        return;
    m_environment = environment;
    emit environmentChanged();
}

void AddAmToPlaylistModel::setSong(const AppleMusicSong &song)
{
    assignNotifying(m_song, song, this, &AddAmToPlaylistModel::songChanged);
}

QVariantList AddAmToPlaylistModel::playlistsList() const
{
    // Each Playlist is wrapped in a QVariant for QML, in stored order; no playlists give an empty
    // list.
    QVariantList list;
    list.reserve(m_playlists.size());
    for (const Playlist &playlist : m_playlists)
        list.append(QVariant::fromValue(playlist));
    return list;
}

void AddAmToPlaylistModel::setPlaylists(const QList<Playlist> &playlists)
{
    assignNotifying(m_playlists, playlists, this, &AddAmToPlaylistModel::playlistsChanged);
}

void AddAmToPlaylistModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &AddAmToPlaylistModel::isLoadingChanged);
}

void AddAmToPlaylistModel::setSaving(bool saving)
{
    assignNotifying(m_isSaving, saving, this, &AddAmToPlaylistModel::isSavingChanged);
}

void AddAmToPlaylistModel::setErrorMessage(const std::optional<QString> &text)
{
    assignNotifying(m_errorMessage, text, this, &AddAmToPlaylistModel::errorMessageChanged);
}

void AddAmToPlaylistModel::setSuccessMessage(const std::optional<QString> &text)
{
    assignNotifying(m_successMessage, text, this, &AddAmToPlaylistModel::successMessageChanged);
}

QCoro::Task<void> AddAmToPlaylistModel::loadPlaylists()
{
    if (!m_environment)
        co_return;
    const std::optional<QUuid> profileID = m_environment->authViewModel().profileID();
    // When signed out, the message is set and loading ends without any read.
    if (!profileID) {
        setErrorMessage(QStringLiteral("ログインが必要です"));
        setLoading(false);
        co_return;
    }
    // The object may be destroyed while suspended. `self` then becomes null, and each write after
    // an await checks it first.
    QPointer<AddAmToPlaylistModel> self(this);
    setLoading(true);
    std::exception_ptr failure;
    try {
        // The read is given `m_lifetime`'s token and is wrapped by `m_lifetime`.
        auto reading = m_lifetime(m_environment->playlistsService().fetchMyPlaylists(*profileID, m_lifetime.token()));
        const QList<Playlist> playlists = co_await std::move(reading);
        setPlaylists(playlists);
    } catch (...) {
        // The failure is only kept here, so the `self` check below runs before any member is
        // touched.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        setErrorMessage(isCancellationError(failure) ? std::nullopt : std::optional(userFacingMessage(failure)));
    setLoading(false);
}

QCoro::Task<void> AddAmToPlaylistModel::add(Playlist playlist)
{
    if (!m_environment)
        co_return;
    QPointer<AddAmToPlaylistModel> self(this);
    // Saving starts and an old error is cleared before the request, so the sheet shows only this
    // add's outcome.
    setSaving(true);
    setErrorMessage(std::nullopt);
    std::exception_ptr failure;
    try {
        // No token: a sheet closed meanwhile leaves the add to finish on its own.
        auto adding = m_lifetime(m_environment->playlistsService().addAppleMusicSong(
            playlist.id, m_song.id, m_environment->appleMusicCacheService()));
        co_await std::move(adding);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Unlike a load, a cancelled add shows a fixed failure text rather than nothing.
        setErrorMessage(isCancellationError(failure) ? QStringLiteral("追加に失敗しました") : userFacingMessage(failure));
        setSaving(false);
        co_return;
    }
    // `m_isSaving` stays true through the pause below, so `addTo` refuses a second add while the
    // confirmation shows.
    setSuccessMessage(QStringLiteral("「") + playlist.title + QStringLiteral("」に追加しました"));
    try {
        // The pause may end early or throw; the empty catch lets the close request go ahead either
        // way.
        co_await m_lifetime(sleepFor(std::chrono::milliseconds(dismissDelayMs), m_lifetime.token()));
    } catch (...) {
    }
    if (!self)
        co_return;
    emit dismissRequested();
    // A slot connected to `dismissRequested` may destroy this object, so `self` is checked again
    // before `setSaving`.
    if (self)
        setSaving(false);
}

void AddAmToPlaylistModel::startLoad()
{
    // `detach` runs the task without awaiting it; `loadPlaylists` catches its own failures.
    detach(loadPlaylists());
}

void AddAmToPlaylistModel::addTo(const QString &playlistId)
{
    // The rows are disabled meanwhile; this keeps a second add out all the same.
    if (m_isSaving)
        return;
    // Only listed playlists can be picked: an unknown id does nothing, and if ids repeat, the
    // first match is used.
    for (const Playlist &playlist : std::as_const(m_playlists)) {
        if (playlist.id == playlistId) {
            detach(add(playlist));
            return;
        }
    }
}

} // namespace kestro
