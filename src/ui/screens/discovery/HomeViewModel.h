#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/ScreenLoad.h"
#include "models/AmChartEntry.h"
#include "models/CreatorProfile.h"
#include "models/MixedFeedItem.h"
#include "models/Playlist.h"
#include "models/Track.h"
#include "services/applemusic/RecentHistoryItem.h"
#include "services/charts/ChartService.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>

namespace kestro {

class AmChartsService;
class AppEnvironment;
class AmPlayHistoryService;
class CatalogService;
class FollowsService;
class MixedFeedListModel;
class PlaylistsService;

// The home feed's tabs, in order; the raw value is the chip's title.
enum class HomeTab { Newest, Trending, Following };

QString rawValue(HomeTab tab);                                  // "新着" / "トレンド" / "フォロー中"
std::optional<HomeTab> homeTabFromRawValue(const QString &text);
QList<HomeTab> allHomeTabs();

// Everything the home screen shows: the newest own tracks with the first one featured, the own
// tracks of the selected tab, the feed that mixes them with Apple Music chart songs, the Apple
// Music chart, the top of the weekly chart, public playlists, featured creators, the user's recent
// plays and the creators the user follows. The screen makes one, loads it each time it comes on
// screen and selects tabs; the view model never navigates or plays. Main thread only.
class HomeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("MixedFeedListModel.h")
    // Where the services come from: the page gives its environment once (a later one is ignored).
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    // The selected tab's title, and every tab's title in order.
    Q_PROPERTY(QString tab READ tabText NOTIFY tabChanged)
    Q_PROPERTY(QStringList tabs READ tabTitles CONSTANT)
    // Track values: the newest tracks (the weekly pick's queue) and the selected tab's own tracks
    // (a feed card's queue, without the chart songs).
    Q_PROPERTY(QVariantList allTracks READ allTracksList NOTIFY allTracksChanged)
    Q_PROPERTY(QVariantList tracks READ tracksList NOTIFY tracksChanged)
    Q_PROPERTY(kestro::MixedFeedListModel *feed READ feed CONSTANT)
    // AmChartEntry values.
    Q_PROPERTY(QVariantList amChart READ amChartList NOTIFY amChartChanged)
    // RecentHistoryItem values.
    Q_PROPERTY(QVariantList recentHistory READ recentHistoryList NOTIFY recentHistoryChanged)
    // The weekly pick: a Track, or undefined when there is none.
    Q_PROPERTY(QVariant featured READ featuredValue NOTIFY featuredChanged)
    Q_PROPERTY(bool hasFeatured READ hasFeatured NOTIFY featuredChanged)
    // Playlist values.
    Q_PROPERTY(QVariantList playlists READ playlistsList NOTIFY playlistsChanged)
    // RankedTrack values.
    Q_PROPERTY(QVariantList chartTop READ chartTopList NOTIFY chartTopChanged)
    // CreatorProfile values.
    Q_PROPERTY(QVariantList creators READ creatorsList NOTIFY creatorsChanged)
    // Profile id texts.
    Q_PROPERTY(QStringList followedCreatorIDs READ followedCreatorIDTexts NOTIFY followedCreatorIDsChanged)
    Q_PROPERTY(QStringList genres READ genres NOTIFY genresChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)

public:
    // For QML: the services come with `environment`.
    explicit HomeViewModel(QObject *parent = nullptr);
    // `amCharts` and `playHistory` may be null: no chart songs, no history.
    HomeViewModel(CatalogService &catalogService, FollowsService &followsService, PlaylistsService &playlistsService,
                  ChartService chartService, AmChartsService *amCharts, AmPlayHistoryService *playHistory,
                  QObject *parent = nullptr);
    ~HomeViewModel() override;

    AppEnvironment *environment() const { return m_environment; }
    // Takes the catalog, follows and playlists services, a weekly chart service of its own and the
    // Apple Music chart and play history from the environment.
    void setEnvironment(AppEnvironment *environment);

    HomeTab tab() const { return m_tab; }
    const QList<Track> &allTracks() const { return m_allTracks; }
    const QList<Track> &tracks() const { return m_tracks; }
    const QList<MixedFeedItem> &mixedFeed() const { return m_mixedFeed; }
    const QList<AmChartEntry> &amChart() const { return m_amChart; }
    const QList<RecentHistoryItem> &recentHistory() const { return m_recentHistory; }
    const std::optional<Track> &featured() const { return m_featured; }
    const QList<Playlist> &playlists() const { return m_playlists; }
    const QList<RankedTrack> &chartTop() const { return m_chartTop; }
    const QList<CreatorProfile> &creators() const { return m_creators; }
    const QSet<QUuid> &followedCreatorIDs() const { return m_followedCreatorIDs; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    MixedFeedListModel *feed() const { return m_feed; }

    // The genres of allTracks, trimmed, each once at its first appearance (letter case counts),
    // empty ones left out.
    QStringList genres() const;

    // Loads everything with the signed-in profile id (none when signed out) and derives the
    // selected tab's tracks and the feed. The newest tracks, playlists, weekly chart and creators
    // load together and are stored in that order as each is awaited; the first failure among them
    // or of the followed ids ends the load with its message (none for a cancellation), an empty
    // feed and the results stored so far. The Apple Music chart and the history fail quietly.
    // A load replaced by a newer one writes nothing more. Never throws.
    QCoro::Task<void> load(std::optional<QUuid> userID, CancellationToken token = {});
    // Selects a tab: newest from what is loaded, trending as the most played tracks, following as
    // the followed creators' tracks (signed in only). Never throws.
    QCoro::Task<void> select(HomeTab tab, std::optional<QUuid> userID);

    // For QML. A page's load runs while the page is on screen; hiding it cancels the load.
    // `userID` is the profile id text, empty when signed out.
    Q_INVOKABLE void startLoad(const QString &userID);
    Q_INVOKABLE void cancelLoad();
    // `tab` is a tab's title; any other text is ignored.
    Q_INVOKABLE void startSelect(const QString &tab, const QString &userID);

signals:
    void environmentChanged();
    void tabChanged();
    void allTracksChanged();
    void tracksChanged();
    void mixedFeedChanged();
    void amChartChanged();
    void recentHistoryChanged();
    void featuredChanged();
    void playlistsChanged();
    void chartTopChanged();
    void creatorsChanged();
    void followedCreatorIDsChanged();
    void genresChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    QString tabText() const { return rawValue(m_tab); }
    static QStringList tabTitles();
    QVariantList allTracksList() const;
    QVariantList tracksList() const;
    QVariantList amChartList() const;
    QVariantList recentHistoryList() const;
    QVariant featuredValue() const;
    bool hasFeatured() const { return m_featured.has_value(); }
    QVariantList playlistsList() const;
    QVariantList chartTopList() const;
    QVariantList creatorsList() const;
    QStringList followedCreatorIDTexts() const;
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    void setTab(HomeTab tab);
    void setAllTracks(const QList<Track> &tracks);
    void setTracks(const QList<Track> &tracks);
    void setMixedFeed(const QList<MixedFeedItem> &items);
    void setAmChart(const QList<AmChartEntry> &entries);
    void setRecentHistory(const QList<RecentHistoryItem> &items);
    void setFeatured(const std::optional<Track> &track);
    void setPlaylists(const QList<Playlist> &playlists);
    void setChartTop(const QList<RankedTrack> &chart);
    void setCreators(const QList<CreatorProfile> &creators);
    void setFollowedCreatorIDs(const QSet<QUuid> &ids);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &text);

    // The selected tab's tracks after a load: the trending tab reads the most played tracks,
    // the others derive theirs from allTracks.
    // Writes nothing once `ticket` is no longer the newest load.
    QCoro::Task<void> deriveTracks(CancellationToken token, ScreenLoad::Ticket ticket);
    // What one load reads and writes; throws its first failure.
    QCoro::Task<void> loadBody(std::optional<QUuid> userID, CancellationToken token, ScreenLoad::Ticket ticket);
    // newest: allTracks; following: the followed creators' tracks among them.
    void applyTab();
    void rebuildMixed();
    // A tab selection's failure: its message unless cancelled, and an empty feed.
    void failSelection(std::exception_ptr failure);

    AppEnvironment *m_environment = nullptr;
    // Null until given; nothing loads before.
    CatalogService *m_catalogService = nullptr;
    FollowsService *m_followsService = nullptr;
    PlaylistsService *m_playlistsService = nullptr;
    std::optional<ChartService> m_chartService;
    AmChartsService *m_amCharts = nullptr;
    AmPlayHistoryService *m_playHistory = nullptr;

    HomeTab m_tab = HomeTab::Newest;
    QList<Track> m_allTracks;
    QList<Track> m_tracks;
    QList<MixedFeedItem> m_mixedFeed;
    QList<AmChartEntry> m_amChart;
    QList<RecentHistoryItem> m_recentHistory;
    std::optional<Track> m_featured;
    QList<Playlist> m_playlists;
    QList<RankedTrack> m_chartTop;
    QList<CreatorProfile> m_creators;
    QSet<QUuid> m_followedCreatorIDs;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;

    MixedFeedListModel *m_feed;
    // The page's load while it is on screen.
    ScreenLoad m_load;
    Lifetime m_lifetime;
};

} // namespace kestro
