/*
 * Drives the studio's track edit form. load fetches the track and fills the editable fields, save
 * validates and stores them, and startLoad and startSave detach those coroutines for QML. A new
 * startLoad or a cancelLoad cancels the screen load that is running. A generation counter keeps an
 * older load from clearing the loading flag of a newer one. The save goes through writeEdit, which
 * keeps only the catalog service and a guarded player pointer.
 */
#include "StudioTrackEditModel.h"

#include "StudioViewModel.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "services/catalog/CatalogService.h"
#include "services/playback/PlayerViewModel.h"

namespace kestro {

namespace {

// Rethrows the failure to inspect its type. The result is true only for a CatalogError of the
// notFound case; any other exception gives false.
bool isMissingTrack(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CatalogError &error) {
        return error.sameCase(CatalogError::notFound());
    } catch (...) {
        return false;
    }
}

// Stores the edit and then shows it in the player. Holds nothing of the screen, so a save the
// user left the screen during still reaches the player bar.
QCoro::Task<void> writeEdit(const CatalogService &catalog, QPointer<PlayerViewModel> player, Track edited)
{
    // If the write throws, the player is not told, and the failure reaches save's catch.
    co_await catalog.updateTrack(edited.id, edited.title, edited.genre, edited.description, edited.isPublic);
    // The player may have been destroyed during the write, so the QPointer is checked first.
    if (player)
        player->trackEdited(edited);
}

} // namespace

StudioTrackEditModel::StudioTrackEditModel(QObject *parent)
    : QObject(parent)
{
}

StudioTrackEditModel::~StudioTrackEditModel() = default;

AppEnvironment *StudioTrackEditModel::environment() const
{
    return m_environment;
}

void StudioTrackEditModel::setEnvironment(AppEnvironment *environment)
{
    // The same pointer emits no signal.
    if (environment == m_environment)
        return;
    m_environment = environment;
    emit environmentChanged();
}

void StudioTrackEditModel::setTrackId(qint64 trackId)
{
    assignNotifying(m_trackId, trackId, this, &StudioTrackEditModel::trackIdChanged);
}

void StudioTrackEditModel::setTrack(const std::optional<Track> &track)
{
    assignNotifying(m_track, track, this, &StudioTrackEditModel::trackChanged);
}

void StudioTrackEditModel::setTitle(const QString &title)
{
    assignNotifying(m_title, title, this, &StudioTrackEditModel::titleChanged);
}

void StudioTrackEditModel::setGenre(const QString &genre)
{
    assignNotifying(m_genre, genre, this, &StudioTrackEditModel::genreChanged);
}

void StudioTrackEditModel::setDescription(const QString &description)
{
    assignNotifying(m_description, description, this, &StudioTrackEditModel::descriptionChanged);
}

void StudioTrackEditModel::setIsPublic(bool isPublic)
{
    assignNotifying(m_isPublic, isPublic, this, &StudioTrackEditModel::isPublicChanged);
}

void StudioTrackEditModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &StudioTrackEditModel::isLoadingChanged);
}

void StudioTrackEditModel::setSaving(bool saving)
{
    assignNotifying(m_isSaving, saving, this, &StudioTrackEditModel::isSavingChanged);
}

void StudioTrackEditModel::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_errorMessage, message, this, &StudioTrackEditModel::errorMessageChanged);
}

void StudioTrackEditModel::setLoadErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_loadErrorMessage, message, this, &StudioTrackEditModel::loadErrorMessageChanged);
}

void StudioTrackEditModel::setSaved(bool saved)
{
    assignNotifying(m_saved, saved, this, &StudioTrackEditModel::savedChanged);
}

void StudioTrackEditModel::setForbidden(bool forbidden)
{
    assignNotifying(m_forbidden, forbidden, this, &StudioTrackEditModel::forbiddenChanged);
}

std::optional<QString> StudioTrackEditModel::trimmedNonEmpty(const QString &text)
{
    // QString::trimmed() takes the Unicode spaces and the line and paragraph separators as well.
    const QString trimmed = text.trimmed();
    // Example: "  hi \n" gives "hi", while "   " gives nullopt, so a blank description is stored
    // as none.
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QCoro::Task<void> StudioTrackEditModel::load(std::optional<QUuid> profileID, CancellationToken token)
{
    // Without an environment nothing happens, and the loading flag is left as it is.
    if (!m_environment)
        co_return;
    QPointer<StudioTrackEditModel> self(this);
    CatalogService &catalog = m_environment->catalogService();
    // Each load takes a new generation number before its first await.
    const quint64 generation = ++m_loadGeneration;
    setLoading(true);
    const Lifetime::Scope scope = m_lifetime.scope(token);
    std::optional<Track> track;
    std::exception_ptr failure;
    try {
        track = co_await m_lifetime(catalog.fetchTrack(m_trackId, scope.token()));
    } catch (...) {
        failure = std::current_exception();
    }
    // If the model was destroyed during the fetch, nothing of it may be touched.
    if (!self)
        co_return;
    if (track) {
        setTrack(track);
        setTitle(track->title);
        setGenre(track->genre);
        setDescription(track->description.value_or(QString()));
        setIsPublic(track->isPublic);
        // forbidden is set only when both IDs are known and differ, and this load never resets it
        // to false.
        if (profileID && track->creatorID && *profileID != *track->creatorID)
            setForbidden(true);
        setErrorMessage(std::nullopt);
        setLoadErrorMessage(std::nullopt);
    } else {
        setTrack(std::nullopt);
        // A cancelled load or a missing track shows as no track with no message. Any other failure
        // shows its user-facing message.
        if (!isCancellationError(failure) && !isMissingTrack(failure))
            setLoadErrorMessage(userFacingMessage(failure));
        else
            setLoadErrorMessage(std::nullopt);
    }
    // Only the newest load clears the loading flag. An older one that finishes later leaves it
    // set.
    if (generation == m_loadGeneration)
        setLoading(false);
}

QCoro::Task<void> StudioTrackEditModel::save()
{
    // A save requested while another is running is ignored.
    if (!m_environment || m_isSaving)
        co_return;
    // Only the trimmed values are checked and sent. The form fields keep the text as typed.
    const QString title = m_title.trimmed();
    if (title.isEmpty()) {
        setErrorMessage(QStringLiteral("タイトルを入力してください"));
        co_return;
    }
    const QString genre = m_genre.trimmed();
    if (genre.isEmpty()) {
        setErrorMessage(QStringLiteral("ジャンルを入力してください"));
        co_return;
    }
    setSaving(true);
    // saved is cleared first, so a repeated save reports its own success anew.
    setSaved(false);
    try {
        Track edited;
        edited.id = m_trackId;
        edited.title = title;
        edited.genre = genre;
        edited.description = trimmedNonEmpty(m_description);
        edited.isPublic = m_isPublic;
        co_await m_lifetime(writeEdit(m_environment->catalogService(), &m_environment->playerViewModel(),
                                      std::move(edited)));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (isCancellationError(failure))
            co_return;
        setErrorMessage(userFacingMessage(failure));
        setSaving(false);
        co_return;
    }
    // Success clears any earlier validation or save message.
    setSaved(true);
    setErrorMessage(std::nullopt);
    setSaving(false);
}

void StudioTrackEditModel::startLoad(const QString &profileID)
{
    // Any earlier screen load is cancelled before its source is replaced.
    cancelLoad();
    m_screenLoad = std::make_unique<CancellationSource>();
    detach(load(StudioViewModel::profileFromText(profileID), m_screenLoad->token()));
}

void StudioTrackEditModel::cancelLoad()
{
    if (auto source = std::exchange(m_screenLoad, nullptr))
        source->cancel();
}

void StudioTrackEditModel::startSave()
{
    // The save runs detached, and its outcome shows only through the model's properties.
    detach(save());
}

} // namespace kestro
