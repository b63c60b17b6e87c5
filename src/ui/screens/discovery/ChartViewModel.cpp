#include "ChartViewModel.h"

#include "DiscoverySupport.h"
#include "DiscoveryValues.h"
#include "MixedFeedListModel.h"

#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "models/MixedFeedItem.h"
#include "services/applemusic/AmChartsService.h"
#include "services/charts/ChartService.h"

namespace kestro {

namespace {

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

} // namespace

ChartViewModel::ChartViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_mixed(new MixedFeedListModel(this))
{
}

ChartViewModel::~ChartViewModel() = default;

bool ChartViewModel::isEmpty() const
{
    return (m_entries.isEmpty() && m_mixed->count() == 0) || errorMessage().has_value();
}

QVariantList ChartViewModel::entriesList() const
{
    return discovery::variantList(m_entries);
}

QVariantList ChartViewModel::tracksList() const
{
    return discovery::variantList(tracksOf(m_entries));
}

QVariantList ChartViewModel::risingCreators() const
{
    return discovery::variantList(
        discovery::rankedCounts(m_entries, [](const Track &track) { return track.creatorName; }, shownCreators));
}

QVariantList ChartViewModel::genreLeaders() const
{
    return discovery::variantList(
        discovery::rankedCounts(m_entries, [](const Track &track) { return track.genre; }, shownGenres));
}

void ChartViewModel::setEntries(const QList<RankedTrack> &entries)
{
    if (assignNotifying(m_entries, entries, this, &ChartViewModel::entriesChanged))
        contentChanged();
}

QCoro::Task<void> ChartViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    const ChartService &chart = environment()->chartService();
    const QList<RankedTrack> entries = co_await current(ticket, chart.weeklyChart(kChartLimit, token));
    setEntries(entries);
    const QList<AmChartEntry> appleMusic =
        co_await current(ticket, discovery::screenChart(environment()->amChartsService(), lifetime(), token));
    m_mixed->setItems(MixedFeedItem::mix(tracksOf(m_entries), appleMusic, kMixEvery, kMixRatio));
    contentChanged();
}

} // namespace kestro
