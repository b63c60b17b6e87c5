#include "DiscoverViewModel.h"

#include "DiscoveryValues.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "base/StartTogether.h"
#include "services/catalog/CatalogService.h"
#include "services/library/FollowsService.h"
#include "services/library/PlaylistsService.h"

#include <QPointer>

#include <algorithm>

namespace kestro {

namespace {

constexpr qint64 kTrackLimit = 80;
constexpr qint64 kPlaylistLimit = 24;
constexpr qint64 kCreatorLimit = 30;

// Texts compare as users read them: canonically equivalent spellings are the same text.
QString canonical(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// A genre as tags and moods compare it: trimmed, lower-cased, spaces and underscores as hyphens
// (a tab or newline inside stays).
QString normalizedGenre(const QString &genre)
{
    QString text = genre.trimmed().toLower();
    text.replace(QLatin1Char(' '), QLatin1Char('-'));
    text.replace(QLatin1Char('_'), QLatin1Char('-'));
    return canonical(text);
}

// Ascending by Unicode scalar value (UTF-16 order puts some characters out of that order).
bool scalarLess(const QString &a, const QString &b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

} // namespace

QString rawValue(DiscoverMood mood)
{
    switch (mood) {
    case DiscoverMood::Focus:
        return QStringLiteral("集中");
    case DiscoverMood::Drive:
        return QStringLiteral("ドライブ");
    case DiscoverMood::Sleep:
        return QStringLiteral("スリープ");
    case DiscoverMood::Energy:
        return QStringLiteral("エナジー");
    }
    return {};
}

QList<DiscoverMood> allDiscoverMoods()
{
    return {DiscoverMood::Focus, DiscoverMood::Drive, DiscoverMood::Sleep, DiscoverMood::Energy};
}

std::optional<DiscoverMood> discoverMoodFromRawValue(const QString &text)
{
    for (DiscoverMood mood : allDiscoverMoods()) {
        if (rawValue(mood) == text)
            return mood;
    }
    return std::nullopt;
}

QStringList keywords(DiscoverMood mood)
{
    switch (mood) {
    case DiscoverMood::Focus:
        return {QStringLiteral("lo-fi"), QStringLiteral("lofi"), QStringLiteral("acoustic")};
    case DiscoverMood::Drive:
        return {QStringLiteral("synthwave"), QStringLiteral("city-pop"), QStringLiteral("citypop")};
    case DiscoverMood::Sleep:
        return {QStringLiteral("ambient")};
    case DiscoverMood::Energy:
        return {QStringLiteral("electronic"), QStringLiteral("hip-hop"), QStringLiteral("hiphop")};
    }
    return {};
}

DiscoverViewModel::DiscoverViewModel(QObject *parent)
    : QObject(parent)
{
}

DiscoverViewModel::DiscoverViewModel(CatalogService &catalogService, PlaylistsService &playlistsService,
                                     FollowsService &followsService, QObject *parent)
    : QObject(parent)
    , m_catalogService(&catalogService)
    , m_playlistsService(&playlistsService)
    , m_followsService(&followsService)
{
}

DiscoverViewModel::~DiscoverViewModel() = default;

void DiscoverViewModel::setEnvironment(AppEnvironment *environment)
{
    if (m_environment || !environment)
        return;
    m_environment = environment;
    m_catalogService = &environment->catalogService();
    m_playlistsService = &environment->playlistsService();
    m_followsService = &environment->followsService();
    emit environmentChanged();
}

QStringList DiscoverViewModel::tags() const
{
    QStringList tags;
    for (const Track &track : m_allTracks) {
        const QString tag = normalizedGenre(track.genre);
        if (!tag.isEmpty() && !tags.contains(tag))
            tags.append(tag);
    }
    std::sort(tags.begin(), tags.end(), scalarLess);
    return tags;
}

QList<Track> DiscoverViewModel::filteredTracks() const
{
    if (m_selectedMood) {
        const QStringList words = keywords(*m_selectedMood);
        QList<Track> kept;
        for (const Track &track : m_allTracks) {
            const QString genre = normalizedGenre(track.genre);
            if (std::any_of(words.cbegin(), words.cend(), [&genre](const QString &word) { return genre.contains(word); }))
                kept.append(track);
        }
        return kept;
    }
    if (m_selectedTag) {
        const QString tag = canonical(*m_selectedTag);
        QList<Track> kept;
        for (const Track &track : m_allTracks) {
            if (normalizedGenre(track.genre) == tag || canonical(track.genre.toLower()) == tag)
                kept.append(track);
        }
        return kept;
    }
    return m_allTracks;
}

QVariantList DiscoverViewModel::allTracksList() const { return discovery::variantList(m_allTracks); }
QVariantList DiscoverViewModel::playlistsList() const { return discovery::variantList(m_playlists); }
QVariantList DiscoverViewModel::creatorsList() const { return discovery::variantList(m_creators); }
QVariantList DiscoverViewModel::filteredTracksList() const { return discovery::variantList(filteredTracks()); }
QStringList DiscoverViewModel::followedIDTexts() const { return discovery::idTexts(m_followedIDs); }

QStringList DiscoverViewModel::moodTitles()
{
    QStringList titles;
    for (DiscoverMood mood : allDiscoverMoods())
        titles.append(rawValue(mood));
    return titles;
}

QString DiscoverViewModel::selectedMoodText() const
{
    return m_selectedMood ? rawValue(*m_selectedMood) : QString();
}

void DiscoverViewModel::setSelectedMoodText(const QString &text)
{
    if (text.isEmpty())
        setSelectedMood(std::nullopt);
    else if (const auto mood = discoverMoodFromRawValue(text))
        setSelectedMood(mood);
}

void DiscoverViewModel::setSelectedTagText(const QString &text)
{
    setSelectedTag(text.isEmpty() ? std::nullopt : std::make_optional(text));
}

void DiscoverViewModel::setActionErrorText(const QString &text)
{
    setActionError(text.isEmpty() ? std::nullopt : std::make_optional(text));
}

template <typename Change>
void DiscoverViewModel::changingFilter(Change change)
{
    const QList<Track> before = filteredTracks();
    change();
    if (filteredTracks() != before)
        emit filteredTracksChanged();
}

void DiscoverViewModel::setSelectedMood(const std::optional<DiscoverMood> &mood)
{
    changingFilter([&] { assignNotifying(m_selectedMood, mood, this, &DiscoverViewModel::selectedMoodChanged); });
}

void DiscoverViewModel::setSelectedTag(const std::optional<QString> &tag)
{
    changingFilter([&] { assignNotifying(m_selectedTag, tag, this, &DiscoverViewModel::selectedTagChanged); });
}

void DiscoverViewModel::setActionError(const std::optional<QString> &text)
{
    assignNotifying(m_actionError, text, this, &DiscoverViewModel::actionErrorChanged);
}

void DiscoverViewModel::setAllTracks(const QList<Track> &tracks)
{
    const QStringList tagsBefore = tags();
    changingFilter([&] { assignNotifying(m_allTracks, tracks, this, &DiscoverViewModel::allTracksChanged); });
    if (tags() != tagsBefore)
        emit tagsChanged();
}

void DiscoverViewModel::setPlaylists(const QList<Playlist> &playlists)
{
    assignNotifying(m_playlists, playlists, this, &DiscoverViewModel::playlistsChanged);
}

void DiscoverViewModel::setCreators(const QList<CreatorProfile> &creators)
{
    assignNotifying(m_creators, creators, this, &DiscoverViewModel::creatorsChanged);
}

void DiscoverViewModel::setFollowedIDs(const QSet<QUuid> &ids)
{
    assignNotifying(m_followedIDs, ids, this, &DiscoverViewModel::followedIDsChanged);
}

void DiscoverViewModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &DiscoverViewModel::isLoadingChanged);
}

void DiscoverViewModel::setErrorMessage(const std::optional<QString> &text)
{
    assignNotifying(m_errorMessage, text, this, &DiscoverViewModel::errorMessageChanged);
}

void DiscoverViewModel::selectTag(const QString &tag)
{
    selectTag(tag.isEmpty() ? std::nullopt : std::make_optional(tag));
}

void DiscoverViewModel::selectTag(const std::optional<QString> &tag)
{
    changingFilter([&] {
        assignNotifying(m_selectedTag, tag, this, &DiscoverViewModel::selectedTagChanged);
        if (tag && m_selectedMood)
            assignNotifying(m_selectedMood, std::optional<DiscoverMood>(), this, &DiscoverViewModel::selectedMoodChanged);
    });
}

QCoro::Task<void> DiscoverViewModel::load(std::optional<QUuid> userID, CancellationToken token)
{
    if (!m_catalogService)
        co_return;
    co_await m_load.run(
        this, m_lifetime, token,
        [this, userID](CancellationToken t, ScreenLoad::Ticket ticket) -> QCoro::Task<void> {
            setErrorMessage(std::nullopt);
            co_await startTogetherApplying(
                t,
                step([this](CancellationToken s) { return m_lifetime(m_catalogService->fetchTracks(TrackSort::Newest, kTrackLimit, s)); },
                     [this, ticket](QList<Track> tracks) {
                         if (m_load.isCurrent(ticket))
                             setAllTracks(tracks);
                     }),
                step([this](CancellationToken s) { return m_lifetime(m_playlistsService->fetchPublicPlaylists(kPlaylistLimit, s)); },
                     [this, ticket](QList<Playlist> playlists) {
                         if (m_load.isCurrent(ticket))
                             setPlaylists(playlists);
                     }),
                step([this](CancellationToken s) { return m_lifetime(m_followsService->listCreators(kCreatorLimit, s)); },
                     [this, ticket](QList<CreatorProfile> creators) {
                         if (m_load.isCurrent(ticket))
                             setCreators(creators);
                     }));
            QSet<QUuid> followed;
            if (userID) {
                auto reading = m_lifetime(m_followsService->followedCreatorIDs(*userID, t));
                followed = co_await std::move(reading);
            }
            if (m_load.isCurrent(ticket))
                setFollowedIDs(followed);
        },
        [this](bool loading) { setLoading(loading); }, [this](const QString &message) { setErrorMessage(message); });
}

QCoro::Task<void> DiscoverViewModel::toggleFollow(QUuid creatorID, QUuid userID)
{
    if (!m_followsService)
        co_return;
    QPointer<DiscoverViewModel> self(this);
    std::exception_ptr failure;
    try {
        // The write is the person's, not the page's: it runs to its end even if the page goes.
        auto toggling = m_lifetime(m_followsService->toggleFollow(userID, creatorID));
        const bool following = co_await std::move(toggling);
        QSet<QUuid> ids = m_followedIDs;
        if (following)
            ids.insert(creatorID);
        else
            ids.remove(creatorID);
        setFollowedIDs(ids);
        setActionError(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && !isCancellationError(failure))
        setActionError(userFacingMessage(failure));
}

void DiscoverViewModel::startLoad(const QString &userID)
{
    const std::optional<QUuid> user = discovery::profileIdFromText(userID);
    m_load.start([this, user](CancellationToken token) { return load(user, token); });
}

void DiscoverViewModel::cancelLoad()
{
    m_load.cancel();
}

void DiscoverViewModel::startToggleFollow(const QString &creatorID, const QString &userID)
{
    const auto creator = discovery::profileIdFromText(creatorID);
    const auto user = discovery::profileIdFromText(userID);
    if (creator && user)
        detach(toggleFollow(*creator, *user));
}

} // namespace kestro
