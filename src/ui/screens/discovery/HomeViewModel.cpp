#include "HomeViewModel.h"

#include "DiscoveryValues.h"
#include "MixedFeedListModel.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "base/Notifying.h"
#include "base/StartTogether.h"
#include "services/applemusic/AmChartsService.h"
#include "services/applemusic/AmPlayHistoryService.h"
#include "services/catalog/CatalogService.h"
#include "services/library/FollowsService.h"
#include "services/library/PlaylistsService.h"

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

HomeViewModel::HomeViewModel(QObject *parent)
    : QObject(parent)
    , m_feed(new MixedFeedListModel(this))
{
}

HomeViewModel::HomeViewModel(CatalogService &catalogService, FollowsService &followsService,
                             PlaylistsService &playlistsService, ChartService chartService, AmChartsService *amCharts,
                             AmPlayHistoryService *playHistory, QObject *parent)
    : HomeViewModel(parent)
{
    m_catalogService = &catalogService;
    m_followsService = &followsService;
    m_playlistsService = &playlistsService;
    m_chartService = chartService;
    m_amCharts = amCharts;
    m_playHistory = playHistory;
}

HomeViewModel::~HomeViewModel() = default;

void HomeViewModel::setEnvironment(AppEnvironment *environment)
{
    if (m_environment || !environment)
        return;
    m_environment = environment;
    m_catalogService = &environment->catalogService();
    m_followsService = &environment->followsService();
    m_playlistsService = &environment->playlistsService();
    m_chartService.emplace(environment->supabase(), environment->catalogService());
    m_amCharts = &environment->amChartsService();
    m_playHistory = &environment->amPlayHistoryService();
    emit environmentChanged();
}

QStringList HomeViewModel::genres() const
{
    QStringList genres;
    for (const Track &track : m_allTracks) {
        const QString genre = track.genre.trimmed();
        if (!genre.isEmpty() && !genres.contains(genre))
            genres.append(genre);
    }
    return genres;
}

QStringList HomeViewModel::tabTitles()
{
    QStringList titles;
    for (HomeTab tab : allHomeTabs())
        titles.append(rawValue(tab));
    return titles;
}

QVariantList HomeViewModel::allTracksList() const { return discovery::variantList(m_allTracks); }
QVariantList HomeViewModel::tracksList() const { return discovery::variantList(m_tracks); }
QVariantList HomeViewModel::amChartList() const { return discovery::variantList(m_amChart); }
QVariantList HomeViewModel::recentHistoryList() const { return discovery::variantList(m_recentHistory); }
QVariantList HomeViewModel::playlistsList() const { return discovery::variantList(m_playlists); }
QVariantList HomeViewModel::chartTopList() const { return discovery::variantList(m_chartTop); }
QVariantList HomeViewModel::creatorsList() const { return discovery::variantList(m_creators); }
QStringList HomeViewModel::followedCreatorIDTexts() const { return discovery::idTexts(m_followedCreatorIDs); }

QVariant HomeViewModel::featuredValue() const
{
    return m_featured ? QVariant::fromValue(*m_featured) : QVariant();
}

void HomeViewModel::setTab(HomeTab tab)
{
    assignNotifying(m_tab, tab, this, &HomeViewModel::tabChanged);
}

void HomeViewModel::setAllTracks(const QList<Track> &tracks)
{
    const QStringList genresBefore = genres();
    if (!assignNotifying(m_allTracks, tracks, this, &HomeViewModel::allTracksChanged))
        return;
    if (genres() != genresBefore)
        emit genresChanged();
}

void HomeViewModel::setTracks(const QList<Track> &tracks)
{
    assignNotifying(m_tracks, tracks, this, &HomeViewModel::tracksChanged);
}

void HomeViewModel::setMixedFeed(const QList<MixedFeedItem> &items)
{
    if (assignNotifying(m_mixedFeed, items, this, &HomeViewModel::mixedFeedChanged))
        m_feed->setItems(m_mixedFeed);
}

void HomeViewModel::setAmChart(const QList<AmChartEntry> &entries)
{
    assignNotifying(m_amChart, entries, this, &HomeViewModel::amChartChanged);
}

void HomeViewModel::setRecentHistory(const QList<RecentHistoryItem> &items)
{
    assignNotifying(m_recentHistory, items, this, &HomeViewModel::recentHistoryChanged);
}

void HomeViewModel::setFeatured(const std::optional<Track> &track)
{
    assignNotifying(m_featured, track, this, &HomeViewModel::featuredChanged);
}

void HomeViewModel::setPlaylists(const QList<Playlist> &playlists)
{
    assignNotifying(m_playlists, playlists, this, &HomeViewModel::playlistsChanged);
}

void HomeViewModel::setChartTop(const QList<RankedTrack> &chart)
{
    assignNotifying(m_chartTop, chart, this, &HomeViewModel::chartTopChanged);
}

void HomeViewModel::setCreators(const QList<CreatorProfile> &creators)
{
    assignNotifying(m_creators, creators, this, &HomeViewModel::creatorsChanged);
}

void HomeViewModel::setFollowedCreatorIDs(const QSet<QUuid> &ids)
{
    assignNotifying(m_followedCreatorIDs, ids, this, &HomeViewModel::followedCreatorIDsChanged);
}

void HomeViewModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &HomeViewModel::isLoadingChanged);
}

void HomeViewModel::setErrorMessage(const std::optional<QString> &text)
{
    assignNotifying(m_errorMessage, text, this, &HomeViewModel::errorMessageChanged);
}

void HomeViewModel::applyTab()
{
    switch (m_tab) {
    case HomeTab::Newest:
        setTracks(m_allTracks);
        break;
    case HomeTab::Trending:
        // Its tracks are the most played ones, which deriveTracks and select read.
        break;
    case HomeTab::Following: {
        QList<Track> followed;
        std::copy_if(m_allTracks.cbegin(), m_allTracks.cend(), std::back_inserter(followed), [this](const Track &track) {
            return track.creatorID && m_followedCreatorIDs.contains(*track.creatorID);
        });
        setTracks(followed);
        break;
    }
    }
}

void HomeViewModel::rebuildMixed()
{
    setMixedFeed(MixedFeedItem::mix(m_tracks, m_amChart, kMixEvery, kMixRatio));
}

QCoro::Task<void> HomeViewModel::deriveTracks(CancellationToken token, ScreenLoad::Ticket ticket)
{
    if (m_tab != HomeTab::Trending) {
        applyTab();
        co_return;
    }
    // The newest tracks never carry the trending mark, so the trending tab shows the most played
    // ones after a load just as it does when it is selected.
    auto reading = m_lifetime(m_catalogService->fetchTracks(TrackSort::Popular, kPopularLimit, token));
    const QList<Track> popular = co_await std::move(reading);
    if (!m_load.isCurrent(ticket))
        co_return;
    // Another tab may have been chosen meanwhile; that tab's tracks win.
    if (m_tab == HomeTab::Trending)
        setTracks(popular);
    else
        applyTab();
}

QCoro::Task<void> HomeViewModel::load(std::optional<QUuid> userID, CancellationToken token)
{
    if (!m_catalogService)
        co_return;
    co_await m_load.run(
        this, m_lifetime, token,
        [this, userID](CancellationToken t, ScreenLoad::Ticket ticket) -> QCoro::Task<void> {
            setErrorMessage(std::nullopt);
            QPointer<HomeViewModel> self(this);
            try {
                co_await loadBody(userID, t, ticket);
            } catch (...) {
                // A failed or cancelled load ends with an empty feed; a replaced one leaves the
                // newer load's.
                if (self && m_load.isCurrent(ticket)) {
                    setTracks({});
                    setMixedFeed({});
                }
                throw;
            }
        },
        [this](bool loading) { setLoading(loading); }, [this](const QString &message) { setErrorMessage(message); });
}

QCoro::Task<void> HomeViewModel::loadBody(std::optional<QUuid> userID, CancellationToken token, ScreenLoad::Ticket ticket)
{
    const auto current = [this, ticket] { return m_load.isCurrent(ticket); };
    // After each await: a cancelled or replaced load goes no further.
    const auto goOn = [&token, &current] {
        token.throwIfCancelled();
        if (!current())
            throw CancelledError();
    };
    co_await startTogetherApplying(
        token,
        step([this](CancellationToken t) { return m_lifetime(m_catalogService->fetchTracks(TrackSort::Newest, kNewestLimit, t)); },
             [this, current](QList<Track> tracks) {
                 if (!current())
                     return;
                 setAllTracks(tracks);
                 setFeatured(tracks.isEmpty() ? std::nullopt : std::make_optional(tracks.first()));
             }),
        step([this](CancellationToken t) { return m_lifetime(m_playlistsService->fetchPublicPlaylists(kPlaylistLimit, t)); },
             [this, current](QList<Playlist> playlists) {
                 if (current())
                     setPlaylists(playlists);
             }),
        step([this](CancellationToken t) { return m_lifetime(m_chartService->weeklyChart(kChartLimit, t)); },
             [this, current](QList<RankedTrack> chart) {
                 if (current())
                     setChartTop(chart);
             }),
        step([this](CancellationToken t) { return m_lifetime(m_followsService->listCreators(kCreatorLimit, t)); },
             [this, current](QList<CreatorProfile> creators) {
                 if (current())
                     setCreators(creators);
             }));
    goOn();

    if (m_amCharts) {
        QList<AmChartEntry> chart;
        try {
            auto reading = m_lifetime(m_amCharts->fetchChart(QStringLiteral("jp"), QStringLiteral("most-played"), kAmChartLimit));
            chart = co_await std::move(reading);
        } catch (...) {
            // A chart that cannot be read leaves the feed to own tracks; a cancellation ends the load.
            if (isCancellationError(std::current_exception()))
                throw;
        }
        goOn();
        setAmChart(chart);
    }

    if (m_playHistory && userID) {
        QList<RecentHistoryItem> history;
        try {
            auto reading = m_lifetime(m_playHistory->recent(kHistoryLimit));
            history = co_await std::move(reading);
        } catch (...) {
            if (isCancellationError(std::current_exception()))
                throw;
        }
        goOn();
        setRecentHistory(history);
    } else {
        setRecentHistory({});
    }

    if (userID) {
        auto reading = m_lifetime(m_followsService->followedCreatorIDs(*userID, token));
        const QSet<QUuid> followed = co_await std::move(reading);
        goOn();
        setFollowedCreatorIDs(followed);
    } else {
        setFollowedCreatorIDs({});
    }

    co_await deriveTracks(token, ticket);
    goOn();
    rebuildMixed();
}

void HomeViewModel::failSelection(std::exception_ptr failure)
{
    if (!isCancellationError(failure))
        setErrorMessage(userFacingMessage(failure));
    setTracks({});
    setMixedFeed({});
}

QCoro::Task<void> HomeViewModel::select(HomeTab tab, std::optional<QUuid> userID)
{
    if (!m_catalogService)
        co_return;
    QPointer<HomeViewModel> self(this);
    setTab(tab);
    switch (tab) {
    case HomeTab::Newest:
        applyTab();
        rebuildMixed();
        co_return;

    case HomeTab::Trending: {
        if (m_allTracks.isEmpty()) {
            // This load replaces the page's.
            m_load.cancel();
            co_await load(userID);
            co_return;
        }
        std::exception_ptr failure;
        try {
            auto reading = m_lifetime(m_catalogService->fetchTracks(TrackSort::Popular, kPopularLimit, m_lifetime.token()));
            const QList<Track> popular = co_await std::move(reading);
            setTracks(popular);
            setErrorMessage(std::nullopt);
            rebuildMixed();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && self)
            failSelection(failure);
        co_return;
    }

    case HomeTab::Following: {
        if (!userID) {
            setTracks({});
            setMixedFeed({});
            setErrorMessage(kSignInRequired);
            co_return;
        }
        std::exception_ptr failure;
        try {
            auto readingIds = m_lifetime(m_followsService->followedCreatorIDs(*userID, m_lifetime.token()));
            const QSet<QUuid> followed = co_await std::move(readingIds);
            setFollowedCreatorIDs(followed);
            QList<Track> tracks;
            if (!followed.isEmpty()) {
                auto reading = m_lifetime(m_catalogService->fetchTracks(sortedIds(followed), kFollowingLimit, m_lifetime.token()));
                tracks = co_await std::move(reading);
            }
            setTracks(tracks);
            setErrorMessage(std::nullopt);
            rebuildMixed();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && self)
            failSelection(failure);
        co_return;
    }
    }
}

void HomeViewModel::startLoad(const QString &userID)
{
    const std::optional<QUuid> user = discovery::profileIdFromText(userID);
    m_load.start([this, user](CancellationToken token) { return load(user, token); });
}

void HomeViewModel::cancelLoad()
{
    m_load.cancel();
}

void HomeViewModel::startSelect(const QString &tab, const QString &userID)
{
    if (const auto parsed = homeTabFromRawValue(tab))
        detach(select(*parsed, discovery::profileIdFromText(userID)));
}

} // namespace kestro
