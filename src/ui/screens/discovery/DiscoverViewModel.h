#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/ScreenLoad.h"
#include "models/CreatorProfile.h"
#include "models/Playlist.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;
class CatalogService;
class FollowsService;
class PlaylistsService;

// The discover screen's moods, in tile order; the raw value is the tile's label.
enum class DiscoverMood { Focus, Drive, Sleep, Energy };

QString rawValue(DiscoverMood mood);                             // "集中" / "ドライブ" / "スリープ" / "エナジー"
std::optional<DiscoverMood> discoverMoodFromRawValue(const QString &text);
QList<DiscoverMood> allDiscoverMoods();
// The genre keywords a mood matches, already in the normalised form of normalizedGenre.
QStringList keywords(DiscoverMood mood);

// The discover screen's data: the newest public own tracks, public playlists, creators (most
// followed first) and the creators the user follows; the chosen mood or genre tag with the tags
// and filtered tracks derived from it; and follow toggles. The screen makes one, loads it each time
// it is shown and writes the selection; the view model never navigates or plays. Main thread only.
class DiscoverViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Where the services come from: the page gives its environment once (a later one is ignored).
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    // Track values.
    Q_PROPERTY(QVariantList allTracks READ allTracksList NOTIFY allTracksChanged)
    // Playlist values.
    Q_PROPERTY(QVariantList playlists READ playlistsList NOTIFY playlistsChanged)
    // CreatorProfile values.
    Q_PROPERTY(QVariantList creators READ creatorsList NOTIFY creatorsChanged)
    // Profile id texts.
    Q_PROPERTY(QStringList followedIDs READ followedIDTexts NOTIFY followedIDsChanged)
    // Every mood's label, in tile order.
    Q_PROPERTY(QStringList moods READ moodTitles CONSTANT)
    // A mood's label, or empty for none; other texts are ignored.
    Q_PROPERTY(QString selectedMood READ selectedMoodText WRITE setSelectedMoodText NOTIFY selectedMoodChanged)
    // A tag, or empty for none.
    Q_PROPERTY(QString selectedTag READ selectedTagText WRITE setSelectedTagText NOTIFY selectedTagChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY tagsChanged)
    // Track values.
    Q_PROPERTY(QVariantList filteredTracks READ filteredTracksList NOTIFY filteredTracksChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    // The screen writes its sign-in notice here too; empty when there is none.
    Q_PROPERTY(QString actionError READ actionErrorText WRITE setActionErrorText NOTIFY actionErrorChanged)

public:
    // For QML: the services come with `environment`.
    explicit DiscoverViewModel(QObject *parent = nullptr);
    DiscoverViewModel(CatalogService &catalogService, PlaylistsService &playlistsService,
                      FollowsService &followsService, QObject *parent = nullptr);
    ~DiscoverViewModel() override;

    AppEnvironment *environment() const { return m_environment; }
    // Takes the catalog, playlists and follows services from the environment.
    void setEnvironment(AppEnvironment *environment);

    const QList<Track> &allTracks() const { return m_allTracks; }
    const QList<Playlist> &playlists() const { return m_playlists; }
    const QList<CreatorProfile> &creators() const { return m_creators; }
    const QSet<QUuid> &followedIDs() const { return m_followedIDs; }
    const std::optional<DiscoverMood> &selectedMood() const { return m_selectedMood; }
    const std::optional<QString> &selectedTag() const { return m_selectedTag; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &actionError() const { return m_actionError; }

    void setSelectedMood(const std::optional<DiscoverMood> &mood);
    void setSelectedTag(const std::optional<QString> &tag);
    void setActionError(const std::optional<QString> &text);

    // The distinct normalised genres of allTracks, empty ones left out, sorted.
    QStringList tags() const;
    // allTracks in order, kept by the selected mood (a keyword inside the normalised genre) or,
    // without a mood, by the selected tag (the normalised or the lower-cased genre equals it);
    // all of them when nothing is selected.
    QList<Track> filteredTracks() const;

    // Picks a tag (none clears it); a tag clears the mood.
    Q_INVOKABLE void selectTag(const QString &tag);
    void selectTag(const std::optional<QString> &tag);

    // Loads tracks, playlists and creators together, storing each in that order as it is awaited,
    // then the followed ids (cleared when signed out). The first failure ends the load with its
    // message (none for a cancellation); what was stored before it stays. A load replaced by a
    // newer one writes nothing more. Never throws.
    QCoro::Task<void> load(std::optional<QUuid> userID, CancellationToken token = {});
    // Follows or unfollows and marks the answer in followedIDs, clearing actionError; a failure
    // other than a cancellation becomes actionError and leaves followedIDs. Never throws.
    QCoro::Task<void> toggleFollow(QUuid creatorID, QUuid userID);

    // For QML. A page's load runs while the page is on screen; hiding it cancels the load. Ids are
    // profile id texts, `userID` empty when signed out; malformed ids do nothing.
    Q_INVOKABLE void startLoad(const QString &userID);
    Q_INVOKABLE void cancelLoad();
    Q_INVOKABLE void startToggleFollow(const QString &creatorID, const QString &userID);

signals:
    void environmentChanged();
    void allTracksChanged();
    void playlistsChanged();
    void creatorsChanged();
    void followedIDsChanged();
    void selectedMoodChanged();
    void selectedTagChanged();
    void tagsChanged();
    void filteredTracksChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void actionErrorChanged();

private:
    QVariantList allTracksList() const;
    QVariantList playlistsList() const;
    QVariantList creatorsList() const;
    QStringList followedIDTexts() const;
    static QStringList moodTitles();
    QString selectedMoodText() const;
    void setSelectedMoodText(const QString &text);
    QString selectedTagText() const { return m_selectedTag.value_or(QString()); }
    void setSelectedTagText(const QString &text);
    QVariantList filteredTracksList() const;
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString actionErrorText() const { return m_actionError.value_or(QString()); }
    void setActionErrorText(const QString &text);

    void setAllTracks(const QList<Track> &tracks);
    void setPlaylists(const QList<Playlist> &playlists);
    void setCreators(const QList<CreatorProfile> &creators);
    void setFollowedIDs(const QSet<QUuid> &ids);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &text);
    // Runs a change of the fields the filtered list reads, and tells when that list changed.
    template <typename Change>
    void changingFilter(Change change);

    AppEnvironment *m_environment = nullptr;
    // Null until given; nothing loads before.
    CatalogService *m_catalogService = nullptr;
    PlaylistsService *m_playlistsService = nullptr;
    FollowsService *m_followsService = nullptr;

    QList<Track> m_allTracks;
    QList<Playlist> m_playlists;
    QList<CreatorProfile> m_creators;
    QSet<QUuid> m_followedIDs;
    std::optional<DiscoverMood> m_selectedMood;
    std::optional<QString> m_selectedTag;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_actionError;

    // The page's load while it is on screen.
    ScreenLoad m_load;
    Lifetime m_lifetime;
};

} // namespace kestro
