#include "HomeViewModel.h"

#include "DiscoveryValues.h"
#include "MixedFeedListModel.h"
#include "RecentPlaysModel.h"
#include "RowListModel.h"

#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/applemusic/AmChartsService.h"
#include "services/applemusic/AmPlayHistoryService.h"
#include "services/catalog/CatalogService.h"
#include "services/playback/PlayerViewModel.h"

#include <QPointer>

#include <algorithm>

namespace kestro {

namespace {

const QString kSignInRequired = QStringLiteral("ログインが必要です");

constexpr qint64 kNewestLimit = 48;
constexpr qint64 kPlaylistLimit = 8;
constexpr qint64 kChartLimit = 5;
constexpr qint64 kCreatorLimit = 5;
constexpr qint64 kAmChartLimit = 25;
constexpr qint64 kHistoryLimit = 12;
constexpr qint64 kPopularLimit = 40;
constexpr qint64 kFollowingLimit = 60;
constexpr qint64 kMixEvery = 3;
constexpr double kMixRatio = 0.3;

// A stable order for the request, whatever order the set keeps.
QList<QUuid> sortedIds(const QSet<QUuid> &ids)
{
    QList<QUuid> list(ids.cbegin(), ids.cend());
    std::sort(list.begin(), list.end(), [](const QUuid &a, const QUuid &b) { return a.toString() < b.toString(); });
    return list;
}

} // namespace

QString rawValue(HomeTab tab)
{
    switch (tab) {
    case HomeTab::Newest:
        return QStringLiteral("新着");
    case HomeTab::Trending:
        return QStringLiteral("トレンド");
    case HomeTab::Following:
        return QStringLiteral("フォロー中");
    }
    return {};
}

QList<HomeTab> allHomeTabs()
{
    return {HomeTab::Newest, HomeTab::Trending, HomeTab::Following};
}

std::optional<HomeTab> homeTabFromRawValue(const QString &text)
{
    for (HomeTab tab : allHomeTabs()) {
        if (rawValue(tab) == text)
            return tab;
    }
    return std::nullopt;
}

namespace {

constexpr DiscoveryPageModel::Limits kShelves{kNewestLimit, kPlaylistLimit, kCreatorLimit};

} // namespace

HomeViewModel::HomeViewModel(QObject *parent)
    : DiscoveryPageModel(kShelves, parent)
    , m_feed(new MixedFeedListModel(this))
    , m_recentPlays(std::make_unique<RecentPlaysModel>())
    , m_chartTopRows(std::make_unique<RowListModel>(QByteArrayList{"trackId", "title", "creatorName", "art"}))
{
    // A change of sign-in while the page shows starts no load: the page loads for whoever is
    // signed in each time it comes on display, drops the previous user's rows at once and reads
    // only the next one's own (profileChanged()).
}

HomeViewModel::~HomeViewModel() = default;

void HomeViewModel::environmentReady()
{
    m_amCharts = &environment()->amChartsService();
    m_playHistory = &environment()->amPlayHistoryService();
    watchFollowSet();
    watchPlayer();
}

void HomeViewModel::watchFollowSet()
{
    if (FollowSet *follows = followSet())
        connect(follows, &FollowSet::followedIDsChanged, this, &HomeViewModel::followedCreatorIDsChanged);
}

// Without a history the recent plays show what the player holds.
void HomeViewModel::watchPlayer()
{
    const PlayerViewModel *player = &environment()->playerViewModel();
    const auto showCurrentTrack = [this, player] { m_recentPlays->setCurrentTrack(player->currentTrack()); };
    const auto showSong = [this, player] { m_recentPlays->setAmNowPlaying(player->amNowPlaying()); };
    connect(player, &PlayerViewModel::currentTrackChanged, this, showCurrentTrack);
    connect(player, &PlayerViewModel::amNowPlayingChanged, this, showSong);
    showCurrentTrack();
    showSong();
}

// The page must not show the previous profile's plays or the creators it followed, nor what the
// following tab said for it (a failure of its read, or that nobody was signed in). The public
// shelves are the same for everyone: the page on display reads the next account's own rows alone
// and keeps the rest; off display, its next load reads everything.
void HomeViewModel::profileChanged()
{
    stopUserRead();
    setRecentHistory({});
    const std::optional<QUuid> user = signedInProfile();
    const bool readsRows = user && isOnDisplay();
    showRowsFor(readsRows ? user : std::nullopt);
    emit followedCreatorIDsChanged();
    if (m_tab == Tab::Following) {
        setTracks({});
        setErrorMessage(std::nullopt);
        rebuildMixed();
    }
    // A running load that has yet to come to them reads them; asked here too, they would be read
    // twice.
    if (readsRows && !loadReadsUserRowsLater())
        startUserRead(*user);
}

bool HomeViewModel::loadReadsUserRowsLater() const
{
    return m_loadBeforeUserRows != 0 && isCurrent(m_loadBeforeUserRows) && isLoading();
}

bool HomeViewModel::prepareLoad()
{
    const bool proceed = DiscoveryPageModel::prepareLoad();
    // The load reads the user's own rows itself.
    stopUserRead();
    return proceed;
}

void HomeViewModel::hidden()
{
    // Reads belong to the page on display.
    stopUserRead();
}

void HomeViewModel::startUserRead(QUuid user)
{
    m_userRead = std::make_unique<CancellationSource>(lifetime().token());
    updateReadingFollowing();
    detach(readUserRows(user, m_userRead->token()));
}

void HomeViewModel::stopUserRead()
{
    if (auto read = std::exchange(m_userRead, nullptr))
        read->cancel();
    updateReadingFollowing();
}

void HomeViewModel::updateReadingFollowing()
{
    assignNotifying(m_isReadingFollowing, m_userRead != nullptr && m_tab == Tab::Following, this,
                    &HomeViewModel::isReadingFollowingChanged);
}

QCoro::Task<void> HomeViewModel::readUserRows(QUuid user, CancellationToken token)
{
    QPointer<HomeViewModel> self(this);
    // Called off (a newer change, a load, the page going), or someone else signed in meanwhile.
    const auto stale = [&self, &token, user] {
        return !self || token.isCancelled() || self->signedInProfile() != user;
    };
    if (m_playHistory) {
        QList<RecentHistoryItem> history;
        try {
            history = co_await lifetime()(m_playHistory->recent(kHistoryLimit, token));
        } catch (...) {
            // As in a load: plays that cannot be read show none.
        }
        if (stale())
            co_return;
        setRecentHistory(history);
    }
    QSet<QUuid> followed;
    std::exception_ptr failure;
    try {
        followed = co_await lifetime()(followSet()->read(user, token));
    } catch (...) {
        failure = std::current_exception();
    }
    if (stale())
        co_return;
    m_userRead.reset();
    updateReadingFollowing();
    emit followedCreatorIDsChanged();
    if (m_tab != Tab::Following)
        co_return;
    // What a load shows on this tab: the followed creators' tracks among the newest, by what this
    // read answered (the application's set may wait for a newer read, the sidebar's).
    if (failure) {
        failSelection(failure);
        co_return;
    }
    applyTab(followed);
    rebuildMixed();
}

bool HomeViewModel::isEmpty() const
{
    return false;
}

QSet<QUuid> HomeViewModel::followedCreatorIDs() const
{
    return followedForPage();
}

QStringList HomeViewModel::genres() const
{
    QStringList genres;
    for (const Track &track : allTracks()) {
        const QString genre = track.genre.trimmed();
        if (!genre.isEmpty() && !genres.contains(genre))
            genres.append(genre);
    }
    return genres;
}

QString HomeViewModel::tabText() const
{
    return rawValue(m_tab);
}

QStringList HomeViewModel::tabTitles()
{
    QStringList titles;
    for (HomeTab tab : allHomeTabs())
        titles.append(rawValue(tab));
    return titles;
}

QVariantList HomeViewModel::tracksList() const { return discovery::variantList(m_tracks); }
QStringList HomeViewModel::followedCreatorIDTexts() const { return discovery::idTexts(followedCreatorIDs()); }

QVariant HomeViewModel::featuredValue() const
{
    return m_featured ? QVariant::fromValue(*m_featured) : QVariant();
}

void HomeViewModel::setTab(Tab tab)
{
    assignNotifying(m_tab, tab, this, &HomeViewModel::tabChanged);
    updateReadingFollowing();
}

void HomeViewModel::allTracksReplaced(const QList<Track> &before)
{
    QStringList genresBefore;
    for (const Track &track : before) {
        const QString genre = track.genre.trimmed();
        if (!genre.isEmpty() && !genresBefore.contains(genre))
            genresBefore.append(genre);
    }
    if (genres() != genresBefore)
        emit genresChanged();
    setFeatured(allTracks().isEmpty() ? std::nullopt : std::make_optional(allTracks().first()));
}

void HomeViewModel::setTracks(const QList<Track> &tracks)
{
    assignNotifying(m_tracks, tracks, this, &HomeViewModel::tracksChanged);
}

void HomeViewModel::setMixedFeed(const QList<MixedFeedItem> &items)
{
    if (assignNotifying(m_mixedFeed, items, this, &HomeViewModel::mixedFeedChanged)) {
        m_feed->setItems(m_mixedFeed);
        contentChanged();
    }
}

void HomeViewModel::setRecentHistory(const QList<RecentHistoryItem> &items)
{
    m_recentHistory = items;
    m_recentPlays->setHistory(items);
}

void HomeViewModel::setFeatured(const std::optional<Track> &track)
{
    assignNotifying(m_featured, track, this, &HomeViewModel::featuredChanged);
}

void HomeViewModel::setChartTop(const QList<RankedTrack> &chart)
{
    if (m_chartTop == chart)
        return;
    m_chartTop = chart;
    QList<RowListModel::Row> rows;
    rows.reserve(chart.size());
    for (const RankedTrack &place : chart) {
        rows.append({{"trackId", double(place.track.id)},
                     {"title", place.track.title},
                     {"creatorName", place.track.creatorName},
                     {"art", place.track.art}});
    }
    m_chartTopRows->setRows(rows);
}

void HomeViewModel::applyTab(const QSet<QUuid> &followed)
{
    switch (m_tab) {
    case Tab::Newest:
        setTracks(allTracks());
        break;
    case Tab::Trending:
        // Its tracks are the most played ones, which deriveTracks and select read.
        break;
    case Tab::Following: {
        QList<Track> tracks;
        std::copy_if(allTracks().cbegin(), allTracks().cend(), std::back_inserter(tracks), [&followed](const Track &track) {
            return track.creatorID && followed.contains(*track.creatorID);
        });
        setTracks(tracks);
        break;
    }
    }
}

void HomeViewModel::rebuildMixed()
{
    setMixedFeed(MixedFeedItem::mix(m_tracks, amChart(), kMixEvery, kMixRatio));
}

QCoro::Task<bool> HomeViewModel::deriveTracks(CancellationToken token, Ticket ticket, QSet<QUuid> followed)
{
    if (m_tab != Tab::Trending) {
        applyTab(followed);
        co_return true;
    }
    // The newest tracks never carry the trending mark, so the trending tab shows the most played
    // ones after a load just as it does when it is selected.
    const QList<Track> popular = co_await current(ticket, catalog()->fetchTracks(TrackSort::Popular, kPopularLimit, token));
    // Another tab chosen meanwhile is its selection's: it shows that tab's tracks, or why it has
    // none, for whoever is signed in by then. `followed` may be an account's that has left since.
    if (m_tab != Tab::Trending)
        co_return false;
    setTracks(popular);
    co_return true;
}

QCoro::Task<void> HomeViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    QPointer<HomeViewModel> self(this);
    try {
        co_await loadEverything(token, ticket);
    } catch (...) {
        // A failed or cancelled load ends with an empty feed; a replaced one leaves the newer
        // load's.
        if (self && isCurrent(ticket)) {
            setTracks({});
            setMixedFeed({});
        }
        throw;
    }
}

QCoro::Task<void> HomeViewModel::loadEverything(CancellationToken token, Ticket ticket)
{
    // After each await: a cancelled load goes no further (a replaced one throws in current()).
    const auto goOn = [&token] { token.throwIfCancelled(); };
    m_loadBeforeUserRows = ticket;
    const ChartService *chart = &environment()->chartService();
    co_await loadShelves(token, ticket,
                         step([this, chart, ticket](CancellationToken t) {
                                  return current(ticket, chart->weeklyChart(kChartLimit, t));
                              },
                              [this](QList<RankedTrack> read) { setChartTop(read); }));
    goOn();

    if (m_amCharts) {
        QList<AmChartEntry> chart;
        try {
            chart = co_await current(
                ticket,
                m_amCharts->fetchChart(QStringLiteral("jp"), QStringLiteral("most-played"), kAmChartLimit, token));
        } catch (...) {
            // A chart that cannot be read leaves the feed to own tracks; a cancellation ends the load.
            if (isCancellationError(std::current_exception()))
                throw;
        }
        goOn();
        setAmChart(chart);
    }

    // The account signed in as the load began, or the one that signed in since while the page
    // showed (whose rows the load then reads too).
    const std::optional<QUuid> user = loadUser();
    if (m_loadBeforeUserRows == ticket)
        m_loadBeforeUserRows = 0;
    if (m_playHistory && user) {
        QList<RecentHistoryItem> history;
        try {
            history = co_await current(ticket, m_playHistory->recent(kHistoryLimit, token));
        } catch (...) {
            if (isCancellationError(std::current_exception()))
                throw;
        }
        goOn();
        // The plays are the profile's the load began for: signed out, or in as someone else,
        // meanwhile, they never show (the load goes on for what the page shows anyone).
        if (signedInProfile() == user)
            setRecentHistory(history);
    } else {
        setRecentHistory({});
    }

    QSet<QUuid> followed;
    if (user) {
        followed = co_await readFollowSet(*user, token, ticket);
        goOn();
    }
    emit followedCreatorIDsChanged();

    // Signed out, or in as someone else, since: the following tab is not that account's. It shows
    // the application's set as the page shows it, which the new account's own read fills.
    if (loadUser() != user)
        followed = followedCreatorIDs();
    const bool showsItsTracks = co_await deriveTracks(token, ticket, followed);
    goOn();
    if (showsItsTracks)
        rebuildMixed();
}

void HomeViewModel::failSelection(std::exception_ptr failure)
{
    if (!isCancellationError(failure))
        setErrorMessage(userFacingMessage(failure));
    setTracks({});
    setMixedFeed({});
}

QCoro::Task<void> HomeViewModel::select(Tab tab)
{
    if (!canLoad())
        co_return;
    QPointer<HomeViewModel> self(this);
    const std::optional<QUuid> userID = signedInProfile();
    setTab(tab);
    switch (tab) {
    case Tab::Newest:
        // The newest tab takes no follows.
        applyTab({});
        rebuildMixed();
        co_return;

    case Tab::Trending: {
        if (allTracks().isEmpty()) {
            // This load replaces the page's.
            cancelRunningLoad();
            co_await load();
            co_return;
        }
        std::exception_ptr failure;
        try {
            const QList<Track> popular =
                co_await lifetime()(catalog()->fetchTracks(TrackSort::Popular, kPopularLimit, lifetime().token()));
            // Another tab chosen meanwhile shows its own tracks.
            if (m_tab != Tab::Trending)
                co_return;
            setTracks(popular);
            setErrorMessage(std::nullopt);
            rebuildMixed();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && self && m_tab == Tab::Trending)
            failSelection(failure);
        co_return;
    }

    case Tab::Following: {
        const AccountClaims::Claim claim = accountClaim();
        if (!userID) {
            setTracks({});
            setMixedFeed({});
            setErrorMessage(kSignInRequired);
            co_return;
        }
        std::exception_ptr failure;
        try {
            const QSet<QUuid> followed = co_await lifetime()(followSet()->read(*userID, lifetime().token()));
            QList<Track> tracks;
            if (!followed.isEmpty())
                tracks = co_await lifetime()(catalog()->fetchTracks(sortedIds(followed), kFollowingLimit, lifetime().token()));
            // Signed out or in as someone else meanwhile: the tracks are the asking account's,
            // which its next read shows. Another tab chosen meanwhile shows its own.
            if (!self || !claim.isSignedIn() || m_tab != Tab::Following)
                co_return;
            setTracks(tracks);
            setErrorMessage(std::nullopt);
            rebuildMixed();
        } catch (...) {
            failure = std::current_exception();
        }
        // A failure shows only to the account whose read it was, while it is signed in and its
        // tab shows.
        if (failure && self && claim.isSignedIn() && m_tab == Tab::Following)
            failSelection(failure);
        co_return;
    }
    }
}

void HomeViewModel::startSelect(const QString &tab)
{
    if (const auto parsed = homeTabFromRawValue(tab))
        detach(select(*parsed));
}

} // namespace kestro
