/*
 * Implements the weekly chart page on ScreenViewModel. loadBody reads the chart and stores it
 * through setEntries, which rebuilds both side lists and updates the page state. afterLoad then
 * reads the Apple Music chart and rebuilds the mixed list from the entries held at that point.
 */
#include "ChartViewModel.h"

#include "DiscoverySupport.h"
#include "DiscoveryValues.h"
#include "MixedFeedListModel.h"
#include "RowListModel.h"

#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "models/MixedFeedItem.h"
#include "services/applemusic/AmChartsService.h"
#include "services/charts/ChartService.h"

namespace kestro {

namespace {

// The number of places asked of weeklyChart.
constexpr qint64 kChartLimit = 20;
constexpr qint64 kMixEvery = 2;
constexpr double kMixRatio = 0.35;

QList<Track> tracksOf(const QList<RankedTrack> &chart)
{
    QList<Track> tracks;
    tracks.reserve(chart.size());
    for (const RankedTrack &place : chart)
        tracks.append(place.track);
    return tracks;
}

QList<RowListModel::Row> rowsOf(const QList<discovery::NameCount> &counts)
{
    QList<RowListModel::Row> rows;
    rows.reserve(counts.size());
    for (const discovery::NameCount &line : counts)
        rows.append({{"name", line.name}, {"count", line.count}});
    return rows;
}

} // namespace

ChartViewModel::ChartViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_mixed(new MixedFeedListModel(this))
    , m_risingCreators(std::make_unique<RowListModel>(QByteArrayList{"name", "count"}))
    , m_genreLeaders(std::make_unique<RowListModel>(QByteArrayList{"name", "count"}))
{
    // A failure shows instead of the chart that loaded before it.
    setFailureReplacesContent(true);
}

ChartViewModel::~ChartViewModel() = default;

QVariantList ChartViewModel::tracksList() const
{
    return discovery::variantList(tracksOf(m_entries));
}

void ChartViewModel::setEntries(const QList<RankedTrack> &entries)
{
    // An unchanged chart returns here, leaving the side lists and the state as they were.
    if (!assignNotifying(m_entries, entries, this, &ChartViewModel::entriesChanged))
        return;
    m_risingCreators->setRows(rowsOf(discovery::rankedCounts(
        m_entries, [](const Track &track) { return track.creatorName; }, shownCreators)));
    m_genreLeaders->setRows(rowsOf(discovery::rankedCounts(
        m_entries, [](const Track &track) { return track.genre; }, shownGenres)));
    // The state may now move between Empty and Content.
    contentChanged();
}

QCoro::Task<void> ChartViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    const ChartService &chart = environment()->chartService();
    // current() throws when a newer load replaced this one, so setEntries is never reached with
    // stale data.
    const QList<RankedTrack> entries = co_await current(ticket, chart.weeklyChart(kChartLimit, token));
    setEntries(entries);
}

QCoro::Task<void> ChartViewModel::afterLoad(CancellationToken token, Ticket ticket)
{
    // Not part of the load: the spinner waits for the weekly chart only, and a failed chart read
    // still mixes the songs with the entries shown before it.
    const QList<AmChartEntry> appleMusic =
        co_await current(ticket, discovery::screenChart(environment()->amChartsService(), lifetime(), token));
    // After a failed chart read, m_entries still holds the chart that loaded before, and that is
    // what gets mixed.
    m_mixed->setItems(MixedFeedItem::mix(tracksOf(m_entries), appleMusic, kMixEvery, kMixRatio));
}

} // namespace kestro
