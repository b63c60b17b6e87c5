#include "StudioTrackEditViewModel.h"

#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/catalog/CatalogService.h"
#include "services/playback/PlayerViewModel.h"

namespace kestro {

namespace {

// Stores the edit and then shows it in the player. Holds nothing of the screen, so a save the
// user left the screen during still reaches the player bar.
QCoro::Task<void> writeEdit(const CatalogService &catalog, QPointer<PlayerViewModel> player, Track edited)
{
    co_await catalog.updateTrack(edited.id, edited.title, edited.genre, edited.description, edited.isPublic);
    if (player)
        player->trackEdited(edited);
}

// Whether the save's outcome is still for the one looking at the form: its account signed in, or,
// for a save tried signed out (a public track's form shows then), still nobody.
bool showsOutcome(const AccountClaims::Claim &claim, const std::optional<QUuid> &signedIn)
{
    return claim.account() ? claim.isSignedIn() : claim.ownsDrafts() && !signedIn;
}

} // namespace

StudioTrackEditViewModel::StudioTrackEditViewModel(QObject *parent)
    : ScreenViewModel(parent)
{
    setReloadsOnProfileChange(true);
}

StudioTrackEditViewModel::~StudioTrackEditViewModel() = default;

void StudioTrackEditViewModel::setTrackId(qint64 trackId)
{
    assignNotifying(m_trackId, trackId, this, &StudioTrackEditViewModel::trackIdChanged);
}

void StudioTrackEditViewModel::setTrack(const std::optional<Track> &track)
{
    if (assignNotifying(m_track, track, this, &StudioTrackEditViewModel::trackChanged))
        contentChanged();
}

void StudioTrackEditViewModel::setTitle(const QString &title)
{
    assignNotifying(m_title, title, this, &StudioTrackEditViewModel::titleChanged);
}

void StudioTrackEditViewModel::setGenre(const QString &genre)
{
    assignNotifying(m_genre, genre, this, &StudioTrackEditViewModel::genreChanged);
}

void StudioTrackEditViewModel::setDescription(const QString &description)
{
    assignNotifying(m_description, description, this, &StudioTrackEditViewModel::descriptionChanged);
}

void StudioTrackEditViewModel::setIsPublic(bool isPublic)
{
    assignNotifying(m_isPublic, isPublic, this, &StudioTrackEditViewModel::isPublicChanged);
}

void StudioTrackEditViewModel::setSaving(bool saving)
{
    assignNotifying(m_isSaving, saving, this, &StudioTrackEditViewModel::isSavingChanged);
}

void StudioTrackEditViewModel::setSaveError(const std::optional<QString> &message)
{
    assignNotifying(m_saveError, message, this, &StudioTrackEditViewModel::saveErrorChanged);
}

void StudioTrackEditViewModel::setSaved(bool saved)
{
    assignNotifying(m_saved, saved, this, &StudioTrackEditViewModel::savedChanged);
}

void StudioTrackEditViewModel::setForbidden(bool forbidden)
{
    if (assignNotifying(m_forbidden, forbidden, this, &StudioTrackEditViewModel::forbiddenChanged))
        contentChanged();
}

std::optional<QString> StudioTrackEditViewModel::trimmedNonEmpty(const QString &text)
{
    // QString::trimmed() takes the Unicode spaces and the line and paragraph separators as well.
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

bool StudioTrackEditViewModel::prepareLoad()
{
    m_profile = signedInProfile();
    return true;
}

void StudioTrackEditViewModel::profileChanged()
{
    m_profile = signedInProfile();
    setTrack(std::nullopt);
    setTitle(QString());
    setGenre(QString());
    setDescription(QString());
    setIsPublic(true);
    setForbidden(false);
    // A save on its way stays its account's: the same account back cannot send it again meanwhile.
    if (isAnotherAccount())
        setSaving(false);
    setSaved(false);
    setSaveError(std::nullopt);
}

QCoro::Task<void> StudioTrackEditViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    const QPointer<StudioTrackEditViewModel> self(this);
    const std::optional<QUuid> profileID = m_profile;
    std::optional<Track> track;
    try {
        track = co_await current(ticket, environment()->catalogService().fetchTrack(m_trackId, token));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // Whatever went wrong (no such track, a hidden one, the network, the screen leaving
        // midway) there is no track to edit: the screen says it was not found, and has no failure
        // of its own to show. A load that a newer one replaced, or whose model went, writes nothing.
        if (self && isCurrent(ticket))
            setTrack(std::nullopt);
        if (isCancellationError(failure))
            throw;
        co_return;
    }
    setTrack(track);
    setTitle(track->title);
    setGenre(track->genre);
    setDescription(track->description.value_or(QString()));
    setIsPublic(track->isPublic);
    if (profileID && track->creatorID && *profileID != *track->creatorID)
        setForbidden(true);
    setSaveError(std::nullopt);
}

QCoro::Task<void> StudioTrackEditViewModel::save()
{
    if (!environment() || m_isSaving)
        co_return;
    const QString title = m_title.trimmed();
    if (title.isEmpty()) {
        setSaveError(QStringLiteral("タイトルを入力してください"));
        co_return;
    }
    const QString genre = m_genre.trimmed();
    if (genre.isEmpty()) {
        setSaveError(QStringLiteral("ジャンルを入力してください"));
        co_return;
    }
    const AccountClaims::Claim claim = accountClaim();
    setSaving(true);
    setSaved(false);
    try {
        Track edited;
        edited.id = m_trackId;
        edited.title = title;
        edited.genre = genre;
        edited.description = trimmedNonEmpty(m_description);
        edited.isPublic = m_isPublic;
        co_await m_lifetime(writeEdit(environment()->catalogService(), &environment()->playerViewModel(),
                                      std::move(edited)));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (isCancellationError(failure))
            co_return;
        if (showsOutcome(claim, signedInProfile()))
            setSaveError(userFacingMessage(failure));
        if (claim.ownsDrafts())
            setSaving(false);
        co_return;
    }
    // The edit is stored and the player shows it. The form says so only to its account while it is
    // signed in; another account's form was never this save's.
    if (showsOutcome(claim, signedInProfile())) {
        setSaved(true);
        setSaveError(std::nullopt);
    }
    if (claim.ownsDrafts())
        setSaving(false);
}

void StudioTrackEditViewModel::startSave()
{
    detach(save());
}

} // namespace kestro
