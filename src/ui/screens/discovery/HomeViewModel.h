#pragma once

#include "DiscoveryPageModel.h"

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
class AmPlayHistoryService;
class MixedFeedListModel;
class RecentPlaysModel;
class RowListModel;

// Everything the home screen shows: the newest own tracks with the first one featured, the own
// tracks of the selected tab, the feed that mixes them with Apple Music chart songs, the Apple
// Music chart, the top of the weekly chart, public playlists, featured creators, the user's recent
// plays and the creators the user follows (the application's follow set). The screen makes one,
// loads it each time it comes on screen and selects tabs; the view model never navigates or plays.
// A sign-in while it shows starts no load: only the account's own rows are read then, once (by
// the running load when it has yet to read them).
// The page always shows its columns: the feed under the tabs shows its own loading and failure.
// Main thread only.
class HomeViewModel : public kestro::DiscoveryPageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("MixedFeedListModel.h")
    // The selected tab's title, and every tab's title in order.
    Q_PROPERTY(QString tab READ tabText NOTIFY tabChanged)
    Q_PROPERTY(QStringList tabs READ tabTitles CONSTANT)
    // The selected tab, for comparing by value rather than by title.
    Q_PROPERTY(Tab selectedTab READ tab NOTIFY tabChanged)
    // Track values: the selected tab's own tracks (a feed card's queue, without the chart songs);
    // allTracks (the newest, the weekly pick's queue) is the shared shelf.
    Q_PROPERTY(QVariantList tracks READ tracksList NOTIFY tracksChanged)
    Q_PROPERTY(kestro::MixedFeedListModel *feed READ feed CONSTANT)
    // The recent plays: the history, or what the player holds without one.
    Q_PROPERTY(kestro::RecentPlaysModel *recentPlays READ recentPlays CONSTANT)
    Q_MOC_INCLUDE("RecentPlaysModel.h")
    // The weekly pick: a Track, or undefined when there is none.
    Q_PROPERTY(QVariant featured READ featuredValue NOTIFY featuredChanged)
    Q_PROPERTY(bool hasFeatured READ hasFeatured NOTIFY featuredChanged)
    // The top of the weekly chart. Roles: trackId, title, creatorName and art.
    Q_PROPERTY(kestro::RowListModel *chartTop READ chartTopRows CONSTANT)
    Q_MOC_INCLUDE("RowListModel.h")
    // Profile id texts.
    Q_PROPERTY(QStringList followedCreatorIDs READ followedCreatorIDTexts NOTIFY followedCreatorIDsChanged)
    // The following tab waits for the own rows of the account that signed in while the page
    // showed (read without a load): it shows its loading state meanwhile, not that nobody is
    // followed.
    Q_PROPERTY(bool isReadingFollowing READ isReadingFollowing NOTIFY isReadingFollowingChanged)
    Q_PROPERTY(QStringList genres READ genres NOTIFY genresChanged)

public:
    // The feed's tabs, in order; the raw value is the chip's title.
    enum class Tab { Newest, Trending, Following };
    Q_ENUM(Tab)

    explicit HomeViewModel(QObject *parent = nullptr);
    ~HomeViewModel() override;

    Tab tab() const { return m_tab; }
    const QList<Track> &tracks() const { return m_tracks; }
    const QList<MixedFeedItem> &mixedFeed() const { return m_mixedFeed; }
    const QList<RecentHistoryItem> &recentHistory() const { return m_recentHistory; }
    const std::optional<Track> &featured() const { return m_featured; }
    const QList<RankedTrack> &chartTop() const { return m_chartTop; }
    bool isReadingFollowing() const { return m_isReadingFollowing; }
    // The application's follow set, empty after a load signed out.
    QSet<QUuid> followedCreatorIDs() const;
    MixedFeedListModel *feed() const { return m_feed; }
    RecentPlaysModel *recentPlays() const { return m_recentPlays.get(); }
    RowListModel *chartTopRows() const { return m_chartTopRows.get(); }

    // The genres of allTracks, trimmed, each once at its first appearance (letter case counts),
    // empty ones left out.
    QStringList genres() const;

    // A load (for the profile signed in as it begins, if any) derives the selected tab's
    // tracks and the feed. The newest tracks, playlists, weekly chart and creators load together
    // and are stored in that order as each is awaited; the first failure among them or of the
    // followed ids ends the load with its message (none for a cancellation), an empty feed and the
    // results stored so far. The Apple Music chart and the history fail quietly. A load replaced by
    // a newer one writes nothing more.

    // Selects a tab: newest from what is loaded, trending as the most played tracks, following as
    // the followed creators' tracks (signed in only). A read that answers once another tab was
    // chosen shows nothing. Never throws.
    QCoro::Task<void> select(Tab tab);

    // For QML. `tab` is a tab's title (any other text is ignored).
    Q_INVOKABLE void startSelect(const QString &tab);

signals:
    void tabChanged();
    void tracksChanged();
    void mixedFeedChanged();
    void featuredChanged();
    void followedCreatorIDsChanged();
    void isReadingFollowingChanged();
    void genresChanged();

protected:
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override;
    void environmentReady() override;
    bool prepareLoad() override;
    // Drops the previous account's rows at once; on display, reads those of the account that
    // signed in (only they differ between accounts: the rest of the page stays).
    void profileChanged() override;
    void hidden() override;
    void allTracksReplaced(const QList<Track> &before) override;

private:
    QString tabText() const;
    static QStringList tabTitles();
    QVariantList tracksList() const;
    QVariant featuredValue() const;
    bool hasFeatured() const { return m_featured.has_value(); }
    QStringList followedCreatorIDTexts() const;

    void setTab(Tab tab);
    void setTracks(const QList<Track> &tracks);
    void setMixedFeed(const QList<MixedFeedItem> &items);
    void setRecentHistory(const QList<RecentHistoryItem> &items);
    void setFeatured(const std::optional<Track> &track);
    void setChartTop(const QList<RankedTrack> &chart);
    void watchFollowSet();
    void watchPlayer();

    // The selected tab's tracks after a load: the trending tab reads the most played tracks,
    // the others derive theirs from allTracks (following: by `followed`). Writes nothing once
    // `ticket` is no longer the newest load, nor when another tab was chosen while it read (false:
    // that tab's feed is its selection's).
    QCoro::Task<bool> deriveTracks(CancellationToken token, Ticket ticket, QSet<QUuid> followed);
    // What one load reads and writes; throws its first failure.
    QCoro::Task<void> loadEverything(CancellationToken token, Ticket ticket);
    // newest: allTracks; following: the tracks among them by the creators in `followed`, the set
    // the account's read answered (the application's set may not hold it: a newer read of it
    // may have begun and not answered yet).
    void applyTab(const QSet<QUuid> &followed);
    void rebuildMixed();
    // A tab selection's failure: its message unless cancelled, and an empty feed.
    void failSelection(std::exception_ptr failure);
    // The signed-in account's own rows, read without a load: its recent plays and whom it
    // follows, with the following tab's tracks. Writes nothing once called off or once `user` is
    // no longer the one signed in. The page already shows rows for `user`, and no read runs.
    void startUserRead(QUuid user);
    void stopUserRead();
    QCoro::Task<void> readUserRows(QUuid user, CancellationToken token);
    void updateReadingFollowing();
    // Whether the running load has yet to read the own rows of the user it shows (loadUser()).
    bool loadReadsUserRowsLater() const;

    AmChartsService *m_amCharts = nullptr;
    AmPlayHistoryService *m_playHistory = nullptr;

    Tab m_tab = Tab::Newest;
    QList<Track> m_tracks;
    QList<MixedFeedItem> m_mixedFeed;
    QList<RecentHistoryItem> m_recentHistory;
    std::optional<Track> m_featured;
    QList<RankedTrack> m_chartTop;

    std::unique_ptr<CancellationSource> m_userRead;
    bool m_isReadingFollowing = false;
    // The load that has yet to read the own rows of the user the page shows; 0 once it has.
    Ticket m_loadBeforeUserRows = 0;

    MixedFeedListModel *m_feed;
    std::unique_ptr<RecentPlaysModel> m_recentPlays;
    std::unique_ptr<RowListModel> m_chartTopRows;
};

using HomeTab = HomeViewModel::Tab;
QString rawValue(HomeTab tab);                                  // "新着" / "トレンド" / "フォロー中"
std::optional<HomeTab> homeTabFromRawValue(const QString &text);
QList<HomeTab> allHomeTabs();

} // namespace kestro
